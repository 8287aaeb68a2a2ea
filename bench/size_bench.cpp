// Size does not change the cost. For each path of the library that looks at
// the end of a file or reads far, an 8 GiB sparse file (a few bytes written
// at its start and its end, the rest a hole made by truncate) against a
// 64 KiB file with the same bytes at its start and end:
//   zeros       nothing written: every entry and every detector runs
//   END -7      the entry that tests seven bytes at the end (=> 1063)
//   1020        the record-end scan over the last 40 records, then the marker
//   1803        the end record, its central directory and the local header
//   1010 odd    a check region whose end the word walk can never meet
//   1010 wrap   a region that starts above its end: the walk wraps (64 KiB)
//   1023 E9     an 0xE9 run with no closing 0xE9: the scan budget ends it
// Each identification is counted twice: through the library's own file handle
// with the link-time wrappers of open, fstat, pread and close (the system
// calls), and through a counting handle over a file handle (the bytes that
// the handle delivered, and the handle calls). The times (FIIdFile) are
// medians of interleaved batches on a warm cache.
// Usage: bench_size [--tmp DIR] [--batches N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"

namespace {

constexpr uint64_t kBig = uint64_t{8} << 30;
constexpr uint64_t kTwin = 64 * 1024;
constexpr uint64_t kDeliveredLimit = 128 * 1024;
constexpr uint64_t kBestDeliveredLimit = 192 * 1024;  // both layers (FIIdHandleBest)

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, std::size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void putText(Bytes& b, std::size_t at, const char* s) {
    const std::size_t n = std::strlen(s);
    if (b.size() < at + n) b.resize(at + n);
    std::memcpy(b.data() + at, s, n);
}

struct Case {
    const char* name;
    const char* path;   // what the bytes lead to
    Bytes head;         // written at offset 0
    Bytes tail;         // written so that it ends at the end of the file
    uint16_t expected;  // the answer both files must give
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"zeros", "every entry and detector, nothing matches", {}, {}, 1999});

    out.push_back({"END -7 entry", "END -7", {}, {0x30, 0x02, 0xFE, 0xFC, 0xFE, 0x01, 0x00}, 1063});

    {
        // The last two records: the layout marker, 0x1A fill to the record's
        // end, then the layout record (third byte 1).
        Bytes tail(256, 0);
        putText(tail, 0, "\x1a\x1aLAYOUT 000\r\n");
        std::fill(tail.begin() + 14, tail.begin() + 128, 0x1A);
        tail[130] = 0x01;
        out.push_back({"1020", "record-end scan of the last 40 records", {}, tail, 1020});
    }

    {
        // A local header at 30000, the first central directory entry at
        // 40000 naming it, and an end record with an empty comment.
        Bytes head;
        putText(head, 30000, "PK\x03\x04");
        putText(head, 40000, "PK\x01\x02");
        put32(head, 40000 + 42, 30000);
        Bytes tail(22, 0);
        putText(tail, 0, "PK\x05\x06");
        put32(tail, 16, 40000);
        out.push_back({"1803", "end record -6, central directory, local header", head, tail, 1803});
    }

    {
        Bytes head{0x53, 0x04, 0x02, 0x01};
        put16(head, 4, 100);  // E: end 132
        put16(head, 6, 1);    // S: start 33, odd against 132
        put16(head, 8, 0);
        out.push_back({"1010 odd", "a word walk that never meets its end", head, {}, 1999});
    }

    {
        Bytes head{0x53, 0x04, 0x02, 0x01};
        put16(head, 4, 2016);  // E: end 2048
        put16(head, 6, 2018);  // S: start 2050, above the end: the walk wraps
        put16(head, 8, 1);
        out.push_back({"1010 wrap", "a word walk over 65534 bytes", head, {}, 1999});
    }

    {
        Bytes head{0xE9, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
        out.push_back({"1023 E9", "an 0xE9 run that never closes", head, {}, 1999});
    }
    return out;
}

