#!/usr/bin/python3
"""Opens a view page in headless Chromium through the DevTools protocol and checks it.

browser_test.py PAGE CHECK   checks the page against CHECK (the recorded base location of every
                             entity at five simulated times): no console error, the scene's
                             positions, selection from the tree, screenshots.
browser_test.py --fps PAGE   plays the page and prints the frame rate its own frame timer counts.

Chromium is found on PATH (chromium, chromium-browser) or in KEL_CHROMIUM.
"""
import base64
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import websocket

TOLERANCE = 1e-6
VIEW_WIDTH, VIEW_HEIGHT = 1280, 800


def chromium_path():
    for candidate in (os.environ.get("KEL_CHROMIUM"), "chromium", "chromium-browser"):
        if candidate and shutil.which(candidate):
            return shutil.which(candidate)
    sys.exit("browser_test: no chromium on PATH (set KEL_CHROMIUM)")


class Browser:
    """A headless Chromium with one page, driven over its DevTools web socket."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="kel-view-")
        flags = ["--headless", "--disable-gpu", "--enable-unsafe-swiftshader", "--disable-quic",
                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
                 "--window-size=%d,%d" % (VIEW_WIDTH, VIEW_HEIGHT)]
        # Chromium's sandbox refuses to start as root; other users keep it.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([chromium_path()] + flags + ["about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.socket = websocket.create_connection(self._page_socket(), timeout=30,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []

    def _browser_socket(self):
        deadline = time.time() + 20
        line = b""
        while time.time() < deadline:
            ready, _, _ = select.select([self.process.stderr], [], [], 0.5)
            if not ready:
                continue
            line = self.process.stderr.readline()
            if b"DevTools listening on " in line:
                return line.split(b"DevTools listening on ", 1)[1].strip().decode()
            if not line and self.process.poll() is not None:
                break
        sys.exit("browser_test: Chromium did not start: " + line.decode(errors="replace"))

    def _page_socket(self):
        browser = self._browser_socket()
        port = browser.split(":")[2].split("/")[0]
        deadline = time.time() + 10
        while time.time() < deadline:
            conn = websocket.create_connection(browser, timeout=10, suppress_origin=True)
            conn.send(json.dumps({"id": 1, "method": "Target.getTargets"}))
            targets = json.loads(conn.recv())["result"]["targetInfos"]
            conn.close()
            pages = [t for t in targets if t["type"] == "page"]
            if pages:
                return "ws://127.0.0.1:%s/devtools/page/%s" % (port, pages[0]["targetId"])
            time.sleep(0.2)
        sys.exit("browser_test: Chromium opened no page")

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("page: %s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def errors(self):
        """The console errors and uncaught exceptions seen so far."""
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append(" ".join(str(a.get("value", a.get("description")))
                                      for a in params.get("args", [])))
            elif method == "Runtime.exceptionThrown":
                found.append(params["exceptionDetails"].get("exception", {}).get(
                    "description", params["exceptionDetails"].get("text")))
            elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
                found.append(params["entry"]["text"])
        return found

    def open(self, page):
        self.call("Runtime.enable")
        self.call("Log.enable")
        self.call("Page.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=VIEW_WIDTH, height=VIEW_HEIGHT,
                  deviceScaleFactor=1, mobile=False)
        self.call("Page.navigate", url="file://" + os.path.abspath(page))
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.evaluate("typeof window.kelView === 'object'"):
                return
            time.sleep(0.1)
        sys.exit("browser_test: the page never became ready; errors: %s" % self.errors())

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def screenshot(self, clip):
        data = self.call("Page.captureScreenshot", format="png", clip=dict(clip, scale=1))["data"]
        return base64.b64decode(data)

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
            shutil.rmtree(self.profile, ignore_errors=True)


def png_pixels(png):
    """The rows of an 8-bit, non-interlaced RGB or RGBA PNG, as lists of pixel tuples."""
    at, chunks, header = 8, [], None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unexpected PNG format %s" % (header,))
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc
                                      else corner)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return rows


def check_page(browser, check):
    failures = []
    names = browser.evaluate("kelView.entities()")
    for sample in check["times"]:
        expected = sample["positions"]
        if len(expected) != len(names):
            failures.append("the page draws %d entities, %d were recorded"
                            % (len(names), len(expected)))
            break
        seen = browser.evaluate("kelView.setTime(%r); kelView.entities().map((_, i) => "
                                "kelView.positionOf(i))" % sample["time"])
        for name, want, got in zip(names, expected, seen):
            if any(abs(w - g) > TOLERANCE for w, g in zip(want, got)):
                failures.append("at %g s %s is drawn at %s, recorded at %s"
                                % (sample["time"], name, got, want))
    print("positions checked at %d times for %d entities" % (len(check["times"]), len(names)))

    # Selecting from the tree: a real click on the row of the entity that moves the most.
    moved = max(range(len(names)), key=lambda i: sum(
        abs(a - b) for a, b in zip(check["times"][0]["positions"][i],
                                   check["times"][-1]["positions"][i])))
    row = browser.evaluate(
        "(() => { const r = document.querySelector('#tree .row[data-index=\"%d\"]');"
        " r.scrollIntoView(); const b = r.getBoundingClientRect();"
        " return [b.left + b.width / 2, b.top + b.height / 2]; })()" % moved)
    browser.click(row[0], row[1])
    if browser.evaluate("kelView.selected()") != names[moved]:
        failures.append("clicking the row of %s selected %s"
                        % (names[moved], browser.evaluate("kelView.selected()")))
    if not browser.evaluate("kelView.isHighlighted(%d)" % moved):
        failures.append("the selected %s is not highlighted" % names[moved])
    shown = browser.evaluate("document.getElementById('selection').textContent")
    if names[moved] not in shown:
        failures.append("the selection shows %r, not the full name %s" % (shown, names[moved]))
    browser.evaluate("kelView.select(-1)")

    # Selecting in the view: a click on the picker's column, a little above its centre (the track
    # runs in front of its middle).
    picker = next((i for i, name in enumerate(names) if name.endswith("/Picker")), None)
    if picker is not None:
        browser.evaluate("kelView.setTime(%r)" % check["times"][0]["time"])
        point = browser.evaluate("kelView.screenPositionOf(%d)" % picker)
        browser.click(point[0], point[1] - 15)
        if browser.evaluate("kelView.selected()") != names[picker]:
            failures.append("clicking %s in the view selected %s"
                            % (names[picker], browser.evaluate("kelView.selected()")))
        browser.evaluate("kelView.select(-1)")

    # Screenshots of the view at the first and last checked times, between which it moved.
    clip = browser.evaluate("(() => { const b = document.getElementById('view')"
                            ".getBoundingClientRect(); return {x: b.left, y: b.top,"
                            " width: b.width, height: b.height}; })()")
    shots = []
    for sample in (check["times"][0], check["times"][-1]):
        browser.evaluate("kelView.setTime(%r)" % sample["time"])
        shots.append(png_pixels(browser.screenshot(clip)))
    colours = {pixel for row in shots[0][::8] for pixel in row[::8]}
    if len(colours) < 8:
        failures.append("the view's screenshot is blank (%d colours)" % len(colours))
    differing = sum(a != b for ra, rb in zip(shots[0], shots[1]) for a, b in zip(ra, rb))
    if differing == 0:
        failures.append("the view looks the same at %g s and %g s"
                        % (check["times"][0]["time"], check["times"][-1]["time"]))
    print("screenshots: %d colours; %d pixels differ between the two times"
          % (len(colours), differing))
    return failures


def measure_fps(browser, seconds=3.0):
    browser.evaluate("kelView.setSpeed((kelView.end - kelView.start) / %r); kelView.play()"
                     % (2 * seconds))
    start = browser.evaluate("[kelView.frames(), performance.now()]")
    time.sleep(seconds)
    end = browser.evaluate("[kelView.frames(), performance.now()]")
    browser.evaluate("kelView.pause()")
    return (end[0] - start[0]) / ((end[1] - start[1]) / 1000)


def main(argv):
    signal.alarm(120)
    fps_only = argv[1:2] == ["--fps"]
    args = argv[2:] if fps_only else argv[1:]
    if len(args) != (1 if fps_only else 2):
        sys.exit(__doc__)
    browser = Browser()
    try:
        browser.open(args[0])
        failures = []
        if not fps_only:
            with open(args[1]) as check:
                failures = check_page(browser, json.load(check))
        print("frame rate while playing: %.1f frames per second" % measure_fps(browser))
        failures += ["console error: %s" % e for e in browser.errors()]
    finally:
        browser.close()
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
