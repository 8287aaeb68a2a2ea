// tavfi: identification threads sharing one queue of batches, and the writer.
#include "pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "identify.h"

namespace tool {

namespace {

// Runs paths through identification threads and writes the answers from one writer thread. The
// producer collects paths in current_, and submit numbers the batch and queues it; a worker
// identifies and formats its items into the batch's own buffers; the writer prints it, in
// submission order unless --unordered is given, and puts it back in free_. m_ guards the queue,
// the finished batches, the free list and the batch numbers. The output buffer and totals belong
// to the writer while it runs. Adding, flushing and finishing are for one producer thread, and
// finish comes last.
constexpr std::size_t kBatchItems = 64;         // paths per batch
constexpr std::size_t kBatchBytes = 16 * 1024;  // or this much path text
constexpr std::size_t kFlushBytes = 64 * 1024;  // the writer writes at least this much at once
// No progress line in the first second, so short runs never show one.
constexpr auto kProgressDelay = std::chrono::seconds(1);
constexpr auto kProgressEvery = std::chrono::milliseconds(200);
// The longest that the writer sleeps without a finished batch, so that the progress line keeps
// moving during slow files.
constexpr auto kWriterTick = std::chrono::milliseconds(100);

}  // namespace

Pipeline::Pipeline(Options& o)
    : o_(o),
      ordered_(!o.unordered),
      stdoutTty_(isatty(1) != 0),
      progressOn_(!o.quiet && isatty(2) != 0),
      inline_(o.jobs <= 1),
      keep_(o.format == Format::Droid || o.report != nullptr) {
    const unsigned jobs = o.jobs != 0 ? o.jobs : 1;
    jobs_ = jobs;
    poolSize_ = std::size_t{jobs} * 4 + 4;
    slots_.assign(poolSize_, nullptr);
    if (o.summary) {
        // Zero pages from calloc: only the counts of identifiers answered are touched.
        void* zeros = std::calloc(1, sizeof(Counts));
        if (zeros == nullptr) throw std::bad_alloc();
        counts_.reset(new (zeros) Counts);  // default-initialised: the zeros stay
    }
    start_ = lastDraw_ = std::chrono::steady_clock::now();
    outBuf_.reserve(kFlushBytes * 2);
    {
        Formatter f(o_, false, false);
        outBuf_ += f.header();
    }
    if (o.report != nullptr) {
        report_ = std::make_unique<Report>();
        startedAt_ = std::chrono::system_clock::now();
    }
    if (inline_) return;  // one thread: the caller's identifies and writes
    try {
        writer_ = std::thread(&Pipeline::writer, this);
        workers_.emplace_back(&Pipeline::worker, this);  // the others start as batches come
    } catch (...) {
        shutdown();
        throw;
    }
}

Pipeline::~Pipeline() { shutdown(); }

// Runs once, whether finish or the destructor calls it first. Workers empty the queue before they
// return, and the writer leaves after the last submitted batch; a batch still in current_ is not
// sent, which is why finish flushes beforehand.
void Pipeline::shutdown() {
    if (joined_) return;
    joined_ = true;
    {
        // Changed under the lock, so that a thread between testing its condition and going to
        // sleep cannot miss the notification.
        std::lock_guard<std::mutex> lk(m_);
        producing_ = false;
    }
    workCv_.notify_all();
    doneCv_.notify_all();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    if (writer_.joinable()) writer_.join();
}

// Creates batches only as they are needed, then waits for the writer to return one, which holds
// back a producer that is faster than the output. all_ owns the batches; the other containers hold
// plain pointers.
Batch* Pipeline::acquire() {
    std::unique_lock<std::mutex> lk(m_);
    if (free_.empty() && all_.size() < poolSize_) {
        all_.push_back(std::make_unique<Batch>());
        all_.back()->items.reserve(kBatchItems);
        all_.back()->paths.reserve(kBatchBytes + 4096);
        return all_.back().get();
    }
    freeCv_.wait(lk, [&] { return !free_.empty(); });
    Batch* b = free_.back();
    free_.pop_back();
    return b;
}

// --read-ahead: asks the system to read the bytes of each regular file of b
// that an identification reads first (its head and its tail), so that on a
// cold cache the disk has a batch's reads queued at once rather than one at a
// time. Costs an open, an fstat, the hints and a close a file when the data
// is in memory already. A path of unknown type that its stat here shows to be a regular file is
// identified as one (as a regular file that the walk found is), so that it
// costs no second stat.
static void readAhead(Batch& b) {
    constexpr off_t kHead = 64 * 1024, kTail = 8 * 1024;
    for (Item& it : b.items) {
        if (it.hint != Hint::Regular && it.hint != Hint::Unknown) continue;
        const char* path = b.paths.data() + it.offset;
        const int at = it.dir != nullptr ? it.dir->fd : AT_FDCWD;
        const char* name = it.dir != nullptr ? path + it.nameOffset : path;
        struct stat st;
        // A path of unknown type is looked at first: a device is never opened here.
        const bool statted = it.hint == Hint::Unknown;
        if (statted) {
            if (fstatat(at, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            it.hint = Hint::Regular;
        }
        const int fd = openat(at, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) continue;
        if (statted || fstat(fd, &st) == 0) {
            posix_fadvise(fd, 0, kHead, POSIX_FADV_WILLNEED);
            if (st.st_size > kHead) posix_fadvise(fd, st.st_size - kTail, kTail, POSIX_FADV_WILLNEED);
        }
        closeFd(fd);
    }
}

void Pipeline::submit() {
    Batch* b = current_;
    if (o_.readAhead) readAhead(*b);
    if (inline_) {  // the batch is identified and written here, and filled again
        identifyBatch(*b, inlineFmt());
        consume(b);
        tick();
        b->items.clear();
        b->paths.clear();
        return;
    }
    current_ = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_);
        b->seq = submitted_++;
        queue_.push_back(b);
    }
    workCv_.notify_one();
    // One more thread per batch up to --jobs, so that a short run starts no
    // more threads than it has batches. Without room for another thread the
    // run goes on with those it has.
    if (workers_.size() < jobs_ && !growthFailed_) {
        try {
            workers_.emplace_back(&Pipeline::worker, this);
        } catch (const std::system_error&) {
            growthFailed_ = true;
        }
    }
}

// The reference stays good only until the next push or submit, after which a worker may own the
// batch.
Item& Pipeline::push(std::string_view path, Hint hint, DirRef* dir, uint32_t nameOffset) {
    if (current_ == nullptr) {
        current_ = acquire();
        current_->paths.clear();
        current_->items.clear();
    }
    Batch& b = *current_;
    // Each item holds its directory until the worker releases it, so the walk may move on in the
    // meantime.
    if (dir != nullptr) dirHold(dir);
    // Stores an offset and not a pointer, because paths may move as it grows.
    b.items.push_back(Item{static_cast<uint32_t>(b.paths.size()), static_cast<uint32_t>(path.size()), nameOffset,
                           hint, Failure::None, 0, 0, dir, FIAnswer{}, -1, nullptr});
    b.paths.append(path);
    b.paths.push_back('\0');
    return b.items.back();
}

void Pipeline::submitIfFull() {
    const Batch& b = *current_;
    // Tested after adding, so the last path may take a batch over the limit. Paths of 300 bytes,
    // 301 with the NUL, fill one at 55 items (16555 bytes).
    if (b.items.size() >= kBatchItems || b.paths.size() >= kBatchBytes) submit();
}

void Pipeline::add(std::string_view path, Hint hint, DirRef* dir, uint32_t nameOffset) {
    push(path, hint, dir, nameOffset);
    submitIfFull();
}

void Pipeline::addFailed(std::string_view path, Failure fail, int err) {
    Item& it = push(path, Hint::Failed, nullptr, 0);
    // Set before submitIfFull, which may hand the item to a worker.
    it.fail = fail;
    it.err = err;
    submitIfFull();
}

void Pipeline::flush() {
    if (current_ != nullptr && !current_->items.empty()) submit();
    if (inline_) flushOut();  // input comes slowly: what is answered is shown now
}

void Pipeline::identifyBatch(Batch& b, Worker w) {
    b.out.clear();
    b.err.clear();
    b.inside = {};
    b.kept.clear();
    Kept* kept = keep_ ? &b.kept : nullptr;
    for (Item& it : b.items) {
        const char* path = b.paths.data() + it.offset;
        const std::string_view shown(path, it.length);
        if (it.hint != Hint::Failed && !stopped()) identifyPath(path, it, o_, w.scratch);
        if (it.dir != nullptr) {
            dirRelease(it.dir);
            it.dir = nullptr;
        }
        if (it.fail == Failure::None) it.mismatch = extensionMismatch(path, shownId(it, o_), o_);
        w.fmt.format(shown, it, b.out, b.err, kept);
        if (o_.inside) formatInside(shown, w.scratch.inside, o_, w.fmt, b.out, b.err, b.inside, kept);
    }
    filesDone_.fetch_add(b.items.size(), std::memory_order_relaxed);
}

Pipeline::Worker Pipeline::inlineFmt() {
    if (own_ == nullptr) own_ = std::make_unique<Own>(o_, stdoutTty_, isatty(2) != 0);
    return {own_->fmt, own_->scratch};
}

void Pipeline::worker() {
    Formatter fmt(o_, stdoutTty_, isatty(2) != 0);
    Scratch scratch;
    for (;;) {
        Batch* b = nullptr;
        {
            std::unique_lock<std::mutex> lk(m_);
            workCv_.wait(lk, [&] { return !queue_.empty() || !producing_; });
            if (queue_.empty()) return;
            b = queue_.front();
            queue_.pop_front();
        }
        identifyBatch(*b, {fmt, scratch});
        {
            std::lock_guard<std::mutex> lk(m_);
            if (ordered_)
                slots_[b->seq % poolSize_] = b;
            else
                finished_.push_back(b);
        }
        doneCv_.notify_one();
    }
}

// Call with m_ held. In ordered mode it looks only at the slot of the next batch due, so a later
// one that finished early waits its turn.
Batch* Pipeline::takeReady() {
    Batch* b = nullptr;
    if (ordered_) {
        std::swap(b, slots_[written_ % poolSize_]);
    } else if (!finished_.empty()) {
        b = finished_.front();
        finished_.pop_front();
    }
    return b;
}

void Pipeline::writer() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        Batch* b = takeReady();
        if (b == nullptr) {
            if (!producing_ && written_ == submitted_) break;
            // Nothing to print yet: hand what is buffered over before waiting,
            // so that a slow input still shows its answers promptly.
            lk.unlock();
            flushOut();
            tick();
            lk.lock();
            // Looked up again because a batch may have finished while the lock was released, when
            // its notification found nobody waiting.
            b = takeReady();
            if (b == nullptr) {
                if (!producing_ && written_ == submitted_) break;
                doneCv_.wait_for(lk, kWriterTick);
                continue;
            }
        }
        // Writing happens without the lock, so a slow terminal or pipe does not hold up the
        // workers.
        lk.unlock();
        consume(b);
        tick();
        lk.lock();
        // Only after consume, because the producer may refill the batch as soon as it is free.
        ++written_;
        free_.push_back(b);
        freeCv_.notify_one();
    }
    lk.unlock();
    flushOut();
}

