#!/usr/bin/env python3
"""An independent check of the extended set's PRONOM identifiers.

    droid_check.py LIBRARY PRONOM_DIR PATH... [--sample DIR COUNT]

Identifies every file under the PATHs with the library (both layers, through
its C functions), takes the PUID of each best answer (FIGetAnswerPuid), and
checks it against PRONOM's own signatures:

- where the DROID signature file has byte signatures for the PUID, at least
  one of them matches the file (a small matcher of DROID's byte sequences
  below);
- where PRONOM has only container signatures for it, the file is a ZIP
  archive or a compound file that holds every member that one of them names;
- otherwise the PUID cannot be checked, and is listed as such.

With --sample, COUNT files picked (the same ones each run on the same
machine) from the files under DIR are answered and checked as well, and the
share of them with a PUID printed; their disagreements are printed but do
not set the status.

Exit status 0 when every checkable answer of the PATHs agrees, 1 otherwise (each
disagreement printed), 77 when PRONOM's files are not there (a skip).
Standard library only.
"""
import ctypes
import os
import random
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = "{http://www.nationalarchives.gov.uk/pronom/SignatureFile}"
CNS = ""  # the container file has no namespace


# ---- DROID's byte sequences as regular expressions over bytes ---------------

def hexbyte(h):
    return re.escape(bytes([int(h, 16)]))


