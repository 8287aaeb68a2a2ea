// tavfi: the work queue. The walk (on the main thread) fills batches of
// paths; N identification threads take whole batches, identify each path and
// format its lines into the batch; one writer thread prints the batches in
// input order (or as they come with --unordered), many lines per write, and
// keeps the progress line and the summary counts. A fixed pool of batches
// bounds the memory however many paths there are.
#ifndef TAVFI_TOOLS_PIPELINE_H
#define TAVFI_TOOLS_PIPELINE_H

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "options.h"
#include "descriptors.h"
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
    std::string digests;  // --csv=droid, --report: the items' digests, kept for the output thread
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
    void worker();
    void writer();
    Batch* takeReady();
    void consume(Batch* b);
    void record(std::string_view path, const Item& it);
    bool writeReport();
    void flushOut();
    void tick();
    void clearProgress();
    void shutdown();

    Options& o_;
    const bool ordered_;
    bool keepItems_ = false;  // the output thread reads the items (--csv=droid, --report)
    const bool stdoutTty_;
    const bool progressOn_;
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
    std::unique_ptr<std::array<uint64_t, 65536>> counts_;
    Totals totals_;
    std::unique_ptr<Formatter> droid_;   // --csv=droid, --report: the output thread's own
    uint64_t rowsWritten_ = 0;           // --csv=droid: the rows numbered so far
    std::unique_ptr<Report> report_;     // --report: what the page is built from
    std::string reportText_;
    std::chrono::system_clock::time_point startedAt_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool progressShown_ = false;
};

}  // namespace tool

#endif
