#!/usr/bin/env python3
"""Programs built against tavfi the ways its users build them.

    check_consumers.py pkgconfig|find_package CMAKE BUILD_DIR SOURCE_DIR
        Installs BUILD_DIR into a fresh prefix, then builds the C consumer
        through pkg-config (shared, and fully static with --static), or the C
        and C++ consumers through find_package(tavfi) (shared and static, the
        static one in a project that enables C alone); each identifies a
        sample and checks the library's run-time version against its
        headers'. pkgconfig also checks the soname and that tavfi.hpp stops
        with its one #error below C++20.

    check_consumers.py fetchcontent CMAKE BUILD_DIR SOURCE_DIR
        A parent project takes the source tree in with FetchContent and links
        the static library into a C program.

    check_consumers.py installable CMAKE BUILD_DIR SOURCE_DIR
        A fresh build of only the target that scripts/run builds
        (tavfi_installable) installs: cmake --install finds everything.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, file=sys.stderr)


def run(args, env=None, cwd=None):
    """Runs a command (a list, never through a shell); returns (status, output)."""
    p = subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True, timeout=280)
    return p.returncode, p.stdout + p.stderr


def must(args, env=None, cwd=None):
    status, out = run(args, env, cwd)
    if status != 0:
        raise RuntimeError(f"{' '.join(args)}: status {status}\n{out}")
    return out


def expected_line(build_dir, sample):
    """What the consumers print for sample: the tool's answer and the version."""
    tool = os.path.join(build_dir, "tavfi")
    r = json.loads(must([tool, "--json", sample]).splitlines()[0])
    version = must([tool, "--version"]).split()[1]
    return f"{r['id']} {r['name']} {version}"


def check_program(exe, sample, want, where, env=None):
    status, out = run([exe, sample], env=env)
    if status != 0 or out.strip() != want:
        fail(f"{where}: status {status}, printed {out.strip()!r}, expected {want!r}")


def install(cmake, build_dir, tmp):
    prefix = os.path.join(tmp, "prefix")
    must([cmake, "--install", build_dir, "--prefix", prefix])
    return prefix


def check_pkgconfig(cmake, build_dir, source_dir, tmp, sample, want):
    prefix = install(cmake, build_dir, tmp)
    pcs = glob.glob(os.path.join(prefix, "**", "pkgconfig", "tavfi.pc"), recursive=True)
    if len(pcs) != 1:
        fail(f"tavfi.pc installed {len(pcs)} times: {pcs}")
        return
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pcs[0]))
    cc = os.environ.get("CC", "cc")
    cflags = must(["pkg-config", "--cflags", "tavfi"], env).split()
    libs = must(["pkg-config", "--libs", "tavfi"], env).split()
    static_libs = must(["pkg-config", "--libs", "--static", "tavfi"], env).split()
    libdir = [a[2:] for a in libs if a.startswith("-L")][0]
    src = os.path.join(HERE, "consumer.c")

    shared = os.path.join(tmp, "c_shared")
    must([cc, src, "-o", shared] + cflags + libs)
    check_program(shared, sample, want, "pkg-config, shared", dict(os.environ, LD_LIBRARY_PATH=libdir))
    needed = must(["readelf", "-d", shared])
    version = want.split()[-1].split(".")
    soname = "libtavfi.so." + (".".join(version[:2]) if version[0] == "0" else version[0])
    if f"[{soname}]" not in needed:
        fail(f"pkg-config, shared: the program does not need {soname}:\n{needed}")

    static = os.path.join(tmp, "c_static")
    must([cc, "-static", src, "-o", static] + cflags + static_libs)
    check_program(static, sample, want, "pkg-config, static")
    if "libtavfi" in run(["readelf", "-d", static])[1]:
        fail("pkg-config, static: the program still needs the shared library")

    # tavfi.hpp below C++20: one error, which says so.
    cxx = os.environ.get("CXX", "c++")
    probe = os.path.join(tmp, "probe.cpp")
    with open(probe, "w") as f:
        f.write("#include <tavfi/tavfi.hpp>\nint main() { return 0; }\n")
    status, out = run([cxx, "-std=c++17", "-fsyntax-only", probe] + cflags)
    errors = [line for line in out.splitlines() if "error:" in line]
    if status == 0 or len(errors) != 1 or "needs C++20" not in errors[0]:
        fail(f"tavfi.hpp under C++17: status {status}, errors {errors}")
    status, out = run([cxx, "-std=c++20", "-fsyntax-only", probe] + cflags)
    if status != 0:
        fail(f"tavfi.hpp under C++20 does not compile: {out}")


def check_find_package(cmake, build_dir, source_dir, tmp, sample, want):
    prefix = install(cmake, build_dir, tmp)
    for cxx in ("ON", "OFF"):
        b = os.path.join(tmp, "consumer-" + cxx)
        must([cmake, "-S", HERE, "-B", b, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
              "-DCMAKE_PREFIX_PATH=" + prefix, "-DCXX=" + cxx])
        must([cmake, "--build", b])
        programs = ["c_shared", "c_static"] + (["cpp_shared"] if cxx == "ON" else [])
        for p in programs:
            check_program(os.path.join(b, p), sample, want, f"find_package (CXX={cxx}): {p}")


def check_fetchcontent(cmake, build_dir, source_dir, tmp, sample, want):
    b = os.path.join(tmp, "parent")
    must([cmake, "-S", os.path.join(HERE, "parent"), "-B", b, "-G", "Ninja",
          "-DCMAKE_BUILD_TYPE=Release", "-DTAVFI_SOURCE=" + source_dir])
    must([cmake, "--build", b, "--target", "c_static"])
    check_program(os.path.join(b, "c_static"), sample, want, "FetchContent: c_static")


def check_installable(cmake, build_dir, source_dir, tmp, sample, want):
    b = os.path.join(tmp, "run")
    must([cmake, "-S", source_dir, "-B", b, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
          "-DTAVFI_BUILD_TESTS=OFF", "-DTAVFI_BUILD_FUZZ=OFF"])
    must([cmake, "--build", b, "--target", "tavfi_installable"])
    prefix = install(cmake, b, tmp)
    found = {os.path.relpath(os.path.join(d, f), prefix) for d, _, fs in os.walk(prefix) for f in fs}
    for name in ("bin/tavfi", "libtavfi.a", "libtavfi.so", "tavfi.pc", "tavfiConfig.cmake",
                 "tavfi/__init__.py", "tavfi/library.txt", "include/tavfi/tavfi.h"):
        if not any(f == name or f.endswith("/" + name) for f in found):
            fail(f"after building tavfi_installable, cmake --install did not install {name}")


def main():
    checks = {"pkgconfig": check_pkgconfig, "find_package": check_find_package,
              "fetchcontent": check_fetchcontent, "installable": check_installable}
    if len(sys.argv) != 5 or sys.argv[1] not in checks:
        print(__doc__, file=sys.stderr)
        return 2
    cmake, build_dir, source_dir = sys.argv[2], os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    sample = os.path.join(source_dir, "samples", "photo.gif")
    tmp = tempfile.mkdtemp(prefix="tavfi-consumer-")
    try:
        checks[sys.argv[1]](cmake, build_dir, source_dir, tmp, sample, expected_line(build_dir, sample))
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        fail(str(e))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
