#!/usr/bin/env python3
"""The page wadpack web writes, played in headless Chromium.

    web_page_test.py WADPACK SCREENS SAMPLE.WAD SAMPLE_DIR PAGE_DIR [--figures]

Writes the sample's page with wadpack web, serves it from a local HTTP server on an ephemeral
port, and plays it key by key through Chromium's DevTools protocol (over --remote-debugging-pipe,
so no socket and no client library): each screen's text, read from the page, must be the
console model's for the same keys (SCREENS runs the player in-process on the scripted
terminal), a command shows its notice on the last row, an export arrives as a download, and
Esc leaves the exit screen with the line to play again. Nothing may be asked of another origin.
With --figures it prints the first frame's and a key's frame's times instead of judging them.
Exits 77 (skipped) where Chromium is not installed, or the page is not built and cannot be.
"""

import functools
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77


# The browser whose page failed, for what its console said.
BROWSER = []


def fail(message):
    print("FAIL: " + message)
    for browser in BROWSER:
        for event in browser.events_named("Runtime.consoleAPICalled"):
            print("  page console: " + " ".join(str(arg.get("value", arg.get("description"))) for arg in event["args"]))
        for event in browser.events_named("Runtime.exceptionThrown"):
            print("  page exception: " + json.dumps(event["exceptionDetails"])[:600])
    sys.exit(1)


# ---- the DevTools protocol over a pipe ------------------------------------------------------


