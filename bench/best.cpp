// Identifies every path of the given lists and folders with both layers
// (FIIdHandleBest) and prints one line per path:
//   BEST RULE LINE CORE ENTRY DETECTOR BYTES PATH
// the best answer, the rule that decided it (none, container, strong,
// program, extended), the extended line that matched (0: none), the
// program's answer, and the bytes that the whole identification delivered
// through a counting handle over a file handle. Each file is identified
// again through the library's own file handle (which lends its bytes) and,
// up to 1 MiB, from memory; the three answers must agree. The last lines
// (on standard error) give the share of best and program answers that are
// 1999, the count of each rule, the most bytes delivered (limit 192 KiB)
// and the disagreements.
// Usage: bench_best [-j N] [-l LIST]... [DIR | FILE]...
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common.h"

namespace {

constexpr uint64_t kMemoryLimit = uint64_t{1} << 20;
constexpr uint64_t kDeliveredLimit = 192 * 1024;
// The rules by number, as the library names them (FIRuleName): 0 up to the
// first number that is no rule.
constexpr int kRuleRoom = 16;

struct Row {
    bool ok = false;
    FIAnswer a{};
    uint64_t bytes = 0;
    bool agree = true;
};

const char* lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

bool same(const FIAnswer& x, const FIAnswer& y) {
    return x.id == y.id && x.rule == y.rule && x.line == y.line && x.core.id == y.core.id &&
           x.core.entry == y.core.entry && x.core.detector == y.core.detector;
}

Row identify(const std::string& path) {
    Row r;
    bench::CountingHandle counting(nullptr);
    if (IOOpen(&counting.inner, IOSpecPath, path.c_str(), 1) != 0) return r;
    r.ok = FIIdHandleBest(counting.handle(), &r.a) == 0;
    counting.handle()->Close(counting.handle());
    r.bytes = counting.bytes;

    FIAnswer lent{};
    IOHandle* file = nullptr;
    if (IOOpen(&file, IOSpecPath, path.c_str(), 1) == 0) {
        FIIdHandleBest(file, &lent);
        file->Close(file);
        r.agree = same(lent, r.a);
    }
    struct stat st;
    std::vector<uint8_t> data;
    if (stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) <= kMemoryLimit && bench::readFile(path, data)) {
        const IOMemorySpec block{data.data(), data.size(), lastComponent(path)};
        IOHandle* mem = nullptr;
        FIAnswer m{};
        if (IOOpen(&mem, IOSpecMemory, &block, 1) == 0) {
            FIIdHandleBest(mem, &m);
            mem->Close(mem);
            r.agree = r.agree && same(m, r.a);
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    unsigned jobs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
            continue;
        }
        bench::takePaths(argc, argv, i, paths);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: bench_best [-j N] [-l LIST]... [DIR | FILE]...\n");
        return 2;
    }
    std::vector<Row> rows(paths.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) rows[i] = identify(paths[i]);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < jobs; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    uint64_t done = 0, failed = 0, best1999 = 0, core1999 = 0, over = 0, disagree = 0, maxBytes = 0;
    uint64_t rules[kRuleRoom] = {};
    std::string maxPath;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Row& r = rows[i];
        if (!r.ok) {
            std::printf("- - - - - - - %s\n", paths[i].c_str());
            ++failed;
            continue;
        }
        const FIAnswer& a = r.a;
        std::printf("%u %s %u %u %u %u %llu %s\n", a.id, FIRuleName(a.rule) != nullptr ? FIRuleName(a.rule) : "?", a.line, a.core.id,
                    a.core.entry, a.core.detector, static_cast<unsigned long long>(r.bytes), paths[i].c_str());
        ++done;
        best1999 += a.id == FIIdUnknown;
        core1999 += a.core.id == FIIdUnknown;
        if (a.rule < kRuleRoom) ++rules[a.rule];
        if (r.bytes > kDeliveredLimit) ++over;
        if (r.bytes > maxBytes) maxBytes = r.bytes, maxPath = paths[i];
        if (!r.agree) {
            ++disagree;
            std::fprintf(stderr, "bench_best: %s: the handles disagree\n", paths[i].c_str());
        }
    }
    const double n = done > 0 ? static_cast<double>(done) : 1;
    std::fprintf(stderr, "bench_best: %llu identified, %llu failed; 1999: best %llu (%.2f%%), program %llu (%.2f%%)\n",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(failed),
                 static_cast<unsigned long long>(best1999), 100.0 * static_cast<double>(best1999) / n,
                 static_cast<unsigned long long>(core1999), 100.0 * static_cast<double>(core1999) / n);
    std::fprintf(stderr, "bench_best: rules:");
    for (uint16_t k = 0; k < kRuleRoom && FIRuleName(k) != nullptr; ++k)
        std::fprintf(stderr, " %s %llu", FIRuleName(k), static_cast<unsigned long long>(rules[k]));
    std::fprintf(stderr, "\nbench_best: most bytes delivered %llu (%s; limit %llu), %llu over; %llu disagreements\n",
                 static_cast<unsigned long long>(maxBytes), maxPath.c_str(),
                 static_cast<unsigned long long>(kDeliveredLimit), static_cast<unsigned long long>(over),
                 static_cast<unsigned long long>(disagree));
    return disagree != 0 || over != 0 ? 1 : 0;
}
