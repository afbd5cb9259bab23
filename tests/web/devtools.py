"""A small client of Chromium's DevTools protocol over --remote-debugging-pipe, and a static
server for the page: what the page's tests and its benchmark drive headless Chromium with.

The browser reads commands on its fd 3 and writes answers and events on its fd 4, each a
JSON message ended by a NUL byte. Everything is private to the run: the browser's profile
is a temporary folder and the server listens on 127.0.0.1 on a port of the system's choice.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class PageServer:
    """Serves `folder` on 127.0.0.1 on a free port, in a thread, until stop()."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.address = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


class ProtocolError(Exception):
    pass


class Browser:
    """Headless Chromium with one page of ours, attached in flat mode."""

    def __init__(self, chromium="/usr/bin/chromium"):
        self.profile = tempfile.mkdtemp(prefix="brimblet-chromium-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        args = [chromium, "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def descriptors():
            # fds 3 and 4 in the browser, inheritable: by way of fds out of their way, since a
            # pipe's end may be 3 or 4 already and a dup2 onto itself keeps close-on-exec.
            os.dup2(to_browser_read, 20)
            os.dup2(from_browser_write, 21)
            os.dup2(20, 3)
            os.dup2(21, 4)
            os.close(20)
            os.close(21)

        # Our other descriptors are not inheritable, so the exec closes them.
        self.process = subprocess.Popen(args, preexec_fn=descriptors, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=False)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.session = None
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.target = target
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable")

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except (ProtocolError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    # --- the protocol ---------------------------------------------------------------------

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise ProtocolError("no answer from the browser in time")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise ProtocolError("the browser went away")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=True, timeout=60, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session and self.session is not None:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise ProtocolError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def evaluate(self, expression, timeout=60):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True,
                           userGesture=True, timeout=timeout)
        if "exceptionDetails" in result:
            raise ProtocolError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20, what=None):
        # Page.navigate answers before the new document is there: until it is, the
        # expression may throw (an element not there yet), which counts as not yet true.
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
                failure = None
            except ProtocolError as error:
                value, failure = None, error
            if value:
                return value
            if time.monotonic() > deadline:
                raise ProtocolError("timed out waiting for %s%s" % (what or expression,
                                                                   ": %s" % failure if failure else ""))
            time.sleep(0.05)

    # --- the page -------------------------------------------------------------------------

    def viewport(self, width, height, ratio, mobile=False):
        """The page's viewport in CSS pixels; mobile, as a phone's browser lays it out."""
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=ratio,
                  mobile=mobile)

    def open(self, url):
        """Loads the page and waits for its saver to be set up."""
        self.call("Page.navigate", url=url)
        self.wait_for("document.readyState === 'complete' && !!window.brimbletPage", what="the page at " + url)

    def canvas_rgb(self):
        """The canvas's pixels as width, height and RGB bytes, a PPM's body."""
        encoded = self.evaluate("""(() => {
            const c = document.getElementById('brimblet');
            const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const rgb = new Uint8Array(c.width * c.height * 3);
            for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
                rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2];
            }
            let text = '';
            for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
            return [c.width, c.height, btoa(text)];
        })()""")
        return encoded[0], encoded[1], base64.b64decode(encoded[2])

    def key(self, key, code, key_code):
        """A key pressed and let go, to the focused element; a one-letter key also types it."""
        for kind in ("keyDown", "keyUp"):
            typed = key if kind == "keyDown" and len(key) == 1 else ""
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, text=typed,
                      windowsVirtualKeyCode=key_code)

    def mouse(self, kind, x, y, button="none", clicks=0):
        self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button=button, clickCount=clicks)

    def click(self, x, y):
        self.mouse("mousePressed", x, y, "left", 1)
        self.mouse("mouseReleased", x, y, "left", 1)

    def centre(self, selector):
        """The middle of the first element that matches, in the viewport's CSS pixels."""
        return self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))

    def accessible(self, selector):
        """The role and the accessible name that the browser gives the first element that matches."""
        root = self.call("DOM.getDocument", depth=0)["root"]["nodeId"]
        node = self.call("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        found = self.call("Accessibility.getPartialAXTree", nodeId=node, fetchRelatives=False)["nodes"][0]
        return found.get("role", {}).get("value"), found.get("name", {}).get("value")

    def console_problems(self):
        """What the page threw or logged as an error or a warning so far."""
        problems = []
        for event in self.events:
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.exceptionThrown":
                problems.append(params["exceptionDetails"].get("text", "an exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "warning", "assert"):
                problems.append(" ".join(str(a.get("value", a.get("description"))) for a in params.get("args", [])))
            elif method == "Log.entryAdded" and params["entry"].get("level") in ("error", "warning"):
                problems.append(params["entry"].get("text", ""))
        return problems