class Browser:
    """Chromium with --remote-debugging-pipe: JSON messages ending in a NUL byte, commands on
    its descriptor 3, answers and events on its descriptor 4."""

    def __init__(self, chromium, profile):
        to_browser_read, to_browser_write = os.pipe()
        from_browser_read, from_browser_write = os.pipe()
        # Above any descriptor the child might already hold as 3 or 4.
        keep_read = os.dup2(to_browser_read, 103)
        keep_write = os.dup2(from_browser_write, 104)
        for descriptor in (to_browser_read, from_browser_write):
            os.close(descriptor)

        def descriptors():
            os.dup2(keep_read, 3)
            os.dup2(keep_write, 4)

        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                 "--user-data-dir=" + profile, "--window-size=1000,800"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium does not start as root otherwise
        self.process = subprocess.Popen([chromium] + flags + ["about:blank"], pass_fds=(3, 4), preexec_fn=descriptors,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        os.close(keep_read)
        os.close(keep_write)
        self.commands = to_browser_write
        self.answers = from_browser_read
        self.next_id = 0
        self.replies = {}
        self.events = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = b""
        while True:
            chunk = os.read(self.answers, 65536)
            if not chunk:
                with self.changed:
                    self.replies["closed"] = True
                    self.changed.notify_all()
                return
            pending += chunk
            while b"\0" in pending:
                message, pending = pending.split(b"\0", 1)
                parsed = json.loads(message)
                with self.changed:
                    if "id" in parsed:
                        self.replies[parsed["id"]] = parsed
                    else:
                        self.events.append(parsed)
                    self.changed.notify_all()

    def send(self, method, params=None, session=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self.changed:
            while self.next_id not in self.replies:
                if "closed" in self.replies:
                    fail("Chromium closed its pipe while " + method + " was waiting")
                left = deadline - time.monotonic()
                if left <= 0:
                    fail(method + " had no answer in %d s" % timeout)
                self.changed.wait(left)
            reply = self.replies.pop(self.next_id)
        if "error" in reply:
            fail(method + ": " + json.dumps(reply["error"]))
        return reply.get("result", {})

    def events_named(self, method):
        with self.changed:
            return [event["params"] for event in self.events if event["method"] == method]

    def close(self):
        try:
            os.write(self.commands, json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0")
            self.process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


# ---- the page's server ----------------------------------------------------------------------


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    requested = []

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        QuietHandler.requested.append(self.path)
        super().do_GET()


QuietHandler.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---- the screens ----------------------------------------------------------------------------

# The page's rows as text, as the emulator's DOM renderer shows them (the screen reader's
# copy holds the same text), and the times the figures need, recorded by a script that is in
# the page before its own.
RECORDER = """
window.wadwebTimes = {keys: [], frames: [], text: ''};
document.addEventListener('keydown', function () { wadwebTimes.keys.push(performance.now()); }, true);
new MutationObserver(function () {
  const rows = document.querySelector('.xterm-rows');
  const text = rows ? rows.textContent : '';
  if (text === wadwebTimes.text) return;  // a blink phase: the same text in other colours
  wadwebTimes.text = text;
  wadwebTimes.frames.push([performance.now(), text.trim().length > 0]);
}).observe(document, {subtree: true, childList: true, characterData: true});
"""
ROWS = """(function () {
  const rows = document.querySelector('.xterm-rows');
  return rows ? Array.from(rows.children, function (row) { return row.textContent; }) : [];
})()"""
READER_ROWS = """(function () {
  const tree = document.querySelector('.xterm-accessibility-tree');
  return tree ? Array.from(tree.children, function (row) { return row.textContent; }).join('\\n') : '';
})()"""

# Keys as the DevTools protocol types them: key, code, Windows key code, text.
SPECIAL = {
    "esc": ("Escape", "Escape", 27, ""),
    "enter": ("Enter", "Enter", 13, "\r"),
    "f1": ("F1", "F1", 112, ""),
    "space": (" ", "Space", 32, " "),
}


def trimmed(rows):
    return [row.replace("\u00a0", " ").rstrip() for row in rows]


def model_screens(screens_program, container, keys, scratch):
    out = os.path.join(scratch, "screens.txt")
    done = subprocess.run([screens_program, container, out] + keys, capture_output=True, timeout=120, cwd=scratch)
    if done.returncode != 0:
        fail("the in-process run failed: " + done.stderr.decode(errors="replace"))
    with open(out, encoding="utf-8") as text:
        blocks = text.read().split("\f\n")
    status = blocks.pop().strip()
    return [trimmed(block.rstrip("\n").split("\n")) for block in blocks], status


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def evaluate(self, expression):
        result = self.browser.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, self.session)
        if "exceptionDetails" in result:
            fail("the page's script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def row_html(self, row):
        return self.evaluate("document.querySelector('.xterm-rows').children[%d].innerHTML" % (row - 1))

    def rows(self):
        return trimmed(self.evaluate(ROWS) or [])

    def wait_for(self, expected, what, timeout=30):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            seen = self.rows()
            if seen == expected:
                return
            time.sleep(0.05)
        lines = ["%2d want |%s|\n   got  |%s|" % (i + 1, want, got)
                 for i, (want, got) in enumerate(zip(expected, seen + [""] * 25)) if want != got]
        fail(what + ": the page did not show the screen in %d s:\n" % timeout + "\n".join(lines))

    def press(self, key):
        if key in SPECIAL:
            name, code, number, text = SPECIAL[key]
        else:
            name, code, number, text = key, "Key" + key.upper() if key.isalpha() else "", ord(key.upper()), key
        down = {"type": "keyDown" if text else "rawKeyDown", "key": name, "code": code,
                "windowsVirtualKeyCode": number, "nativeVirtualKeyCode": number}
        if text:
            down["text"] = text
            down["unmodifiedText"] = text
        self.browser.send("Input.dispatchKeyEvent", down, self.session)
        self.browser.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": name, "code": code,
                                                     "windowsVirtualKeyCode": number}, self.session)


# ---- the play-through -----------------------------------------------------------------------

# The sample, key by key: the key, what it shows, and the notice the last row shows instead of
# the model's row 25 (a command's line as the terminal player hands it to the shell).
TYPED = "World"
STEPS = [
    ("space", "the menu", None),
    ("h", "the first help page", None),
    ("space", "the second help page", None),
    ("space", "the menu", None),
    ("m", "the colour page", None),
    ("space", "the menu", None),
    ("i", "the input field", None),
] + [(c, "the line typed so far", None) for c in TYPED] + [
    ("enter", "the input's command", "runs in a terminal: echo Hello, '" + TYPED + "'"),
    ("space", "the menu", None),
    ("c", "the command page", "runs in a terminal: ls -ltr | tail -n 12"),
    ("space", "the menu", None),
    ("e", "the export page", "runs in a terminal: head -n 12 wadplay-notes.txt"),
    ("space", "the menu", None),
]
PLAY_AGAIN = "Press Enter to play again."


def check_blink(page):
    """The colour page's row 20 blinks ("~6blinking" and the blocks of "~Z"): its text stays
    while its colours turn, about every 267 ms, and the blinking light red is the PC's."""
    text = page.rows()[19]
    seen = set()
    deadline = time.monotonic() + 5
    while len(seen) < 2 and time.monotonic() < deadline:
        seen.add(page.row_html(20))
        time.sleep(0.05)
    if len(seen) < 2:
        fail("row 20 of the colour page does not blink: %r" % seen)
    if page.rows()[19] != text:
        fail("the blink changed row 20's text")
    if not any("#ff5555" in html.lower() or "255, 85, 85" in html for html in seen):
        fail("the blinking light red of row 20 is not the PC's #FF5555: %r" % seen)


def play_through(page, browser, screens, downloads, notes):
    page.wait_for(screens[0], "the greeting")
    for number, (key, what, notice) in enumerate(STEPS, start=1):
        page.press(key)
        expected = list(screens[number])
        if notice is not None:
            expected[24] = notice
        page.wait_for(expected, "after key %r, %s" % (key, what))
        if key == "m":
            check_blink(page)
        if key == "e":
            deadline = time.monotonic() + 30
            while not any(event["state"] == "completed" for event in browser.events_named("Browser.downloadProgress")):
                if time.monotonic() > deadline:
                    fail("the export's download did not complete")
                time.sleep(0.05)
            begun = browser.events_named("Browser.downloadWillBegin")
            if [event["suggestedFilename"] for event in begun] != ["wadplay-notes.txt"]:
                fail("downloads offered: %r, not the export's wadplay-notes.txt alone" % begun)
            with open(os.path.join(downloads, begun[0]["guid"]), "rb") as got, open(notes, "rb") as want:
                if got.read() != want.read():
                    fail("the download does not hold the exported entry's bytes")
    # Esc: the exit screen stays, its last two rows cleared, the line to play again on the first.
    page.press("esc")
    expected = list(screens[len(STEPS) + 1])
    expected[23] = PLAY_AGAIN
    page.wait_for(expected, "the exit screen")
    # The screen reader's copy follows the screen a moment later.
    deadline = time.monotonic() + 30
    reader = ""
    while PLAY_AGAIN not in reader or expected[0] not in reader:
        if time.monotonic() > deadline:
            fail("the screen reader's copy of the screen lacks its text: %r" % reader[:400])
        time.sleep(0.05)
        reader = page.evaluate(READER_ROWS).replace("\u00a0", " ")
    # Enter plays it again from the greeting.
    page.press("enter")
    page.wait_for(screens[0], "the greeting, played again")


def check_writing(wadpack, sample, sample_dir, scratch):
    """wadpack web's directory, sources and refusals, case by case."""
    with open(sample, "rb") as whole:
        container = whole.read()

    def write(path, data=b""):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)

    def run(*arguments):
        done = subprocess.run([wadpack, "web"] + list(arguments), capture_output=True, timeout=60, cwd=scratch)
        return done.returncode, (done.stdout + done.stderr).decode(errors="replace")

    def read(path):
        with open(os.path.join(scratch, path), "rb") as got:
            return got.read()

    write(os.path.join(scratch, "odd", 'a"<b>.wad'), container)
    write(os.path.join(scratch, "odd", "wadplay.js"), container)
    write(os.path.join(scratch, "short.wad"), container[:100])
    write(os.path.join(scratch, "crowded", "notes.txt"), b"mine")
    write(os.path.join(scratch, "in-the-way"), b"a file")
    cases = [
        # (what, arguments, status, said, then: path -> bytes it must hold, or None: must not exist)
        ("a directory holding other files", ["SAMPLE.WAD", "crowded"], 1, "crowded holds other files (notes.txt)",
         {"crowded/index.html": None}),
        ("the same with --force", ["--force", "SAMPLE.WAD", "crowded"], 0, "point a browser at",
         {"crowded/notes.txt": b"mine", "crowded/SAMPLE.WAD": container}),
        ("again over its own page", ["SAMPLE.WAD", "crowded"], 1, "holds other files", {}),
        ("a new directory", ["SAMPLE.WAD", "site"], 0, "python3 -m http.server -d site", {"site/SAMPLE.WAD": container}),
        ("again over its own page alone", ["SAMPLE.WAD", "site"], 0, "wrote site/index.html", {}),
        ("a manifest, built first", [os.path.join(sample_dir, "sample.manifest"), "built"], 0, "sample.wad",
         {"built/sample.wad": container}),
        ("a damaged container", ["short.wad", "damaged"], 1, "nothing written into damaged", {"damaged": None}),
        ("its own container as the source", ["site/SAMPLE.WAD", "site"], 1, "it is one of the inputs",
         {"site/SAMPLE.WAD": container}),
        ("a container named as a page file", ["odd/wadplay.js", "clash"], 1, "cannot serve a container named",
         {"clash": None}),
        ("a file where the directory goes", ["SAMPLE.WAD", "in-the-way"], 1, "a file of that name is in the way", {}),
        ("a name the page must escape", ['odd/a"<b>.wad', "escaped"], 0, "point a browser at",
         {'escaped/a"<b>.wad': container}),
    ]
    write(os.path.join(scratch, "SAMPLE.WAD"), container)
    for what, arguments, status, said, then in cases:
        got, text = run(*arguments)
        if got != status or said not in text:
            fail("wadpack web, %s: status %d (want %d), said %r (want %r)" % (what, got, status, text, said))
        for path, data in then.items():
            there = os.path.exists(os.path.join(scratch, path))
            if data is None and there:
                fail("wadpack web, %s: %s was written" % (what, path))
            if data is not None and (not there or read(path) != data):
                fail("wadpack web, %s: %s does not hold what it should" % (what, path))
    page = read("escaped/index.html").decode()
    if 'data-container="a&quot;&lt;b&gt;.wad"' not in page or "<b>" in page:
        fail("the container's name is not escaped in index.html")
    if read("built/index.html").decode().count('data-container="sample.wad"') != 1:
        fail("the page of a manifest does not name its built container")


