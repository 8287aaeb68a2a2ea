// tavfi: the work queue. The walk (on the main thread) fills batches of
// paths; N identification threads take whole batches, identify each path and
// format its lines into the batch; one writer thread prints the batches in
// input order (or as they come with --unordered), many lines per write, and
// keeps the progress line and the summary counts. A fixed pool of batches
// bounds the memory however many paths there are. With one thread (-j1) no
// thread is started: each batch is identified and written by the thread
// that filled it, when it is full (or flushed).
#ifndef TAVFI_TOOLS_PIPELINE_H
#define TAVFI_TOOLS_PIPELINE_H

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "inside.h"
#include "options.h"
#include "descriptors.h"
#include "identify.h"
#include "item.h"
#include "output.h"
#include "report.h"

namespace tool {

struct Batch {
    uint64_t seq = 0;
    std::string paths;  // each path followed by a NUL
    std::vector<Item> items;
    std::string out;    // the formatted stdout lines
    std::string err;    // the formatted error lines
    InsideCounts inside;  // -z: what the members add to the counts
    Kept kept;            // --csv=droid, --report: what the output thread needs of the records
};

class Pipeline {
public:
    explicit Pipeline(Options& o);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Queues one path (main thread only); one found in directory dir (the
    // walk's, which the queued path holds a reference to until it is
    // identified) is opened there by its last component, at nameOffset.
    void add(std::string_view path, Hint hint, DirRef* dir = nullptr, uint32_t nameOffset = 0);
    // Queues a path whose failure is already known.
    void addFailed(std::string_view path, Failure fail, int err = 0);
    // Hands a partly filled batch over now, for input that arrives slowly.
    void flush();
    // True once the output cannot be written: the walk may stop.
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    // Waits for every answer, prints the summary, and returns the exit status.
    int finish();

private:
    Batch* acquire();
    Item& push(std::string_view path, Hint hint, DirRef* dir, uint32_t nameOffset);
    void submitIfFull();
    void submit();
    // What a thread identifies and formats with.
    struct Worker {
        Formatter& fmt;
        Scratch& scratch;
    };
    void identifyBatch(Batch& b, Worker w);
    Worker inlineFmt();
    void worker();
    void writer();
    Batch* takeReady();
    void consume(Batch* b);
    void numberRows(const Batch& b);
    bool writeReport();
    void flushOut();
    void tick();
    void clearProgress();
    void shutdown();

    Options& o_;
    const bool ordered_;
    const bool stdoutTty_;
    const bool progressOn_;
    // One thread (-j1): the thread that fills a batch identifies it and
    // writes its lines, so that no other thread is started or woken.
    const bool inline_;
    struct Own {
        Own(const Options& o, bool outTty, bool errTty) : fmt(o, outTty, errTty) {}
        Formatter fmt;
        Scratch scratch;
    };
    std::unique_ptr<Own> own_;
    std::size_t poolSize_ = 0;

    std::mutex m_;
    std::condition_variable workCv_, doneCv_, freeCv_;
    std::vector<std::unique_ptr<Batch>> all_;
    std::vector<Batch*> free_;
    std::deque<Batch*> queue_;
    std::vector<Batch*> slots_;      // ordered: finished batches by seq % poolSize_
    std::deque<Batch*> finished_;    // unordered: finished batches as they come
    uint64_t submitted_ = 0, written_ = 0;
    bool producing_ = true;
    Batch* current_ = nullptr;

    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> filesDone_{0};
    std::vector<std::thread> workers_;  // started and joined by the main thread only
    unsigned jobs_ = 1;  // threads to start: --jobs, or fewer when descriptors are few
    bool growthFailed_ = false;
    std::thread writer_;
    bool joined_ = false;

    // The writer's own state.
    std::string outBuf_;
    bool wroteOut_ = false;
    int writeErrno_ = 0;
    using Counts = std::array<uint64_t, 65536>;
    struct FreeCounts {
        void operator()(Counts* c) const { std::free(c); }
    };
    std::unique_ptr<Counts, FreeCounts> counts_;  // --summary only: answers by identifier
    Totals totals_;
    const bool keep_;                    // --csv=droid, --report: records are kept for the output thread
    std::vector<uint64_t> rowAtDepth_;   // --csv=droid: the latest row's ID at each depth
    uint64_t rows_ = 0;                  // --csv=droid: the rows numbered so far
    std::unique_ptr<Report> report_;     // --report: what the page is built from
    std::chrono::system_clock::time_point startedAt_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool progressShown_ = false;
};

}  // namespace tool

#endif
