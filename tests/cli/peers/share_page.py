"""Drives a share page in headless chromium as a viewer would, over the
DevTools protocol on --remote-debugging-pipe (standard library only).

The argument names a JSON file: {"chromium": path, "profile": folder,
"shots": folder, "share": folder, "broken": {name: folder}}. For every page
size and both ways of opening (file:// and a loopback server started here)
it runs the viewer actions and prints one line per action:
"<transport> <size> <action> works|words|fails: <detail>". It asserts with
the page's events, its DOM and its read-only state object, never with times;
waiting is for a condition, bounded only so that a hung browser fails.
"""
import base64
import functools
import http.server
import json
import math
import os
import signal
import struct
import sys
import threading
import urllib.parse
import zlib

SIZES = [
    ("1600x1000", dict(width=1600, height=1000, deviceScaleFactor=1, mobile=False), False),
    ("390x844", dict(width=390, height=844, deviceScaleFactor=3, mobile=True), True),
    ("2560x1440", dict(width=2560, height=1440, deviceScaleFactor=1, mobile=False), False),
]


class Browser:
    def __init__(self, chromium, profile):
        to_browser = os.pipe()
        from_browser = os.pipe()
        args = [chromium, "--headless", "--no-sandbox", "--disable-gpu-sandbox", "--use-angle=swiftshader",
                "--enable-unsafe-swiftshader", "--disable-dev-shm-usage", "--no-first-run",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        actions = [(os.POSIX_SPAWN_DUP2, to_browser[0], 3), (os.POSIX_SPAWN_DUP2, from_browser[1], 4),
                   (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
        self.pid = os.posix_spawn(chromium, args, os.environ, file_actions=actions)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.out = to_browser[1]
        self.inp = os.fdopen(from_browser[0], "rb")
        self.next_id = 0
        self.buffer = b""
        self.events = []

    def read(self):
        while b"\0" not in self.buffer:
            chunk = self.inp.read1(1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def close(self):
        try:
            self.send("Browser.close")
        except (RuntimeError, OSError):
            os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)


class Page:
    def __init__(self, browser, metrics, touch, before_load=None, scripts=True):
        self.b = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.target = target
        self.s = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.cmd(domain + ".enable")
        # Each page asks the server again, so that its requests can be counted.
        self.cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        self.metrics = dict(metrics)
        self.touch_screen = touch
        self.cmd("Emulation.setDeviceMetricsOverride", self.metrics)
        self.cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5} if touch else
                 {"enabled": False})
        if not scripts:
            self.cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        if before_load:
            self.cmd("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})

    def cmd(self, method, params=None):
        return self.b.send(method, params, self.s)

    def js(self, expression, wait=False):
        result = self.cmd("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": wait})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression[:60]}: {result['exceptionDetails'].get('text')} "
                               f"{result['exceptionDetails'].get('exception', {}).get('description', '')}")
        return result["result"].get("value")

    def open(self, url):
        self.cmd("Page.navigate", {"url": url})
        return self.until("document.readyState === 'complete' && document.body && document.body.dataset.viewer")

    def until(self, condition, tries=2000):
        # Each try waits for the page's next frame: the bound is in frames.
        for _ in range(tries):
            value = self.js(f"new Promise(r => requestAnimationFrame(() => r({condition})))", wait=True)
            if value:
                return value
        raise RuntimeError(f"never true: {condition}")

    def state(self):
        # Two frames first, so that a requested redraw has been drawn.
        return self.js("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => "
                       "r(window.orbelViewer ? orbelViewer.state() : null))))", wait=True)

    def errors(self):
        found = []
        for e in self.b.events:
            if e.get("sessionId") != self.s:
                continue
            if e["method"] == "Runtime.exceptionThrown":
                found.append(e["params"]["exceptionDetails"].get("text", "exception"))
            elif e["method"] == "Log.entryAdded" and e["params"]["entry"]["level"] == "error":
                found.append(e["params"]["entry"].get("text", "error"))
            elif e["method"] == "Page.javascriptDialogOpening":
                found.append("a dialog opened: " + e["params"].get("message", ""))
        return found

    def mouse(self, kind, x, y, **extra):
        self.cmd("Input.dispatchMouseEvent", dict(type=kind, x=x, y=y, **extra))

    def wheel(self, x, y, delta_y):
        if self.touch_screen:
            # Under touch emulation chromium drops some protocol wheel events
            # (a phone has no wheel); the page's handler gets the event itself.
            self.js(f"document.getElementById('c').dispatchEvent(new WheelEvent('wheel', {{clientX: {x}, clientY: {y}, "
                    f"deltaY: {delta_y}, cancelable: true, bubbles: true}}))")
        else:
            self.mouse("mouseWheel", x, y, deltaX=0, deltaY=delta_y)

    def touch(self, kind, points):
        self.cmd("Input.dispatchTouchEvent",
                 {"type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in points]})

    def key(self, key, modifiers=0):
        code = "Key" + key.upper()
        for kind in ("keyDown", "keyUp"):
            self.cmd("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code, "modifiers": modifiers,
                                                "text": key if kind == "keyDown" and not modifiers else "",
                                                "windowsVirtualKeyCode": ord(key.upper())})

    def screenshot(self, path):
        data = base64.b64decode(self.cmd("Page.captureScreenshot", {"format": "png"})["data"])
        with open(path, "wb") as f:
            f.write(data)
        # The pixel checks read a copy at an eighth of the size.
        clip = {"x": 0, "y": 0, "width": self.metrics["width"], "height": self.metrics["height"], "scale": 0.125}
        return base64.b64decode(self.cmd("Page.captureScreenshot", {"format": "png", "clip": clip})["data"])

    def close(self):
        self.b.send("Target.closeTarget", {"targetId": self.target})


def png_pixels(data):
    """Width, height and rows of RGB(A) bytes of an 8-bit, non-interlaced PNG."""
    pos, chunks, width, height, kind = 8, [], 0, 0, 0
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if name == b"IHDR":
            width, height, _, kind = struct.unpack(">IIBB", body[:10])
        elif name == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    channels = {2: 3, 6: 4}[kind]
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def drawn_fraction(data):
    """The share of sampled pixels that are neither white nor the page's dark
    background: what of the map a screenshot shows."""
    width, height, channels, rows = png_pixels(data)
    seen = drawn = white = 0
    for y in range(height):
        row = rows[y]
        for x in range(width):
            r, g, b = row[x * channels:x * channels + 3]
            seen += 1
            if r > 240 and g > 240 and b > 240:
                white += 1
            elif max(r, g, b) > 40:
                drawn += 1
    return drawn / seen, white / seen


# Node k's place on screen in CSS pixels, computed in the page from its
# own data and camera.
NODE_AT = """(k => { const s = orbelViewer.state(); const a = decodeArrays(ORBEL_DATA);
  const x = (a.positions[2 * k] - s.cam.cx) * s.cam.zoom + s.width / 2;
  const y = s.height / 2 - (a.positions[2 * k + 1] - s.cam.cy) * s.cam.zoom;
  return [x / s.ratio, y / s.ratio]; })(%d)"""

# How many nodes lie off the canvas or under the panel.
HIDDEN_NODES = """(() => { const s = orbelViewer.state(); const a = decodeArrays(ORBEL_DATA);
  const box = document.getElementById('panel').getBoundingClientRect(); let hidden = 0;
  for (let k = 0; k < a.count; k++) {
    const x = ((a.positions[2 * k] - s.cam.cx) * s.cam.zoom + s.width / 2) / s.ratio;
    const y = (s.height / 2 - (a.positions[2 * k + 1] - s.cam.cy) * s.cam.zoom) / s.ratio;
    const under = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
    if (under || x < 0 || y < 0 || x > innerWidth || y > innerHeight) hidden++;
  }
  return hidden; })()"""

TIP_BOX = """(() => { const r = document.getElementById('tip').getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight]; })()"""


class Run:
    def __init__(self, transport, size):
        self.transport, self.size = transport, size

    def say(self, action, outcome, detail=""):
        print(f"{self.transport} {self.size} {action} {outcome}{': ' + detail if detail else ''}", flush=True)

    def check(self, action, ok, detail, outcome="works"):
        self.say(action, outcome if ok else "fails", "" if ok else str(detail))


def close(a, b, eps):
    return abs(a - b) <= eps


def viewer_actions(page, run, shots, label_of):
    s0 = page.state()
    run.check("open", s0 and not page.errors() and s0["draws"] >= 1, page.errors() or s0)
    hidden = page.js(HIDDEN_NODES)
    run.check("first-view-clear-of-panel", hidden == 0, f"{hidden} nodes hidden")
    shot = page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-open.png"))
    drawn, white = drawn_fraction(shot)
    run.check("drawn", drawn > 0.001 and white < 0.2, f"drawn {drawn:.4f} white {white:.4f}")
    help_text = s0["help"]
    help_shown = page.js("getComputedStyle(document.getElementById('help')).display !== 'none'")
    run.check("help-text", ("pinch" in help_text) == run.touch and help_shown, [help_text, help_shown])

    # Mouse hover on node 0 shows its (hostile) name as text, inside the window.
    x, y = page.js(NODE_AT % 0)
    page.mouse("mouseMoved", x, y)
    s = page.state()
    run.check("mouse-hover", s["tip"] == label_of(0) and page.js("document.querySelectorAll('img,script').length") == 2,
              s["tip"])
    # The node with the long name, at the right edge: the tip wraps and
    # flips to stay in the window.
    last = page.js("ORBEL_DATA.labels.reduce((best, l, k, all) => l.length > all[best].length ? k : best, 0)")
    x, y = page.js(NODE_AT % last)
    page.mouse("mouseMoved", x, y)
    s = page.state()
    box = page.js(TIP_BOX)
    inside = box[0] >= 0 and box[1] >= 0 and box[2] <= box[4] and box[3] <= box[5]
    run.check("tip-inside-window", inside and s["tipFits"], [s["tip"] and len(s["tip"]), box, s["tipFits"]])
    # Too long for the window, the name keeps its start and its end (which
    # tells it from others) around an ellipsis.
    full, shown = label_of(last), s["tip"] or ""
    head, _, tail = shown.partition("…")
    run.check("tip-keeps-both-ends", len(shown) < len(full) and len(head) > 20 and len(tail) > 20 and
              full.startswith(head) and full.endswith(tail), [len(shown), len(full), shown[:40], shown[-40:]])
    page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-long-tip.png"))
    page.mouse("mouseMoved", x, y + 200)
    page.mouse("mouseMoved", -1, -1)
    s = page.state()
    run.check("tip-gone-on-leave", s["tip"] is None, s["tip"])

    # Mouse drag by (120, -60) CSS pixels.
    s = page.state()
    cx, cy = s["width"] / s["ratio"] / 2, s["height"] / s["ratio"] / 2
    page.mouse("mousePressed", cx, cy, button="left", clickCount=1)
    for k in range(1, 7):
        page.mouse("mouseMoved", cx + 20 * k, cy - 10 * k, button="left")
    page.mouse("mouseReleased", cx + 120, cy - 60, button="left", clickCount=1)
    t = page.state()
    want = (s["cam"]["cx"] - 120 * s["ratio"] / s["cam"]["zoom"], s["cam"]["cy"] - 60 * s["ratio"] / s["cam"]["zoom"])
    run.check("mouse-drag", close(t["cam"]["cx"], want[0], 1e-6 * abs(want[0]) + 0.5 / s["cam"]["zoom"]) and
              close(t["cam"]["cy"], want[1], 1e-6 * abs(want[1]) + 0.5 / s["cam"]["zoom"]) and not t["dragging"],
              [t["cam"], want])

    # Keys: F fits, Ctrl+F belongs to the browser, V restores, the tip goes.
    x, y = page.js(NODE_AT % 0)
    page.mouse("mouseMoved", x, y)
    page.key("f")
    fitted = page.state()
    run.check("key-F", fitted["cam"] != t["cam"] and fitted["tip"] is None, fitted)
    page.mouse("mousePressed", cx, cy, button="left", clickCount=1)
    page.mouse("mouseMoved", cx + 50, cy, button="left")
    page.mouse("mouseReleased", cx + 50, cy, button="left", clickCount=1)
    moved = page.state()
    page.key("f", modifiers=2)
    page.key("v", modifiers=2)
    still = page.state()
    run.check("key-ctrl-F-and-ctrl-V-ignored", still["cam"] == moved["cam"], [still["cam"], moved["cam"]])
    page.key("v")
    restored = page.state()
    run.check("key-V", restored["cam"] == s0["cam"], [restored["cam"], s0["cam"]])

    # Wheel: the world point under the pointer stays; the tip follows what
    # is under the pointer now; zoom stops before the map is one dot.
    # Whole CSS pixels: the wheel event's position is rounded to them.
    x, y = (round(v) for v in page.js(NODE_AT % 0))
    page.mouse("mouseMoved", x + 4, y)
    before = page.state()
    page.wheel(x + 4, y, -1000)
    after = page.state()
    r = before["ratio"]

    def world(st, px, py):
        return (st["cam"]["cx"] + (px * r - st["width"] / 2) / st["cam"]["zoom"],
                st["cam"]["cy"] - (py * r - st["height"] / 2) / st["cam"]["zoom"])
    w0, w1 = world(before, x + 4, y), world(after, x + 4, y)
    run.check("wheel-zoom-about-pointer",
              before["tip"] == label_of(0) and after["tip"] is None and
              close(w0[0], w1[0], 1e-3 / before["cam"]["zoom"]) and close(w0[1], w1[1], 1e-3 / before["cam"]["zoom"]),
              [before["tip"], after["tip"], w0, w1])
    for _ in range(100):
        page.wheel(cx, cy, 100)
    out = page.state()
    run.check("zoom-out-bounded", close(out["cam"]["zoom"], out["fitZoom"] / 8, 1e-9 * out["fitZoom"]),
              [out["cam"]["zoom"], out["fitZoom"]])
    page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-zoomed-out.png"))
    page.key("v")

    # Touch: a one-finger drag moves the map the whole way; a tap names the
    # node; two fingers pinch about their midpoint; a cancelled touch ends
    # the drag.
    s = page.state()
    page.touch("touchStart", [(0, (cx, cy))])
    for k in range(1, 11):
        page.touch("touchMove", [(0, (cx + 19 * k, cy + 5 * k))])
    page.touch("touchEnd", [])
    t = page.state()
    want = (s["cam"]["cx"] - 190 * r / s["cam"]["zoom"], s["cam"]["cy"] + 50 * r / s["cam"]["zoom"])
    run.check("touch-drag", close(t["cam"]["cx"], want[0], 0.5 / s["cam"]["zoom"] + 1e-6 * abs(want[0])) and
              close(t["cam"]["cy"], want[1], 0.5 / s["cam"]["zoom"] + 1e-6 * abs(want[1])) and
              t["pointers"] == 0 and not t["dragging"], [t["cam"], want, t["pointers"]])
    page.key("v")
    x, y = page.js(NODE_AT % 1)
    page.touch("touchStart", [(0, (x, y))])
    page.touch("touchEnd", [])
    s = page.state()
    run.check("touch-tap", s["tip"] == label_of(1), s["tip"])
    page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-tap.png"))
    before = page.state()
    a, b = (cx - 40, cy), (cx + 40, cy)
    page.touch("touchStart", [(0, a)])
    page.touch("touchStart", [(0, a), (1, b)])
    for k in range(1, 9):
        page.touch("touchMove", [(0, (cx - 40 - 10 * k, cy)), (1, (cx + 40 + 10 * k, cy))])
    page.touch("touchEnd", [(0, (cx - 120, cy))])
    page.touch("touchEnd", [])
    after = page.state()
    ratio = after["cam"]["zoom"] / before["cam"]["zoom"]
    w0, w1 = world(before, cx, cy), world(after, cx, cy)
    run.check("touch-pinch", close(ratio, 240 / 80, 0.02) and close(w0[0], w1[0], 2 / before["cam"]["zoom"]) and
              close(w0[1], w1[1], 2 / before["cam"]["zoom"]) and after["pointers"] == 0, [ratio, w0, w1])
    page.key("v")
    page.touch("touchStart", [(0, (cx, cy))])
    page.touch("touchMove", [(0, (cx + 30, cy))])
    page.touch("touchCancel", [])
    s = page.state()
    page.touch("touchStart", [(0, (cx, cy))])
    page.touch("touchEnd", [])
    run.check("touch-cancel-ends-drag", s["pointers"] == 0 and not s["dragging"], s)
    page.key("v")

    # The panel folds away and back.
    folded = page.state()["folded"]
    box = page.js("(() => { const r = document.getElementById('panel').getBoundingClientRect();"
                  " return r.width * r.height / (innerWidth * innerHeight); })()")
    run.check("panel-start", folded == (run.size == "390x844") and box < 0.2, [folded, box])
    page.js("document.getElementById('fold').click()")
    run.check("panel-fold", page.state()["folded"] != folded, "")
    page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-panel-toggled.png"))
    page.js("document.getElementById('fold').click()")

    # The window shrinks below the size the panel starts folded in: the panel
    # folds; opened by hand it stays open through resizes; folded by the
    # size, it opens again when the window grows back.
    start = page.state()["folded"]
    small = dict(page.metrics, width=500, height=400)
    page.cmd("Emulation.setDeviceMetricsOverride", small)
    folds = [page.state()["folded"]]
    page.js("document.getElementById('fold').click()")
    page.cmd("Emulation.setDeviceMetricsOverride", dict(small, width=520))
    folds.append(page.state()["folded"])
    page.cmd("Emulation.setDeviceMetricsOverride", page.metrics)
    folds.append(page.state()["folded"])
    want = [True, False, False]
    if start:
        page.js("document.getElementById('fold').click()")
    else:
        page.cmd("Emulation.setDeviceMetricsOverride", small)
        folds.append(page.state()["folded"])
        page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-shrunk.png"))
        page.cmd("Emulation.setDeviceMetricsOverride", page.metrics)
        folds.append(page.state()["folded"])
        want += [True, False]
    run.check("panel-folds-on-shrink", folds == want and page.state()["folded"] == start, [start, folds])

    # Resize in place, then a pixel-ratio change at the same size: the
    # canvas follows, the world width stays, hover still finds the node.
    s = page.state()
    metrics = dict(page.metrics, width=page.metrics["width"] - 100)
    page.cmd("Emulation.setDeviceMetricsOverride", metrics)
    t = page.state()
    run.check("resize", t["width"] == round((metrics["width"]) * t["ratio"]) and
              close(t["width"] / t["cam"]["zoom"], s["width"] / s["cam"]["zoom"], 1e-6 * s["width"] / s["cam"]["zoom"]),
              [t["width"], s["width"]])
    page.cmd("Emulation.setDeviceMetricsOverride", page.metrics)
    s = page.state()
    denser = dict(page.metrics, deviceScaleFactor=page.metrics["deviceScaleFactor"] + 1)
    page.cmd("Emulation.setDeviceMetricsOverride", denser)
    t = page.state()
    x, y = page.js(NODE_AT % 0)
    page.mouse("mouseMoved", x, y)
    u = page.state()
    run.check("pixel-ratio-change", t["ratio"] == denser["deviceScaleFactor"] and
              t["width"] == denser["width"] * denser["deviceScaleFactor"] and u["tip"] == label_of(0),
              [t["ratio"], t["width"], u["tip"]])
    page.cmd("Emulation.setDeviceMetricsOverride", page.metrics)
    page.state()

    # A lost context comes back and the map is drawn again.
    page.js("window.lose = document.getElementById('c').getContext('webgl2').getExtension('WEBGL_lose_context');"
            " lose.loseContext();")
    page.until("orbelViewer.state().lost")
    drawn_before = page.state()["draws"]
    page.js("lose.restoreContext()")
    page.until("!orbelViewer.state().lost")
    page.key("f")
    s = page.state()
    shot = page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-restored.png"))
    drawn, white = drawn_fraction(shot)
    run.check("context-restored", s["draws"] > drawn_before and drawn > 0.001 and white < 0.2 and not page.errors(),
              [s["draws"], drawn_before, drawn, white, page.errors()])


def fault_actions(browser, run, metrics, touch, config, url_of, shots):
    cases = [
        ("no-webgl2", config["share"],
         "HTMLCanvasElement.prototype.getContext = function () { return null; };", True, "WebGL2"),
        ("javascript-off", config["share"], None, False, "JavaScript"),
    ] + [(name, folder, None, True, name.split("-")[0] + ".js") for name, folder in sorted(config["broken"].items())]
    for name, folder, before, scripts, word in cases:
        page = Page(browser, metrics, touch, before_load=before, scripts=scripts)
        page.cmd("Page.navigate", {"url": url_of(folder)})
        # Without scripts no frame callback runs: the load is polled.
        for _ in range(100000):
            if page.js("document.readyState === 'complete' && location.protocol !== 'about:'"):
                break
        # One note in words, visible, and on top where its middle is; no help
        # line, whose words speak of a viewer that is not running.
        found = page.js("""(() => { const shown = [];
            for (const el of document.querySelectorAll('#fail, .words')) {
              const r = el.getBoundingClientRect();
              if (r.width === 0 || getComputedStyle(el).display === 'none') continue;
              const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              shown.push([el.textContent, el === top || el.contains(top), r.right <= innerWidth && r.left >= 0]); }
            const help = getComputedStyle(document.getElementById('help')).display !== 'none';
            return shown.length === 1 ? shown[0].concat([help]) : [shown, help]; })()""")
        page.screenshot(os.path.join(shots, f"{run.transport}-{run.size}-{name}.png"))
        run.check(name, found and len(found) == 4 and word in found[0] and found[1] and found[2] and not found[3],
                  found, outcome="words")
        page.close()


def main():
    # A stopped driver stops its browser too (the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    config = json.load(open(sys.argv[1]))
    shots = config["shots"]
    os.makedirs(shots, exist_ok=True)
    root = os.path.dirname(os.path.abspath(config["share"]))
    requests = []

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            requests.append(self.path)
            super().do_GET()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    browser = Browser(config["chromium"], config["profile"])
    browser.send("Target.setDiscoverTargets", {"discover": False})
    labels = json.loads(open(os.path.join(config["share"], "data.js"), encoding="utf-8").read()[20:-2])["labels"]
    transports = {
        "file": lambda folder: "file://" + urllib.parse.quote(os.path.join(folder, "index.html")),
        "http": lambda folder: f"http://127.0.0.1:{port}/{urllib.parse.quote(os.path.relpath(folder, root))}/index.html",
    }
    try:
        for transport, url_of in transports.items():
            for size, metrics, touch in SIZES:
                run = Run(transport, size)
                run.touch = touch
                del requests[:]
                page = Page(browser, metrics, touch)
                page.open(url_of(config["share"]))
                try:
                    viewer_actions(page, run, shots, lambda k: labels[k])
                except RuntimeError as error:
                    run.say("driver", "fails", str(error))
                page.close()
                if transport == "http":
                    asked = sorted({p.rsplit("/", 1)[-1] for p in requests})
                    run.check("requests", asked == ["data.js", "index.html", "viewer.js"], asked)
                fault_actions(browser, run, metrics, touch, config, url_of, shots)
    finally:
        browser.close()
        server.shutdown()


main()
