"""Identifies a pile of files across a Dask cluster.

    python3 -m tavfi.dask (--scheduler ADDRESS | --local N)
                          (--files-from LIST [-0] | PATH...) --out FILE.jsonl|FILE.csv

The paths are cut into batches of about --batch-size (10,000) paths, and each
batch is identified on a worker with tavfi.identify_many. A directory given
as a PATH is walked on the workers too, in pieces: one task lists
directories until it has about a batch of files, identifies them, and hands
the directories it did not reach back for other tasks; so no single process
lists a huge tree. (Symbolic links to directories are not followed; FIFOs,
devices and sockets met on the walk are reported, not opened.)

Each path gets one line in the output, written as its batch finishes: a
JSON object as `python3 -m tavfi --json` prints it, or a CSV row (with a
header row) of tavfi.MEMBERS. The scheduler re-runs the batch of a worker
that dies; a batch is written once, when it completes, so no path is lost or
written twice. A batch that keeps killing workers is written as failures
of its paths. The exit status is 1 when any path failed.

The lines go to FILE.partial, which is renamed FILE when every path has
its line: a FILE.partial left behind is output cut short. SIGINT or SIGTERM
stops the run with one line ("interrupted: N of M paths written to
FILE.partial", M the paths taken in so far), closes the cluster and exits
130 or 143. A list (-0: NUL-separated) that holds NUL bytes without -0 is
refused, as the tool refuses it, with exit status 2.

Every worker must see the paths at the same place (a shared file system)
and import tavfi with its library. Relative paths (on the command line or
in the list) are taken from the current folder and written absolute.
"""

import argparse
import csv
import io
import os
import signal
import stat
import sys
import time
import warnings
from collections import deque
from typing import Any, Callable, Deque, Iterable, Iterator, List, Optional, TextIO, Tuple

from . import MEMBERS, Result, identify_many
from ._lists import ListRefused, read_list
from ._output import json_line, csv_row

BATCH = 10000


def _format(results: Iterable[Result], fmt: str) -> Tuple[str, int, int]:
    """Output text of results: (text, lines, failures)."""
    buf = io.StringIO()
    writer = csv.writer(buf, lineterminator="\n") if fmt == "csv" else None
    n = failed = 0
    for r in results:
        n += 1
        failed += not r.ok
        if writer is not None:
            writer.writerow(csv_row(r))
        else:
            buf.write(json_line(r))
    return buf.getvalue(), n, failed


def identify_batch(paths: List[str], fmt: str, jobs: int) -> Tuple[str, int, int]:
    """A worker's task: identifies paths, answers their output lines."""
    return _format(identify_many(paths, jobs=jobs), fmt)


def _special(mode: int) -> str:
    for test, kind in ((stat.S_ISFIFO, "FIFO (named pipe)"), (stat.S_ISCHR, "character device"),
                       (stat.S_ISBLK, "block device"), (stat.S_ISSOCK, "socket")):
        if test(mode):
            return kind
    return "special file"


def walk_batch(dirs: List[str], budget: int, fmt: str, jobs: int) -> Tuple[str, int, int, List[str], List[str]]:
    """A worker's task: lists dirs (breadth first) until about `budget` files
    are found and identifies up to `budget` of them. Answers their output,
    the files found beyond the budget (for batches of their own), and the
    directories not listed."""
    queue: Deque[str] = deque(dirs)
    files: List[str] = []
    failures: List[Result] = []
    while queue and len(files) < budget:
        d = queue.popleft()
        try:
            with os.scandir(d) as it:
                for e in it:
                    try:
                        if e.is_dir(follow_symlinks=False):
                            queue.append(e.path)
                        elif e.is_symlink() or e.is_file(follow_symlinks=False):
                            files.append(e.path)  # a link is identified as what it names
                        else:  # as the tool walks: FIFOs, devices, sockets are not opened
                            kind = _special(e.stat(follow_symlinks=False).st_mode)
                            failures.append(Result(path=e.path, error=f"{kind}, not opened"))
                    except OSError as err:
                        failures.append(Result(path=e.path, error=err.strerror or str(err),
                                               errno=err.errno))
        except OSError as err:
            failures.append(Result(path=d, error=err.strerror or str(err), errno=err.errno))
    text, n, failed = _format(failures, fmt)
    more, m, more_failed = _format(identify_many(files[:budget], jobs=jobs), fmt)
    return text + more, n + m, failed + more_failed, files[budget:], list(queue)


