#!/usr/bin/env python3
"""Checks of the tavfi tool that want real parsers, and of its installation.

    check_tool.py output TOOL SAMPLES_DIR
        Every --json line parses with the json module (strictly: no control
        characters in strings, no lone surrogates) and has every member it
        should, in order, with and without --core; --csv parses with the csv
        module and its columns are the JSON members; paths that are not UTF-8
        come back byte for byte (path_hex, or the CSV bytes); the JSON, CSV
        and plain forms of the same run agree.

    check_tool.py descriptors TOOL SAMPLES_DIR
        With very few free descriptors (ulimit -n 5, 6 and 8: 2, 3 and 5 free)
        -r over a tree of a few thousand files identifies every file, as
        with many; with too few the run says so once and exits 2.

    check_tool.py install CMAKE BUILD_DIR SOURCE_DIR
        `cmake --install` puts the tool, the headers and the manual page in
        place.
"""
import codecs
import csv
import re
import urllib.parse
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, file=sys.stderr)


def run(tool, args, cwd, stdin=None):
    """Runs the tool with args (str or bytes each); never through a shell."""
    p = subprocess.run([tool] + list(args), cwd=cwd, input=stdin, capture_output=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


# The tool replaces each byte that is not part of valid UTF-8 with U+FFFD.
codecs.register_error("tavfi-per-byte", lambda e: ("\ufffd", e.start + 1))


def shown_path(raw):
    return raw.decode("utf-8", "tavfi-per-byte")


def check_strings(value, where):
    """Every string in a parsed value is proper Unicode (no lone surrogate)."""
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError as e:
            fail(f"{where}: string is not valid Unicode: {e}")
    elif isinstance(value, dict):
        for k, v in value.items():
            check_strings(k, where)
            check_strings(v, where)
    elif isinstance(value, list):
        for v in value:
            check_strings(v, where)


def parse_json_lines(out, where):
    records = []
    for n, line in enumerate(out.split(b"\n")[:-1], 1):
        try:
            text = line.decode("utf-8")  # strict: the output is UTF-8 throughout
            value = json.loads(text)  # strict=True: raw control characters are errors
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            fail(f"{where}: line {n} is not valid JSON: {e}: {line!r}")
            continue
        check_strings(value, f"{where}: line {n}")
        records.append(value)
    if out and not out.endswith(b"\n"):
        fail(f"{where}: output does not end with a newline")
    return records


RULES = {"container", "strong", "program", "extended", "none"}


def record_keys(core, explain, hashes=()):
    """The members of every record, in order (path_hex aside)."""
    keys = ["path", "size", "id", "name", "mime"]
    if not core:
        keys += ["puid", "version", "rule", "extended_id", "strong", "inner", "parents", "core_id", "core_name"]
    keys += ["entry", "detector"]
    if explain:
        keys += ["steps"] if core else ["steps", "line_text"]
    return keys + list(hashes) + ["warning", "error"]


def check_record(r, raw_path, core, explain, where):
    keys = [k for k in r if k != "path_hex"]
    if keys != record_keys(core, explain):
        fail(f"{where}: members {keys}, expected {record_keys(core, explain)}")
        return
    if raw_path is not None:
        if shown_path(raw_path) != r["path"]:
            fail(f"{where}: path {r['path']!r} is not {raw_path!r} as shown")
        valid = True
        try:
            raw_path.decode("utf-8")
        except UnicodeDecodeError:
            valid = False
        if valid and "path_hex" in r:
            fail(f"{where}: path_hex for a UTF-8 path")
        if not valid and bytes.fromhex(r.get("path_hex", "")) != raw_path:
            fail(f"{where}: path_hex does not give back {raw_path!r}")
    if r["error"] is not None:
        rest = {k: v for k, v in r.items() if k not in ("path", "path_hex", "error")}
        if not isinstance(r["error"], str) or not r["error"] or any(v is not None for v in rest.values()):
            fail(f"{where}: malformed failure record {r}")
        return
    if not isinstance(r["size"], int) or r["size"] < 0:
        fail(f"{where}: size {r['size']!r}")
    if not isinstance(r["id"], int) or not 0 < r["id"] < 65536:
        fail(f"{where}: id {r['id']!r}")
    if not isinstance(r["name"], str) or not r["name"]:
        fail(f"{where}: name {r['name']!r}")
    if r["mime"] is not None and ("/" not in r["mime"] or r["mime"] == "application/octet-stream"):
        fail(f"{where}: mime {r['mime']!r}")
    for k in ("entry", "detector") + (() if core else ("extended_id",)):
        if r[k] is not None and (not isinstance(r[k], int) or r[k] <= 0):
            fail(f"{where}: {k} {r[k]!r}")
    core_id = r["id"] if core else r["core_id"]
    if r["entry"] is None and (r["detector"] is not None or core_id != 1999):
        fail(f"{where}: no entry, yet {r}")
    if not core:
        if r["rule"] not in RULES:
            fail(f"{where}: rule {r['rule']!r}")
        if r["rule"] == "program" and r["id"] != r["core_id"]:
            fail(f"{where}: rule program, yet {r['id']} is not {r['core_id']}")
        if (r["rule"] == "none") != (r["id"] == 1999):
            fail(f"{where}: rule {r['rule']} for {r['id']}")
    if explain and (r["steps"] is None) != (r["entry"] is None):
        fail(f"{where}: steps {r['steps']!r} for entry {r['entry']!r}")
    if explain and r["detector"] is not None and f"CALL {r['detector']}" not in r["steps"]:
        fail(f"{where}: detector {r['detector']} but steps {r['steps']!r}")
    if not core and (r["strong"] is None) != (r["extended_id"] is None):
        fail(f"{where}: strong {r['strong']!r} for extended_id {r['extended_id']!r}")
    if not core and r["strong"] is not None and not isinstance(r["strong"], bool):
        fail(f"{where}: strong {r['strong']!r} is not true or false")
    if explain and not core and (r["line_text"] is None) != (r["extended_id"] is None):
        fail(f"{where}: line_text {r['line_text']!r} for extended_id {r['extended_id']!r}")
    if r["warning"] is not None and not r["warning"].startswith("extension mismatch: "):
        fail(f"{where}: warning {r['warning']!r}")
    if not core:
        if r["puid"] is not None and not re.fullmatch(r"(x-)?fmt/[0-9]+", r["puid"]):
            fail(f"{where}: puid {r['puid']!r}")
        if r["version"] is not None and (r["extended_id"] is None or not r["version"]):
            fail(f"{where}: version {r['version']!r} for extended_id {r['extended_id']!r}")
        if not isinstance(r["parents"], list) or not all(isinstance(p, int) and 0 < p < 65536 for p in r["parents"]) \
                or r["id"] in r["parents"]:
            fail(f"{where}: parents {r['parents']!r}")


def csv_text(value):
    """A JSON value as the CSV column holds it."""
    if isinstance(value, list):
        return " ".join(str(v) for v in value)
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def check_python_members(tool, samples):
    """The Python module's results carry the tool's JSON members, in order,
    and write their CSV values as the tool does."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(samples)), "python"))
    try:
        import tavfi
        from tavfi import _output
    except Exception as e:  # the module's own tests report why it does not load
        print(f"note: the Python module is not checked: {e}", file=sys.stderr)
        return
    _, out, _ = run(tool, ["--json", "photo.gif", "missing"], samples)
    records = parse_json_lines(out, "--json (Python members)")
    for r in records:
        if list(r) != list(tavfi.MEMBERS):
            fail(f"Python MEMBERS {list(tavfi.MEMBERS)}, the tool's record {list(r)}")
    fields = [f.name for f in __import__("dataclasses").fields(tavfi.Result)]
    if [f for f in fields if f in tavfi.MEMBERS] != list(tavfi.MEMBERS):
        fail(f"Python Result's fields {fields} are not MEMBERS {list(tavfi.MEMBERS)} in order")
    _, cout, _ = run(tool, ["--csv", "photo.gif"], samples)
    tool_row = list(csv.reader(io.StringIO(cout.decode(), newline="")))[1]
    py_row = _output.csv_row(tavfi.identify(os.path.join(samples, "photo.gif")))
    py_row[0] = tool_row[0]  # the path as given
    if py_row != tool_row:
        fail(f"Python CSV row {py_row}, the tool's {tool_row}")


def odd_names(tmp, samples):
    """Files whose names a JSON or CSV writer can get wrong, and failures."""
    gif = open(os.path.join(samples, "photo.gif"), "rb").read()
    names = [
        b"plain.gif",
        b"bad\xff.gif",
        b"quote\"and\\backslash.gif",
        b"control\x01\x1f\x7f.gif",
        b"tab\tand\rreturn",
        b"new\nline",
        "accents-\u00e9\u00fc.gif".encode(),
        "emoji-\U0001F600.gif".encode(),
        b"surrogate-\xed\xa0\x80.gif",
        b"overlong-\xc0\xaf.gif",
        b"beyond-\xf4\x90\x80\x80.gif",
        b"cut-\xe2\x82.gif",
        b"comma,and \"quotes\".gif",
        b"-starts-with-dash.gif",
        b"=1+1.gif",
    ]
    for n in names:
        with open(os.path.join(tmp, n), "wb") as f:
            f.write(gif)
    with open(os.path.join(tmp, b"empty"), "wb"):
        pass
    os.mkfifo(os.path.join(tmp, b"fifo"))
    os.symlink(b"nowhere", os.path.join(tmp, b"broken"))
    os.mkdir(os.path.join(tmp, b"dir\xfe"))
    paths = names + [b"empty", b"fifo", b"broken", b"dir\xfe", b"missing\xff"]
    failing = {b"fifo", b"broken", b"dir\xfe", b"missing\xff"}
    return [b"./" + p if p.startswith(b"-") else p for p in paths], failing


def check_output(tool, samples):
    tmp = tempfile.mkdtemp(prefix="tavfi-check-").encode()
    try:
        paths, failing = odd_names(tmp, samples)
        failing = {b"./" + p if p.startswith(b"-") else p for p in failing}

        for core, explain in ((False, False), (False, True), (True, False), (True, True)):
            args = ["--json"] + (["--explain"] if explain else []) + (["--core"] if core else [])
            status, out, err = run(tool, args + ["--summary", "--"] + paths, tmp)
            where = " ".join(args)
            if status != 1:
                fail(f"{where}: exit status {status}, expected 1 (some paths fail)")
            records = parse_json_lines(out, where)
            if len(records) != len(paths) + 1:
                fail(f"{where}: {len(records)} lines for {len(paths)} paths and a summary")
                continue
            for raw, r in zip(paths, records):
                check_record(r, raw, core, explain, f"{where}: {raw!r}")
                if (raw in failing) != (r.get("error") is not None):
                    fail(f"{where}: {raw!r} {'should fail' if raw in failing else 'should answer'}: {r}")
                if raw == b"plain.gif" and (r.get("id"), r.get("mime"), r.get("entry")) != (1503, "image/gif", 102):
                    fail(f"{where}: photo copy answered {r}")
            summary = records[-1].get("summary")
            answers = [r for r in records[:-1] if r.get("error") is None]
            if not isinstance(summary, dict):
                fail(f"{where}: last line is not the summary: {records[-1]}")
            else:
                unknown = sum(1 for r in answers if r["id"] == 1999)
                mismatches = sum(1 for r in answers if r["warning"] is not None)
                if (summary["files"], summary["errors"], summary["identified"], summary["unknown"],
                        summary["extension_mismatches"]) != (len(paths), len(failing), len(answers) - unknown,
                                                             unknown, mismatches):
                    fail(f"{where}: summary {summary}")
                if sum(c["count"] for c in summary["counts"]) != len(answers):
                    fail(f"{where}: summary counts {summary['counts']}")
                counts = [c["count"] for c in summary["counts"]]
                if counts != sorted(counts, reverse=True):
                    fail(f"{where}: summary not most frequent first")
            # One error line per failing path on stderr, with the same reason.
            errors = err.decode("utf-8", "replace").splitlines()
            if len(errors) != len(failing):
                fail(f"{where}: {len(errors)} error lines for {len(failing)} failures: {errors}")
            reasons = {r["error"] for r in records[:-1] if r.get("error") is not None}
            for line in errors:
                if not any(line.endswith(": " + why) for why in reasons):
                    fail(f"{where}: error line {line!r} matches no JSON error")

        # CSV: the same paths, one row each, byte for byte; the columns are
        # the JSON members, in the same order, with the same values.
        for core in (False, True):
            extra = ["--core"] if core else []
            where = "--csv" + (" --core" if core else "")
            status, out, err = run(tool, ["--csv", "--hash=md5"] + extra + ["--"] + paths, tmp)
            _, jout, _ = run(tool, ["--json", "--hash=md5"] + extra + ["--"] + paths, tmp)
            rows = list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline="")))
            header = record_keys(core, False, ["md5"])
            if rows[:1] != [header]:
                fail(f"{where}: header {rows[:1]}")
            if len(rows) != len(paths) + 1:
                fail(f"{where}: {len(rows)} rows for {len(paths)} paths")
            for raw, row, r in zip(paths, rows[1:], parse_json_lines(jout, where + " (json)")):
                if len(row) != len(header):
                    fail(f"{where}: {raw!r}: {len(row)} fields: {row}")
                    continue
                if row[0].encode("utf-8", "surrogateescape") != raw:
                    fail(f"{where}: path {row[0]!r} is not {raw!r}")
                as_json = [csv_text(r[k]) for k in header[1:]]
                if row[1:] != as_json:
                    fail(f"{where}: {raw!r}: {row[1:]}, JSON says {as_json}")

        # --csv=droid: DROID's export columns, every field quoted, one row
        # per path numbered from 1, the path made absolute, and the same
        # answers, sizes and digests as the JSON records.
        status, out, err = run(tool, ["--csv=droid", "--hash=sha256", "--"] + paths, tmp)
        _, jout, _ = run(tool, ["--json", "--hash=sha256", "--"] + paths, tmp)
        droid_columns = ["ID", "PARENT_ID", "URI", "FILE_PATH", "NAME", "METHOD", "STATUS", "SIZE", "TYPE", "EXT",
                         "LAST_MODIFIED", "EXTENSION_MISMATCH", "HASH", "FORMAT_COUNT", "PUID", "MIME_TYPE",
                         "FORMAT_NAME", "FORMAT_VERSION"]
        text = out.decode("utf-8", "surrogateescape")
        if not text.startswith(",".join(f'"{c}"' for c in droid_columns) + "\n"):
            fail(f"--csv=droid: header {text[:200]!r}")
        parsed = list(csv.reader(io.StringIO(text, newline="")))
        again = io.StringIO(newline="")
        csv.writer(again, quoting=csv.QUOTE_ALL, lineterminator="\n").writerows(parsed)
        if again.getvalue() != text:
            fail("--csv=droid: not every field is quoted as DROID quotes it")
        rows = [dict(zip(droid_columns, r)) for r in parsed[1:]]
        if len(rows) != len(paths):
            fail(f"--csv=droid: {len(rows)} rows for {len(paths)} paths")
        for n, (raw, row, r) in enumerate(zip(paths, rows, parse_json_lines(jout, "--csv=droid (json)")), 1):
            where = f"--csv=droid: {raw!r}"
            full = os.path.join(tmp, raw[2:] if raw.startswith(b"./") else raw)
            if row["ID"] != str(n) or row["PARENT_ID"] != "" or row["TYPE"] != "File":
                fail(f"{where}: {row}")
            if row["FILE_PATH"].encode("utf-8", "surrogateescape") != full:
                fail(f"{where}: FILE_PATH {row['FILE_PATH']!r} is not {full!r}")
            if urllib.parse.unquote_to_bytes(row["URI"]) != b"file:" + full:
                fail(f"{where}: URI {row['URI']!r}")
            if row["NAME"].encode("utf-8", "surrogateescape") != os.path.basename(full):
                fail(f"{where}: NAME {row['NAME']!r}")
            if r.get("error") is not None:
                if row["STATUS"] == "Done" or row["FORMAT_COUNT"] != "0" or row["PUID"] != "":
                    fail(f"{where}: a failure's row {row}")
                continue
            known = r["id"] != 1999
            want = {"STATUS": "Done", "SIZE": str(r["size"]), "HASH": r["sha256"],
                    "METHOD": ("Container" if r["rule"] == "container" else "Signature") if known else "",
                    "FORMAT_COUNT": "1" if known else "0", "MIME_TYPE": (r["mime"] or "") if known else "",
                    "FORMAT_NAME": r["name"] if known else "",
                    "EXTENSION_MISMATCH": "true" if r["warning"] is not None else "false"}
            got = {k: row[k] for k in want}
            if got != want:
                fail(f"{where}: {got}, JSON says {want}")
            if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", row["LAST_MODIFIED"]):
                fail(f"{where}: LAST_MODIFIED {row['LAST_MODIFIED']!r}")

        # -z --csv=droid: an archive's members are rows of their own, their
        # PARENT_ID the archive's ID, their NAME their own last component.
        _, zout, _ = run(tool, ["-z", "--csv=droid", "archive.zip", "photo.gif"], samples)
        zrows = [dict(zip(droid_columns, r)) for r in
                 list(csv.reader(io.StringIO(zout.decode(), newline="")))[1:]]
        got = [(r["ID"], r["PARENT_ID"], r["NAME"]) for r in zrows]
        if got != [("1", "", "archive.zip"), ("2", "1", "notes.txt"), ("3", "1", "photo.gif"), ("4", "", "photo.gif")]:
            fail(f"-z --csv=droid: {got}")

        # The samples: JSON, CSV and the plain lines tell the same story.
        status, jout, _ = run(tool, ["--core", "-r", "--json", "--explain", "."], samples)
        _, pout, _ = run(tool, ["--core", "-r", "--explain", "."], samples)
        _, cout, _ = run(tool, ["--core", "-r", "--csv", "--explain", "."], samples)
        if status != 0:
            fail(f"samples: exit status {status}")
        records = parse_json_lines(jout, "samples --json")
        plain = pout.decode().splitlines()
        rows = list(csv.reader(io.StringIO(cout.decode(), newline="")))[1:]
        if not (len(records) == len(plain) == len(rows) >= 10):
            fail(f"samples: {len(records)} JSON, {len(plain)} plain, {len(rows)} CSV lines")
        for r, line, row in zip(records, plain, rows):
            check_record(r, None, True, True, f"samples: {r.get('path')}")
            if r["entry"] is None:
                why = "no entry matched"
            else:
                why = f"entry {r['entry']}" + (f", detector {r['detector']}" if r["detector"] else "")
                why += ": " + r["steps"]
            expected = f"{r['path']}: {r['name']} ({r['id']}); {why}"
            if line != expected:
                fail(f"samples: plain {line!r}, JSON says {expected!r}")
            as_csv = [r["path"], str(r["size"]), str(r["id"]), r["name"], r["mime"] or "", str(r["entry"] or ""),
                      str(r["detector"] or ""), r["steps"] or "", "", ""]
            if row != as_csv:
                fail(f"samples: CSV {row}, JSON says {as_csv}")

        check_python_members(tool, samples)

        # --list --json: every identifier once, ascending, as many as --list.
        _, lout, _ = run(tool, ["--list", "--json"], tmp)
        _, plist, _ = run(tool, ["--list"], tmp)
        listed = parse_json_lines(lout, "--list --json")
        ids = [r["id"] for r in listed]
        if ids != sorted(set(ids)) or len(ids) != len(plist.splitlines()) or 1999 not in ids:
            fail(f"--list --json: {len(ids)} identifiers")
        for r in listed:
            if list(r) != ["id", "name", "mime"]:
                fail(f"--list --json: {r}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run_limited(tool, args, cwd, limit):
    """Runs the tool with RLIMIT_NOFILE at limit, inheriting descriptors 0-2 only."""
    import resource

    def lower():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

    p = subprocess.run([tool] + args, cwd=cwd, capture_output=True, timeout=240, close_fds=True,
                       preexec_fn=lower)
    return p.returncode, p.stdout, p.stderr


def check_descriptors(tool, samples):
    tmp = tempfile.mkdtemp(prefix="tavfi-fds-")
    try:
        gif = open(os.path.join(samples, "photo.gif"), "rb").read()
        # A folder of 1,000 files below the top, deep folders, many small ones.
        big = os.path.join(tmp, "top", "big")
        os.makedirs(big)
        for k in range(1000):
            with open(os.path.join(big, f"f{k:04}.txt"), "w") as f:
                f.write(f"line {k}\n")
        deep = os.path.join(tmp, "top", *[f"d{k}" for k in range(12)])
        os.makedirs(deep)
        for k in range(20):
            with open(os.path.join(deep, f"g{k}.gif"), "wb") as f:
                f.write(gif)
        for a in range(40):
            folder = os.path.join(tmp, "top", "many", f"m{a:02}", "inner")
            os.makedirs(folder)
            for k in range(50):
                with open(os.path.join(folder, f"h{k}.gif" if k % 2 else f"h{k}.txt"), "wb") as f:
                    f.write(gif if k % 2 else b"text\n")
        files = sum(len(names) for _, _, names in os.walk(os.path.join(tmp, "top")))
        status, expected, err = run(tool, ["-r", "-q", "top"], tmp)
        if status != 0 or len(expected.splitlines()) != files:
            fail(f"descriptors: {files} files, a plain run: status {status}, {len(expected.splitlines())} lines, "
                 f"{err[:200]!r}")
            return
        for limit in (5, 6, 8):
            for jobs in ("-j1", "-j4"):
                status, out, err = run_limited(tool, ["-r", "-q", jobs, "top"], tmp, limit)
                if (status, out, err) != (0, expected, b""):
                    fail(f"ulimit -n {limit} {jobs}: status {status}, {len(out.splitlines())} of {files} answers, "
                         f"{err[:300]!r}")
        status, out, err = run_limited(tool, ["-r", "-q", "top"], tmp, 4)
        lines = err.decode(errors="replace").splitlines()
        if status != 2 or out or len(lines) != 1 or "ulimit -n 5" not in lines[0]:
            fail(f"ulimit -n 4 (1 free, 2 needed): status {status}, {len(out)} bytes out, {lines}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def check_install(cmake, build_dir, source_dir):
    with tempfile.TemporaryDirectory(prefix="tavfi-install-") as prefix:
        p = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], capture_output=True, text=True)
        if p.returncode != 0:
            fail(f"cmake --install failed: {p.stdout}{p.stderr}")
            return
        found = {}
        for dirpath, _, files in os.walk(prefix):
            for f in files:
                found[f] = os.path.join(dirpath, f)
        man = found.get("tavfi.1")
        if man is None or os.path.basename(os.path.dirname(man)) != "man1":
            fail(f"manual page not installed in a man1 directory: {man}")
        elif open(man, "rb").read() != open(os.path.join(source_dir, "man", "tavfi.1"), "rb").read():
            fail("installed manual page differs from man/tavfi.1")
        for name in ("tavfi.h", "tavfi.hpp", "tavfi"):
            if name not in found:
                fail(f"{name} not installed")
        tool = os.path.join(prefix, "bin", "tavfi")
        if os.path.exists(tool):
            v = subprocess.run([tool, "--version"], capture_output=True, text=True)
            if v.returncode != 0 or not v.stdout.startswith("tavfi "):
                fail(f"installed tool: {v.returncode} {v.stdout!r}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "output":
        check_output(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "descriptors":
        check_descriptors(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    elif len(sys.argv) == 5 and sys.argv[1] == "install":
        check_install(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
