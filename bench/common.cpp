/*
 * Supplies the benchmarks' shared helpers: a handle that forwards to another while counting,
 * repeatable random numbers, timing statistics, and path and file handling. A caller reaches the
 * counting functions through the slot table that the constructor fills; each recovers its record
 * from the handle pointer, updates a counter where there is one, and passes the call to the inner
 * handle. That inner handle must be set before the first call, though it may be assigned after
 * construction.
 */
#include "common.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace bench {

namespace {

// Valid only for a pointer obtained from CountingHandle::handle(); any other IOHandle would be
// read as a record it is not.
CountingHandle* self(IOHandle* h) { return reinterpret_cast<CountingHandle*>(h); }

int32_t countClose(IOHandle* h) {
    CountingHandle* c = self(h);
    const int32_t st = c->inner->Close(c->inner);
    // Cleared so the closed handle is not kept; another call through the slots needs a new inner
    // first.
    c->inner = nullptr;
    return st;
}

int32_t countRead(IOHandle* h, void* buffer, uint32_t size, uint32_t* count) {
    CountingHandle* c = self(h);
    ++c->reads;
    const int32_t st = c->inner->Read(c->inner, buffer, size, count);
    // Counts what was actually delivered, not the size asked for, so a short read adds only its
    // own length; a failed read still counts as a call.
    if (st == 0 && count != nullptr) c->bytes += *count;
    return st;
}

int32_t countSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    CountingHandle* c = self(h);
    ++c->seeks;
    return c->inner->Seek(c->inner, origin, offset);
}

int32_t countTell(IOHandle* h, uint64_t* position) {
    CountingHandle* c = self(h);
    ++c->tells;
    return c->inner->Tell(c->inner, position);
}

int32_t countInfo(IOHandle* h, uint32_t selector, void* out) {
    CountingHandle* c = self(h);
    ++c->infos;
    return c->inner->GetInfo(c->inner, selector, out);
}

void collect(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat does not follow symbolic links, so links are neither listed nor entered, and a
        // link to a parent folder cannot cause endless recursion.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            collect(path, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(path);
    }
    closedir(d);
}

}  // namespace

CountingHandle::CountingHandle(IOHandle* in) : inner(in) {
    // The order must match the slot order of IOHandle; the third slot stays null and must not be
    // called.
    slots = {countClose, countRead, nullptr, countSeek, countTell, countInfo};
}

uint64_t Random::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t Random::below(uint64_t bound) {
    // The high 64 bits of the 128-bit product are always less than bound: with next() at 2^63 and
    // bound 10, the result is 5.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * bound) >> 64);
}

uint64_t nowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    // Ranks count from 1 and indexes from 0: for 10 values, q = 0.95 gives rank 10, index 9; q = 0
    // gives rank 0, kept at index 0.
    return v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Replaces the old contents, so one vector can serve many files.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> out;
    collect(dir, out);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> readList(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

void takePaths(int argc, char** argv, int& i, std::vector<std::string>& paths) {
    const std::string arg = argv[i];
    struct stat st;
    if (arg == "-l" && i + 1 < argc) {
        // Advances i to LIST itself; the caller's own loop increment then steps past it.
        for (std::string& p : readList(argv[++i])) paths.push_back(std::move(p));
    } else if (stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (std::string& p : filesUnder(arg)) paths.push_back(std::move(p));
    } else {
        // Paths that cannot be examined also land here, so a missing file shows up when the caller
        // opens it.
        paths.push_back(arg);
    }
}

std::string formatNs(double ns) {
    char buf[64];
    if (ns < 1e3)
        std::snprintf(buf, sizeof buf, "%.0f ns", ns);
    else if (ns < 1e6)
        std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.2f s", ns / 1e9);
    return buf;
}

}  // namespace bench
