"""The Python module against the tool: the same answers, the standard
exceptions, threads, data in memory, the command line, and where the module
finds its library."""
import errno
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading

import pytest

import tavfi
from conftest import SOURCE, answer_of, result_answer, tool_answers


@pytest.fixture(scope="module")
def corpus(known_files, tmp_path_factory):
    """The known files, and cut copies and random bytes made from them: the
    cuts stop detectors half way through the structures they read."""
    d = tmp_path_factory.mktemp("corpus")
    rng = random.Random(14)
    made = []
    for i, path in enumerate(known_files):
        data = open(path, "rb").read()
        base = os.path.basename(path)
        for n in sorted({0, 1, 7, 64, 511, 2048, len(data) // 2, max(len(data) - 1, 0)}):
            if n < len(data):
                made.append((d / f"{i}-{n}-{base}", data[:n]))
        made.append((d / f"{i}-noise-{base}", data[:4] + bytes(rng.randrange(256) for _ in range(3000))))
    for p, data in made:
        p.write_bytes(data)
    return known_files + sorted(str(p) for p, _ in made)


def test_answers_equal_the_tools(tool, corpus, tmp_path):
    records = tool_answers(tool, corpus, tmp_path)
    results = list(tavfi.identify_many(corpus))
    assert [r.path for r in results] == corpus
    mismatches = [(p, answer_of(t), result_answer(r))
                  for p, t, r in zip(corpus, records, results) if answer_of(t) != result_answer(r)]
    assert not mismatches
    assert len({r.id for r in results}) > 20  # the corpus reaches many formats


def test_rules_warnings_and_reasons_are_the_librarys(tool, corpus, tmp_path):
    # The rule names are the library's own (FIRuleName), every one of them.
    lib = tavfi._lib.library()
    names = {n: lib.FIRuleName(n).decode() for n in range(64) if lib.FIRuleName(n)}
    assert names == tavfi.RULES
    # The rule, the extended format and the extension check agree with the tool's.
    records = tool_answers(tool, corpus, tmp_path)
    results = list(tavfi.identify_many(corpus))
    fields = ("rule", "extended_id", "core_id", "warning")
    mismatches = [(p, [t.get(k) for k in fields], [getattr(r, k) for k in fields])
                  for p, t, r in zip(corpus, records, results)
                  if r.ok and [t.get(k) for k in fields] != [getattr(r, k) for k in fields]]
    assert not mismatches
    assert any(r.warning for r in results)  # the cut copies give some
    # Every answer taken from a strong line over a weak program answer says why.
    assert all(r.reason and r.strong for r in results if r.rule == "strong")
    assert all(r.reason is None for r in results if r.rule == "program" and r.detector is None)


@pytest.mark.parametrize("data,name,want,parent,ancestor", [
    # A PNG named .tga: the extension alone was set aside, and the check says so.
    (b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + bytes(48), "x.tga", "extension", None, None),
    # SVG is XML is text: the chain, nearest first, and the text kind's evidence.
    (b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="1"/>\n', "x.svg", "root name",
     "application/xml", "text/plain"),
])
def test_reason_parents_and_is_a(data, name, want, parent, ancestor):
    r = tavfi.identify_buffer(data, name=name)
    assert r.strong is True
    assert want in r.reason
    lib = tavfi._lib.library()
    mimes = [lib.LOGetMimeType(p).decode() for p in r.parents]
    assert mimes[:2] == [m for m in (parent, ancestor) if m]
    assert r.is_a(r.id) and r.is_a(r.mime)
    assert all(r.is_a(p) for p in r.parents)
    assert not r.is_a("image/gif") and not r.is_a(1503)
    if name == "x.tga":
        # A PNG answer named .tga: the program's format uses .tga.
        assert r.warning == f"extension mismatch: .tga is used by {r.core_name} ({r.core_id})"
        assert tavfi.identify_buffer(data, name="x.gif").warning == "extension mismatch: .gif is used by GIF image (1503)"
        assert tavfi.identify_buffer(data, name="x.png").warning is None
        assert tavfi.identify_buffer(data).warning is None  # no name, no check


def test_a_docx_document_is_a_zip_archive():
    r = tavfi.identify(os.path.join(SOURCE, "tests", "fixtures", "extended", "docx.docx"))
    assert (r.rule, r.strong, r.core_id) == ("container", True, 1802)  # the program says ZIP
    assert r.is_a("application/zip") and r.is_a(r.parents[0]) and not r.is_a("application/xml")
    assert "word/" in r.reason  # what inside told the kind


def test_result_members(known_files):
    gif = os.path.join(SOURCE, "samples", "photo.gif")
    r = tavfi.identify(gif)
    assert (r.path, r.size, r.id, r.name, r.mime, r.entry, r.detector) == (
        gif, os.path.getsize(gif), 1503, "GIF image", "image/gif", 102, None)
    assert (r.core_id, r.core_name, r.rule, r.error, r.ok) == (1503, "GIF image", "program", None, True)
    assert list(r.as_dict()) == list(tavfi.MEMBERS)
    with pytest.raises(AttributeError):
        r.id = 1  # results are immutable
    unknown = tavfi.identify_buffer(bytes([1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 17, 18, 19, 20, 21]))
    assert (unknown.id, unknown.mime, unknown.entry, unknown.rule) == (1999, None, None, "none")
    text = tavfi.identify(os.path.join(SOURCE, "samples", "notes.txt"))
    assert (text.core_id, text.entry, text.rule) == (1999, None, "extended")  # text, from the extended set
    html = tavfi.identify(os.path.join(SOURCE, "samples", "page.html"))
    assert (html.id, html.detector) == (1101, 1101)  # an entry that called a detector


@pytest.mark.parametrize("options", [[], ["--core"], ["--explain"], ["--hash=sha256", "--hash=md5"], ["--csv"]])
def test_members_are_the_tools(tool, options):
    """The module's member list is the tool's member table (tavfi --members),
    and the tool's own records carry those members, an answer and a failure
    alike."""
    def run(args):
        p = subprocess.run([tool] + args, capture_output=True, timeout=60)
        assert p.returncode in (0, 1), p.stderr
        return p.stdout.decode()
    members = run(["--members"] + options).split()
    if not options:
        assert tuple(members) == tavfi.MEMBERS
    paths = [os.path.join(SOURCE, "samples", "photo.gif"), os.path.join(SOURCE, "samples", "missing")]
    if "--csv" in options:
        assert run(options + paths).splitlines()[0].split(",") == members
    else:
        records = [json.loads(line) for line in run(["--json"] + options + paths).splitlines()]
        assert [list(r) for r in records] == [members, members]


@pytest.mark.parametrize("make,exc,code", [
    (lambda d: os.path.join(d, "missing.doc"), FileNotFoundError, errno.ENOENT),
    (lambda d: d, IsADirectoryError, errno.EISDIR),
    (lambda d: os.path.join(d, "file", "below"), NotADirectoryError, errno.ENOTDIR),
    (lambda d: _dangling(d), FileNotFoundError, errno.ENOENT),
])
def test_errors_are_the_standard_exceptions(tmp_path, make, exc, code):
    (tmp_path / "file").write_bytes(b"x")
    path = make(str(tmp_path))
    with pytest.raises(exc) as e:
        tavfi.identify(path)
    assert (e.value.errno, e.value.filename) == (code, path)
    # identify_many carries the same failure and goes on.
    gif = os.path.join(SOURCE, "samples", "photo.gif")
    results = list(tavfi.identify_many([gif, path, gif], jobs=2))
    assert [r.ok for r in results] == [True, False, True]
    assert (results[1].path, results[1].errno, results[1].error) == (path, code, os.strerror(code))
    assert results[1].id is None


def _dangling(d):
    os.symlink(os.path.join(d, "nowhere"), os.path.join(d, "dangling"))
    return os.path.join(d, "dangling")


PERMISSION_PROBE = """
import os, sys
import tavfi
path = sys.argv[1]
try:
    tavfi.identify(path)
    print("identified")
except PermissionError as e:
    r = list(tavfi.identify_many([path]))[0]
    print(e.errno, e.filename == path, r.errno, r.error)
"""


def test_permission_denied():
    # Root reads every file: then the check runs as nobody, in a child.
    d = tempfile.mkdtemp(prefix="tavfi-locked-")
    try:
        os.chmod(d, 0o755)
        path = os.path.join(d, "locked.doc")
        open(path, "wb").close()
        os.chmod(path, 0)
        as_nobody = {"user": 65534} if os.geteuid() == 0 else {}
        env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"))
        p = subprocess.run([sys.executable, "-c", PERMISSION_PROBE, path], env=env, cwd=d,
                           capture_output=True, text=True, timeout=60, **as_nobody)
        if p.returncode != 0 and as_nobody:
            pytest.skip(f"nobody cannot run the module from here: {p.stderr.strip()[-200:]}")
        assert p.stdout.split(None, 3) == [str(errno.EACCES), "True", str(errno.EACCES),
                                           "Permission denied\n"], p.stderr
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_bad_arguments():
    with pytest.raises(ValueError):
        tavfi.identify("samples/a\0b")
    with pytest.raises(TypeError):
        tavfi.identify(14)
    r = list(tavfi.identify_many(["a\0b"]))[0]
    assert not r.ok and "null" in r.error


def test_memory_input(known_files):
    for path in known_files:
        data = open(path, "rb").read()
        name = os.path.basename(path)
        want = result_answer(tavfi.identify(path))
        for form in (data, bytearray(data), memoryview(data)):
            r = tavfi.identify_buffer(form, name=name)
            assert (result_answer(r), r.path, r.size) == (want, name, len(data)), path
    empty = tavfi.identify_buffer(b"")
    assert (empty.core_id, empty.rule, empty.size, empty.path) == (1999, "extended", 0, None)
    assert empty.name == "Empty file"


def test_name_lends_the_extension(tmp_path):
    # Entry 115 answers 1512 (Targa) from the extension alone.
    data = open(os.path.join(SOURCE, "samples", "notes.txt"), "rb").read()
    plain = tmp_path / "notes.bin"
    plain.write_bytes(data)
    assert tavfi.identify_buffer(data, name="x.tga").core_id == 1512
    assert tavfi.identify_buffer(data, name="x.bin").core_id == 1999
    assert tavfi.identify_buffer(data).core_id == 1999
    assert tavfi.identify(str(plain)).core_id == 1999
    # The best answer: the extension alone gives way to what the bytes say.
    assert tavfi.identify_buffer(data, name="x.tga").id == tavfi.identify_buffer(data, name="x.bin").id
    r = tavfi.identify(str(plain), name="x.tga")
    assert (r.core_id, r.path, r.size) == (1512, str(plain), len(data))
    with pytest.raises(FileNotFoundError):
        tavfi.identify(str(tmp_path / "missing"), name="x.tga")


def test_threads_agree_and_keep_the_order(corpus):
    items = corpus * 5
    random.Random(7).shuffle(items)
    serial = [result_answer(r) for r in tavfi.identify_many(items, jobs=1)]
    for jobs, chunk in ((8, 1), (4, 64), (3, 7)):
        results = list(tavfi.identify_many(iter(items), jobs=jobs, chunk=chunk))
        assert [r.path for r in results] == items
        assert [result_answer(r) for r in results] == serial
    # identify() itself from many threads at once.
    wrong = []

    def worker(key):
        rng = random.Random(key)
        for _ in range(300):
            i = rng.randrange(len(items))
            if result_answer(tavfi.identify(items[i])) != serial[i]:
                wrong.append(items[i])

    threads = [threading.Thread(target=worker, args=(s,)) for s in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not wrong


def test_identify_many_reads_its_input_lazily():
    gif = os.path.join(SOURCE, "samples", "photo.gif")
    taken = []

    def paths():
        for i in range(100000):
            taken.append(i)
            yield gif

    it = tavfi.identify_many(paths(), jobs=2, chunk=10)
    assert next(it).id == 1503
    it.close()
    assert len(taken) < 1000


def _cli(args, cwd):
    env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"))
    return subprocess.run([sys.executable, "-m", "tavfi"] + args, cwd=cwd, env=env,
                          capture_output=True, timeout=120)


def test_command_line_prints_as_the_tool(tool):
    samples = os.path.join(SOURCE, "samples")
    names = sorted(os.listdir(samples)) + ["missing.doc", "."]
    mine, theirs = _cli(names, samples), subprocess.run([tool] + names, cwd=samples, capture_output=True)
    assert (mine.returncode, theirs.returncode) == (1, 1)
    assert mine.stdout == theirs.stdout
    assert mine.stderr.splitlines()[0] == b"tavfi: missing.doc: No such file or directory"
    assert len(mine.stderr.splitlines()) == 2

    mine = _cli(["--json"] + names, samples)
    theirs = subprocess.run([tool, "--json"] + names, cwd=samples, capture_output=True)
    records = [json.loads(line) for line in mine.stdout.splitlines()]
    tools = [json.loads(line) for line in theirs.stdout.splitlines()]
    assert [r["path"] for r in records] == names
    assert [answer_of(r) for r in records[:-1]] == [answer_of(t) for t in tools[:-1]]
    assert (records[-1]["path"], records[-1]["error"], records[-1]["id"]) == (".", "Is a directory", None)
    assert all(list(tavfi.MEMBERS) == list(r) for r in records)  # one shape, failures included
    assert [list(r) for r in records[:-1]] == [list(t) for t in tools[:-1]]


def test_command_line_paths_that_are_not_utf8(tool, tmp_path):
    shutil.copy(os.path.join(SOURCE, "samples", "photo.gif"), os.fsdecode(tmp_path / os.fsdecode(b"bad\xff.gif")))
    mine = _cli(["--json", os.fsdecode(b"bad\xff.gif")], str(tmp_path))
    theirs = subprocess.run([tool, "--json", b"bad\xff.gif"], cwd=tmp_path, capture_output=True)
    r, t = json.loads(mine.stdout), json.loads(theirs.stdout)
    assert (r["path"], r["path_hex"], answer_of(r)) == (t["path"], t["path_hex"], answer_of(t))
    plain = _cli([os.fsdecode(b"bad\xff.gif")], str(tmp_path))
    assert plain.stdout == b"bad\xff.gif: GIF image (1503)\n"


def _copy_module(dest):
    shutil.copytree(os.path.join(SOURCE, "python", "tavfi"), os.path.join(dest, "tavfi"),
                    ignore=shutil.ignore_patterns("__pycache__", "library.txt"))


def _loaded(pythonpath, env_library=None, cwd=None):
    env = {k: v for k, v in os.environ.items() if k not in ("TAVFI_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = pythonpath
    if env_library:
        env["TAVFI_LIBRARY"] = env_library
    p = subprocess.run([sys.executable, "-c", "import tavfi, sys; sys.stdout.write(tavfi.library_path())"],
                       env=env, cwd=cwd or pythonpath, capture_output=True, text=True, timeout=60)
    return p.stdout if p.returncode == 0 else "error: " + p.stderr.strip().splitlines()[-1]


def test_library_lookup_order(tmp_path):
    built = os.path.realpath(tavfi.library_path())
    # Outside a checkout: TAVFI_LIBRARY, else the system's (none here: the
    # error names what was tried), and a library next to the module first.
    _copy_module(str(tmp_path))
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    other = str(elsewhere / "libtavfi.so")
    shutil.copy(built, other)
    assert _loaded(str(tmp_path), other) == other
    missing = _loaded(str(tmp_path))
    if not missing.startswith("error"):
        pytest.skip(f"a system-wide libtavfi is installed: {missing}")
    assert "TAVFI_LIBRARY" in missing
    beside = str(tmp_path / "tavfi" / "libtavfi.so")
    shutil.copy(built, beside)
    assert _loaded(str(tmp_path), other) == beside
    # In a checkout, build/ comes before TAVFI_LIBRARY.
    checkout = tmp_path / "checkout"
    (checkout / "build").mkdir(parents=True)
    _copy_module(str(checkout / "python"))
    shutil.copy(built, str(checkout / "build" / "libtavfi.so"))
    assert _loaded(str(checkout / "python"), other) == str(checkout / "build" / "libtavfi.so")


def test_import_without_a_library_fails_on_first_use(tmp_path):
    _copy_module(str(tmp_path))
    env = {k: v for k, v in os.environ.items() if k not in ("TAVFI_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path)
    p = subprocess.run([sys.executable, "-c", "import tavfi; print(tavfi.RULES[3])"], env=env,
                       cwd=str(tmp_path), capture_output=True, text=True)
    assert (p.returncode, p.stdout) == (0, "program\n")
    p = subprocess.run([sys.executable, "-m", "tavfi", "x.doc"], env=env, cwd=str(tmp_path),
                       capture_output=True, text=True)
    if "was not found" not in p.stderr:
        pytest.skip("a system-wide libtavfi is installed")
    assert p.returncode == 2 and "TAVFI_LIBRARY" in p.stderr


def test_pip_install_offline(tmp_path):
    src = tmp_path / "src"
    shutil.copytree(os.path.join(SOURCE, "python"), str(src),
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "library.txt"))
    p = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                        "--no-deps", "--target", str(tmp_path / "site"), str(src)],
                       capture_output=True, text=True, timeout=240)
    if p.returncode != 0 and "No module named pip" in p.stderr:
        pytest.skip("pip is not installed for this Python")
    assert p.returncode == 0, p.stderr
    built = os.path.realpath(tavfi.library_path())
    assert _loaded(str(tmp_path / "site"), built) == built


def test_cmake_install_finds_the_installed_library(tmp_path):
    cmake, build = os.environ.get("TAVFI_CMAKE"), os.environ.get("TAVFI_BUILD_DIR")
    if not cmake or not build:
        pytest.skip("run by ctest, which names cmake and the build folder")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    found = glob.glob(str(prefix / "**" / "tavfi" / "library.txt"), recursive=True)
    assert len(found) == 1
    site = os.path.dirname(os.path.dirname(found[0]))
    loaded = _loaded(site, cwd=str(tmp_path))
    assert os.path.dirname(loaded).startswith(str(prefix)) and os.path.exists(loaded), loaded


def test_versions_agree():
    # The module, its packaging, the library it loaded and the soname it
    # asks the system's loader for all name one release.
    assert tavfi.library_version() == tavfi.__version__
    with open(os.path.join(SOURCE, "python", "pyproject.toml")) as f:
        assert f'version = "{tavfi.__version__}"' in f.read()
    major, minor, _ = tavfi.__version__.split(".")
    assert tavfi._lib.SONAME == "libtavfi.so." + (f"0.{minor}" if major == "0" else major)
    loaded = tavfi.library_path()
    if os.sep in loaded:
        assert os.path.exists(os.path.join(os.path.dirname(loaded), tavfi._lib.SONAME))


def test_paths_in_every_form(tmp_path):
    gif = os.path.join(SOURCE, "samples", "photo.gif")
    odd = tmp_path / os.fsdecode(b"bad\xff.gif")  # not UTF-8: a bytes path, or os.fsdecode's str
    shutil.copy(gif, str(odd))
    import pathlib
    for form in (gif, os.fsencode(gif), pathlib.Path(gif), str(odd), os.fsencode(str(odd)), odd):
        r = tavfi.identify(form)
        assert (r.id, r.path) == (1503, os.fsdecode(os.fspath(form))), form
    results = list(tavfi.identify_many([os.fsencode(gif), pathlib.Path(gif)]))
    assert [(r.id, r.path) for r in results] == [(1503, gif), (1503, gif)]
    # Bytes are a path, as open() takes them; bytes that name no file may be
    # data given as before, and the error is a TypeError too, naming
    # identify_buffer (a str path that names none is a FileNotFoundError).
    for data, name in ((b"GIF89a", None), (b"plain text", "x.txt")):
        with pytest.raises(FileNotFoundError) as e:
            tavfi.identify(data, name=name)
        assert isinstance(e.value, TypeError) and "identify_buffer" in str(e.value)
        assert (e.value.errno, e.value.filename) == (errno.ENOENT, os.fsdecode(data))
    with pytest.raises(FileNotFoundError) as e:
        tavfi.identify("GIF89a")
    assert not isinstance(e.value, TypeError)


def test_data_given_as_a_path_is_refused():
    # What identify() took as data before: a TypeError that names identify_buffer.
    data = open(os.path.join(SOURCE, "samples", "photo.gif"), "rb").read()
    for form in (data, bytearray(data), memoryview(data), b"\x89PNG" * 2000, 14):
        with pytest.raises(TypeError, match="identify_buffer"):
            tavfi.identify(form)
    r = list(tavfi.identify_many([data]))[0]
    assert (r.ok, r.path) == (False, None) and "identify_buffer" in r.error
    for path in ("samples/photo.gif", os.path.join(SOURCE, "samples")):
        with pytest.raises(TypeError, match="identify"):
            tavfi.identify_buffer(path)
    with pytest.raises(BufferError):
        tavfi.identify_buffer(memoryview(data)[::2])  # not one contiguous block


def test_buffers_are_lent_not_copied():
    # 1 GiB of untouched anonymous memory and a 256 MiB bytearray, each with
    # a GIF at its start, lent writable and read-only (a read-only view):
    # neither Python's allocations (tracemalloc's peak) nor the process's
    # resident memory may grow by more than a little; a copy would add the
    # buffer's size to both.
    script = r"""
import mmap, resource, sys, tracemalloc
import tavfi
gif = open(sys.argv[1], "rb").read()
big = mmap.mmap(-1, 1 << 30)
big[:len(gif)] = gif
array = bytearray(256 << 20)
array[:len(gif)] = gif
tavfi.identify_buffer(b"")  # the library loaded before measuring
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
tracemalloc.start()
results = [tavfi.identify_buffer(big), tavfi.identify_buffer(memoryview(big).toreadonly(), name="x.gif"),
           tavfi.identify_buffer(array), tavfi.identify_buffer(memoryview(array)[:1 << 20]),
           tavfi.identify_buffer(bytearray(gif))]
peak = tracemalloc.get_traced_memory()[1]
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
big.close()  # no view of it is left over
print([(r.id, r.size) for r in results], peak, grown)
"""
    p = subprocess.run([sys.executable, "-c", script, os.path.join(SOURCE, "samples", "photo.gif")],
                       capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python")))
    assert p.returncode == 0, p.stderr
    answers, peak, grown_kib = p.stdout.rsplit(" ", 2)
    gif_size = os.path.getsize(os.path.join(SOURCE, "samples", "photo.gif"))
    assert answers == repr([(1503, 1 << 30), (1503, 1 << 30), (1503, 256 << 20), (1503, 1 << 20),
                            (1503, gif_size)])
    assert int(peak) < 1 << 20 and int(grown_kib) < 32 * 1024, p.stdout


def test_streams_opened_by_path(tmp_path):
    # A FIFO gives what its writer writes (the writer may come after the
    # open), by path or, with another name, through the descriptor the
    # module lends; /dev/null is known to be empty; the endless devices are
    # not, and have no size.
    source = os.path.join(SOURCE, "samples", "photo.gif")
    gif = open(source, "rb").read()
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)

    def write():
        with open(fifo, "wb") as f:
            f.write(gif)

    for how, name in (("thread", None), ("cat", None), ("thread", "x.gif"), ("cat", "x.bin")):
        if how == "cat":
            writer = subprocess.Popen(f'cat "{source}" > "{fifo}"', shell=True)
        else:
            writer = threading.Thread(target=write)
            writer.start()
        r = tavfi.identify(fifo, name=name)
        writer.wait() if how == "cat" else writer.join()
        assert (r.id, r.core_id, r.size, r.path) == (1503, 1503, len(gif), fifo), (how, name)
    assert tavfi.identify("/dev/null").name == "Empty file"
    for endless in ("/dev/zero", "/dev/urandom"):
        for name in (None, "x.txt"):
            r = tavfi.identify(endless, name=name)
            assert r.name != "Empty file" and r.size is None, endless


def test_command_line_lists(tmp_path):
    gif = open(os.path.join(SOURCE, "samples", "photo.gif"), "rb").read()
    (tmp_path / "a\nb.gif").write_bytes(gif)
    (tmp_path / "c.gif").write_bytes(gif)
    (tmp_path / "nul.list").write_bytes(b"a\nb.gif\0c.gif\0")
    (tmp_path / "lines.list").write_bytes(b"c.gif\r\n\nc.gif\n")
    p = _cli(["--json", "-0", "--files-from", "nul.list"], str(tmp_path))
    assert p.returncode == 0, p.stderr
    assert [(r["path"], r["id"]) for r in map(json.loads, p.stdout.splitlines())] == [
        ("a\nb.gif", 1503), ("c.gif", 1503)]
    p = _cli(["-f", "lines.list"], str(tmp_path))
    assert (p.returncode, p.stdout) == (0, b"c.gif: GIF image (1503)\nc.gif: GIF image (1503)\n")
    for args, hint in ((["-f", "nul.list"], b"holds NUL bytes: a NUL-separated list (find -print0) wants -0"),
                       (["-f", "missing.list"], b"No such file or directory"),
                       (["-0", "c.gif"], b"-0 (--null) is for --files-from lists")):
        p = _cli(args, str(tmp_path))
        assert p.returncode == 2 and hint in p.stderr and b"Traceback" not in p.stderr, args