class Stopped(BaseException):
    """The run was stopped before every path had its line (a signal, a
    refused list): lines of `known` paths taken in were written to `partial`.
    A BaseException, so that no handler of the run's own errors takes it."""

    def __init__(self, why: BaseException, lines: int = 0, known: int = 0, partial: str = ""):
        super().__init__(why)
        self.why, self.lines, self.known, self.partial = why, lines, known, partial


class Interrupted(BaseException):
    """SIGINT or SIGTERM (signum) arrived."""

    def __init__(self, signum: int):
        super().__init__(signum)
        self.signum = signum


class Signals:
    """The signals that stop a run, as its handler keeps them: the first one
    that arrived (0: none), and whether the run is writing a batch's lines,
    when the handler keeps the signal and raises nothing (the run raises
    Interrupted once the batch is out and counted). Python runs handlers in
    the main thread, between its statements, whichever thread the signal
    reached, so holding it off by a mask is not enough."""

    def __init__(self) -> None:
        self.arrived = 0
        self.writing = False

    def arrive(self, signum: int) -> None:
        if self.arrived == 0:
            self.arrived = signum
        if not self.writing:
            raise Interrupted(signum)


def partial_name(path: str) -> str:
    """Where the output is written until the run completes."""
    return path + ".partial"


class _Writer:
    """The output file: JSON lines or CSV (chosen by the file's extension),
    written as FILE.partial and renamed FILE by done()."""

    def __init__(self, path: str, signals: Optional[Signals] = None):
        self.fmt = "csv" if path.lower().endswith(".csv") else "jsonl"
        self.path, self.partial = path, partial_name(path)
        self.lines = 0  # lines written so far
        self.signals = signals
        # surrogateescape: the bytes of paths that are not UTF-8 go out as they are (CSV).
        self.f: TextIO = open(self.partial, "w", encoding="utf-8", errors="surrogateescape", newline="")
        if self.fmt == "csv":
            csv.writer(self.f, lineterminator="\n").writerow(MEMBERS)

    def write(self, text: str, n: int) -> None:
        # A signal waits until the batch's n lines are out and counted
        # (self.lines), so that a run stopped by one leaves only whole lines,
        # as many as it says.
        s = self.signals
        if s is not None:
            s.writing = True
        try:
            self.f.write(text)
            self.f.flush()
            self.lines += n
        finally:
            if s is not None:
                s.writing = False
        if s is not None and s.arrived != 0:
            raise Interrupted(s.arrived)

    def done(self) -> None:
        self.f.close()
        os.replace(self.partial, self.path)

    def close(self) -> None:
        self.f.close()


def _chunks(items: Iterable[str], size: int) -> Iterator[List[str]]:
    block: List[str] = []
    for item in items:
        block.append(item)
        if len(block) >= size:
            yield block
            block = []
    if block:
        yield block


class _Progress:
    """A status line on standard error, when it is a terminal."""

    def __init__(self, enabled: bool):
        self.enabled = enabled
        self.start = time.monotonic()
        self.last = 0.0

    def show(self, files: int, done: int, running: int, final: bool = False) -> None:
        now = time.monotonic()
        if not self.enabled or (not final and now - self.last < 0.2):
            return
        self.last = now
        rate = files / max(now - self.start, 1e-9)
        sys.stderr.write(f"\r{files:,} files, {done:,} batches done, {running:,} running, "
                         f"{rate:,.0f} files/s\x1b[K" + ("\n" if final else ""))
        sys.stderr.flush()


