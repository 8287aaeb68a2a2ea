// tavfi_fuzz_reach: what a fuzz target's corpus reaches, and how long each
// of its inputs takes.
//
//   tavfi_fuzz_reach TARGET [--slow MS] PATH...
//
// Identifies every input (a file, or every file under a folder) as the
// target would, and prints how many of the program's entries and of the
// detectors answered at least one input, the entries and detectors that
// none did, and every input whose identification took longer than MS
// milliseconds (100 by default; the best of three runs counts). For the
// containers target, the kinds of each classifier that some input answered
// take the place of entries and detectors; for best, the extended lines that
// some input matched are reported too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/detectors.h"
#include "engine/program.h"
#include "extended/containers/containers.h"
#include "extended/set.h"
#include "input.h"

namespace {

// Identify, IdentifyFailing and Best decode a header from the input first; Storage and Containers
// take all its bytes as the file.
enum class Target { Identify, IdentifyFailing, Storage, Best, Containers };

#ifndef __has_feature
// A compiler without __has_feature could not parse the condition below. Defined as 0, it leaves
// the decision to __SANITIZE_ADDRESS__.
#define __has_feature(x) 0
#endif
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || defined(__SANITIZE_ADDRESS__)
constexpr const char* kTimedIn = " (timed under sanitizers, slower than a release build)";
#else
constexpr const char* kTimedIn = "";
#endif

// A file that cannot be opened yields an empty vector, so it is identified and counted like an
// empty input.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The container classifiers over the bytes, with the full budget.
void classifyContainers(const std::vector<uint8_t>& bytes, FICompoundKind* compound, FIZipKind* zip,
                        FIGzipKind* gzip) {
    static const uint8_t kNothing = 0;
    IOMemorySpec source{bytes.empty() ? &kNothing : bytes.data(), bytes.size(), "fuzz.bin"};
    IOHandle* h = nullptr;
    *compound = FICompoundNone;
    *zip = FIZipNone;
    *gzip = FIGzipNone;
    // The three results are set before this point, so a failed open reports no kind for each
    // classifier.
    if (IOOpen(&h, IOSpecMemory, &source, 1) != 0) return;
    FIExtSource s = FIExtOpen(h);
    *compound = FIClassifyCompound(&s);
    // Opened anew for each classifier, because the one before worked on s through a pointer and
    // may have changed its state.
    s = FIExtOpen(h);
    *zip = FIClassifyZip(&s);
    s = FIExtOpen(h);
    // The gzip classifier needs room for a head and its length; both are dropped here, and only
    // the kind is kept.
    std::vector<uint8_t> head(FIGzipHeadSize);
    uint32_t length = 0;
    *gzip = FIClassifyGzip(&s, head.data(), &length);
    h->Close(h);
}

// The container kinds that some input answered (target containers).
std::set<unsigned>& kindsReached() {
    // The offsets let one set serve three classifiers: zip kind 3 is stored as 1003 and gzip kind
    // 3 as 2003. This holds as long as compound and zip have no more than 1000 kinds each.
    static std::set<unsigned> kinds;  // compound kinds, zip kinds from 1000, gzip kinds from 2000
    return kinds;
}

// The extended lines that matched some input (target best).
std::set<unsigned>& linesReached() {
    static std::set<unsigned> lines;
    return lines;
}

// Besides returning the match, this records kinds and lines in the static sets that main reports
// from. Running it again for timing does no harm, since a set ignores repeated values.
FIMatch identify(Target t, const std::vector<uint8_t>& bytes) {
    const uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    switch (t) {
        case Target::Identify:
            return fuzz::identifyInput(fuzz::decodeInput(p, n));
        case Target::Containers: {
            FICompoundKind c;
            FIZipKind z;
            FIGzipKind g;
            classifyContainers(bytes, &c, &z, &g);
            kindsReached().insert(c);
            kindsReached().insert(1000u + z);
            kindsReached().insert(2000u + g);
            // The classifiers give no match. The zeroed one keeps main's entry and detector sets
            // empty, and main leaves those two lines out for this target.
            return {};
        }
        case Target::Best: {
            const FIAnswer a = fuzz::bestInput(fuzz::decodeInput(p, n));
            if (a.line != 0) linesReached().insert(a.line);
            // Only the program's own answer goes back, so for this target too the entry and
            // detector counts speak of that layer alone.
            return a.core;
        }
        case Target::IdentifyFailing: {
            // An input shorter than a plan is used up by it: with 5 bytes, skip is 5, the Input is
            // empty, and decodePlan takes the other 7 bytes as zero.
            const std::size_t skip = std::min(n, fuzz::kPlanSize);
            return fuzz::identifyInput(fuzz::decodeInput(p + skip, n - skip), fuzz::decodePlan(p, n));
        }
        case Target::Storage: {
            static const uint8_t kNothing = 0;
            IOMemorySpec source{n != 0 ? p : &kNothing, n, "fuzz.bin"};
            IOHandle* h = nullptr;
            FIMatch m{};
            if (IOOpen(&h, IOSpecMemory, &source, 1) != 0) return m;
            FIIdHandleExplain(h, &m);
            h->Close(h);
            return m;
        }
    }
    // Each case above returns, so this is reached only by a value outside the enumeration.
    return {};
}

// Times the whole path, including header decoding and opening the handle, and discards the answer.
// The steady clock keeps changes of the system time out of the result.
double millis(Target t, const std::vector<uint8_t>& bytes) {
    const auto start = std::chrono::steady_clock::now();
    identify(t, bytes);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// "3-5 9 12" from {3, 4, 5, 9, 12}; with join false, "3 4 5 9 12".
std::string ranges(const std::vector<unsigned>& v, bool join = true) {
    // Joining expects rising values without repeats; main's counting loops deliver them that way.
    // The detector list follows table order instead and is printed with join false.
    std::string out;
    for (std::size_t i = 0; i < v.size();) {
        // j runs to the end of the consecutive values starting at i. For {3, 4, 5, 9, 12} it goes
        // from 0 to 2, "3-5" is written, and i continues at 3; the 9 then stands alone because j
        // stays equal to i.
        std::size_t j = i;
        while (join && j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        if (!out.empty()) out += ' ';
        out += std::to_string(v[i]);
        if (j > i) out += '-' + std::to_string(v[j]);
        i = j + 1;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

// The exit status is 0 when no input was slow, 2 for wrong usage and 3 when at least one input
// stayed over the limit.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tavfi_fuzz_reach identify|identify_failing|storage|best|containers [--slow MS] PATH...\n");
        return 2;
    }
    const std::string_view name = argv[1];
    Target t;
    if (name == "identify")
        t = Target::Identify;
    else if (name == "identify_failing")
        t = Target::IdentifyFailing;
    else if (name == "storage")
        t = Target::Storage;
    else if (name == "best")
        t = Target::Best;
    else if (name == "containers")
        t = Target::Containers;
    else {  // a parser's own target: its coverage is libFuzzer's to report
        std::printf("entries, detectors, lines and kinds: not measured for this target\n");
        return 0;
    }
    double slow = 100;
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
        // The option may stand anywhere among the paths, and the last one counts. As the final
        // argument, without a value, it is taken for a path.
        if (std::string_view(argv[i]) == "--slow" && i + 1 < argc) {
            // atof gives 0 for text that is no number, and then every input with a measurable time
            // is listed as slow.
            slow = std::atof(argv[++i]);
            continue;
        }
        const std::filesystem::path p = argv[i];
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else {
            inputs.push_back(p);
        }
    }
    // Directory iteration has no fixed order; sorting makes the report the same from run to run. A
    // path given twice stays in twice.
    std::sort(inputs.begin(), inputs.end());

    std::set<unsigned> entries, detectors;
    struct Slow {
        std::filesystem::path path;
        double ms;
        std::size_t size;
        FIMatch m;
    };
    std::vector<Slow> slowOnes;
    double slowest = 0;
    std::filesystem::path slowestPath;
    for (const auto& path : inputs) {
        const std::vector<uint8_t> bytes = readFile(path);
        // This untimed run supplies the answer and comes before the measured ones, so one-time
        // setup does not count as the input's time.
        const FIMatch m = identify(t, bytes);
        if (m.entry != 0) entries.insert(m.entry);
        if (m.detector != 0) detectors.insert(m.detector);
        double ms = millis(t, bytes);
        // Only an input over the limit is run again, and its best time decides. With a limit of
        // 100, times of 130, 90 and 95 give 90, and the input is not listed.
        if (ms > slow) ms = std::min({ms, millis(t, bytes), millis(t, bytes)});
        // Compares the time after any repeats, so a single disturbed run does not make an input
        // the slowest.
        if (ms > slowest) slowest = ms, slowestPath = path;
        if (ms > slow) slowOnes.push_back({path, ms, bytes.size(), m});
    }

    std::vector<unsigned> missingEntries, missingDetectors;
    // Entries are numbered from 1; 0 in a match means that none answered.
    for (unsigned e = 1; e <= FIEntryCount; ++e)
        if (entries.count(e) == 0) missingEntries.push_back(e);
    for (const FIDetectorRow& d : FIDetectors)
        if (detectors.count(d.number) == 0) missingDetectors.push_back(d.number);

    std::printf("inputs: %zu\n", inputs.size());
    if (t != Target::Containers) {  // the classifiers run no entry and no detector
        std::printf("entries answering: %zu of %u (none answered: %s)\n", entries.size(), FIEntryCount,
                    ranges(missingEntries).c_str());
        std::printf("detectors answering: %zu of %u (none answered: %s)\n", detectors.size(), FIDetectorCount,
                    ranges(missingDetectors, false).c_str());
    }
    if (t == Target::Containers) {
        std::vector<unsigned> compound, zip, gzip;
        // Kinds count from 0, unlike entries and extended lines, and the offsets must match those
        // used in identify.
        for (unsigned k = 0; k < FIGzipKindCount; ++k)
            if (kindsReached().count(2000 + k) == 0) gzip.push_back(k);
        for (unsigned k = 0; k < FICompoundKindCount; ++k)
            if (kindsReached().count(k) == 0) compound.push_back(k);
        for (unsigned k = 0; k < FIZipKindCount; ++k)
            if (kindsReached().count(1000 + k) == 0) zip.push_back(k);
        // The number answered is the total less the missing ones, because the size of
        // kindsReached() mixes all three classifiers.
        std::printf("compound kinds answered: %u of %u (none answered: %s)\n",
                    FICompoundKindCount - static_cast<unsigned>(compound.size()), FICompoundKindCount,
                    ranges(compound).c_str());
        std::printf("zip kinds answered: %u of %u (none answered: %s)\n",
                    FIZipKindCount - static_cast<unsigned>(zip.size()), FIZipKindCount, ranges(zip).c_str());
        std::printf("gzip kinds answered: %u of %u (none answered: %s)\n",
                    FIGzipKindCount - static_cast<unsigned>(gzip.size()), FIGzipKindCount, ranges(gzip).c_str());
    }
    if (t == Target::Best) {
        std::vector<unsigned> missingLines;
        // FIExtLineCount() is itself a valid line number, so the loop includes it.
        for (unsigned l = 1; l <= FIExtLineCount(); ++l)
            if (linesReached().count(l) == 0) missingLines.push_back(l);
        std::printf("extended lines matching: %zu of %u (none matched: %s)\n", linesReached().size(),
                    FIExtLineCount(), ranges(missingLines).c_str());
    }
    // With no inputs slowestPath is empty, and the separating space is left out with the name.
    std::printf("slowest input: %.2f ms%s%s%s\n", slowest, slowestPath.empty() ? "" : " ",
                slowestPath.filename().c_str(), kTimedIn);
    std::printf("inputs over %.0f ms: %zu\n", slow, slowOnes.size());
    for (const Slow& s : slowOnes)
        std::printf("  %s: %.1f ms, %zu bytes, answer %u (entry %u, detector %u)\n", s.path.c_str(), s.ms,
                    s.size, s.m.id, s.m.entry, s.m.detector);
    return slowOnes.empty() ? 0 : 3;
}
