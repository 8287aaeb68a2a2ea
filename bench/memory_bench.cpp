// In memory, per identification: FIIdHandle (the program's answer) and
// FIIdHandleBest (both layers, the best answer) over a memory handle (opened
// and closed for each identification, as FIIdFile would) against libmagic's
// magic_buffer with one magic_t opened once on the default database, on the
// same buffers: the test fixtures and the bundled samples (small real files
// of the formats the library knows), the files of --modern LIST (modern
// files written by real tools, bench/modern), an unmatched 4 KiB text and
// an unmatched 64 KiB random block (the worst common case: every entry and
// every detector runs). Each benchmark is repeated and its median kept; the
// last lines give the medians and the ratios.
// Usage: bench_memory [--modern LIST] [google benchmark options]
#include <magic.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common.h"

namespace {

// The random start value of the generated inputs (the same bytes every run).
constexpr uint64_t kSampleKey = 0x7A5F1C0DE2026ull;
constexpr int kRepetitions = 5;
constexpr double kMinTime = 0.05;  // seconds per repetition

struct Input {
    std::string label;
    std::vector<uint8_t> bytes;
    bool real;      // a real file (fixture or sample)
    uint16_t id;    // the library's answer
    bool modern = false;  // from the --modern list
    uint16_t best = 0;    // the best answer
};

std::vector<Input> gInputs;
magic_t gMagic = nullptr;

uint16_t identifyOnce(const Input& in) {
    const IOMemorySpec block{in.bytes.data(), in.bytes.size(), nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &block, 1) != 0) return 0;
    uint16_t id = 0;
    FIIdHandle(h, &id);
    h->Close(h);
    return id;
}

void benchTavfi(benchmark::State& state, const Input* in) {
    const IOMemorySpec block{in->bytes.data(), in->bytes.size(), nullptr};
    for (auto _ : state) {
        IOHandle* h = nullptr;
        IOOpen(&h, IOSpecMemory, &block, 1);
        uint16_t id = 0;
        FIIdHandle(h, &id);
        h->Close(h);
        benchmark::DoNotOptimize(id);
    }
}

void benchBest(benchmark::State& state, const Input* in) {
    const IOMemorySpec block{in->bytes.data(), in->bytes.size(), nullptr};
    for (auto _ : state) {
        IOHandle* h = nullptr;
        IOOpen(&h, IOSpecMemory, &block, 1);
        FIAnswer a{};
        FIIdHandleBest(h, &a);
        h->Close(h);
        benchmark::DoNotOptimize(a);
    }
}

uint16_t bestOnce(const Input& in) {
    const IOMemorySpec block{in.bytes.data(), in.bytes.size(), nullptr};
    FIAnswer a{};
    FIIdFileBest(IOSpecMemory, &block, &a);
    return a.id;
}

void benchMagic(benchmark::State& state, const Input* in) {
    for (auto _ : state) {
        const char* d = magic_buffer(gMagic, in->bytes.data(), in->bytes.size());
        benchmark::DoNotOptimize(d);
    }
}

// Text of common words in lines of about 70 characters.
std::vector<uint8_t> makeText(std::size_t size, uint64_t key) {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "was", "with", "be",
        "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but",
        "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her",
        "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no",
        "file", "format", "record", "header", "version", "document", "table", "value"};
    bench::Random rng(key);
    std::string text;
    std::size_t line = 0;
    while (text.size() < size) {
        const char* w = kWords[rng.below(sizeof kWords / sizeof kWords[0])];
        const std::size_t n = std::char_traits<char>::length(w);
        if (line + n + 1 > 70) {
            text += ".\n";
            line = 0;
        } else if (line > 0) {
            text += ' ';
            ++line;
        }
        text += w;
        line += n;
    }
    text.resize(size);
    text.back() = '\n';
    return {text.begin(), text.end()};
}

std::vector<uint8_t> makeRandom(std::size_t size, uint64_t key) {
    bench::Random rng(key);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng.next() >> 56);
    return out;
}

