"""Lists of paths (--files-from), read as the tavfi tool reads them: one path
per line, or with -0 (--null) one per NUL-terminated record."""

import os
import sys
from typing import Iterator

# The tool's words for a newline list that holds NUL bytes.
NUL_IN_LINES = "holds NUL bytes: a NUL-separated list (find -print0) wants -0"


class ListRefused(Exception):
    """A list that cannot be read as asked; str() says why, as the tool does."""


def read_list(source: str, nul: bool = False) -> Iterator[str]:
    """The paths of the list at source ('-': standard input), as str by
    os.fsdecode, in order, as they are read. With nul the records end with
    NUL; else with a newline (a CR before it is the line end's), and a NUL
    byte anywhere raises ListRefused: such a list is NUL-separated, and read
    by lines it would give paths that do not exist. Empty records are
    skipped. A list that cannot be opened or read raises ListRefused too."""
    try:
        f = sys.stdin.buffer if source == "-" else open(source, "rb")
    except OSError as e:
        raise ListRefused(e.strerror or str(e)) from None
    sep = b"\0" if nul else b"\n"
    pending = b""
    try:
        while True:
            try:
                chunk = f.read1(65536) if hasattr(f, "read1") else f.read(65536)
            except OSError as e:
                raise ListRefused(e.strerror or str(e)) from None
            if not chunk:
                break
            if not nul and b"\0" in chunk:
                raise ListRefused(NUL_IN_LINES)
            records = (pending + chunk).split(sep)
            pending = records.pop()
            for r in records:
                yield from _path(r, nul)
        yield from _path(pending, nul)
    finally:
        if f is not sys.stdin.buffer:
            f.close()


def _path(record: bytes, nul: bool) -> Iterator[str]:
    if not nul and record.endswith(b"\r"):
        record = record[:-1]
    if record:
        yield os.fsdecode(record)
