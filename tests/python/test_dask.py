"""tavfi.dask on a local cluster of two worker processes: every path of a
generated tree answered once and as the tool answers it, in JSON lines and
CSV, with a worker killed half way through a run; lists of either kind, and
a run stopped by a signal."""
import csv
import json
import os
import re
import signal
import subprocess
import sys
import time

import pytest

distributed = pytest.importorskip("distributed")

import tavfi  # noqa: E402
import tavfi.dask as td  # noqa: E402
from conftest import SOURCE, answer_of, tool_answers  # noqa: E402


@pytest.fixture(scope="module")
def tree(known_files, tmp_path_factory):
    """About 20,000 small files in 100 folders two levels deep (and an empty
    folder), made of the heads of the known files under their own names."""
    top = tmp_path_factory.mktemp("tree")
    heads = [(os.path.basename(p), open(p, "rb").read(700)) for p in known_files]
    paths = []
    for a in range(10):
        os.mkdir(top / f"a{a}")
        for b in range(10):
            d = top / f"a{a}" / f"b{b}"
            os.mkdir(d)
            for i in range(200):
                name, data = heads[(a * 10 + b + i) % len(heads)]
                p = str(d / f"{i}-{name}")
                with open(p, "wb") as f:
                    f.write(data[: 64 + (i * 37) % len(data)] if data else data)
                paths.append(p)
    os.mkdir(top / "empty")
    return str(top), sorted(paths)


@pytest.fixture(scope="module")
def expected(tree, tool, tmp_path_factory):
    _, paths = tree
    records = tool_answers(tool, paths, tmp_path_factory.mktemp("tool"))
    return {p: answer_of(r) for p, r in zip(paths, records)}


def _cluster():
    return distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                    dashboard_address=None, silence_logs=40)


def _read_jsonl(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def _check(records, expected):
    paths = [r["path"] for r in records]
    assert len(paths) == len(set(paths)), "a path was written twice"
    assert set(paths) == set(expected), "paths lost or made up"
    wrong = [p for p, r in zip(paths, records) if answer_of(r) != expected[p]]
    assert not wrong, wrong[:5]


def test_tree_on_two_workers(tree, expected, tmp_path):
    top, paths = tree
    with _cluster() as cluster, distributed.Client(cluster) as client:
        # Walked on the workers, in pieces of about 3,000 files.
        out = str(tmp_path / "tree.jsonl")
        assert td.run(client, out, dirs=[top], batch=3000) == (len(paths), 0)
        _check(_read_jsonl(out), expected)
        # From a list, into CSV, with a path that fails.
        out = str(tmp_path / "list.csv")
        listed = paths[::7] + [os.path.join(top, "missing")]
        assert td.run(client, out, paths=iter(listed), batch=500) == (len(listed), 1)
        with open(out, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        assert list(rows[0]) == list(tavfi.MEMBERS)
        failed = [r for r in rows if r["error"]]
        assert [(r["path"], r["error"], r["id"]) for r in failed] == [
            (listed[-1], "No such file or directory", "")]
        for r in rows:
            if r["error"]:
                continue
            assert (int(r["id"]), r["name"], r["mime"] or None) == expected[r["path"]][:3]
        assert sorted(r["path"] for r in rows) == sorted(listed)


def test_a_walk_task_lists_about_a_batch(tree, expected):
    top, paths = tree
    text, n, failed, extra, left = td.walk_batch([top], 450, "jsonl", 1)
    # Breadth first: the top, the ten a* and the empty folder, then b*
    # folders of 200 files until 450 are found (three); the third folder's
    # files beyond the budget come back unidentified, the 97 b* folders not
    # reached come back unlisted.
    assert (n, failed, len(extra), len(left)) == (450, 0, 150, 97)
    assert all(os.path.basename(d).startswith("b") for d in left)
    records = [json.loads(line) for line in text.splitlines()]
    assert all(answer_of(r) == expected[r["path"]] for r in records)
    assert not {r["path"] for r in records} & set(extra)


def test_a_walk_reports_special_files(tmp_path):
    os.mkfifo(str(tmp_path / "fifo"))
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "notes.txt").write_bytes(b"plain text\n")
    os.symlink("sub/notes.txt", str(tmp_path / "link.txt"))
    os.symlink("nowhere", str(tmp_path / "dangling"))
    text, n, failed, extra, left = td.walk_batch([str(tmp_path)], 100, "jsonl", 1)
    got = {os.path.relpath(r["path"], str(tmp_path)): r.get("error") or r["core_id"]
           for r in map(json.loads, text.splitlines())}
    assert got == {"fifo": "FIFO (named pipe), not opened", "sub/notes.txt": 1999,
                   "link.txt": 1999, "dangling": "No such file or directory"}
    assert (n, failed, extra, left) == (4, 2, [], [])


def test_a_killed_worker_loses_no_path(tree, expected, tmp_path):
    _, paths = tree
    out = str(tmp_path / "killed.jsonl")
    killed = {}
    with _cluster() as cluster, distributed.Client(cluster) as client:
        pids = client.run(os.getpid)

        def kill_once(lines):
            if killed:
                return
            busy = [w for w, keys in client.processing().items() if keys]
            if busy:
                killed["lines"] = lines
                killed["pid"] = pids[busy[0]]
                os.kill(pids[busy[0]], signal.SIGKILL)

        assert td.run(client, out, paths=paths, batch=400, on_batch=kill_once) == (len(paths), 0)
    assert killed and killed["lines"] < len(paths) // 2, killed
    _check(_read_jsonl(out), expected)


def test_command_line(tmp_path):
    # Relative paths, from the list and the command line, are made absolute
    # for the workers, which run in folders of their own.
    samples = sorted(os.listdir(os.path.join(SOURCE, "samples")))
    listing = tmp_path / "list.txt"
    listing.write_text("".join(os.path.join("samples", n) + "\n" for n in samples))
    out = tmp_path / "out.jsonl"
    p = subprocess.run([sys.executable, "-m", "tavfi.dask", "--local", "1", "--files-from", str(listing),
                        "--out", str(out), os.path.join("tests", "fixtures")],
                       cwd=SOURCE, capture_output=True, text=True, timeout=240, env=_env())
    assert p.returncode == 0, p.stderr
    assert not os.path.exists(str(out) + ".partial")  # renamed once complete
    records = _read_jsonl(out)
    fixtures = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(SOURCE, "tests", "fixtures"))
                for f in fs]
    assert sorted(r["path"] for r in records) == sorted(
        [os.path.join(SOURCE, "samples", n) for n in samples] + fixtures)
    for r in records:
        assert answer_of(r) == tavfi_answer(r["path"])
    bad = subprocess.run([sys.executable, "-m", "tavfi.dask", "--local", "1", "--out", str(out)],
                         capture_output=True, text=True, timeout=60, env=_env())
    assert bad.returncode == 2 and "--files-from" in bad.stderr


