"""python3 -m tavfi [--json] [-j N] PATH...: identifies files as the tavfi
tool does, one line each (`PATH: NAME (ID)`), or one JSON object per line.
Failures go to standard error; the exit status is 1 when any path failed."""

import argparse
import sys
from typing import List, Optional

from . import _lib, identify_many
from ._output import error_line, json_line, plain_line


def main(argv: Optional[List[str]] = None) -> int:
    p = argparse.ArgumentParser(prog="python3 -m tavfi",
                                description="Tells which file format each file is in.")
    p.add_argument("--json", action="store_true", help="one JSON object per line")
    p.add_argument("-j", "--jobs", type=int, default=None, metavar="N",
                   help="threads (default 1; more can pay when reads wait on a disk or network)")
    p.add_argument("paths", nargs="+", metavar="PATH")
    args = p.parse_args(argv)
    out = sys.stdout.buffer
    escape_out = sys.stdout.isatty()
    escape_err = sys.stderr.isatty()
    try:
        _lib.library()
    except OSError as e:
        print(e, file=sys.stderr)
        return 2
    failed = False
    for r in identify_many(args.paths, jobs=args.jobs):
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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