bool make(const std::string& path, uint64_t size, const Case& c) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = c.head.empty() ||
              pwrite(fd, c.head.data(), c.head.size(), 0) == static_cast<ssize_t>(c.head.size());
    close(fd);
    ok = ok && truncate(path.c_str(), static_cast<off_t>(size)) == 0;  // the hole
    if (ok && !c.tail.empty()) {
        const int t = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ok = t >= 0 && pwrite(t, c.tail.data(), c.tail.size(),
                              static_cast<off_t>(size - c.tail.size())) ==
                           static_cast<ssize_t>(c.tail.size());
        if (t >= 0) close(t);
    }
    return ok;
}

struct Cost {
    FIMatch match{};
    uint64_t bytes = 0, reads = 0, seeks = 0, tells = 0, infos = 0;
    bench::SyscallCounts sys;
    uint64_t bestBytes = 0;  // delivered to FIIdHandleBest (both layers)
    uint16_t best = 0;
};

// The answer and the system calls through the library's own file handle (as
// the tool identifies); the bytes delivered and the handle calls through a
// counting handle over a file handle, which the reader reads through its
// Read slot.
Cost identify(const std::string& path) {
    Cost c;
    const bench::SyscallCounts before = bench::syscalls();
    IOHandle* file = nullptr;
    if (IOOpen(&file, IOSpecPath, path.c_str(), 1) != 0) return c;
    FIIdHandleExplain(file, &c.match);
    file->Close(file);
    const bench::SyscallCounts& after = bench::syscalls();
    c.sys.open = after.open - before.open;
    c.sys.fstat = after.fstat - before.fstat;
    c.sys.pread = after.pread - before.pread;
    c.sys.close = after.close - before.close;
    c.sys.preadBytes = after.preadBytes - before.preadBytes;

    bench::CountingHandle counting(nullptr);
    if (IOOpen(&counting.inner, IOSpecPath, path.c_str(), 1) != 0) return c;
    FIMatch counted{};
    FIIdHandleExplain(counting.handle(), &counted);
    counting.handle()->Close(counting.handle());
    if (counted.id != c.match.id || counted.entry != c.match.entry || counted.detector != c.match.detector)
        c.match.id = 0;  // the two handles disagree: reported as a wrong answer
    c.bytes = counting.bytes;
    c.reads = counting.reads, c.seeks = counting.seeks, c.tells = counting.tells, c.infos = counting.infos;

    bench::CountingHandle both(nullptr);
    if (IOOpen(&both.inner, IOSpecPath, path.c_str(), 1) != 0) return c;
    FIAnswer a{};
    FIIdHandleBest(both.handle(), &a);
    both.handle()->Close(both.handle());
    if (a.core.id != c.match.id || a.core.entry != c.match.entry || a.core.detector != c.match.detector)
        c.match.id = 0;  // the best answer's program answer differs: reported as a wrong answer
    c.bestBytes = both.bytes;
    c.best = a.id;
    return c;
}

// Nanoseconds per identification over one batch of `count`.
double batchNs(const std::string& path, unsigned count) {
    const uint64_t t0 = bench::nowNs();
    for (unsigned i = 0; i < count; ++i) {
        uint16_t id = 0;
        FIIdFile(IOSpecPath, path.c_str(), 0, &id);
    }
    return static_cast<double>(bench::nowNs() - t0) / count;
}