void Pipeline::consume(Batch* b) {
    for (const Item& it : b->items) {
        if (it.fail != Failure::None)
            ++totals_.errors;
        else if (counts_ != nullptr)
            ++(*counts_)[shownId(it, o_)];
        if (it.mismatch != 0) ++totals_.mismatches;
    }
    totals_.files += b->items.size();
    if (counts_ != nullptr)
        for (const uint16_t id : b->inside.ids) ++(*counts_)[id];
    totals_.files += b->inside.ids.size() + b->inside.errors;
    totals_.errors += b->inside.errors;
    totals_.mismatches += b->inside.mismatches;
    if (!b->err.empty()) {
        // Keep the error lines next to the answers around them.
        flushOut();
        clearProgress();
        writeAll(2, b->err.data(), b->err.size());  // a closed stderr does not stop the run
    }
    if (o_.format == Format::Droid)
        numberRows(*b);
    else
        outBuf_ += b->out;
    if (report_ != nullptr) {
        const Kept& k = b->kept;
        auto text = [&](uint32_t at, uint32_t length) { return std::string_view(k.text).substr(at, length); };
        for (const Kept::Record& r : k.records) {
            ReportRecord rr;
            rr.path = text(r.path, r.pathLength);
            rr.size = r.size;
            rr.error = text(r.error, r.errorLength);
            rr.warning = text(r.warning, r.warningLength);
            rr.digest = text(r.digest, r.digestLength);
            if (r.errorLength == 0) {
                rr.id = r.id;
                rr.name = shownName(r.id);
                rr.mime = LOGetMimeType(r.id);
                rr.puid = r.puid;
            }
            report_->add(rr);
        }
    }
    if (outBuf_.size() >= kFlushBytes) flushOut();
}

