#!/usr/bin/env python3
"""The extended set's coverage as a checked list.

Every MIME type that shared-mime-info tells by content (a <magic> element in
freedesktop.org.xml) and every MIME type of file-type's list
(file_type_22.tsv) either has a line in src/extended/formats.def (its own
type or one of its aliases) or is listed with a reason in
coverage_exceptions.tsv. A type that is neither fails the check; an
exception whose type has since got a line is printed, without failing, so
that it can be removed. A reason "as TYPE: ..." claims that a line answers
the format under TYPE, and "line ID: ..." that line ID answers it with no
registered type: both claims are checked, and a false one fails too. A
reason that only says a line is to come ("pending: ...") fails: every
exception says why no line tells the format, or what one would need.
Exit status 77 (skipped) when the shared-mime-info XML is not installed.

Usage: coverage.py FORMATS_DEF EXCEPTIONS FILE_TYPE_LIST [FREEDESKTOP_XML]
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
DEFAULT_XML = "/usr/share/mime/packages/freedesktop.org.xml"


def line_types(formats_def):
    """(the MIME types that the set's lines answer, lower case; the lines' identifiers)."""
    row = re.compile(r'^FI_FORMAT\(\s*(\d+)\s*,\s*\w+\s*,\s*"(?:[^"\\]|\\.)*"\s*,\s*(nullptr|"([^"]*)")')
    types, ids = set(), set()
    with open(formats_def, encoding="utf-8") as f:
        for text in f:
            m = row.match(text)
            if m:
                ids.add(int(m.group(1)))
                if m.group(3):
                    types.add(m.group(3).lower())
    return types, ids


def freedesktop(path):
    """(types told by content, alias groups by member) from the XML."""
    told, groups = [], {}
    for mt in ET.parse(path).getroot().findall(NS + "mime-type"):
        name = mt.get("type").lower()
        group = {name} | {a.get("type").lower() for a in mt.findall(NS + "alias")}
        for member in group:
            groups.setdefault(member, set()).update(group)
        if mt.find(NS + "magic") is not None:
            told.append(name)
    return told, groups


def table(path, columns):
    """Rows of a tab-separated file, without blank lines and # comments."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            text = text.rstrip("\n")
            if not text.strip() or text.startswith("#"):
                continue
            cells = text.split("\t")
            if len(cells) < columns or not all(c.strip() for c in cells[:columns]):
                raise SystemExit(f"{path}:{number}: want {columns} tab-separated columns: {text!r}")
            rows.append(cells)
    return rows


def main(argv):
    if len(argv) not in (4, 5):
        raise SystemExit(__doc__)
    formats_def, exceptions_path, file_type_path = argv[1:4]
    xml_path = argv[4] if len(argv) == 5 else DEFAULT_XML
    answered, ids = line_types(formats_def)
    if not os.path.exists(xml_path):
        print(f"skipped: no {xml_path} (shared-mime-info; scripts/deps installs it)")
        return 77
    told, groups = freedesktop(xml_path)
    file_type = [r[0].lower() for r in table(file_type_path, 1)]

    exceptions = {}
    for cells in table(exceptions_path, 2):
        name = cells[0].lower()
        if name in exceptions:
            raise SystemExit(f"{exceptions_path}: {name} listed twice")
        exceptions[name] = cells[1]

    def covered(name):
        return bool(groups.get(name, {name}) & answered)

    wanted = {}
    for name in told:
        wanted.setdefault(name, []).append("shared-mime-info")
    for name in file_type:
        wanted.setdefault(name, []).append("file-type 22")

    false_claims, placeholders = [], []
    for name, reason in sorted(exceptions.items()):
        claim = re.match(r"(as|line) ([^\s:]+):", reason)
        if claim and claim.group(1) == "as" and claim.group(2).lower() not in answered:
            false_claims.append(f"{name}: no line answers {claim.group(2)}")
        if claim and claim.group(1) == "line" and not (claim.group(2).isdigit() and int(claim.group(2)) in ids):
            false_claims.append(f"{name}: no line {claim.group(2)}")
        if not claim and re.match(r"(as|line)\b", reason):
            false_claims.append(f"{name}: write the claim as 'as TYPE:' or 'line ID:'")
        if re.match(r"\s*pending\b", reason, re.IGNORECASE):
            placeholders.append(name)

    missing = [n for n in sorted(wanted) if not covered(n) and n not in exceptions]
    stale = [n for n in sorted(exceptions) if covered(n)]
    unknown = [n for n in sorted(exceptions) if n not in wanted]
    for name in stale:
        print(f"note: excepted but now answered by a line: {name}")
    for name in unknown:
        print(f"note: excepted but in neither list: {name}")
    for text in false_claims:
        print(f"FALSE CLAIM: {text}")
    for name in placeholders:
        print(f"PLACEHOLDER: {name}: say why no line tells it, or what one would need, in place of 'pending'")
    for name in missing:
        print(f"MISSING: {name} ({', '.join(wanted[name])}): no line and no exception")
    have = sum(1 for n in wanted if covered(n))
    print(f"{len(wanted)} types: {have} answered by a line, "
          f"{sum(1 for n in wanted if not covered(n) and n in exceptions)} excepted, {len(missing)} missing")
    return 1 if missing or false_claims or placeholders else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