// An unmatched generated input: the first sample key (counting up from
// kSampleKey) whose bytes the library answers 1999 for.
Input unmatched(const std::string& label, std::vector<uint8_t> (*make)(std::size_t, uint64_t),
                std::size_t size) {
    Input in{label, {}, false, 0};
    for (uint64_t key = kSampleKey;; ++key) {
        in.bytes = make(size, key);
        in.id = identifyOnce(in);
        if (in.id == FIIdUnknown) return in;
    }
}

// Keeps the median of each benchmark's repetitions, by name, and shows only
// the medians.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> medianNs;
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medianNs[run.run_name.function_name] = run.GetAdjustedRealTime();
                shown.push_back(run);
            }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
};

}  // namespace

// The medians of one group of inputs: tavfi, tavfi best, libmagic.
struct Group {
    std::vector<double> t, b, m, rt, rb;
    void add(double tn, double bn, double mn) {
        t.push_back(tn), b.push_back(bn), m.push_back(mn), rt.push_back(mn / tn), rb.push_back(mn / bn);
    }
};

void printGroup(const char* what, const Group& g) {
    if (g.t.empty()) return;
    const double mt = bench::median(g.t), mb = bench::median(g.b), mm = bench::median(g.m);
    std::printf("%s (%zu): median tavfi %s, best %s, libmagic %s: ratio of medians %.1fx, best %.1fx; "
                "median of ratios %.1fx, best %.1fx\n",
                what, g.t.size(), bench::formatNs(mt).c_str(), bench::formatNs(mb).c_str(),
                bench::formatNs(mm).c_str(), mm / mt, mm / mb, bench::median(g.rt), bench::median(g.rb));
}

// Every real file, the fixtures and the modern ones together: the median and
// the 99th percentile of the files' times, the program alone and both layers.
void printSpread(const Group& a, const Group& b) {
    Group g = a;
    for (std::size_t i = 0; i < b.t.size(); ++i) g.add(b.t[i], b.b[i], b.m[i]);
    if (g.t.empty()) return;
    const double mt = bench::median(g.t), mb = bench::median(g.b), mm = bench::median(g.m);
    const double pt = bench::quantile(g.t, 0.99), pb = bench::quantile(g.b, 0.99), pm = bench::quantile(g.m, 0.99);
    std::printf("real files, median and p99 (%zu files): program %s / %s, best %s / %s, libmagic %s / %s: "
                "median %.0fx (program %.0fx; target >= 100x), p99 best %s (target <= 20 us)\n",
                g.t.size(), bench::formatNs(mt).c_str(), bench::formatNs(pt).c_str(), bench::formatNs(mb).c_str(),
                bench::formatNs(pb).c_str(), bench::formatNs(mm).c_str(), bench::formatNs(pm).c_str(), mm / mb,
                mm / mt, bench::formatNs(pb).c_str());
}