// --csv=droid: each row of the batch gets its ID, the next in output order,
// and its PARENT_ID, the latest row one level up (a member's archive).
void Pipeline::numberRows(const Batch& b) {
    std::size_t from = 0;
    for (const Kept::Slot& slot : b.kept.slots) {
        outBuf_.append(b.out, from, slot.at - from);
        from = slot.at;
        const uint64_t id = ++rows_;
        if (rowAtDepth_.size() <= slot.depth) rowAtDepth_.resize(slot.depth + 1, 0);
        rowAtDepth_[slot.depth] = id;
        const uint64_t parent = slot.depth > 0 ? rowAtDepth_[slot.depth - 1] : 0;
        char prefix[64];
        const int n = parent != 0 ? std::snprintf(prefix, sizeof prefix, "\"%llu\",\"%llu\",", static_cast<unsigned long long>(id),
                                                  static_cast<unsigned long long>(parent))
                                  : std::snprintf(prefix, sizeof prefix, "\"%llu\",\"\",", static_cast<unsigned long long>(id));
        outBuf_.append(prefix, static_cast<std::size_t>(n));
    }
    outBuf_.append(b.out, from, std::string::npos);
}

bool Pipeline::writeReport() {
    ReportRun run;
    for (const Source& s : o_.sources)
        run.paths.emplace_back(s.kind == Source::List ? std::string("--files-from ") + s.text : std::string(s.text));
    const time_t t = std::chrono::system_clock::to_time_t(startedAt_);
    struct tm tm {};
    char when[32] = "";
    if (gmtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    run.started = when;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    for (int k = 0; k < kHashCount; ++k)
        if ((o_.hashes & (1u << k)) != 0) {
            run.digestName = kHashNames[k];
            break;
        }
    run.core = o_.core;
    return tool::writeReport(o_, report_->page(run));
}

void Pipeline::flushOut() {
    if (outBuf_.empty()) return;
    if (writeErrno_ == 0) {
        if (stdoutTty_) clearProgress();
        if (writeAll(1, outBuf_.data(), outBuf_.size())) {
            wroteOut_ = true;
        } else {
            writeErrno_ = errno != 0 ? errno : EIO;
            stop_.store(true);
        }
    }
    outBuf_.clear();
}

void Pipeline::tick() {
    if (!progressOn_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < kProgressDelay || now - lastDraw_ < kProgressEvery) return;
    lastDraw_ = now;
    const uint64_t done = filesDone_.load(std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[128];
    const int n = std::snprintf(line, sizeof line, "\rtavfi: %llu files, %.0f files/s\033[K",
                                static_cast<unsigned long long>(done),
                                seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
    if (n > 0 && writeAll(2, line, static_cast<std::size_t>(n)))
        progressShown_ = true;
}

void Pipeline::clearProgress() {
    if (!progressShown_) return;
    progressShown_ = false;
    writeAll(2, "\r\033[K", 4);
}

int Pipeline::finish() {
    flush();
    if (current_ != nullptr) {  // acquired but left empty
        std::lock_guard<std::mutex> lk(m_);
        free_.push_back(current_);
        current_ = nullptr;
    }
    shutdown();
    if (inline_) flushOut();
    clearProgress();
    if (writeErrno_ != 0) {
        std::fprintf(stderr, "tavfi: write error: %s\n", std::strerror(writeErrno_));
        return 1;
    }
    int status = totals_.errors > 0 ? 1 : 0;
    if (report_ != nullptr && !writeReport()) status = 1;
    if (o_.summary) {
        Formatter f(o_, false, false);
        std::string text;
        const bool json = o_.format == Format::Json;
        // The summary follows the answers on stdout; with --csv it goes to
        // stderr, so that stdout stays one table.
        const int fd = o_.format == Format::Csv || o_.format == Format::Droid ? 2 : 1;
        if (fd == 1 && wroteOut_ && !json) text += "\n";
        f.summary(*counts_, totals_, json, text);
        if (!writeAll(fd, text.data(), text.size()) && fd == 1) {
            std::fprintf(stderr, "tavfi: write error: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return status;
}

}  // namespace tool
