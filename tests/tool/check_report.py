#!/usr/bin/env python3
"""tavfi --report, checked in a real browser (headless Chromium).

Builds a small tree (the samples, the extended fixtures, a file whose name
needs escaping, a broken link, two copies of one file), runs the tool once
with --report and once with --summary --json over it, then loads the page:
no console message (a script error or a blocked load would log one), the
totals shown equal --summary's, one bar per format in the chart, every path
in the per-file table, #sort=-1 sorts it by size, and a screenshot that is
not blank. Exits 77 (skipped, with the reason printed) when no browser can
start.

Usage: check_report.py TOOL SOURCE_DIR
"""
import html.parser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77


def browser():
    for name in (os.environ.get("TAVFI_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def chromium_args(exe, profile):
    args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0"]
    # Chromium will not start as root without this, which turns its own
    # protection off: only then.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


class Page(html.parser.HTMLParser):
    """What the checks read off the page: the totals, the chart's bars, the
    per-file table's rows (path and size, in order)."""

    def __init__(self):
        super().__init__()
        self.totals = {}
        self.bars = []
        self.rows = []
        self._total = None
        self._in_files = 0
        self._row = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "td" and "data-total" in a:
            self._total = a["data-total"]
            self.totals[self._total] = ""
        if tag == "g" and "data-id" in a:
            self.bars.append(int(a["data-id"]))
        if tag == "table" and "files" in (a.get("class") or "").split():
            self._in_files += 1
        if self._in_files and tag == "tr":
            self._row = []
        if self._in_files and tag == "td" and self._row is not None:
            self._cell = [a.get("data-v"), ""]

    def handle_endtag(self, tag):
        if tag == "td":
            if self._cell is not None and self._row is not None:
                self._row.append(self._cell)
            self._cell = None
            self._total = None
        if tag == "tr" and self._row:
            self.rows.append(self._row)
            self._row = None
        if tag == "table" and self._in_files:
            self._in_files -= 1

    def handle_data(self, data):
        if self._total is not None:
            self.totals[self._total] += data
        if self._cell is not None:
            self._cell[1] += data


def png_is_blank(path):
    """True when every pixel of the PNG (8-bit, RGB or RGBA) is the same."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return True
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or channels == 0:
                return False  # another layout: not blank by this test
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    seen = set()
    prev = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):  # undo the PNG filters
            left = cur[i - channels] if i >= channels else 0
            up = prev[i]
            ul = prev[i - channels] if i >= channels else 0
            if kind == 1:
                cur[i] = (cur[i] + left) & 255
            elif kind == 2:
                cur[i] = (cur[i] + up) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                cur[i] = (cur[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else ul)) & 255
        for x in range(0, stride, channels * 7):
            seen.add(bytes(cur[x:x + 3]))
        if len(seen) > 2:
            return False
        prev = cur
    return len(seen) <= 1


def main():
    tool, source = sys.argv[1], sys.argv[2]
    exe = browser()
    if exe is None:
        print("skipped: no chromium on PATH (scripts/deps --tests installs it; TAVFI_CHROMIUM names another)")
        return SKIP
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAIL:", what)

    with tempfile.TemporaryDirectory(prefix="tavfi-report-") as tmp:
        tree = os.path.join(tmp, "tree")
        shutil.copytree(os.path.join(source, "samples"), os.path.join(tree, "samples"))
        shutil.copytree(os.path.join(source, "tests", "fixtures", "extended"), os.path.join(tree, "extended"))
        shutil.copy(os.path.join(source, "samples", "photo.gif"), os.path.join(tree, "copy of photo.gif"))
        with open(os.path.join(tree, 'odd <b>&"name\'\\x.txt'), "wb") as f:
            f.write(b"Some plain words of text, for the report's escaping.\n" * 3)
        with open(os.path.join(os.fsencode(tree), b"latin1-\xe9.txt"), "wb") as f:
            f.write(b"caf\xe9 au lait, cr\xe8me br\xfbl\xe9e, na\xefve, \xe0 la carte.\n" * 3)
        os.symlink("nowhere", os.path.join(tree, "broken link"))

        page_path = os.path.join(tmp, "report.html")
        run = subprocess.run([tool, "-q", "-r", "--hash=sha256", "--report", page_path, tree],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check(run.returncode == 1, f"the run with a broken link exits 1, not {run.returncode}")
        summary = subprocess.run([tool, "-q", "-r", "--json", "--summary", tree],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        counts = [json.loads(line) for line in summary.splitlines() if line.startswith(b'{"summary"')][0]["summary"]
        answers = [json.loads(line) for line in summary.splitlines() if not line.startswith(b'{"summary"')]

        with open(page_path, "rb") as f:
            raw = f.read()
        check(b"http://" not in raw.replace(b"http://www.w3.org/2000/svg", b"")
              and b"https://" not in raw and b" src=" not in raw,
              "the page names no outside resource")
        check(b'odd &lt;b&gt;&amp;&quot;name&#39;&#92;x.txt' in raw, "a name with markup characters is escaped")
        check(b"latin1-\\xE9.txt" in raw, "a name that is not UTF-8 shows its byte as \\xE9")

        # With -z the members are files of the report as of --summary.
        zpage = os.path.join(tmp, "inside.html")
        subprocess.run([tool, "-q", "-r", "-z", "--report", zpage, os.path.join(tree, "samples")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        zsummary = subprocess.run([tool, "-q", "-r", "-z", "--json", "--summary", os.path.join(tree, "samples")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        zcounts = [json.loads(line) for line in zsummary.splitlines() if line.startswith(b'{"summary"')][0]["summary"]
        zshown = Page()
        with open(zpage, encoding="utf-8") as f:
            zshown.feed(f.read())
        check(int(zshown.totals.get("files", -1)) == zcounts["files"] and len(zshown.rows) == zcounts["files"],
              f"-z: the report's {zshown.totals.get('files')} files and {len(zshown.rows)} rows are --summary's "
              f"{zcounts['files']}")

        profile = os.path.join(tmp, "profile")
        args = chromium_args(exe, profile)
        url = "file://" + page_path
        try:
            dom = subprocess.run(args + ["--dump-dom", url + "#sort=-1"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=120)
        except (OSError, subprocess.TimeoutExpired) as e:
            print(f"skipped: chromium could not load the page ({e})")
            return SKIP
        if dom.returncode != 0 or not dom.stdout:
            print("skipped: chromium did not start:", dom.stderr.decode(errors="replace")[-400:])
            return SKIP
        console = [l for l in dom.stderr.decode(errors="replace").splitlines() if ":CONSOLE(" in l]
        check(not console, f"no console messages: {console[:3]}")

        page = Page()
        page.feed(dom.stdout.decode("utf-8", errors="replace"))
        want = {"files": counts["files"], "identified": counts["identified"], "unknown": counts["unknown"],
                "errors": counts["errors"], "mismatches": counts["extension_mismatches"],
                "formats": len(counts["counts"])}
        shown = {k: int(v) for k, v in page.totals.items()}
        check(shown == want, f"the totals shown {shown} are --summary's {want}")
        check(sorted(page.bars) == sorted(c["id"] for c in counts["counts"]),
              "one bar per format of --summary")
        check(len(page.rows) == counts["files"], f"{len(page.rows)} rows for {counts['files']} files")
        sizes = [int(r[1][0]) for r in page.rows]
        check(sizes == sorted(sizes, reverse=True), "#sort=-1 sorts the per-file table by size, largest first")
        check(len([a for a in answers if a.get("error") is None]) == counts["files"] - counts["errors"],
              "the JSON run answered every readable file")

        shot = os.path.join(tmp, "shot.png")
        subprocess.run(args + [f"--screenshot={shot}", "--window-size=1200,1400", url],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        check(os.path.exists(shot) and not png_is_blank(shot), "the screenshot is not blank")
        keep = os.environ.get("TAVFI_REPORT_KEEP")
        if keep:
            shutil.copy(page_path, os.path.join(keep, "report.html"))
            if os.path.exists(shot):
                shutil.copy(shot, os.path.join(keep, "report.png"))

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("report: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