def run(client: Any, out: str, paths: Iterable[str] = (), dirs: Iterable[str] = (),
        batch: int = BATCH, jobs: int = 1, progress: bool = False,
        on_batch: Optional[Callable[[int], None]] = None,
        signals: Optional[Signals] = None) -> Tuple[int, int]:
    """Identifies `paths` (files) and everything under `dirs` on the cluster
    of `client`, writing one line per path to `out`. Returns (lines, failures).
    The paths are opened on the workers as they are: give absolute ones.
    on_batch, if given, is called with the lines written so far after each
    batch is written; signals, if given, is the handler's record of SIGINT
    and SIGTERM: one that arrives while a batch is written stops the run once
    the batch is out, and one kept is asked for after each batch too (an
    Interrupted raised where Python ignores exceptions, in a finalizer or a
    weak reference's callback, is not lost then). The lines go to out + ".partial", renamed `out` at the
    end; an exception from paths (ListRefused) or a BaseException on the way
    (Interrupted) leaves the partial file and raises Stopped, which says how
    far the run got."""
    from distributed import as_completed

    writer = _Writer(out, signals)
    fmt = writer.fmt
    workers = client.nthreads()
    slots = max(4, 2 * sum(workers.values()))  # tasks in flight
    path_batches = _chunks(paths, batch)
    spare: List[str] = []           # files found by walks beyond their budget
    dir_queue: Deque[str] = deque(dirs)
    running = as_completed()
    kinds = {}
    lines = failures = done = known = 0
    bar = _Progress(progress)
    listing_done = False

    def submit_more() -> None:
        nonlocal listing_done, known
        while running.count() < slots:
            if dir_queue:
                # Leftover directories are shared out between the free slots.
                share = max(1, len(dir_queue) // max(1, slots - running.count()))
                group = [dir_queue.popleft() for _ in range(min(share, len(dir_queue)))]
                f = client.submit(walk_batch, group, batch, fmt, jobs, pure=False)
                kinds[f.key] = ("walk", group)
            elif len(spare) >= batch or (spare and not any(k[0] == "walk" for k in kinds.values())):
                block = spare[:batch]
                del spare[:batch]
                f = client.submit(identify_batch, block, fmt, jobs, pure=False)
                kinds[f.key] = ("paths", block)
            elif not listing_done:
                block = next(path_batches, None)
                if block is None:
                    listing_done = True
                    continue
                known += len(block)
                f = client.submit(identify_batch, block, fmt, jobs, pure=False)
                kinds[f.key] = ("paths", block)
            else:
                return
            running.add(f)

    try:
        with warnings.catch_warnings():
            # A batch's paths travel inside its task (about 1 MB for 10,000), not
            # scattered to a worker ahead: the scheduler can re-run a task whose
            # worker died only if its input did not die with it.
            warnings.filterwarnings("ignore", message="Large object of size", category=UserWarning)
            submit_more()
            while running.count() or spare:
                if not running.count():
                    submit_more()
                    continue
                f = next(running)
                kind, work = kinds.pop(f.key)
                try:
                    answer = f.result()
                except Exception as e:  # KilledWorker after repeated deaths, or a lost library
                    why = f"Not identified: {type(e).__name__}: {e}"
                    text, n, failed = _format((Result(path=p, error=why) for p in work), fmt)
                else:
                    if kind == "walk":
                        text, n, failed, extra, left = answer
                        spare.extend(extra)
                        dir_queue.extend(left)
                        known += n + len(extra)
                    else:
                        text, n, failed = answer
                f.release()
                writer.write(text, n)
                lines = writer.lines
                failures += failed
                done += 1
                if on_batch is not None:
                    on_batch(lines)
                if signals is not None and signals.arrived != 0:
                    raise Interrupted(signals.arrived)
                submit_more()
                bar.show(lines, done, running.count())
        writer.done()
    except (ListRefused, Interrupted) as e:
        writer.close()
        raise Stopped(e, writer.lines, known, writer.partial) from None
    finally:
        writer.close()
    bar.show(lines, done, 0, final=True)
    return lines, failures


def main(argv: Optional[List[str]] = None) -> int:
    p = argparse.ArgumentParser(prog="python3 -m tavfi.dask",
                                description="Identifies files across a Dask cluster.")
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler (tcp://host:8786)")
    where.add_argument("--local", type=int, metavar="N", help="a cluster of N worker processes here")
    p.add_argument("--files-from", metavar="LIST", help="paths from LIST, one per line ('-': stdin)")
    p.add_argument("-0", "--null", action="store_true",
                   help="paths in the --files-from list end with NUL, not newline")
    p.add_argument("--out", required=True, metavar="FILE", help="FILE.jsonl or FILE.csv")
    p.add_argument("--batch-size", type=int, default=BATCH, metavar="N", help="paths per batch (10000)")
    p.add_argument("--jobs", type=int, default=1, metavar="N",
                   help="threads per batch (1; more when reads wait on a slow file system)")
    p.add_argument("paths", nargs="*", metavar="PATH", help="files, and directories to walk")
    args = p.parse_args(argv)
    if not args.files_from and not args.paths:
        p.error("give --files-from LIST or PATHs")
    if args.null and not args.files_from:
        p.error("-0 (--null) is for a --files-from list, and none is given")
    if args.batch_size < 1 or args.jobs < 1 or (args.local is not None and args.local < 1):
        p.error("--batch-size, --jobs and --local take a positive number")

    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print(f"python3 -m tavfi.dask: this Python ({sys.executable}) does not import Dask's "
              "distributed (Debian's python3-distributed, for /usr/bin/python3)", file=sys.stderr)
        return 2

    # Workers run in folders of their own: relative paths are made absolute here.
    files: List[str] = []
    dirs: List[str] = []
    for path in args.paths:
        (dirs if os.path.isdir(path) else files).append(os.path.abspath(path))
    paths: Iterable[str] = files
    if args.files_from:
        paths = _chained(files, (os.path.abspath(p) for p in read_list(args.files_from, args.null)))

    # SIGINT and SIGTERM stop the run (Interrupted, raised where the main
    # thread stands); a second one while the cluster closes ends the process
    # at once. The local cluster's processes are started with SIGINT ignored
    # (they inherit that), so that ^C at a terminal, which reaches the whole
    # process group, stops this process alone, which then closes them.
    # The signal is also kept, and the run asks for it after each batch: the
    # exception may be raised where Python ignores it (a finalizer).
    signals = Signals()

    def interrupted(signum: int, frame: Any) -> None:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        signals.arrive(signum)

    cluster = client = None
    stopped: Optional[Stopped] = None
    try:
        signal.signal(signal.SIGTERM, interrupted)
        if args.local is not None:
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=40)
            finally:
                signal.signal(signal.SIGINT, interrupted)
            client = Client(cluster)
        else:
            signal.signal(signal.SIGINT, interrupted)
            client = Client(args.scheduler)
        lines, failures = run(client, args.out, paths, dirs, batch=args.batch_size, jobs=args.jobs,
                              progress=sys.stderr.isatty(), signals=signals)
    except Stopped as e:
        stopped = e
    except Interrupted as e:  # before the run began
        stopped = Stopped(e, partial=partial_name(args.out))
    finally:
        try:
            if client is not None:
                client.close()
            if cluster is not None:
                cluster.close()
        except Interrupted as e:
            stopped = stopped or Stopped(e, partial=partial_name(args.out))
    if stopped is not None:
        if sys.stderr.isatty():
            sys.stderr.write("\n")
        if isinstance(stopped.why, ListRefused):
            print(f"python3 -m tavfi.dask: --files-from {args.files_from}: {stopped.why}; "
                  f"{stopped.lines} paths written to {stopped.partial}", file=sys.stderr)
            return 2
        signum = stopped.why.signum if isinstance(stopped.why, Interrupted) else signal.SIGINT
        print(f"interrupted: {stopped.lines} of {stopped.known} paths written to {stopped.partial}",
              file=sys.stderr)
        return 128 + signum
    print(f"{lines} paths, {failures} failed: {args.out}", file=sys.stderr)
    return 1 if failures else 0


def _chained(first: List[str], rest: Iterator[str]) -> Iterator[str]:
    yield from first
    yield from rest


if __name__ == "__main__":
    sys.exit(main())