def blink_under_notice_site(wadpack, scratch):
    """A presentation whose last row blinks and whose key R runs a command: its notice takes
    that row."""
    sources = os.path.join(scratch, "blink-sources")
    os.makedirs(sources)
    with open(os.path.join(sources, "main.txt"), "w", encoding="utf-8") as text:
        text.write("~Ga quiet screen\n" + "\n" * 23 + "~6blinking on the last row\n")
    with open(os.path.join(sources, "blink.manifest"), "w", encoding="utf-8") as manifest:
        manifest.write('screen USERSCRN main.txt\nkey R run "echo hi"\nkey R wait\n')
    site = os.path.join(scratch, "blink-site")
    done = subprocess.run([wadpack, "web", os.path.join(sources, "blink.manifest"), site], capture_output=True,
                          timeout=60)
    if done.returncode != 0:
        fail("wadpack web of the blinking manifest failed: " + done.stderr.decode(errors="replace"))
    return site


def check_notice_over_blink(page, browser, session, address):
    browser.send("Page.navigate", {"url": address}, session)
    deadline = time.monotonic() + 30
    while (page.rows() + [""] * 25)[24] != "blinking on the last row":
        if time.monotonic() > deadline:
            fail("the blinking last row did not show: %r" % page.rows())
        time.sleep(0.05)
    page.press("r")
    notice = "runs in a terminal: echo hi"
    deadline = time.monotonic() + 30
    while page.rows()[24] != notice:
        if time.monotonic() > deadline:
            fail("the command's notice did not show over the blinking row: %r" % page.rows()[24])
        time.sleep(0.05)
    # Over several blink phases the notice stays whole.
    until = time.monotonic() + 1.2
    while time.monotonic() < until:
        if page.rows()[24] != notice:
            fail("a blink phase drew over the notice: %r" % page.rows()[24])
        time.sleep(0.03)


