"""Writing results as the tool writes them: plain lines, JSON lines, CSV."""

import json
import os
from typing import Any, Dict, List, Optional

from . import MEMBERS, Result


def raw_path(path: str) -> bytes:
    """The path's bytes (os.fsdecode's surrogates turned back into them)."""
    return os.fsencode(path)


def _surrogates(s: str) -> bool:
    try:
        s.encode("utf-8")
        return False
    except UnicodeEncodeError:
        return True


def _per_byte(raw: bytes) -> str:
    """raw decoded as the tool decodes it: each byte that is not part of
    valid UTF-8 becomes one U+FFFD."""
    out: List[str] = []
    i = 0
    while i < len(raw):
        # The longest valid UTF-8 sequence at i, else one U+FFFD for one byte.
        for n in (4, 3, 2, 1):
            try:
                out.append(raw[i:i + n].decode("utf-8"))
                i += n
                break
            except UnicodeDecodeError:
                continue
        else:
            out.append("\ufffd")
            i += 1
    return "".join(out)


def json_record(r: Result) -> Dict[str, Any]:
    """The tool's JSON object for a result: every member, null where there is
    no value (a failure has only its path and error); path_hex when the path
    is not UTF-8."""
    d: Dict[str, Any] = r.as_dict()
    if r.path is not None and _surrogates(r.path):
        raw = raw_path(r.path)
        d["path"] = _per_byte(raw)
        d = {"path": d["path"], "path_hex": raw.hex(), **{k: v for k, v in d.items() if k != "path"}}
    return d


_JSON = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"))  # made once: json.dumps makes one a call


def json_line(r: Result) -> str:
    return _JSON.encode(json_record(r)) + "\n"


def _csv_text(v: Any) -> str:
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (list, tuple)):
        return " ".join(str(x) for x in v)
    return str(v)


def csv_row(r: Result) -> List[str]:
    """A CSV row of every member, in MEMBERS order ('' for None, true and
    false for a truth value), as the tool writes it."""
    return [_csv_text(getattr(r, k)) for k in MEMBERS]


def _path_bytes(path: Optional[str], escape: bool) -> bytes:
    raw = raw_path(path) if path is not None else b"-"
    if escape:  # control characters as \ooo, so that a name cannot command a terminal
        raw = b"".join(bytes([b]) if 0x20 <= b != 0x7F else b"\\%03o" % b for b in raw)
    return raw


def plain_line(r: Result, escape: bool) -> bytes:
    """`PATH: NAME (ID)`."""
    return _path_bytes(r.path, escape) + f": {r.name} ({r.id})\n".encode("utf-8")


def error_line(r: Result, escape: bool) -> bytes:
    """`tavfi: PATH: REASON`, for standard error."""
    return b"tavfi: " + _path_bytes(r.path, escape) + f": {r.error}\n".encode("utf-8")
