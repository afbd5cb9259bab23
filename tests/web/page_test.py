#!/usr/bin/env python3
"""The page in a real browser: headless Chromium, driven through its DevTools protocol, on
the page served from 127.0.0.1 by the test itself.

usage: tests/web/page_test.py SITE-FOLDER BRIMBLET-TRACE

Pictures against brimblet-trace --picture, byte for byte, at device pixel ratios 1 and 2;
full screen and what leaves it; the settings panel and localStorage; the URL parameters
and their notes; resizing and a hidden tab; the sentences for a browser without scripts
or WebAssembly, and for a module that cannot be loaded. Nothing may reach the console
meanwhile.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, PageServer  # noqa: E402

SITE = TRACE = None
browser = server = None


def setUpModule():
    global browser, server
    server = PageServer(SITE)
    browser = Browser()


def tearDownModule():
    browser.close()
    server.stop()


def trace_picture(width, height, *args):
    """brimblet-trace's picture: its width, height and RGB bytes."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as picture:
        subprocess.run([TRACE, "--width", str(width), "--height", str(height), "--picture", picture.name, *args],
                       check=True)
        data = picture.read()
    header, body = data.split(b"\n255\n", 1)
    w, h = header.split()[1:3]
    return int(w), int(h), body


class PageTest(unittest.TestCase):
    def setUp(self):
        browser.viewport(800, 600, 1)
        browser.call("Page.navigate", url="about:blank")
        origin = server.address.rstrip("/")
        browser.call("Storage.clearDataForOrigin", origin=origin, storageTypes="local_storage")
        del browser.events[:]

    def tearDown(self):
        self.assertEqual(browser.console_problems(), [])

    def open(self, query):
        browser.open(server.address + "brimblet.html" + query)

    def frames(self):
        return browser.evaluate("brimbletPage.frames()")

    def assert_flies(self):
        before = self.frames()
        browser.wait_for("brimbletPage.frames() > %d" % before, what="frames after %d" % before)

    def full_screen(self):
        return browser.evaluate("document.fullscreenElement === document.getElementById('brimblet')")

    def wait_full_screen(self, wanted):
        browser.wait_for("(document.fullscreenElement === document.getElementById('brimblet')) === %s"
                         % ("true" if wanted else "false"), what="full screen " + ("entered" if wanted else "left"))
        # Two animation frames on: the page's fullscreenchange has been handled.
        browser.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))")

    # --- pictures ---------------------------------------------------------------------------

    def test_pictures_equal_the_trace_tools_at_each_pixel_ratio_paced_or_not(self):
        for ratio, more in ((1, ""), (2, ""), (1, "&unpaced")):
            with self.subTest(ratio=ratio, more=more):
                browser.viewport(800, 600, ratio)
                self.open("?seed=7&frames=50&bee-count=200" + more)
                browser.wait_for("brimbletPage.frames() >= 50")
                time.sleep(0.2)
                self.assertEqual(self.frames(), 50)  # then the picture stays still
                page = browser.canvas_rgb()
                expected = trace_picture(800 * ratio, 600 * ratio, "--seed", "7", "--steps", "50",
                                         "--bee-count", "200")
                self.assertEqual(page[:2], expected[:2])
                self.assertTrue(page[2] == expected[2], "the canvas differs from brimblet-trace --picture")

    # --- full screen --------------------------------------------------------------------------

    def test_full_screen_is_left_by_a_key_a_click_and_travel_of_more_than_four_pixels(self):
        self.open("?seed=3")
        box = browser.evaluate("(() => { const r = document.getElementById('full-screen').getBoundingClientRect();"
                               " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        browser.click(*box)
        self.wait_full_screen(True)
        self.assertEqual(browser.evaluate("getComputedStyle(document.getElementById('brimblet')).cursor"), "none")
        browser.key("a", "KeyA", 65)
        self.wait_full_screen(False)

        browser.key("f", "KeyF", 70)
        self.wait_full_screen(True)
        browser.click(400, 300)
        self.wait_full_screen(False)

        browser.mouse("mouseMoved", 400, 300)
        browser.key("f", "KeyF", 70)
        self.wait_full_screen(True)
        browser.mouse("mouseMoved", 400, 300)  # the first place seen there is the baseline
        browser.mouse("mouseMoved", 402, 301)
        browser.mouse("mouseMoved", 403, 300)
        time.sleep(0.3)
        self.assertTrue(self.full_screen(), "3 px of travel left full screen")
        browser.mouse("mouseMoved", 405, 300)
        self.wait_full_screen(False)
        self.assert_flies()  # the page flies on after full screen

    # --- the settings panel ---------------------------------------------------------------------

    def panel(self, script):
        return browser.evaluate("(() => { const $ = (id) => document.getElementById(id); %s })()" % script)

    def test_the_panel_refuses_as_the_dialog_saves_to_local_storage_and_restores_defaults(self):
        self.open("?seed=1")
        self.panel("$('gear').click()")
        self.assertFalse(self.panel("return $('settings').hidden"))
        refusals = [("BeeCount", "0", "Number of bees must be from 1 to 10000."),
                    ("BeeCount", "10001", "Number of bees must be from 1 to 10000."),
                    ("BeeCount", "", "Number of bees must be from 1 to 10000."),
                    ("WaspAcceleration", "0", "Wasp acceleration must be 1 or more.")]
        for key, typed, message in refusals:
            with self.subTest(key=key, typed=typed):
                self.panel("$('defaults').click(); $('%s').value = '%s'; $('ok').click()" % (key, typed))
                self.assertEqual(self.panel("return $('settings-message').textContent"), message)
                self.assertEqual(self.panel("return [$('settings').hidden, document.activeElement.id]"), [False, key])
                self.assertIsNone(browser.evaluate("localStorage.getItem('%s')" % key))

        self.panel("$('defaults').click(); $('BeeCount').value = '77'; $('WaspVelocity').value = '9'; $('Cls').checked = false;"
                   "$('speed').value = '60'; $('speed').dispatchEvent(new Event('change')); $('ok').click()")
        self.assertTrue(self.panel("return $('settings').hidden"))
        stored = "['speed', 'BeeCount', 'WaspVelocity', 'Cls'].map((k) => localStorage.getItem(k))"
        self.assertEqual(browser.evaluate(stored), ["40", "77", "9", "0"])
        self.assert_flies()

        self.open("?seed=1")  # a reload shows what was saved
        shown = "$('gear').click(); return [$('speed').value, $('BeeCount').value, $('WaspVelocity').value, $('Cls').checked]"
        self.assertEqual(self.panel(shown), ["60", "77", "9", False])
        self.panel("$('defaults').click()")
        self.assertEqual(self.panel("return [$('speed').value, $('WaspVelocity').value, $('WaspAcceleration').value,"
                                    " $('BeeVelocity').value, $('BeeAcceleration').value, $('BeeCount').value,"
                                    " $('Cls').checked]"), ["85", "12", "5", "12", "3", "30", True])
        self.panel("$('ok').click()")
        self.assertEqual(browser.evaluate(stored), ["15", "30", "12", "1"])

    # --- URL parameters ---------------------------------------------------------------------------

    def test_url_parameters_override_without_saving_and_a_refused_one_shows_its_note(self):
        self.open("?seed=7&bee-count=0&speed=fast&unpaced=1&frames=&colour=red&wasp-velocity=4&clear=no&clear=1")
        notes = browser.evaluate("[...document.querySelectorAll('#notes p')].map((p) => p.textContent)")
        self.assertEqual(notes, ["--bee-count takes a number from 1 to 10000, not '0'",
                                 "--speed takes a number from 0 to 65535, not 'fast'",
                                 "--unpaced takes no value",
                                 "--frames needs a number from 0 to 4294967295",
                                 "clear takes yes or no, not '1'"])
        self.assert_flies()
        shown = self.panel("$('gear').click(); return [$('BeeCount').value, $('WaspVelocity').value, $('Cls').checked]")
        self.assertEqual(shown, ["30", "4", False])  # the refused one kept its value
        self.assertIsNone(browser.evaluate("localStorage.getItem('WaspVelocity')"))

    # --- resizing and a hidden tab -------------------------------------------------------------

    def test_a_resize_sets_up_again_and_a_hidden_tab_draws_nothing(self):
        self.open("?seed=7")
        self.assert_flies()
        self.assertEqual(browser.evaluate("brimbletPage.setUps()"), 1)
        for width, height, ratio, set_ups in ((640, 480, 1, 2), (640, 480, 2, 3)):
            browser.viewport(width, height, ratio)
            browser.wait_for("(() => { const c = document.getElementById('brimblet');"
                             " return c.width === %d && c.height === %d && brimbletPage.setUps() === %d; })()"
                             % (width * ratio, height * ratio, set_ups), what="the set-up at %dx%d" % (width, height))
            self.assert_flies()

        other = browser.call("Target.createTarget", url="about:blank", session=False)["targetId"]
        browser.wait_for("document.visibilityState === 'hidden'")
        hidden_frames = self.frames()
        time.sleep(0.5)
        self.assertEqual(self.frames(), hidden_frames)
        browser.call("Target.closeTarget", targetId=other, session=False)
        browser.call("Target.activateTarget", targetId=browser.target, session=False)
        browser.wait_for("document.visibilityState === 'visible'")
        self.assert_flies()

    def test_a_failed_set_up_shows_the_linux_programs_message_and_a_good_size_flies_again(self):
        self.open("?seed=7")
        browser.viewport(12000, 12000, 2)  # 24000 x 24000 pixels: more than the module's memory can hold
        browser.wait_for("!document.getElementById('failure').hidden", what="the failure's message")
        self.assertEqual(browser.evaluate("document.getElementById('failure').textContent"),
                         "brimblet: cannot make a flock of 30 bees")
        browser.viewport(800, 600, 1)
        browser.wait_for("document.getElementById('failure').hidden", what="the failure's message gone")
        self.assert_flies()

    # --- without what the page needs ----------------------------------------------------------

    def text_of_page(self, sentence, query=""):
        """The page's text, once it holds SENTENCE."""
        browser.call("Page.navigate", url=server.address + "brimblet.html" + query)
        browser.wait_for("document.readyState === 'complete'")
        browser.wait_for("document.body.innerText.includes(%s)" % json.dumps(sentence), what=sentence)
        return browser.evaluate("document.body.innerText")

    def test_without_scripts_webassembly_or_the_module_a_sentence_says_so(self):
        browser.call("Emulation.setScriptExecutionDisabled", value=True)
        try:
            sentence = "Brimblet needs JavaScript to draw its bees, and scripts are turned off in this browser."
            self.assertIn(sentence, self.text_of_page(sentence))
        finally:
            browser.call("Emulation.setScriptExecutionDisabled", value=False)
        with tempfile.TemporaryDirectory() as folder:  # a server without the module
            for name in ("brimblet.html", "brimblet.js"):
                shutil.copy(os.path.join(SITE, name), folder)
            bare = PageServer(folder)
            try:
                browser.call("Page.navigate", url=bare.address + "brimblet.html")
                browser.wait_for("!document.getElementById('failure').hidden", what="the module's failure")
                self.assertEqual(browser.evaluate("document.getElementById('failure').textContent"),
                                 "Brimblet could not load its module, brimblet.wasm: open the page through a web server.")
            finally:
                bare.stop()
            del browser.events[:]  # the failed fetch and the abort are logged: this is not normal use
        hidden = browser.call("Page.addScriptToEvaluateOnNewDocument", source="delete window.WebAssembly;")
        try:
            sentence = "Brimblet needs WebAssembly to draw its bees, and this browser does not have it."
            self.assertIn(sentence, self.text_of_page(sentence, "?seed=1"))
            self.assertFalse(browser.evaluate("!!window.brimbletPage"))
        finally:
            browser.call("Page.removeScriptToEvaluateOnNewDocument", identifier=hidden["identifier"])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    SITE, TRACE = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
