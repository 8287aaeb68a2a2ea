"""tavfi: tells which file format a file is in, from the file's own bytes.

    >>> import tavfi
    >>> r = tavfi.identify("samples/photo.gif")
    >>> r.id, r.name, r.mime
    (1503, 'GIF image', 'image/gif')
    >>> tavfi.identify(b"GIF89a...", name="x.gif").id
    1503
    >>> for r in tavfi.identify_many(paths):   # threads; input order
    ...     print(r.path, r.error or r.name)

A thin layer over the C library (libtavfi) through ctypes: the answers are
the library's. See tavfi.library_path() for where it was found.
"""

import ctypes
import dataclasses
import errno as _errno
import os
import threading
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Deque, Dict, Iterable, Iterator, List, Optional, Tuple, Union

from . import _lib
from ._lib import library_path

__version__ = "0.2.0"
__all__ = ["Result", "identify", "identify_many", "library_path", "library_version", "RULES",
           "MEMBERS"]

PathLike = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]
Data = Union[bytes, bytearray, memoryview]

# How the best answer was decided, by the library's rule number (the names
# are the library's, FIRuleName; results take theirs from it).
RULES = {0: "none", 1: "container", 2: "strong", 3: "program", 4: "extended", 5: "informative"}

# The members of a result, in the order of the tool's JSON.
MEMBERS = ("path", "size", "id", "name", "mime", "rule", "line", "core_id", "core_name",
           "entry", "detector", "warning", "error")


@dataclasses.dataclass(frozen=True)
class Result:
    """One identification, under the names of the tool's JSON members.

    id, name, mime and rule are the best answer; core_id, core_name, entry
    and detector are the signature program's own answer (entry and detector
    None when no entry answered, detector None when the entry answered
    itself); line is the extended line that matched, or None. warning is
    the library's extension check (FIExtensionMismatch) on the file's name,
    in the tool's words, or None. A failure (from identify_many) carries
    error, the reason's text, and errno, the system's error number; its
    answer members are None.

    Beside the tool's members: strong (the extended line is a strong
    match), reason (why the rule decided so, in the library's words, or
    None when the rule says it all) and parents (the formats the answer is
    a kind of, nearest first: a DOCX document's is the ZIP archive's
    identifier); is_a() checks along them.
    """

    path: Optional[str]
    size: Optional[int] = None
    id: Optional[int] = None
    name: Optional[str] = None
    mime: Optional[str] = None
    rule: Optional[str] = None
    line: Optional[int] = None
    core_id: Optional[int] = None
    core_name: Optional[str] = None
    entry: Optional[int] = None
    detector: Optional[int] = None
    warning: Optional[str] = None
    error: Optional[str] = None
    errno: Optional[int] = None
    strong: Optional[bool] = None
    reason: Optional[str] = None
    parents: Tuple[int, ...] = ()

    @property
    def ok(self) -> bool:
        """True when the file was identified."""
        return self.error is None

    def is_a(self, format: Union[int, str]) -> bool:
        """Whether the answer is `format` or a kind of it: an identifier, or
        a MIME type ("application/zip" for a DOCX document)."""
        if self.id is None:
            return False
        chain = (self.id,) + self.parents
        if isinstance(format, int):
            return format in chain
        return any(_name_and_mime(_lib.library(), i)[1] == format for i in chain)

    def as_dict(self) -> Dict[str, Any]:
        """The members, in the tool's order (errno is not one of them)."""
        return {k: getattr(self, k) for k in MEMBERS}


_names: Dict[int, Tuple[str, Optional[str]]] = {}


def _name_and_mime(lib: ctypes.CDLL, id_: int) -> Tuple[str, Optional[str]]:
    known = _names.get(id_)
    if known is None:
        buf = ctypes.create_string_buffer(256)
        if lib.LOGetString(_lib.LONameBase | id_, buf, len(buf), 0) == 0:
            name = buf.value.decode("utf-8", "replace")
        else:
            name = "Unnamed format"
        mime = lib.LOGetMimeType(id_)
        known = (name, mime.decode("ascii") if mime else None)
        _names[id_] = known  # a dict store: safe from several threads
    return known