def _env():
    return dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"))


def tavfi_answer(path):
    r = tavfi.identify(path)
    return tuple(getattr(r, k) for k in ("id", "name", "mime", "entry", "detector"))


def _runner(args, **kw):
    return subprocess.run([sys.executable, "-m", "tavfi.dask", "--local", "1"] + args,
                          capture_output=True, text=True, timeout=240, env=_env(), **kw)


def test_lists_of_either_kind(tmp_path):
    # A name with a newline in it: one path in a NUL-separated list; a
    # newline list that holds NUL bytes is refused, as the tool refuses it,
    # and leaves its output marked partial.
    gif = open(os.path.join(SOURCE, "samples", "photo.gif"), "rb").read()
    odd = tmp_path / "two\nlines.gif"
    odd.write_bytes(gif)
    (tmp_path / "plain.gif").write_bytes(gif)
    nul_list = tmp_path / "nul.list"
    nul_list.write_bytes(os.fsencode(str(odd)) + b"\0" + os.fsencode(str(tmp_path / "plain.gif")) + b"\0")
    out = tmp_path / "out.jsonl"
    p = _runner(["-0", "--files-from", str(nul_list), "--out", str(out)])
    assert p.returncode == 0, p.stderr
    assert [(r["path"], r["id"]) for r in _read_jsonl(out)] == [(str(odd), 1503),
                                                               (str(tmp_path / "plain.gif"), 1503)]
    out.unlink()
    p = _runner(["--files-from", str(nul_list), "--out", str(out)])
    assert p.returncode == 2
    assert "holds NUL bytes: a NUL-separated list (find -print0) wants -0" in p.stderr
    assert "Traceback" not in p.stderr
    assert not out.exists() and os.path.exists(str(out) + ".partial")
    p = _runner(["-0", str(tmp_path), "--out", str(out)])
    assert p.returncode == 2 and "-0" in p.stderr  # -0 without a list


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_stops_the_run_with_one_line(tmp_path, signum):
    # A long list of one small file; the signal comes once lines are written.
    # SIGINT goes to the whole process group, as ^C at a terminal sends it.
    listing = tmp_path / "long.list"
    listing.write_text((os.path.join(SOURCE, "samples", "notes.txt") + "\n") * 2000000)
    out = tmp_path / "out.jsonl"
    partial = str(out) + ".partial"
    p = subprocess.Popen([sys.executable, "-m", "tavfi.dask", "--local", "2", "--batch-size", "500",
                          "--files-from", str(listing), "--out", str(out)],
                         stderr=subprocess.PIPE, text=True, env=_env(), start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and (not os.path.exists(partial) or os.path.getsize(partial) == 0):
            time.sleep(0.1)
        if signum == signal.SIGINT:
            os.killpg(p.pid, signum)
        else:
            p.send_signal(signum)
        _, err = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            p.kill()
    assert p.returncode == 128 + signum, err
    lines = [line for line in err.splitlines() if "8787" not in line]
    records = _read_jsonl(partial)  # whole lines only, each a record
    written = len(records)
    assert all(r["path"].endswith("notes.txt") for r in records)
    m = re.fullmatch(r"interrupted: (\d+) of (\d+) paths written to (.*)", lines[-1])
    assert m and int(m.group(1)) == written and int(m.group(2)) >= written and m.group(3) == partial, err
    assert "Traceback" not in err and not out.exists()
    assert 0 < written < 2000000
    # The cluster's processes end too (once reaped: allow the system's init a while).
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            os.killpg(p.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.2)
    else:
        pytest.fail("processes of the cluster outlived the run")


def test_streams_named_on_the_command_line(tmp_path):
    # A FIFO that `cat` fills, and an endless device: named, they are opened
    # (a walk only reports them); the FIFO is the GIF it was given, the
    # device is no empty file and has no size.
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    source = os.path.join(SOURCE, "samples", "photo.gif")
    cat = subprocess.Popen(f'cat "{source}" > "{fifo}"', shell=True)
    out = tmp_path / "out.jsonl"
    try:
        p = _runner([fifo, "/dev/urandom", "--out", str(out)])
    finally:
        cat.kill() if cat.poll() is None else None
        cat.wait()
    assert p.returncode == 0, p.stderr
    got = {r["path"]: r for r in _read_jsonl(out)}
    assert (got[fifo]["id"], got[fifo]["size"]) == (1503, os.path.getsize(source))
    assert got["/dev/urandom"]["name"] != "Empty file" and got["/dev/urandom"]["size"] is None
