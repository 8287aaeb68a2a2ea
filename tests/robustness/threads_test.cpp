// Identifications on many threads at once: every answer must be the one the
// same file gets identified alone. Each thread goes through every fixture
// and sample, starting at a different file so that different formats (and
// the detectors with their own raw reads, 1505 and 1807) run side by side,
// alternately by path and from memory, with the display name fetched too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "robustness/known_files.h"

using namespace fitest;

namespace {

struct Answer {
    FIMatch m{};
    std::string name;
};

Answer byPath(const KnownFile& f) {
    Answer a;
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecPath, f.path.c_str(), 1) != 0) return a;
    FIIdHandleExplain(h, &a.m);
    h->Close(h);
    char name[256] = "";
    LOGetString(LONameBase | a.m.id, name, sizeof name, 0);
    a.name = name;
    return a;
}

Answer fromMemory(const KnownFile& f) {
    Answer a;
    a.m = identifyKnown(f);
    char name[256] = "";
    LOGetString(LONameBase | a.m.id, name, sizeof name, 0);
    a.name = name;
    return a;
}

}  // namespace

TEST(Threads, ManyIdentificationsAtOnceAnswerAsAlone) {
    const std::vector<KnownFile>& files = knownFiles();
    ASSERT_FALSE(files.empty());
    std::vector<Answer> alone;
    for (const KnownFile& f : files) {
        alone.push_back(byPath(f));
        const Answer m = fromMemory(f);
        ASSERT_PRED2(sameMatch, m.m, alone.back().m) << f.path;  // both handles agree
    }

    const unsigned threads = std::clamp(std::thread::hardware_concurrency() * 2, 8u, 32u);
    constexpr unsigned kRounds = 6;
    std::atomic<unsigned> ready{0};
    std::vector<std::vector<std::string>> wrong(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Start together, so that the identifications overlap.
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            for (unsigned round = 0; round < kRounds; ++round) {
                for (std::size_t k = 0; k < files.size(); ++k) {
                    const std::size_t i = (k + t * 7 + round) % files.size();
                    const Answer got = (k + t + round) % 2 == 0 ? byPath(files[i]) : fromMemory(files[i]);
                    if (!sameMatch(got.m, alone[i].m) || got.name != alone[i].name)
                        wrong[t].push_back(files[i].path + ": " + describe(got.m) + " \"" + got.name +
                                           "\", alone " + describe(alone[i].m));
                }
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (unsigned t = 0; t < threads; ++t)
        for (const std::string& w : wrong[t]) ADD_FAILURE() << "thread " << t << ": " << w;
}

TEST(Threads, BestAnswersOnManyThreadsAnswerAsAlone) {
    // Both layers: the extended set's matching, the container classifiers
    // and their per-identification cache, side by side on many threads.
    const std::vector<KnownFile>& files = knownFiles();
    ASSERT_FALSE(files.empty());
    auto best = [](const KnownFile& f) {
        FIAnswer a{};
        FIIdFileBest(IOSpecPath, f.path.c_str(), &a);
        return a;
    };
    auto same = [](const FIAnswer& x, const FIAnswer& y) {
        return sameMatch(x.core, y.core) && x.id == y.id && x.rule == y.rule && x.line == y.line;
    };
    std::vector<FIAnswer> alone;
    for (const KnownFile& f : files) alone.push_back(best(f));

    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
    std::atomic<unsigned> ready{0};
    std::vector<std::vector<std::string>> wrong(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            for (unsigned round = 0; round < 3; ++round)
                for (std::size_t k = 0; k < files.size(); ++k) {
                    const std::size_t i = (k + t * 5 + round) % files.size();
                    const FIAnswer got = best(files[i]);
                    if (!same(got, alone[i]))
                        wrong[t].push_back(files[i].path + ": best " + std::to_string(got.id) + ", alone " +
                                           std::to_string(alone[i].id));
                }
        });
    }
    for (std::thread& th : pool) th.join();
    for (unsigned t = 0; t < threads; ++t)
        for (const std::string& w : wrong[t]) ADD_FAILURE() << "thread " << t << ": " << w;
}