_rules: Dict[int, str] = {}
_parents: Dict[int, Tuple[int, ...]] = {}


def _rule(lib: ctypes.CDLL, rule: int) -> str:
    known = _rules.get(rule)
    if known is None:
        name = lib.FIRuleName(rule)
        known = name.decode("ascii") if name else str(rule)
        _rules[rule] = known
    return known


def _parents_of(lib: ctypes.CDLL, id_: int) -> Tuple[int, ...]:
    known = _parents.get(id_)
    if known is None:
        chain = []
        p = lib.LOGetParent(id_)
        while p and len(chain) < 64:
            chain.append(p)
            p = lib.LOGetParent(p)
        known = tuple(chain)
        _parents[id_] = known
    return known


def _warning(lib: ctypes.CDLL, id_: int, name: Optional[bytes]) -> Optional[str]:
    """The tool's words for the extension check: "extension mismatch: .tif
    is used by TIFF image (1501)"."""
    if not name:
        return None
    owner = lib.FIExtensionMismatch(id_, name, 0)
    if not owner:
        return None
    base = os.fsdecode(name).rsplit("/", 1)[-1]
    dot = base.rfind(".")
    used = f"{base[dot:]} is used by " if dot >= 0 else "the name's extension is used by "
    return f"extension mismatch: {used}{_name_and_mime(lib, owner)[0]} ({owner})"


def _encode(value: Union[str, bytes]) -> bytes:
    raw = os.fsencode(value)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return raw


def _raise(status: int, path: Optional[str]) -> None:
    raise OSError(status, os.strerror(status), path)


def _answer(lib: ctypes.CDLL, handle: Any, path: Optional[str], size: Optional[int],
            name: Optional[bytes] = None) -> Result:
    """Identifies through an open handle and closes it."""
    h = handle.contents
    try:
        answer = _lib.FIAnswer()
        if lib.FIIdHandleBest(handle, ctypes.byref(answer)) != 0:
            raise OSError(_errno.ENOMEM, "Identification failed: out of memory", path)
        if size is None:
            end = ctypes.c_uint64()
            if h.Seek(handle, _lib.IOSeekEnd, 0) == 0 and h.Tell(handle, ctypes.byref(end)) == 0:
                size = end.value
    finally:
        h.Close(handle)
    core = answer.core
    file_name = name
    name, mime = _name_and_mime(lib, answer.id)
    core_name = name if core.id == answer.id else _name_and_mime(lib, core.id)[0]
    why = ctypes.create_string_buffer(2048)
    lib.FIDescribeReason(ctypes.byref(answer), why, len(why))
    return Result(path=path, size=size, id=answer.id, name=name, mime=mime,
                  rule=_rule(lib, answer.rule), line=answer.line or None,
                  core_id=core.id, core_name=core_name, entry=core.entry or None,
                  detector=core.detector or None, warning=_warning(lib, answer.id, file_name),
                  strong=bool(answer.strong), reason=why.value.decode("utf-8", "replace") or None,
                  parents=_parents_of(lib, answer.id))