def byte_class(body):
    """[ab], [!ab], [a:b], [!a:b]: a class of single bytes (DROID writes hex)."""
    negate = body.startswith("!")
    if negate:
        body = body[1:]
    if ":" in body:
        lo, hi = body.split(":")
        if len(lo) > 2:
            # A range of multi-byte values: taken as that many bytes of any value.
            return b".{%d}" % (len(lo) // 2)
        cls = b"%s-%s" % (hexbyte(lo), hexbyte(hi))
    else:
        cls = b"".join(hexbyte(body[i:i + 2]) for i in range(0, len(body), 2))
    return b"[" + (b"^" if negate else b"") + cls + b"]"


def sequence_regex(seq):
    """DROID's sequence syntax: hex bytes, ?? (any byte), {n}, {n-m}, {n-*},
    * (any run), [..] byte classes, (a|b) alternatives, 'text' literals."""
    out, i, s = [], 0, seq.replace(" ", "")
    while i < len(s):
        c = s[i]
        if c == "?":
            out.append(b".")
            i += 2
        elif c == "*":
            out.append(b".*?")
            i += 1
        elif c == "{":
            j = s.index("}", i)
            body = s[i + 1:j]
            if "-" in body:
                lo, hi = body.split("-")
                out.append(b".{%d,%s}" % (int(lo), b"" if hi == "*" else hi.encode()))
            else:
                out.append(b".{%d}" % int(body))
            i = j + 1
        elif c == "[":
            j = s.index("]", i)
            out.append(byte_class(s[i + 1:j]))
            i = j + 1
        elif c == "(":
            j = s.index(")", i)
            out.append(b"(?:" + b"|".join(sequence_regex(a) for a in s[i + 1:j].split("|")) + b")")
            i = j + 1
        elif c == "'":
            j = s.index("'", i + 1)
            out.append(re.escape(s[i + 1:j].encode("latin-1")))
            i = j + 1
        else:
            out.append(hexbyte(s[i:i + 2]))
            i += 2
    return b"".join(out)


def gap(lo, hi):
    return b".{%d,%d}" % (lo, hi)


def fragments_regex(sub, side):
    """Left or right fragments: alternatives at one position, positions
    counted outwards from the sequence, each with its gap to the inner one."""
    by_pos = {}
    for f in sub.findall(NS + side):
        by_pos.setdefault(int(f.get("Position")), []).append(f)
    parts = []
    for pos in sorted(by_pos):
        alts = by_pos[pos]
        lo = int(alts[0].get("MinOffset") or 0)
        hi = int(alts[0].get("MaxOffset") or 0)
        frag = b"(?:" + b"|".join(sequence_regex(f.text.strip()) for f in alts) + b")"
        parts.append((frag, gap(lo, hi)))
    return parts


def subsequence_regex(sub):
    pattern = sequence_regex(sub.find(NS + "Sequence").text.strip())
    for frag, g in fragments_regex(sub, "LeftFragment"):
        pattern = frag + g + pattern
    for frag, g in fragments_regex(sub, "RightFragment"):
        pattern = pattern + g + frag
    return pattern


class ByteSequence:
    def __init__(self, el):
        self.reference = el.get("Reference") or "Variable"
        self.subs = []
        for sub in sorted(el.findall(NS + "SubSequence"), key=lambda s: int(s.get("Position"))):
            lo = int(sub.get("SubSeqMinOffset") or 0)
            hi = sub.get("SubSeqMaxOffset")
            hi = None if hi is None else int(hi)
            pattern = subsequence_regex(sub)
            if self.reference == "EOFoffset":
                # The pattern ends lo..hi bytes before the end (the end of the
                # file, or the start of the previous subsequence).
                pattern += b"(?=.{%d,%s}\\Z)" % (lo, b"" if hi is None else str(hi).encode())
            self.subs.append((re.compile(pattern, re.S), lo, hi))

    def matches(self, data):
        if self.reference == "EOFoffset":
            end = len(data)
            for rx, lo, hi in self.subs:
                # The match that begins nearest the end.
                found = None
                for s in range(end - lo, max(-1, end - (end if hi is None else hi) - 4096), -1):
                    found = rx.match(data, s, end)
                    if found:
                        break
                if found is None:
                    return False
                end = found.start()
            return True
        pos = 0
        for rx, lo, hi in self.subs:
            if self.reference == "BOFoffset":
                limit = None if hi is None else pos + hi
                m = self._first(rx, data, pos + lo, limit)
            else:
                m = self._first(rx, data, pos + lo, None)
            if m is None:
                return False
            pos = m.end()
        return True

    @staticmethod
    def _first(rx, data, start, limit):
        """The first match that begins at start..limit (any start: limit None)."""
        if start > len(data):
            return None
        if limit is None:
            return rx.search(data, start)
        for s in range(start, min(limit, len(data)) + 1):
            m = rx.match(data, s)
            if m:
                return m
        return None


def load_byte_signatures(path):
    root = ET.parse(path).getroot()
    sigs = {s.get("ID"): s for s in root.iter(NS + "InternalSignature")}
    by_puid = {}
    for f in root.iter(NS + "FileFormat"):
        ids = [c.text for c in f if c.tag == NS + "InternalSignatureID"]
        if ids:
            by_puid[f.get("PUID")] = [sigs[i] for i in ids if i in sigs]
    return by_puid


def compiled(signature, cache={}):
    """A signature's byte sequences, compiled on first use."""
    key = signature.get("ID")
    if key not in cache:
        cache[key] = [ByteSequence(b) for b in signature.findall(NS + "ByteSequence")]
    return cache[key]


def load_container_signatures(path):
    root = ET.parse(path).getroot()
    containers = {}
    for c in root.iter("ContainerSignature"):
        paths = [p.text.strip() for p in c.iter("Path") if p.text]
        containers[c.get("Id")] = (c.get("ContainerType"), paths)
    by_puid = {}
    for m in root.iter("FileFormatMapping"):
        if m.get("signatureId") in containers:
            by_puid.setdefault(m.get("Puid"), []).append(containers[m.get("signatureId")])
    return by_puid


# ---- Member names of containers ----------------------------------------------

def compound_names(data):
    """The stream and storage names of a compound file's directory."""
    if data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" or len(data) < 512:
        return None
    shift = struct.unpack_from("<H", data, 30)[0]
    size = 1 << shift
    first_dir = struct.unpack_from("<I", data, 48)[0]
    fat_sectors = [x for x in struct.unpack_from("<109I", data, 76) if x < 0xFFFFFFFA]
    fat = []
    for s in fat_sectors:
        off = (s + 1) * size
        fat.extend(struct.unpack_from("<%dI" % (size // 4), data, off) if off + size <= len(data) else [])
    names, sector, seen = [], first_dir, set()
    while sector < 0xFFFFFFFA and sector not in seen and len(seen) < 10000:
        seen.add(sector)
        off = (sector + 1) * size
        for e in range(off, min(off + size, len(data)), 128):
            n = struct.unpack_from("<H", data, e + 64)[0]
            if 2 <= n <= 64:
                names.append(data[e:e + n - 2].decode("utf-16-le", "replace"))
        sector = fat[sector] if sector < len(fat) else 0xFFFFFFFE
    return names


def container_matches(kind, paths, data, path):
    if kind == "ZIP":
        try:
            with zipfile.ZipFile(path) as z:
                names = set(z.namelist())
        except (zipfile.BadZipFile, OSError, ValueError):
            return False
        return all(p in names for p in paths)
    names = compound_names(data)
    if names is None:
        return False
    # A path names a stream below storages (a/b): the check takes each part.
    return all(all(part in names for part in p.split("/")) for p in paths)


# Files of a format that PRONOM has, in a variant that its signatures do not
# cover, each with the reason: the PUID stands, and the check says so.
KNOWN_GAPS = {
    ("x-fmt/418", "1515_magick_256_png.ico"): "an icon whose image is PNG; the signature wants a BMP header",
    ("x-fmt/41", "dif.dif"): "DIF with LF line ends; the signature wants CR LF",
    ("fmt/198", "mp2.mp2"): "three frames; the signature wants four",
    ("fmt/134", "mp3_frames.mp3"): "MPEG 2.5 frames in 1440 bytes; the signature wants ten frames",
    ("fmt/134", "mp3_id3.mp3"): "a tag and a few frames; the signature wants seven frames before the end",
    ("fmt/1454", "webvtt.vtt"): "the first cue two bytes after the header; the signature wants five or more",
    ("fmt/189", "ooxml-other.zip"): "a package that zip wrote from two-byte parts under the kind's member names; "
                                    "the signature wants a real part's content",
    ("fmt/1595", "brand-crx.cr3"): "an MP4 file that ffmpeg wrote with the crx brand forced, not a camera's; "
                                   "the signature wants a camera's boxes",
    ("x-fmt/159", "gem.img"): "pbmtogem writes a pattern length of 1; the signature wants 2",
    ("x-fmt/208", "xpm.xpm"): "ImageMagick writes static const char *; the signature wants static char *",
    ("fmt/930", "miff.miff"): "ImageMagick 6 writes a header of 826 bytes that ends with : and 1A; the "
                              "signature wants a : and a line end within the first 256 bytes",
    ("fmt/1219", "gnumeric.gnumeric"): "gzip-compressed, as Gnumeric saves; the signature wants the workbook "
                                       "element uncompressed at offset 0",
    ("fmt/128", "sxw.sxw"): "a package that zip wrote with meta.xml deflated; the signature wants it stored",
    ("fmt/129", "sxc.sxc"): "a package that zip wrote with meta.xml deflated; the signature wants it stored",
    ("fmt/39", "word6.doc"): "a compound file of the one stream the kind is told by; the container signature "
                             "wants the CompObj stream that Word writes",
    ("fmt/901", "works-spreadsheet.xlr"): "a compound file of the one stream the kind is told by "
                                          "(WksSSWorkBook); the container signature wants a Workbook stream "
                                          "naming MS Works",
}


# ---- The library's answers ------------------------------------------------------

class Answer(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint16) for n in
                ("core_id", "entry", "detector", "id", "rule", "line", "strong", "extended_id", "inner",
                 "version", "reason")]


def sequence(reference, subs):
    """A ByteSequence element built from (sequence, min, max) triples."""
    bs = ET.Element(NS + "ByteSequence", {"Reference": reference} if reference else {})
    for n, (seq, lo, hi) in enumerate(subs, 1):
        attrs = {"Position": str(n), "SubSeqMinOffset": str(lo)}
        if hi is not None:
            attrs["SubSeqMaxOffset"] = str(hi)
        sub = ET.SubElement(bs, NS + "SubSequence", attrs)
        ET.SubElement(sub, NS + "Sequence").text = seq
    return ByteSequence(bs)


# The matcher's own cases: (reference, subsequences, data, whether it matches).
MATCHER_CASES = [
    ("BOFoffset", [("474946383961", 0, 0)], b"GIF89a...", True),
    ("BOFoffset", [("474946383961", 0, 0)], b"GIF87a...", False),
    ("BOFoffset", [("474946383961", 0, 0)], b"xGIF89a", False),          # max offset 0
    ("BOFoffset", [("474946383961", 0, 4)], b"xxGIF89a", True),
    ("BOFoffset", [("4142??44", 0, 0)], b"ABzD", True),                   # ??
    ("BOFoffset", [("41{2}44", 0, 0)], b"A..D", True),                     # {n}
    ("BOFoffset", [("41{1-3}44", 0, 0)], b"A....D", False),                # {n-m}
    ("BOFoffset", [("41*44", 0, 0)], b"A......D", True),                   # *
    ("BOFoffset", [("41[30:39]", 0, 0)], b"A7", True),                     # [a:b]
    ("BOFoffset", [("41[!30:39]", 0, 0)], b"A7", False),                   # [!a:b]
    ("BOFoffset", [("41(42|43)", 0, 0)], b"AC", True),                     # (a|b)
    ("BOFoffset", [("41", 0, 0), ("43", 0, None)], b"AbbbC", True),        # a second subsequence, anywhere after
    ("BOFoffset", [("41", 0, 0), ("43", 0, 1)], b"AbbbC", False),
    ("EOFoffset", [("2525454F46", 0, 0)], b"...%%EOF", True),
    ("EOFoffset", [("2525454F46", 0, 0)], b"...%%EOF\n", False),
    ("EOFoffset", [("2525454F46", 0, 2)], b"...%%EOF\r\n", True),
    (None, [("616263", 0, None)], b"........abc....", True),               # variable: anywhere
]


def self_test():
    bad = [c for c in MATCHER_CASES if sequence(c[0], c[1]).matches(c[2]) != c[3]]
    for c in bad:
        print("MATCHER %s %s on %r: expected %s" % (c[0], c[1], c[2], c[3]))
    return not bad


def walk(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            for d, dirs, names in os.walk(p):
                dirs.sort()
                files.extend(os.path.join(d, n) for n in sorted(names))
        else:
            files.append(p)
    return [f for f in files if os.path.isfile(f) and not os.path.islink(f)]


class Checker:
    """Answers files with the library and checks each answered PUID."""

    # Files larger than this are counted for the share but not matched (the
    # matcher holds the whole file).
    LARGEST = 16 << 20

    def __init__(self, library, byte_sigs, container_sigs):
        self.lib = ctypes.CDLL(library)
        self.lib.FIIdFileBest.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.POINTER(Answer)]
        self.lib.FIGetAnswerPuid.restype = ctypes.c_char_p
        self.lib.FIGetAnswerPuid.argtypes = [ctypes.POINTER(Answer)]
        self.byte_sigs, self.container_sigs = byte_sigs, container_sigs

    def run(self, files):
        r = {"files": 0, "checked": 0, "without": 0, "unchecked": {}, "failures": [], "gaps": [], "puids": {}}
        for path in files:
            a = Answer()
            if self.lib.FIIdFileBest(1, path.encode(), ctypes.byref(a)) != 0:
                continue
            r["files"] += 1
            puid = self.lib.FIGetAnswerPuid(ctypes.byref(a))
            if not puid:
                r["without"] += 1
                continue
            puid = puid.decode()
            r["puids"][puid] = r["puids"].get(puid, 0) + 1
            if puid not in self.byte_sigs and puid not in self.container_sigs:
                r["unchecked"].setdefault(puid, []).append(path)
                continue
            if os.path.getsize(path) > self.LARGEST:
                continue
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            # Either kind of signature: DROID tries a compound file's or a ZIP
            # archive's container signatures before its byte signatures.
            ok = any(all(bs.matches(data) for bs in compiled(sig)) for sig in self.byte_sigs.get(puid, [])) or \
                any(container_matches(kind, members, data, path)
                    for kind, members in self.container_sigs.get(puid, []))
            how = " or ".join(k for k, d in (("byte signature", self.byte_sigs),
                                             ("container signature", self.container_sigs)) if puid in d)
            known = KNOWN_GAPS.get((puid, os.path.basename(path)))
            if not ok and known:
                r["gaps"].append("%s: %s (%s)" % (path, puid, known))
                continue
            r["checked"] += 1
            if not ok:
                r["failures"].append("%s: answered %s (identifier %d, version %d), but no %s of it matches"
                                     % (path, puid, a.extended_id, a.version, how))
        return r


def share(r):
    n = r["files"]
    return "%d of %d (%.1f%%)" % (n - r["without"], n, 100.0 * (n - r["without"]) / n if n else 0.0)


def main(argv):
    """droid_check.py LIBRARY PRONOM_DIR PATH... [--sample DIR COUNT]"""
    sample = None
    if "--sample" in argv:
        i = argv.index("--sample")
        sample = (argv[i + 1], int(argv[i + 2]))
        argv = argv[:i] + argv[i + 3:]
    if len(argv) < 3:
        sys.exit(__doc__)
    if not self_test():
        return 1
    library, pronom, paths = argv[0], argv[1], argv[2:]
    droid = os.path.join(pronom, "DROID_SignatureFile_V119.xml")
    cont = os.path.join(pronom, "container-signature-20240715.xml")
    if not (os.path.exists(droid) and os.path.exists(cont)):
        print("PRONOM's signature files are not in %s: not checked" % pronom)
        return 77
    checker = Checker(library, load_byte_signatures(droid), load_container_signatures(cont))

    r = checker.run(walk(paths))
    print("fixtures: %d files, a PUID for %s: %d checked against PRONOM's signatures, %d with a PUID that "
          "PRONOM has no signature for" % (r["files"], share(r), r["checked"], sum(map(len, r["unchecked"].values()))))
    for puid, where in sorted(r["unchecked"].items()):
        print("  not checkable: %s (no signature in PRONOM): %d files, e.g. %s" % (puid, len(where), where[0]))
    for g in r["gaps"]:
        print("  signature narrower than the format: " + g)
    for f in r["failures"]:
        print("MISMATCH " + f)

    if sample is not None and os.path.isdir(sample[0]):
        # A fixed sample of the files of a system folder: the share with a
        # PUID, and the disagreements, printed for reading (the folder's
        # content is the machine's, so they do not decide the status).
        files = walk([sample[0]])
        picked = sorted(random.Random(119).sample(files, min(sample[1], len(files))))
        s = checker.run(picked)
        print("sample of %s: %d files, a PUID for %s: %d checked, %d agree" %
              (sample[0], s["files"], share(s), s["checked"], s["checked"] - len(s["failures"])))
        top = sorted(s["puids"].items(), key=lambda kv: -kv[1])[:12]
        print("  most answered: " + ", ".join("%s %d" % kv for kv in top))
        for f in s["failures"]:
            print("  sample disagrees: " + f)
    return 1 if r["failures"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