int main(int argc, char** argv) {
    const std::string root = TAVFI_SOURCE_DIR;
    std::string modernList;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--modern" && i + 1 < argc) {
            modernList = argv[i + 1];
            for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    }
    for (const char* dir : {"tests/fixtures", "samples"}) {
        for (const std::string& path : bench::filesUnder(root + "/" + dir)) {
            Input in{path.substr(root.size() + 1), {}, true, 0};
            if (!bench::readFile(path, in.bytes) || in.bytes.empty()) continue;
            in.id = identifyOnce(in);
            gInputs.push_back(std::move(in));
        }
    }
    if (!modernList.empty()) {
        for (const std::string& path : bench::readList(modernList)) {
            Input in{"modern " + path.substr(path.rfind('/') + 1), {}, true, 0, true};
            if (!bench::readFile(path, in.bytes) || in.bytes.empty()) continue;
            in.id = identifyOnce(in);
            gInputs.push_back(std::move(in));
        }
    }
    for (Input& in : gInputs) in.best = bestOnce(in);
    gInputs.push_back(unmatched("unmatched text 4 KiB", makeText, 4096));
    gInputs.push_back(unmatched("unmatched random 64 KiB", makeRandom, 65536));
    for (std::size_t k = gInputs.size() - 2; k < gInputs.size(); ++k) gInputs[k].best = bestOnce(gInputs[k]);

    gMagic = magic_open(MAGIC_NONE);
    if (gMagic == nullptr || magic_load(gMagic, nullptr) != 0) {
        std::fprintf(stderr, "bench_memory: libmagic: %s\n",
                     gMagic != nullptr ? magic_error(gMagic) : "magic_open failed");
        return 1;
    }

    // A --benchmark_min_time on the command line takes the place of kMinTime.
    bool minTimeGiven = false;
    for (int i = 1; i < argc; ++i)
        minTimeGiven = minTimeGiven || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0;
    for (const Input& in : gInputs) {
        for (auto* b : {benchmark::RegisterBenchmark(("tavfi " + in.label).c_str(), benchTavfi, &in),
                        benchmark::RegisterBenchmark(("best " + in.label).c_str(), benchBest, &in),
                        benchmark::RegisterBenchmark(("magic " + in.label).c_str(), benchMagic, &in)}) {
            b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kNanosecond);
            if (!minTimeGiven) b->MinTime(kMinTime);
        }
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nIn memory, median time per identification (tavfi: IOOpen + FIIdHandle + Close "
                "on a memory handle; best: the same with FIIdHandleBest; libmagic: magic_buffer)\n");
    std::printf("%-52s %6s %6s %8s %10s %10s %10s %8s %8s\n", "input", "id", "best", "bytes", "tavfi", "best",
                "libmagic", "ratio", "best");
    Group real, modern;
    double textT = 0, textB = 0, textM = 0, randT = 0, randB = 0, randM = 0;
    for (const Input& in : gInputs) {
        const auto t = collector.medianNs.find("tavfi " + in.label);
        const auto b = collector.medianNs.find("best " + in.label);
        const auto m = collector.medianNs.find("magic " + in.label);
        if (t == collector.medianNs.end() || b == collector.medianNs.end() || m == collector.medianNs.end())
            continue;
        std::printf("%-52s %6u %6u %8zu %10s %10s %10s %7.1fx %7.1fx\n", in.label.c_str(), in.id, in.best,
                    in.bytes.size(), bench::formatNs(t->second).c_str(), bench::formatNs(b->second).c_str(),
                    bench::formatNs(m->second).c_str(), m->second / t->second, m->second / b->second);
        if (in.modern) {
            modern.add(t->second, b->second, m->second);
        } else if (in.real) {
            real.add(t->second, b->second, m->second);
        } else if (in.label.find("text") != std::string::npos) {
            textT = t->second, textB = b->second, textM = m->second;
        } else {
            randT = t->second, randB = b->second, randM = m->second;
        }
    }
    if (real.t.empty() || textT == 0 || randT == 0) {
        std::printf("bench_memory: some benchmarks did not run (a --benchmark_filter?)\n");
        return 0;
    }
    std::printf("\n");
    printGroup("real files", real);
    printGroup("real files (modern, from real tools)", modern);
    printSpread(real, modern);
    std::printf("unmatched text 4 KiB: tavfi %s, best %s, libmagic %s: ratio %.1fx, best %.1fx\n",
                bench::formatNs(textT).c_str(), bench::formatNs(textB).c_str(), bench::formatNs(textM).c_str(),
                textM / textT, textM / textB);
    std::printf("unmatched random 64 KiB: tavfi %s, best %s, libmagic %s: ratio %.1fx, best %.1fx (target >= 20x)\n",
                bench::formatNs(randT).c_str(), bench::formatNs(randB).c_str(), bench::formatNs(randM).c_str(),
                randM / randT, randM / randB);
    return 0;
}
