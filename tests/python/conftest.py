"""Shared fixtures of the Python module's tests. ctest sets TAVFI_TOOL (the
tool built beside the library), TAVFI_LIBRARY and PYTHONPATH; run by hand
from a checkout after a build, the defaults below find the same."""
import json
import os
import subprocess
import sys

import pytest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))

import tavfi  # noqa: E402


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("TAVFI_TOOL", os.path.join(SOURCE, "build", "tavfi"))
    if not os.access(path, os.X_OK):
        pytest.skip(f"no tavfi tool at {path}")
    return path


@pytest.fixture(scope="session")
def known_files():
    """The fixtures and the samples, sorted."""
    found = []
    for top in ("tests/fixtures", "samples"):
        for d, _, files in os.walk(os.path.join(SOURCE, top)):
            found += [os.path.join(d, f) for f in files]
    return sorted(found)


def tool_answers(tool, paths, tmp_path):
    """The tool's --json records for paths (in order), read from a list."""
    listing = tmp_path / "list.txt"
    listing.write_bytes(b"".join(os.fsencode(p) + b"\n" for p in paths))
    p = subprocess.run([tool, "--json", "-q", "--files-from", str(listing)], capture_output=True,
                       timeout=120)
    records = [json.loads(line) for line in p.stdout.splitlines()]
    assert len(records) == len(paths), p.stderr
    return records


# What the tool and the module must agree on (the tool may print more).
COMPARED = ("id", "name", "mime", "entry", "detector")


def answer_of(record):
    if "error" in record and record["error"] is not None:
        return ("error", record["error"])
    return tuple(record.get(k) for k in COMPARED)


def result_answer(r):
    if not r.ok:
        return ("error", r.error)
    return tuple(getattr(r, k) for k in COMPARED)


@pytest.fixture(autouse=True)
def _library_is_the_build():
    """The tests are of the library that ctest names, not another."""
    want = os.environ.get("TAVFI_LIBRARY")
    if want:
        got = tavfi.library_path()
        assert os.path.realpath(got) == os.path.realpath(want), (
            f"loaded {got}, not {want}: a library found earlier in the lookup took precedence")
