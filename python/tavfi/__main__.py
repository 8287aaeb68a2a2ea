"""python3 -m tavfi [--json] [-j N] [-f LIST [-0]] PATH...: identifies files as
the tavfi tool does, one line each (`PATH: NAME (ID)`), or one JSON object
per line. Failures go to standard error; the exit status is 1 when any path
failed, 2 when a list cannot be read (a newline list holding NUL bytes
wants -0)."""

import argparse
import itertools
import sys
from typing import Iterable, List, Optional

from . import _lib, identify_many
from ._lists import ListRefused, read_list
from ._output import error_line, json_line, plain_line


def main(argv: Optional[List[str]] = None) -> int:
    p = argparse.ArgumentParser(prog="python3 -m tavfi",
                                description="Tells which file format each file is in.")
    p.add_argument("--json", action="store_true", help="one JSON object per line")
    p.add_argument("-j", "--jobs", type=int, default=None, metavar="N",
                   help="threads (default 1; more can pay when reads wait on a disk or network)")
    p.add_argument("-f", "--files-from", action="append", default=[], metavar="LIST",
                   help="read paths from LIST, one per line ('-': stdin)")
    p.add_argument("-0", "--null", action="store_true",
                   help="paths in --files-from lists end with NUL, not newline")
    p.add_argument("paths", nargs="*", metavar="PATH")
    args = p.parse_args(argv)
    if not args.paths and not args.files_from:
        p.error("give PATHs or --files-from LIST")
    if args.null and not args.files_from:
        p.error("-0 (--null) is for --files-from lists, and none is given")
    refused: List[str] = []

    def listed(source: str) -> Iterable[str]:
        try:
            yield from read_list(source, args.null)
        except ListRefused as e:
            refused.append(f"python3 -m tavfi: --files-from {source}: {e}")

    paths = itertools.chain(args.paths, *(listed(s) for s in args.files_from))
    out = sys.stdout.buffer
    escape_out = sys.stdout.isatty()
    escape_err = sys.stderr.isatty()
    try:
        _lib.library()
    except OSError as e:
        print(e, file=sys.stderr)
        return 2
    failed = False
    for r in identify_many(paths, jobs=args.jobs):
        if args.json:
            out.write(json_line(r).encode("utf-8"))
        elif r.ok:
            out.write(plain_line(r, escape_out))
        if not r.ok:
            failed = True
            sys.stdout.flush()
            out.flush()
            sys.stderr.buffer.write(error_line(r, escape_err))
            sys.stderr.flush()
    out.flush()
    for line in refused:
        print(line, file=sys.stderr)
    return 2 if refused else 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