def figures(page):
    times = page.evaluate("""(function () {
      const navigation = performance.getEntriesByType('navigation')[0];
      return {load: navigation.loadEventEnd, frames: wadwebTimes.frames, keys: wadwebTimes.keys};
    })()""")
    first = next((at for at, drawn in times["frames"] if drawn), None)
    key_frames = []
    for key in times["keys"]:
        after = [at for at, drawn in times["frames"] if at >= key]
        if after:
            key_frames.append(after[0] - key)
    return times["load"], first, key_frames


def main():
    arguments = [argument for argument in sys.argv[1:] if argument != "--figures"]
    report_figures = "--figures" in sys.argv
    wadpack, screens_program, sample, sample_dir, page_dir = [os.path.abspath(path) for path in arguments]
    if not os.path.exists(os.path.join(page_dir, "wadplay.wasm")):
        if not shutil.which("em++"):
            print("emscripten is not installed, so the page is not built: skipped")
            return SKIPPED
        fail("the page is not built in " + page_dir + ": cmake --workflow --preset web builds it")
    with tempfile.TemporaryDirectory(prefix="wadplay-web-") as scratch:
        check_writing(wadpack, sample, sample_dir, scratch)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("wadpack web writes its page; chromium is not installed, so it is not played: skipped")
        return SKIPPED

    keys = [key for key, _, _ in STEPS] + ["esc"]
    with tempfile.TemporaryDirectory(prefix="wadplay-web-") as scratch:
        screens, status = model_screens(screens_program, sample, keys, scratch)
        if status != "status 0" or len(screens) != len(keys) + 1:
            fail("the in-process run ended with %r after %d screens" % (status, len(screens)))
        site = os.path.join(scratch, "site")
        written = subprocess.run([wadpack, "web", sample, site], capture_output=True, timeout=60)
        if written.returncode != 0:
            fail("wadpack web failed: " + written.stderr.decode(errors="replace"))
        # Served from a sub-path, as a page on a shared site is.
        root = os.path.join(scratch, "root")
        os.makedirs(root)
        os.symlink(site, os.path.join(root, "talk"))
        os.symlink(blink_under_notice_site(wadpack, scratch), os.path.join(root, "blink"))
        server = serve(root)
        origin = "http://127.0.0.1:%d" % server.server_address[1]
        downloads = os.path.join(scratch, "downloads")
        os.makedirs(downloads)
        browser = Browser(chromium, os.path.join(scratch, "profile"))
        BROWSER.append(browser)
        try:
            browser.send("Browser.setDownloadBehavior",
                         {"behavior": "allowAndName", "downloadPath": downloads, "eventsEnabled": True})
            target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            for method in ("Page.enable", "Network.enable", "Runtime.enable"):
                browser.send(method, {}, session)
            browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": RECORDER}, session)
            browser.send("Page.navigate", {"url": origin + "/talk/"}, session)
            page = Page(browser, session)
            play_through(page, browser, screens, downloads, os.path.join(sample_dir, "notes.txt"))
            load, first, key_frames = figures(page)
            check_notice_over_blink(page, browser, session, origin + "/blink/")
            asked = [event["request"]["url"] for event in browser.events_named("Network.requestWillBeSent")]
            elsewhere = [url for url in asked if not url.startswith((origin + "/", "blob:" + origin + "/", "data:"))]
            if elsewhere:
                fail("the page asked for addresses beyond its origin: %r" % elsewhere)
            if any(not path.startswith(("/talk/", "/blink/")) for path in QuietHandler.requested):
                fail("the page asked for files outside its directory: %r" % QuietHandler.requested)
        finally:
            browser.close()
            server.shutdown()
    if report_figures:
        print("each key's frame, in ms: " + " ".join("%.1f" % frame for frame in key_frames))
    key_frames.sort()
    median = key_frames[len(key_frames) // 2] if key_frames else None
    slowest = key_frames[-1] if key_frames else None
    print("first frame %.1f ms after navigation (load event ended at %.1f ms); a key's frame: median %.1f ms, "
          "slowest %.1f ms over %d keys" % (first, load, median, slowest, len(key_frames)))
    if report_figures:
        return 0
    print("ok: %d screens as the console model has them, the export downloaded, nothing from elsewhere" %
          (len(STEPS) + 2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
