// What the benchmarks share: a counting handle, the system-call counters of
// the wrapped calls (syscalls.cpp), a fixed-sequence random-number generator,
// clocks, medians and file helpers.
#ifndef TAVFI_BENCH_COMMON_H
#define TAVFI_BENCH_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

#include "tavfi/tavfi.h"

namespace bench {

// Wraps an inner handle and counts the calls made on it and the bytes that
// its Read slot delivered. Close closes the inner handle too.
struct CountingHandle {
    IOHandle slots;  // first: the handle's address is the record's
    IOHandle* inner = nullptr;
    uint64_t reads = 0, seeks = 0, tells = 0, infos = 0;
    uint64_t bytes = 0;

    explicit CountingHandle(IOHandle* in);
    IOHandle* handle() { return &slots; }
    uint64_t calls() const { return reads + seeks + tells + infos; }
};

// The system calls made through the library's file handles, counted by the
// link-time wrappers of open, fstat, pread and close (only in the programs
// linked with syscalls.cpp and the --wrap options).
struct SyscallCounts {
    uint64_t open = 0, fstat = 0, pread = 0, close = 0;
    uint64_t preadBytes = 0;
    uint64_t total() const { return open + fstat + pread + close; }
};
SyscallCounts& syscalls();

// splitmix64: the same sequence on every machine and standard library.
class Random {
public:
    explicit Random(uint64_t start) : state_(start) {}
    uint64_t next();
    // 0..bound-1 (bound > 0), by multiply-and-shift.
    uint64_t below(uint64_t bound);

private:
    uint64_t state_;
};

uint64_t nowNs();  // monotonic clock
double median(std::vector<double> v);
// The q-quantile (0..1) of v, the nearest rank at or above it; 0 for none.
double quantile(std::vector<double> v, double q);

bool readFile(const std::string& path, std::vector<uint8_t>& out);
bool writeFile(const std::string& path, const std::string& text);
// Every regular file under dir (recursively), sorted.
std::vector<std::string> filesUnder(const std::string& dir);
// The lines of a list file (newline-separated paths), empty lines left out.
std::vector<std::string> readList(const std::string& path);
// Takes the paths that argv[i] names into paths: "-l LIST" (then i moves
// past LIST), a folder (every file under it) or a file.
void takePaths(int argc, char** argv, int& i, std::vector<std::string>& paths);

// "12.3 us", "1.20 ms": a duration in nanoseconds for people.
std::string formatNs(double ns);

}  // namespace bench

#endif
