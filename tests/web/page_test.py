#!/usr/bin/env python3
"""The page in a real browser: headless Chromium, driven through its DevTools protocol, on
the page served from 127.0.0.1 by the test itself.

usage: tests/web/page_test.py SITE-FOLDER BRIMBLET-TRACE

Pictures against brimblet-trace --picture, byte for byte, at device pixel ratios 1 and 2;
the page opened from a file; full screen and what leaves it; the settings panel and
localStorage, also nearly full; the URL parameters and their notes; the line that says
what the page is; contrast, names and keys of the controls; a phone-sized viewport;
resizing and a hidden tab; the sentences for a browser without scripts or WebAssembly,
for a script that cannot be loaded and for a module that cannot be started. Nothing may
reach the console meanwhile.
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

    def notes(self):
        return browser.evaluate("[...document.querySelectorAll('#notes p')].map((p) => p.firstChild.textContent)")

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

    def test_the_page_opened_from_a_file_flies(self):
        browser.open("file://" + os.path.abspath(os.path.join(SITE, "brimblet.html")) + "?seed=7&frames=5")
        browser.wait_for("brimbletPage.frames() >= 5", what="5 frames from file://")
        self.assertTrue(browser.evaluate("document.getElementById('failure').hidden"))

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

    def test_a_save_refused_part_way_by_full_storage_leaves_every_stored_value_as_it_was(self):
        self.open("?seed=1")
        before = {"speed": "15", "BeeAcceleration": "3", "BeeVelocity": "12", "BeeCount": "30",
                  "WaspAcceleration": "5", "WaspVelocity": "12", "Cls": "1"}
        stored = "Object.fromEntries(%s.map((k) => [k, localStorage.getItem(k)]))" % json.dumps(list(before))
        # The stored values, then the storage filled to the last key it takes: a value as long
        # as the one it replaces still fits, a longer one does not.
        browser.evaluate("""(() => {
            const before = %s;
            for (const key in before) localStorage.setItem(key, before[key]);
            for (let size = 1 << 21, i = 0; size >= 1;) {
                try { localStorage.setItem('fill' + i, 'x'.repeat(size)); ++i; } catch (e) { size >>= 1; }
            }
            for (let c = 0x4e00; ; ++c) {
                try { localStorage.setItem(String.fromCharCode(c), ''); } catch (e) { break; }
            }
        })()""" % json.dumps(before))
        new = {"speed": "40", "BeeAcceleration": "2", "BeeVelocity": "9", "BeeCount": "9999",
               "WaspAcceleration": "5", "WaspVelocity": "4", "Cls": "0"}
        self.panel("$('gear').click(); $('BeeAcceleration').value = '2'; $('BeeVelocity').value = '9';"
                   "$('BeeCount').value = '9999'; $('WaspVelocity').value = '4'; $('Cls').checked = false;"
                   "$('speed').value = '60'; $('speed').dispatchEvent(new Event('change')); $('ok').click()")
        self.assertEqual(self.panel("return [$('settings').hidden, $('settings-message').textContent]"),
                         [False, "The settings could not be saved in this browser's localStorage."])
        self.assertEqual(browser.evaluate(stored), before)

        browser.evaluate("localStorage.removeItem('fill0')")  # room again: the same OK saves them all
        self.panel("$('ok').click()")
        self.assertTrue(self.panel("return $('settings').hidden"))
        self.assertEqual(browser.evaluate(stored), new)

    # --- URL parameters ---------------------------------------------------------------------------

    def test_url_parameters_override_without_saving_and_a_refused_one_shows_its_note(self):
        self.open("?seed=7&bee-count=0&speed=fast&unpaced=1&frames=&no-clear=no&wasp-velocity=4&clear=no&clear=1")
        # Each note names the parameter as the address spells it.
        self.assertEqual(self.notes(), ["bee-count takes a number from 1 to 10000, not '0'",
                                        "speed takes a number from 0 to 65535, not 'fast'",
                                        "unpaced takes no value",
                                        "frames needs a number from 0 to 4294967295",
                                        "no-clear takes no value",
                                        "clear takes yes or no, not '1'"])
        self.assert_flies()
        shown = self.panel("$('gear').click(); return [$('BeeCount').value, $('WaspVelocity').value, $('Cls').checked]")
        self.assertEqual(shown, ["30", "4", False])  # the refused one kept its value
        self.assertIsNone(browser.evaluate("localStorage.getItem('WaspVelocity')"))

    def test_unknown_names_and_nul_bytes_are_noted_and_not_taken_and_a_note_closes(self):
        self.open("?seed=7&bees=500&bee-cuont=3&colour=red&frames%00x=3&bee-count=5%00abc&fps")
        self.assertEqual(self.notes(), ["unknown parameter 'bees' (did you mean bee-count?)",
                                        "unknown parameter 'bee-cuont' (did you mean bee-count?)",
                                        "unknown parameter 'colour'",
                                        "unknown parameter 'frames%00x'",
                                        "bee-count takes a number from 1 to 10000, not '5%00abc'",
                                        "unknown parameter 'fps'"])
        browser.wait_for("brimbletPage.frames() > 3", what="frames past 3: frames%00x= is not frames=")
        self.assertEqual(self.panel("$('gear').click(); return $('BeeCount').value"), "30")

        close = "#notes p:nth-child(2) button"
        self.assertEqual(browser.accessible(close), ("button", "Close this note"))
        browser.click(*browser.centre(close))
        self.assertEqual(len(self.notes()), 5)
        self.assertNotIn("unknown parameter 'bee-cuont' (did you mean bee-count?)", self.notes())

    # --- what the page says of itself, its controls and their keys -----------------------------

    def test_a_line_says_what_the_page_is_and_fades(self):
        self.open("?seed=1")
        about = "document.getElementById('about')"
        self.assertEqual(browser.evaluate(about + ".textContent"),
                         "Brimblet, a screen saver: F or the Full screen button fills the screen with its bees,"
                         " and any key, click or move of the pointer ends it.")
        self.assertEqual(browser.evaluate("getComputedStyle(%s).visibility" % about), "visible")
        self.assertEqual(browser.evaluate("document.querySelector('meta[name=description]').content"),
                         "Brimblet, a screen saver in the browser: a flock of bees chases a wasp across the screen.")
        browser.wait_for("getComputedStyle(%s).visibility === 'hidden'" % about, what="the line faded")
        self.assert_flies()

    # The colours a person sees of an element's text and of its background, with the
    # backgrounds and opacities of the element and of all that holds it, over a canvas pixel
    # that is black or white; the lower contrast of the two (WCAG 2's ratio).
    CONTRAST = """(() => {
        const rgba = (text) => { const v = text.match(/[0-9.]+/g).map(Number); return v.length > 3 ? v : v.concat([1]); };
        const over = (top, under) => {
            const a = top[3] + under[3] * (1 - top[3]);
            if (a === 0) return [0, 0, 0, 0];
            return [0, 1, 2].map((i) => (top[i] * top[3] + under[i] * under[3] * (1 - top[3])) / a).concat([a]);
        };
        const seen = (element, paint, canvas) => {
            let colour = paint;
            for (let e = element; e !== document.body; e = e.parentElement) {
                const style = getComputedStyle(e);
                colour = over(colour, rgba(style.backgroundColor));
                colour[3] *= Number(style.opacity);
            }
            return over(colour, canvas);
        };
        const luminance = (c) => {
            const l = c.slice(0, 3).map((v) => (v /= 255) <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
            return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
        };
        const ratio = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);
        return [...document.querySelectorAll(%s)].map((e) => [e.id || e.textContent.trim(), Math.min(
            ...[[0, 0, 0, 1], [255, 255, 255, 1]].map((canvas) =>
                ratio(seen(e, rgba(getComputedStyle(e).color), canvas), seen(e, [0, 0, 0, 0], canvas))))]);
    })()"""

    def test_the_controls_read_at_rest_and_have_names(self):
        self.open("?seed=1&bees=1")  # a note, with its button
        browser.mouse("mouseMoved", 400, 300)  # at rest: nothing under the pointer, nothing focused
        self.panel("$('gear').click()")
        contrasts = browser.evaluate(self.CONTRAST % json.dumps(
            "button, #notes p, #settings legend, #settings label, #settings span"))
        self.assertGreaterEqual(len(contrasts), 10)
        self.assertEqual([(name, round(c, 2)) for name, c in contrasts if c < 4.5], [])
        for selector, role_and_name in (("#brimblet", ("image", "Bees chasing a wasp")),
                                        ("#gear", ("button", "Settings")),
                                        ("#full-screen", ("button", "Full screen"))):
            with self.subTest(selector=selector):
                self.assertEqual(browser.accessible(selector), role_and_name)

    def test_escape_closes_the_panel_and_f_in_a_focused_button_does_not_go_full_screen(self):
        self.open("?seed=1")
        browser.click(*browser.centre("#gear"))
        self.assertEqual(self.panel("return [$('settings').hidden, document.activeElement.id]"), [False, "gear"])
        browser.key("Escape", "Escape", 27)
        self.assertEqual(self.panel("return [$('settings').hidden, $('gear').getAttribute('aria-expanded'),"
                                    " document.activeElement.id]"), [True, "false", "gear"])
        for focused in ("gear", "full-screen"):
            with self.subTest(focused=focused):
                self.panel("$('%s').focus()" % focused)
                browser.key("f", "KeyF", 70)
                time.sleep(0.3)
                self.assertFalse(self.full_screen(), "F in a focused button went full screen")
        self.panel("document.activeElement.blur()")
        browser.key("f", "KeyF", 70)  # elsewhere it does
        self.wait_full_screen(True)
        browser.key("a", "KeyA", 65)
        self.wait_full_screen(False)

    def test_on_a_phone_sized_viewport_the_page_keeps_clear_of_the_edges(self):
        boxes = """['settings', 'controls', 'notes', 'about'].map((id) => {
            const r = $(id).getBoundingClientRect();
            return [id, r.left, r.top, innerWidth - r.right, innerHeight - r.bottom];
        })"""
        for width, height in ((320, 480), (360, 640)):
            with self.subTest(width=width, height=height):
                browser.viewport(width, height, 2, mobile=True)
                self.open("?seed=1&bee-count=0")
                self.panel("$('gear').click()")
                for name, *margins in self.panel("return " + boxes):
                    self.assertGreaterEqual(min(margins), 7, "%s: %s from the left, top, right and bottom"
                                            % (name, margins))
                self.assertFalse(self.panel("""const a = $('about').getBoundingClientRect(),
                                                     b = $('controls').getBoundingClientRect();
                                               return a.left < b.right && b.left < a.right &&
                                                      a.top < b.bottom && b.top < a.bottom"""),
                                 "the line about the page lies under the buttons")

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

    def failure_at(self, url):
        """The sentence of the failure that the page at url shows."""
        browser.call("Page.navigate", url=url)
        browser.wait_for("!document.getElementById('failure').hidden", what="the failure's sentence at " + url)
        return browser.evaluate("document.getElementById('failure').textContent")

    def test_without_scripts_webassembly_its_script_or_its_module_a_sentence_says_so(self):
        browser.call("Emulation.setScriptExecutionDisabled", value=True)
        try:
            sentence = "Brimblet needs JavaScript to draw its bees, and scripts are turned off in this browser."
            self.assertIn(sentence, self.text_of_page(sentence))
        finally:
            browser.call("Emulation.setScriptExecutionDisabled", value=False)
        with tempfile.TemporaryDirectory() as folder:  # a server with the page alone
            shutil.copy(os.path.join(SITE, "brimblet.html"), folder)
            bare = PageServer(folder)
            try:
                self.assertEqual(self.failure_at(bare.address + "brimblet.html"),
                                 "Brimblet could not load its script, brimblet.js, which belongs beside this page.")
            finally:
                bare.stop()
        refused = browser.call("Page.addScriptToEvaluateOnNewDocument",  # a browser that cannot run the module
                               source="WebAssembly.instantiate = () => Promise.reject(new Error('refused'));")
        try:
            self.assertEqual(self.failure_at(server.address + "brimblet.html"),
                             "Brimblet could not start: this browser cannot run its WebAssembly module.")
        finally:
            browser.call("Page.removeScriptToEvaluateOnNewDocument", identifier=refused["identifier"])
        del browser.events[:]  # the failed load and the abort are logged: this is not normal use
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
