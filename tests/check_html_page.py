#!/usr/bin/env python3
"""Checks the page `wadpack html` writes.

  check_html_page.py parse WADPACK SAMPLE_DIR   the sample's page parses strictly and holds every
                                                screen (the cells `show --plain` prints) and key;
                                                outside text is escaped
  check_html_page.py render WADPACK             headless Chromium draws known cells in the VGA
                                                palette (exit 77, a skip, without Chromium)
"""
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
VOID = {"meta", "br", "hr", "img", "input", "link", "wbr"}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(arguments, check=True):
    done = subprocess.run(arguments, capture_output=True, timeout=120)
    if check and done.returncode != 0:
        fail("%s exited %d: %s" % (" ".join(arguments), done.returncode, done.stderr.decode(errors="replace")))
    return done


class Page(html.parser.HTMLParser):
    """Collects the page's structure and refuses what a strict parser refuses: unclosed or
    stray elements, unknown character references."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.tags = []
        self.sections = {}  # id -> {"title": str, "rows": [str]}
        self.section = None
        self.keys = []  # [(key cell text, [definition texts], [hrefs])]
        self.hrefs = []
        self.text_of = None  # "h2", "row", "key", "definition" while collecting
        self.buffer = ""
        self.in_tbody = False
        self.column = 0

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        self.tags.append((tag, attributes))
        if tag not in VOID:
            self.stack.append(tag)
        if tag == "section":
            self.section = {"title": "", "rows": []}
            self.sections[attributes.get("id")] = self.section
        elif tag == "h2" and self.section is not None and not self.section["title"]:
            self.text_of, self.buffer = "h2", ""
        elif tag == "div" and self.section is not None and "class" not in attributes:
            self.text_of, self.buffer = "row", ""
        elif tag == "tbody":
            self.in_tbody = True
        elif tag == "tr" and self.in_tbody:
            self.column = 0
        elif tag == "td" and self.in_tbody:
            self.column += 1
            if self.column == 1:
                self.keys.append(["", [], []])
                self.text_of, self.buffer = "key", ""
        elif tag == "li" and self.in_tbody and self.keys:
            self.text_of, self.buffer = "definition", ""
        elif tag == "a":
            self.hrefs.append(attributes.get("href", ""))
            if self.in_tbody and self.keys:
                self.keys[-1][2].append(attributes.get("href", ""))

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            fail("end tag </%s> closes %s" % (tag, self.stack[-1] if self.stack else "nothing"))
        self.stack.pop()
        if tag == "h2" and self.text_of == "h2":
            self.section["title"], self.text_of = self.buffer, None
        elif tag == "div" and self.text_of == "row":
            self.section["rows"].append(self.buffer)
            self.text_of = None
        elif tag == "td" and self.text_of == "key":
            self.keys[-1][0], self.text_of = self.buffer, None
        elif tag == "li" and self.text_of == "definition":
            self.keys[-1][1].append(self.buffer)
            self.text_of = None
        elif tag == "section":
            self.section = None
        elif tag == "tbody":
            self.in_tbody = False

    def handle_data(self, data):
        if self.text_of:
            self.buffer += data


def parse(text):
    try:
        import html5lib  # the parser of the HTML standard, strict: any parse error raises
    except ImportError:
        html5lib = None
        print("note: python3-html5lib is not installed; checking with html.parser alone")
    if html5lib:
        try:
            html5lib.HTMLParser(strict=True).parse(text)
        except Exception as error:  # html5lib raises its ParseError or others
            fail("html5lib: %s" % error)
    page = Page()
    page.feed(text)
    page.close()
    if page.stack:
        fail("elements left open: %s" % page.stack)
    if not text.startswith("<!DOCTYPE html>"):
        fail("no doctype")
    return page


def self_contained(page, text):
    for tag, attributes in page.tags:
        if tag in ("script", "link", "img", "iframe", "object"):
            fail("the page has a <%s>" % tag)
        if "src" in attributes:
            fail("<%s> loads %s" % (tag, attributes["src"]))
        if tag == "a" and not attributes.get("href", "").startswith("#"):
            fail("a link leaves the page: %s" % attributes.get("href"))
    if re.search(r"url\(|@import", text):
        fail("the style sheet loads something")


def manifest_lines(path):
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if line:
            yield line


def check_sample(wadpack, sample, scratch):
    container = os.path.join(scratch, "SAMPLE.WAD")
    page_path = os.path.join(scratch, "sample.html")
    run([wadpack, "build", os.path.join(sample, "sample.manifest"), container])
    run([wadpack, "html", container, page_path])
    text = open(page_path, encoding="utf-8").read()
    page = parse(text)
    self_contained(page, text)

    screens = [line.split()[1] for line in manifest_lines(os.path.join(sample, "sample.manifest"))
               if line.startswith("screen ")]
    titles = {section["title"]: (anchor, section) for anchor, section in page.sections.items()}
    for name in screens:
        if name not in titles:
            fail("no section for screen %s (sections: %s)" % (name, sorted(titles)))
        rows = titles[name][1]["rows"]
        if len(rows) != 25 or any(len(row) != 80 for row in rows):
            fail("%s: %d rows, widths %s" % (name, len(rows), sorted({len(row) for row in rows})))
        shown = run([wadpack, "show", "--plain", container, name]).stdout.decode().split("\n")[:25]
        for number, (row, line) in enumerate(zip(rows, shown), 1):
            if row.rstrip() != line:
                fail("%s row %d: page %r, show %r" % (name, number, row, line))

    # Every key, its definitions in order and in words, its shows linked to their screens.
    keys = {}
    for line in manifest_lines(os.path.join(sample, "sample.manifest")):
        if line.startswith("key "):
            keys.setdefault(line.split()[1].lower(), []).append(line)
    listed = {cell.split()[0].lower(): (definitions, hrefs) for cell, definitions, hrefs in page.keys}
    for key, lines in keys.items():
        if key not in listed:
            fail("key %s is missing from the table (%s)" % (key, sorted(listed)))
        if len(listed[key][0]) != len(lines):
            fail("key %s: %d definitions listed, the manifest has %d" % (key, len(listed[key][0]), len(lines)))
    expected = {
        "h": ["shows HELP", "waits for a key", "shows HELP2", "waits for a key"],
        "c": ["shows COMMAND", "moves the cursor to column 1, row 7", "runs ls -ltr | tail -n 12", "waits for a key"],
        "e": ["exports NOTES as wadplay-notes.txt"],
        "i": ["shows INPUT", "moves the cursor to column 24, row 5", "reads a typed line of up to 24 characters"],
        "p": ["shows PAUSE", "moves the cursor to column 40, row 12", "prints ~D3", "pauses for 1 second"],
        "space": ["does nothing"],
    }
    for key, words in expected.items():
        if listed[key][0][:len(words)] != words:
            fail("key %s reads %s, not %s" % (key, listed[key][0], words))
    for href in listed["h"][1]:
        anchor = href[1:]
        if anchor not in page.sections:
            fail("the link %s of key H goes nowhere" % href)
    if [page.sections[href[1:]]["title"] for href in listed["h"][1]] != ["HELP", "HELP2"]:
        fail("key H links to %s" % listed["h"][1])


def check_escaping(wadpack, scratch):
    with open(os.path.join(scratch, "odd.txt"), "w", encoding="utf-8") as out:
        out.write("<b>&amp; \"it's\"</b>\n")
    with open(os.path.join(scratch, "odd.manifest"), "w", encoding="utf-8") as out:
        out.write('screen USERSCRN odd.txt\n'
                  'screen "<I>&X" odd.txt\n'
                  'key Z show "<I>&X"\n'
                  'key Z print "</td><script>x</script>"\n'
                  'key Z wait\n')
    page_path = os.path.join(scratch, "odd.html")
    run([wadpack, "html", os.path.join(scratch, "odd.manifest"), page_path])
    text = open(page_path, encoding="utf-8").read()
    page = parse(text)
    self_contained(page, text)
    titles = {section["title"]: section for section in page.sections.values()}
    if "<I>&X" not in titles:
        fail("the odd name is not a section title: %s" % sorted(titles))
    if not titles["<I>&X"]["rows"][0].startswith("<b>&amp; \"it's\"</b>"):
        fail("the odd screen reads %r" % titles["<I>&X"]["rows"][0])
    definitions = dict((cell.split()[0], words) for cell, words, _ in page.keys)["Z"]
    if definitions != ["shows <I>&X", "prints </td><script>x</script>", "waits for a key"]:
        fail("key Z reads %s" % definitions)


# ---- rendering ------------------------------------------------------------------------------

VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG, as rows of (r, g, b)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is no PNG" % path)
    at, chunks, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        fail("unexpected PNG form: depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(chunks)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return rows


def check_render(wadpack, scratch):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("chromium is not installed: skipped")
        sys.exit(SKIP)
    # Every cell a blank on one of the seven coloured backgrounds; a few full blocks in yellow.
    blocks = {(3, 5), (12, 40), (25, 80)}
    cells = bytearray()
    for row in range(1, 26):
        for column in range(1, 81):
            background = 1 + (row + column) % 7
            block = (row, column) in blocks
            cells += bytes([0xDB if block else 0x20, background << 4 | (14 if block else 7)])
    with open(os.path.join(scratch, "cells.bin"), "wb") as out:
        out.write(cells)
    with open(os.path.join(scratch, "cells.manifest"), "w") as out:
        out.write("image USERSCRN cells.bin\n")
    page_path = os.path.join(scratch, "cells.html")
    picture = os.path.join(scratch, "cells.png")
    run([wadpack, "html", os.path.join(scratch, "cells.manifest"), page_path])
    profile = os.path.join(scratch, "profile")
    os.mkdir(profile)
    run([chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--hide-scrollbars",
         "--window-size=1000,800", "--screenshot=" + picture]
        + (["--no-sandbox"] if os.geteuid() == 0 else []) + ["file://" + page_path])
    pixels = read_png(picture)
    backgrounds = set(VGA[1:8])
    # Four pixels in a row of cell backgrounds: no smoothed edge of the page's text is that.
    found = [(x, y) for y, line in enumerate(pixels) for x in range(len(line) - 3)
             if all(pixel in backgrounds for pixel in line[x:x + 4])]
    if not found:
        fail("no cell background in the picture")
    left, right = min(x for x, _ in found), max(x for x, _ in found) + 4
    top, bottom = min(y for _, y in found), max(y for _, y in found) + 1
    width, height = (right - left) / 80, (bottom - top) / 25
    if not 5 <= width <= 20 or not 10 <= height <= 30:
        fail("the screen measures %dx%d pixels" % (right - left, bottom - top))
    for row, column in [(1, 1), (1, 80), (13, 41), (20, 7), (25, 1), (24, 80)] + sorted(blocks):
        x, y = int(left + (column - 0.5) * width), int(top + (row - 0.5) * height)
        wanted = VGA[14] if (row, column) in blocks else VGA[1 + (row + column) % 7]
        if pixels[y][x] != wanted:
            fail("cell %d,%d at pixel %d,%d is %s, not %s" % (row, column, x, y, pixels[y][x], wanted))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("parse", "render"):
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory(prefix="wadpack-html-") as scratch:
        if sys.argv[1] == "parse":
            check_sample(sys.argv[2], sys.argv[3], scratch)
            check_escaping(sys.argv[2], scratch)
        else:
            check_render(sys.argv[2], scratch)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