std::string describe(const Cost& c) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%u (entry %u%s%s)", c.match.id, c.match.entry,
                  c.match.detector != 0 ? ", detector " : "",
                  c.match.detector != 0 ? std::to_string(c.match.detector).c_str() : "");
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tmpBase = "/tmp";
    unsigned batches = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tmp") == 0 && i + 1 < argc) {
            tmpBase = argv[++i];
        } else if (std::strcmp(argv[i], "--batches") == 0 && i + 1 < argc) {
            batches = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr, "usage: bench_size [--tmp DIR] [--batches N]\n");
            return 2;
        }
    }
    std::string dir = tmpBase + "/tavfi-bench-size-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror(dir.c_str());
        return 1;
    }

    const std::vector<Case> all = cases();
    std::printf("Size: 8 GiB sparse files against 64 KiB twins with the same first and last bytes\n");
    std::printf("%-10s %-32s %10s %10s %6s %9s %9s %7s %17s %17s\n", "case", "answer", "8 GiB", "64 KiB",
                "ratio", "bytes 8G", "bytes 64K", "calls", "syscalls 8G", "syscalls 64K");
    double worstRatio = 0;
    uint64_t worstBytes = 0, worstBestBytes = 0;
    std::string worstBestCase;
    bool answersAgree = true;
    std::string worstRatioCase, worstBytesCase;
    for (const Case& c : all) {
        const std::string big = dir + "/big.bin", twin = dir + "/twin.bin";
        if (!make(big, kBig, c) || !make(twin, kTwin, c)) {
            std::fprintf(stderr, "bench_size: cannot make the files of %s in %s\n", c.name, dir.c_str());
            return 1;
        }
        const Cost cb = identify(big), ct = identify(twin);
        const bool agree = cb.match.id == c.expected && ct.match.id == c.expected &&
                           cb.match.entry == ct.match.entry && cb.match.detector == ct.match.detector;
        answersAgree = answersAgree && agree;

        // Batches of about 10 ms, big and twin interleaved.
        unsigned count = 16;
        while (count < (1u << 20) && batchNs(twin, count) * count < 1e7) count *= 2;
        std::vector<double> tb, tt;
        for (unsigned k = 0; k < batches; ++k) {
            tb.push_back(batchNs(big, count));
            tt.push_back(batchNs(twin, count));
        }
        const double mb = bench::median(tb), mt = bench::median(tt);
        const double ratio = mb / mt;
        if (ratio > worstRatio) worstRatio = ratio, worstRatioCase = c.name;
        for (const Cost* x : {&cb, &ct}) {
            if (x->bytes > worstBytes) worstBytes = x->bytes, worstBytesCase = c.name;
            if (x->bestBytes > worstBestBytes) worstBestBytes = x->bestBytes, worstBestCase = c.name;
        }

        char sysBig[64], sysTwin[64];
        std::snprintf(sysBig, sizeof sysBig, "%llu (%llu pread)", static_cast<unsigned long long>(cb.sys.total()),
                      static_cast<unsigned long long>(cb.sys.pread));
        std::snprintf(sysTwin, sizeof sysTwin, "%llu (%llu pread)", static_cast<unsigned long long>(ct.sys.total()),
                      static_cast<unsigned long long>(ct.sys.pread));
        std::printf("%-10s %-32s %10s %10s %6.2f %9llu %9llu %7llu %17s %17s%s\n", c.name, describe(cb).c_str(),
                    bench::formatNs(mb).c_str(), bench::formatNs(mt).c_str(), ratio,
                    static_cast<unsigned long long>(cb.bytes), static_cast<unsigned long long>(ct.bytes),
                    static_cast<unsigned long long>(cb.reads + cb.seeks + cb.tells + cb.infos), sysBig, sysTwin,
                    agree ? "" : "  [ANSWERS DIFFER]");
        if (!agree)
            std::printf("           expected %u; 8 GiB %s, 64 KiB %s\n", c.expected, describe(cb).c_str(),
                        describe(ct).c_str());
        std::printf("           both layers: best %u, %llu bytes delivered (8 GiB), %llu (64 KiB)\n", cb.best,
                    static_cast<unsigned long long>(cb.bestBytes), static_cast<unsigned long long>(ct.bestBytes));
        std::printf("           (%s; 8 GiB: %llu reads, %llu seeks, %llu tells, %llu infos; %llu bytes by pread)\n",
                    c.path, static_cast<unsigned long long>(cb.reads), static_cast<unsigned long long>(cb.seeks),
                    static_cast<unsigned long long>(cb.tells), static_cast<unsigned long long>(cb.infos),
                    static_cast<unsigned long long>(cb.sys.preadBytes));
        unlink(big.c_str());
        unlink(twin.c_str());
    }
    rmdir(dir.c_str());
    std::printf("size: worst 8 GiB / 64 KiB time ratio %.2f (%s; target <= 2.0); most bytes delivered %llu (%s; "
                "limit %llu), both layers %llu (%s; limit %llu); answers %s\n",
                worstRatio, worstRatioCase.c_str(), static_cast<unsigned long long>(worstBytes),
                worstBytesCase.c_str(), static_cast<unsigned long long>(kDeliveredLimit),
                static_cast<unsigned long long>(worstBestBytes), worstBestCase.c_str(),
                static_cast<unsigned long long>(kBestDeliveredLimit),
                answersAgree ? "as expected in every case" : "NOT as expected");
    return answersAgree ? 0 : 1;
}
