#!/usr/bin/env python3
"""The page wadpack web writes, measured in headless Chromium: its size, its first frame and
each key's frame, against their goals.

    bench/web_page.py WADPACK SAMPLE.WAD PAGE_DIR [--quick]

Plays the sample's keys (those of the browser test) in a fresh browser per run and prints one
table: the page's files without the container (at most 1 MiB), the first frame after the
navigation began (at most 500 ms, median of the runs) and a key's frame, from the key event to
the screen's new text in the page (at most 16 ms, one display frame, median of every key).
Exits 1 when a goal is missed, 77 when Chromium or the page is not there.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import web_page_test as page_test  # noqa: E402  the browser, the server and the recorder

KIB = 1024


def page_size(directory, container):
    total = 0
    for folder, _, names in os.walk(directory):
        for name in names:
            if not (folder == directory and name == container):
                total += os.path.getsize(os.path.join(folder, name))
    return total


def one_run(wadpack, sample, chromium, scratch):
    site = os.path.join(scratch, "site")
    subprocess.run([wadpack, "web", sample, site], check=True, capture_output=True, timeout=60)
    server = page_test.serve(site)
    browser = page_test.Browser(chromium, os.path.join(scratch, "profile"))
    page_test.BROWSER[:] = [browser]
    try:
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        browser.send("Runtime.enable", {}, session)
        browser.send("Page.enable", {}, session)
        browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": page_test.RECORDER}, session)
        browser.send("Page.navigate", {"url": "http://127.0.0.1:%d/" % server.server_address[1]}, session)
        page = page_test.Page(browser, session)
        # The greeting's last line comes after its timed pause: keys wait for it.
        shown = wait_for_change(page, [], "Press any key to begin")
        for key, _, _ in page_test.STEPS + [("esc", "", None)]:
            page.press(key)
            shown = wait_for_change(page, shown)
        _, first, key_frames = page_test.figures(page)
    finally:
        browser.close()
        server.shutdown()
    return page_size(site, os.path.basename(sample)), first, key_frames


def wait_for_change(page, before, wanted=""):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        rows = page.rows()
        if rows and any(rows) and rows != before and wanted in "\n".join(rows):
            return rows
        time.sleep(0.02)
    page_test.fail("the page's screen did not change in 30 s")
    return before


def main():
    arguments = [argument for argument in sys.argv[1:] if argument != "--quick"]
    runs = 1 if "--quick" in sys.argv else 5
    wadpack, sample, page_dir = [os.path.abspath(path) for path in arguments]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium or not os.path.exists(os.path.join(page_dir, "wadplay.wasm")):
        print("web page: not measured (%s)" % ("chromium is not installed" if not chromium else
                                                "the web preset is not built: cmake --workflow --preset web"))
        return 77
    sizes, firsts, frames = [], [], []
    for _ in range(runs):
        with tempfile.TemporaryDirectory(prefix="wadplay-web-bench-") as scratch:
            size, first, key_frames = one_run(wadpack, sample, chromium, scratch)
        sizes.append(size)
        firsts.append(first)
        frames.extend(key_frames)
    frames.sort()
    size = max(sizes)
    first = statistics.median(firsts)
    key = statistics.median(frames)
    ninetieth = frames[int(len(frames) * 0.9)]
    rows = [
        ("the page's files, without the container", "%.0f KiB" % (size / KIB), "at most 1024 KiB", size <= 1024 * KIB),
        ("first frame after the navigation began", "%.0f ms (%.0f-%.0f, n=%d)" % (first, min(firsts), max(firsts), runs),
         "at most 500 ms", first <= 500),
        ("a key's frame after its key event", "%.1f ms (90%%: %.1f, slowest %.1f, n=%d)" % (
            key, ninetieth, frames[-1], len(frames)), "at most 16 ms", key <= 16),
    ]
    print("| web page (headless Chromium) | measured | goal | met |")
    print("|---|---|---|---|")
    for what, measured, goal, met in rows:
        print("| %s | %s | %s | %s |" % (what, measured, goal, "yes" if met else "NO"))
    return 0 if "--quick" in sys.argv or all(met for _, _, _, met in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
