// Identifies every path of the given lists and folders and prints one line
// per path:
//   ID ENTRY DETECTOR BYTES CALLS SYSCALLS PATH
// what answered and the system calls it cost through the library's own file
// handle, and the bytes delivered and handle calls through a counting handle
// over a file handle (which the reader reads through its Read slot). The
// file is identified a third time from memory; the three answers must agree.
// bench/agree compares this output (its answers) between two builds of the
// library.
// Usage: bench_answers [-l LIST]... [DIR | FILE]...
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common.h"

namespace {

constexpr uint64_t kMemoryLimit = uint64_t{64} << 20;  // larger files are not compared from memory
constexpr uint64_t kDeliveredLimit = 128 * 1024;

const char* lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) bench::takePaths(argc, argv, i, paths);
    if (paths.empty()) {
        std::fprintf(stderr, "usage: bench_answers [-l LIST]... [DIR | FILE]...\n");
        return 2;
    }

    uint64_t done = 0, failed = 0, disagree = 0, over = 0;
    uint64_t bytesSum = 0, callsSum = 0, sysSum = 0, maxBytes = 0, maxSys = 0;
    std::string maxBytesPath, maxSysPath;
    std::vector<uint8_t> data;
    for (const std::string& path : paths) {
        // The library's own file handle, as the tool uses it (the reader
        // borrows its bytes in place): the answer and the system calls.
        const bench::SyscallCounts before = bench::syscalls();
        IOHandle* file = nullptr;
        FIMatch m{};
        uint16_t st = IOOpen(&file, IOSpecPath, path.c_str(), 1);
        if (st == 0) {
            st = FIIdHandleExplain(file, &m);
            file->Close(file);
        }
        const uint64_t sys = bench::syscalls().total() - before.total();
        if (st != 0) {
            std::printf("- - - - - - %s\n", path.c_str());
            ++failed;
            continue;
        }
        // Through a counting handle over a file handle (every byte then comes
        // through the Read slot): the bytes delivered and the handle calls.
        FIMatch mc{};
        bench::CountingHandle counting(nullptr);
        if (IOOpen(&counting.inner, IOSpecPath, path.c_str(), 1) == 0) {
            FIIdHandleExplain(counting.handle(), &mc);
            counting.handle()->Close(counting.handle());
        }
        std::printf("%u %u %u %llu %llu %llu %s\n", m.id, m.entry, m.detector,
                    static_cast<unsigned long long>(counting.bytes),
                    static_cast<unsigned long long>(counting.calls()),
                    static_cast<unsigned long long>(sys), path.c_str());
        ++done;
        bytesSum += counting.bytes;
        callsSum += counting.calls();
        sysSum += sys;
        if (counting.bytes > maxBytes) maxBytes = counting.bytes, maxBytesPath = path;
        if (sys > maxSys) maxSys = sys, maxSysPath = path;
        if (counting.bytes > kDeliveredLimit) ++over;

        // From memory, the whole file.
        FIMatch mm = m;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_size) <= kMemoryLimit &&
            bench::readFile(path, data)) {
            const IOMemorySpec block{data.data(), data.size(), lastComponent(path)};
            IOHandle* mem = nullptr;
            if (IOOpen(&mem, IOSpecMemory, &block, 1) == 0) {
                FIIdHandleExplain(mem, &mm);
                mem->Close(mem);
            }
        }
        auto same = [&m](const FIMatch& x) {
            return x.id == m.id && x.entry == m.entry && x.detector == m.detector;
        };
        if (!same(mc) || !same(mm)) {
            std::fprintf(stderr, "bench_answers: %s: file %u/%u/%u, counted %u/%u/%u, memory %u/%u/%u\n",
                         path.c_str(), m.id, m.entry, m.detector, mc.id, mc.entry, mc.detector, mm.id,
                         mm.entry, mm.detector);
            ++disagree;
        }
    }
    const double n = done > 0 ? static_cast<double>(done) : 1;
    std::fprintf(stderr,
                 "bench_answers: %llu identified, %llu failed; per identification %.1f bytes, "
                 "%.2f handle calls, %.2f system calls (open, fstat, pread, close)\n",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(failed),
                 static_cast<double>(bytesSum) / n, static_cast<double>(callsSum) / n,
                 static_cast<double>(sysSum) / n);
    std::fprintf(stderr, "bench_answers: most bytes delivered %llu (%s); most system calls %llu (%s)\n",
                 static_cast<unsigned long long>(maxBytes), maxBytesPath.c_str(),
                 static_cast<unsigned long long>(maxSys), maxSysPath.c_str());
    std::fprintf(stderr, "bench_answers: %llu over 128 KiB delivered, %llu disagreements between handles\n",
                 static_cast<unsigned long long>(over), static_cast<unsigned long long>(disagree));
    return disagree != 0 ? 1 : 0;
}