def identify(path_or_bytes: Union[PathLike, Data], name: Optional[str] = None) -> Result:
    """Identifies a file, or bytes in memory.

    path_or_bytes is a path (str or os.PathLike; a path that is not valid
    UTF-8 as os.fsdecode gives it) or data (bytes, bytearray, memoryview).
    name gives the file name whose extension counts: for data (the result's
    path is then name), or in place of a path's own last component.

    Raises FileNotFoundError, IsADirectoryError, PermissionError and the
    other OSError kinds, with errno, strerror and filename set; ValueError
    for a path with a NUL byte. Threads may call it at once.
    """
    lib = _lib.library()
    handle = ctypes.POINTER(_lib.IOHandle)()
    if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
        data = path_or_bytes if isinstance(path_or_bytes, bytes) else bytes(path_or_bytes)
        raw_name = _encode(name) if name is not None else None
        source = _lib.IOMemorySpec(ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p), len(data),
                                   raw_name)
        status = lib.IOOpen(ctypes.byref(handle), _lib.IOSpecMemory, ctypes.byref(source), 1)
        if status != 0:
            _raise(status, name)
        return _answer(lib, handle, name, len(data), raw_name)

    path = os.fspath(path_or_bytes)
    shown = os.fsdecode(path)
    raw = _encode(path)
    if name is None:
        status = lib.IOOpen(ctypes.byref(handle), _lib.IOSpecPath, raw, 1)
        if status != 0:
            _raise(status, shown)
        return _answer(lib, handle, shown, None, raw)
    # Another name than the path's own: open the file here, lend the descriptor.
    try:
        fd = os.open(raw, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_NOCTTY", 0)
                     | getattr(os, "O_CLOEXEC", 0))
    except OSError as e:
        failed = e.errno
    else:
        failed = 0
    if failed:
        _raise(failed, shown)
    try:
        raw_name = _encode(name)
        source = _lib.IOFdSpec(fd, raw_name)
        status = lib.IOOpen(ctypes.byref(handle), _lib.IOSpecFd, ctypes.byref(source), 1)
        if status != 0:
            _raise(status, shown)
        return _answer(lib, handle, shown, None, raw_name)
    finally:
        os.close(fd)


def _failure(item: Any, e: Exception) -> Result:
    if isinstance(item, (bytes, bytearray, memoryview)):
        path = None
    else:
        try:
            path = os.fsdecode(os.fspath(item))
        except TypeError:
            path = repr(item)
    if isinstance(e, OSError):
        return Result(path=path, error=e.strerror or str(e), errno=e.errno)
    return Result(path=path, error=str(e))


def _one(item: Any) -> Result:
    try:
        return identify(item)
    except (OSError, ValueError, TypeError) as e:
        return _failure(item, e)


def _chunk(items: List[Any]) -> List[Result]:
    return [_one(item) for item in items]


def identify_many(paths: Iterable[Union[PathLike, Data]], jobs: Optional[int] = None,
                  chunk: int = 64) -> Iterator[Result]:
    """Identifies many files, on `jobs` threads, and yields their results in
    input order.

    Each item is what identify() takes (a path, or data). A file that cannot
    be identified gives a Result carrying error and errno; the others go on.
    The input is read as the work goes (a generator of millions of paths is
    fine): at most a few chunks of `chunk` items per thread are in flight.
    Raises OSError at once when the library cannot be loaded.

    jobs=None (or 1) works on the calling thread. More threads can pay when
    the files' bytes must come from a disk or a network, which the library
    reads with Python's lock released; on files in the page cache the
    module's own Python work, which holds the lock, is the limit, and
    threads cost more than they bring (see the README's figures). Processes
    scale there: tavfi.dask --local N.
    """
    _lib.library()
    jobs = jobs or 1
    if jobs <= 1:
        for item in paths:
            yield _one(item)
        return
    it = iter(paths)
    pending: Deque[Any] = deque()
    with ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="tavfi") as pool:
        def refill() -> bool:
            block = []
            for item in it:
                block.append(item)
                if len(block) >= chunk:
                    break
            if block:
                pending.append(pool.submit(_chunk, block))
            return bool(block)

        while len(pending) < 4 * jobs and refill():
            pass
        while pending:
            results = pending.popleft().result()
            refill()
            yield from results


def library_version() -> str:
    """The version of the loaded library, "MAJOR.MINOR.PATCH"."""
    lib = _lib.library()
    if not hasattr(lib, "FIGetVersion"):
        return "unknown"
    v = lib.FIGetVersion()
    return f"{v >> 16}.{(v >> 8) & 0xFF}.{v & 0xFF}"
