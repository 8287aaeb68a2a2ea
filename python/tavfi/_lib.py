"""The C ABI of libtavfi through ctypes: the records, the prototypes, and
where the shared library is looked for."""

import ctypes
import ctypes.util
import glob
import os
import sys
import threading
from typing import Iterator, List, Optional

# The soname of the release this module belongs to (libtavfi.so.0.MINOR
# while the major version is 0).
SONAME = "libtavfi.so.0.2"

IOSpecPath = 1
IOSpecMemory = 2
IOSpecFd = 3
IOSeekStart = 0
IOSeekEnd = 2
LONameBase = 0x10000
FIFailed = 0xFFFF


class IOHandle(ctypes.Structure):
    pass


_HandleP = ctypes.POINTER(IOHandle)
# The calls that may wait on a disk or a network (IOOpen, FIIdHandleBest,
# Read) release Python's lock, so that other threads run meanwhile. Seek,
# Tell and Close of the library's own handles only touch memory or close a
# descriptor: they keep the lock, which spares two hand-overs of it per file.
CloseFn = ctypes.PYFUNCTYPE(ctypes.c_int32, _HandleP)
ReadFn = ctypes.CFUNCTYPE(ctypes.c_int32, _HandleP, ctypes.c_void_p, ctypes.c_uint32,
                          ctypes.POINTER(ctypes.c_uint32))
SeekFn = ctypes.PYFUNCTYPE(ctypes.c_int32, _HandleP, ctypes.c_uint32, ctypes.c_int64)
TellFn = ctypes.PYFUNCTYPE(ctypes.c_int32, _HandleP, ctypes.POINTER(ctypes.c_uint64))
GetInfoFn = ctypes.CFUNCTYPE(ctypes.c_int32, _HandleP, ctypes.c_uint32, ctypes.c_void_p)
IOHandle._fields_ = [
    ("Close", CloseFn),
    ("Read", ReadFn),
    ("Unused", ctypes.c_void_p),
    ("Seek", SeekFn),
    ("Tell", TellFn),
    ("GetInfo", GetInfoFn),
]


class IOMemorySpec(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t), ("name", ctypes.c_char_p)]


class IOFdSpec(ctypes.Structure):
    _fields_ = [("fd", ctypes.c_int), ("name", ctypes.c_char_p)]


class FIMatch(ctypes.Structure):
    _fields_ = [("id", ctypes.c_uint16), ("entry", ctypes.c_uint16), ("detector", ctypes.c_uint16)]


class FIAnswer(ctypes.Structure):
    _fields_ = [
        ("core", FIMatch),
        ("id", ctypes.c_uint16),
        ("rule", ctypes.c_uint16),
        ("line", ctypes.c_uint16),
        ("strong", ctypes.c_uint16),
        ("extendedId", ctypes.c_uint16),
        ("inner", ctypes.c_uint16),
        ("version", ctypes.c_uint16),
        ("reason", ctypes.c_uint16),
    ]


def _shared_names() -> List[str]:
    if sys.platform == "darwin":
        return ["libtavfi.dylib"]
    return ["libtavfi.so", SONAME]


def candidates() -> Iterator[str]:
    """The places the library is looked for, in order: next to this module (a
    copy bundled with it, or the one that `cmake --install` recorded in
    library.txt), build/ of the source checkout this module sits in, the
    TAVFI_LIBRARY environment variable, then the system's (the dynamic
    loader's search path)."""
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _shared_names():
        for path in sorted(glob.glob(os.path.join(here, name + "*"))):
            yield path
    try:  # written by cmake --install: a path relative to this folder, or absolute
        with open(os.path.join(here, "library.txt"), encoding="utf-8") as f:
            recorded = f.read().strip()
    except OSError:
        recorded = ""
    if recorded:
        yield os.path.normpath(os.path.join(here, recorded))
    checkout = os.path.normpath(os.path.join(here, "..", "..", "build"))
    for name in _shared_names():
        yield os.path.join(checkout, name)
    env = os.environ.get("TAVFI_LIBRARY")
    if env:
        yield env
    found = ctypes.util.find_library("tavfi")
    for name in [SONAME] + ([found] if found else []):
        yield name  # a bare name: the dynamic loader searches for it


def _bind(lib: ctypes.CDLL) -> ctypes.CDLL:
    u16, u32 = ctypes.c_uint16, ctypes.c_uint32
    lib.IOOpen.argtypes = [ctypes.POINTER(_HandleP), u32, ctypes.c_void_p, u32]
    lib.IOOpen.restype = u16
    lib.FIIdHandleBest.argtypes = [_HandleP, ctypes.POINTER(FIAnswer)]
    lib.FIIdHandleBest.restype = u16
    lib.LOGetString.argtypes = [u32, ctypes.c_char_p, u32, u32]
    lib.LOGetString.restype = u32
    lib.LOGetMimeType.argtypes = [u16]
    lib.LOGetMimeType.restype = ctypes.c_char_p
    lib.FIRuleName.argtypes = [u16]
    lib.FIRuleName.restype = ctypes.c_char_p
    lib.FIDescribeReason.argtypes = [ctypes.POINTER(FIAnswer), ctypes.c_char_p, u32]
    lib.FIDescribeReason.restype = u16
    lib.FIExtensionMismatch.argtypes = [u16, ctypes.c_char_p, u32]
    lib.FIExtensionMismatch.restype = u16
    lib.LOGetParent.argtypes = [u16]
    lib.LOGetParent.restype = u16
    if hasattr(lib, "FIGetVersion"):
        lib.FIGetVersion.argtypes = []
        lib.FIGetVersion.restype = u32
    return lib


_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None
_loaded_path: Optional[str] = None


def library() -> ctypes.CDLL:
    """The loaded library (loaded on first use). Raises OSError, naming every
    place tried, when none of them holds it."""
    global _loaded, _loaded_path
    if _loaded is not None:
        return _loaded
    with _lock:
        if _loaded is None:
            tried = []
            for path in candidates():
                if os.sep in path and not os.path.exists(path):
                    tried.append(path + " (absent)")
                    continue
                try:
                    lib = _bind(ctypes.CDLL(path))
                except (OSError, AttributeError) as e:
                    tried.append(f"{path} ({e})")
                    continue
                _loaded_path = path
                _loaded = lib
                break
            else:
                raise OSError("tavfi: the shared library libtavfi was not found; tried: "
                              + "; ".join(tried) + ". Build it (scripts/run) or set TAVFI_LIBRARY.")
    return _loaded


def library_path() -> str:
    """Where the loaded library came from (a path, or the bare name that the
    dynamic loader resolved)."""
    library()
    assert _loaded_path is not None
    return _loaded_path
