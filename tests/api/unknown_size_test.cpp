// Files whose size cannot be had: a caller's handle whose seek to the end
// fails (a stream), and FIFOs and character devices that IOOpen opens by
// path. No answer may rest on a size that is not known: "Empty file" only for
// data known to be empty, and the tests that need only the head still run.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "extended/best.h"
#include "support.h"
#include "tavfi/tavfi.h"

namespace {

using fitest::Bytes;

constexpr uint16_t kEmptyFile = 10700;

// A stream over bytes held in memory: Seek to the end fails (ESPIPE), as on
// a pipe or a socket; Read delivers the bytes, then the end of the data (or,
// with failAfter, fails with EIO from that offset on, as a stream that breaks
// or that the caller does not want read further).
struct StreamHandle {
    IOHandle slots;
    const Bytes* data;
    uint64_t pos = 0;
    uint64_t failAfter = UINT64_MAX;
    const char* name = nullptr;

    static StreamHandle* self(IOHandle* h) { return reinterpret_cast<StreamHandle*>(h); }
    static int32_t close(IOHandle*) { return 0; }
    static int32_t read(IOHandle* h, void* buffer, uint32_t size, uint32_t* count) {
        StreamHandle* s = self(h);
        *count = 0;
        if (s->pos >= s->failAfter) return EIO;
        uint64_t end = s->data->size() < s->failAfter ? s->data->size() : s->failAfter;
        if (s->pos >= end) return 0;
        const uint64_t n = end - s->pos < size ? end - s->pos : size;
        std::memcpy(buffer, s->data->data() + s->pos, n);
        s->pos += n;
        *count = static_cast<uint32_t>(n);
        return 0;
    }
    static int32_t seek(IOHandle* h, uint32_t origin, int64_t offset) {
        StreamHandle* s = self(h);
        if (origin == IOSeekEnd) return ESPIPE;
        const int64_t base = origin == IOSeekCurrent ? static_cast<int64_t>(s->pos) : 0;
        if (base + offset < 0) return EINVAL;
        s->pos = static_cast<uint64_t>(base + offset);
        return 0;
    }
    static int32_t tell(IOHandle* h, uint64_t* at) {
        *at = self(h)->pos;
        return 0;
    }
    static int32_t info(IOHandle* h, uint32_t selector, void* out) {
        StreamHandle* s = self(h);
        if (selector != IOInfoFileName || s->name == nullptr) return ENOENT;
        std::strcpy(static_cast<char*>(out), s->name);
        return 0;
    }
    explicit StreamHandle(const Bytes* d) : slots{close, read, nullptr, seek, tell, info}, data(d) {}
};

FIAnswer bestOf(IOHandle* h) {
    FIAnswer a{};
    EXPECT_EQ(FIIdHandleBest(h, &a), 0);
    return a;
}

FIAnswer bestInMemory(const Bytes& data) {
    IOMemorySpec spec{data.data(), data.size(), nullptr};
    FIAnswer a{};
    EXPECT_EQ(FIIdFileBest(IOSpecMemory, &spec, &a), 0);
    return a;
}

// A stream that ends cleanly tells its size by ending: a small file read
// through it gets the extended answer it gets in memory.
TEST(UnknownSize, ACallersStreamThatEndsIsJudgedByItsBytes) {
    for (const char* name : {"json.json", "webp.webp", "text_utf8.txt", "text_short.txt", "gif.gif",
                             "mp3_frames.mp3", "ico.ico"}) {
        SCOPED_TRACE(name);
        const Bytes data = fitest::readFile(fitest::fixturePath(std::string("extended/") + name));
        StreamHandle s(&data);
        const FIAnswer a = bestOf(&s.slots);
        EXPECT_NE(a.id, kEmptyFile);
        EXPECT_EQ(a.extendedId, bestInMemory(data).extendedId);
    }
}

// The program's answers through such a stream are what they always were:
// what its entries find in the head, and 1999 where an entry or a detector
// wants the end or the size (a compound file's sectors, a layout measured
// from the end).
TEST(UnknownSize, TheProgramAnswersAsBefore) {
    const struct {
        const char* file;
        uint16_t id, entry, detector;
    } cases[] = {
        {"samples/photo.gif", 1503, 102, 0},
        {"samples/notes.txt", 1999, 0, 0},
        {"samples/storage.ole", 1999, 0, 0},
        {"tests/fixtures/extended/excel97.xls", 1999, 0, 0},
        {"tests/fixtures/document/1020_layout_1020.bin", 1999, 0, 0},
        {"tests/fixtures/archive/1803_unzipsfx.sfx", 1999, 0, 0},
        {"tests/fixtures/extended/empty.empty", 1999, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes data = fitest::readFile(std::string(TAVFI_SOURCE_DIR) + "/" + c.file);
        StreamHandle s(&data);
        FIMatch m{};
        ASSERT_EQ(FIIdHandleExplain(&s.slots, &m), 0);
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.entry, c.entry);
        EXPECT_EQ(m.detector, c.detector);
        s.pos = 0;
        EXPECT_EQ(bestOf(&s.slots).core.id, c.id);
    }
}

// A stream of which the head can be read but not its end: what needs only
// the head still passes; what needs the size or the end does not, and
// nothing at all is taken for an empty file.
TEST(UnknownSize, WithoutAnEndOnlyTheHeadCounts) {
    const auto fixture = [](const char* name) {
        return fitest::readFile(fitest::fixturePath(std::string("extended/") + name));
    };
    Bytes longText;
    while (longText.size() < 100000) {
        const Bytes line = fitest::text("All work and no play makes a dull text file.\n");
        longText.insert(longText.end(), line.begin(), line.end());
    }
    const struct {
        const char* what;
        Bytes data;
        uint64_t failAfter;
        uint16_t extendedId;  // 0: no extended line
    } cases[] = {
        {"nothing can be read", fixture("json.json"), 0, 0},
        {"text, its end not read", longText, 16384, 10704},
        {"WebP, its head alone", fixture("webp.webp"), 16, 10011},
        {"GIF, its head alone", fixture("gif.gif"), 64, bestInMemory(fixture("gif.gif")).extendedId},
        {"a short text, not known to be short", fixture("text_short.txt"), 6, 0},
        {"an icon, its data not known to lie in the file", fixture("ico.ico"), 1024, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamHandle s(&c.data);
        s.failAfter = c.failAfter;
        const FIAnswer a = bestOf(&s.slots);
        EXPECT_NE(a.id, kEmptyFile);
        EXPECT_EQ(a.extendedId, c.extendedId);
    }
    // Data that the stream says is empty at once is an empty file.
    const Bytes none;
    StreamHandle s(&none);
    EXPECT_EQ(bestOf(&s.slots).id, kEmptyFile);
}

// Writes data into the FIFO at path from another thread (SIGPIPE blocked
// there: the reader may close first).
std::thread writer(const std::string& path, Bytes data) {
    return std::thread([path, data = std::move(data)] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = write(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
}

struct Fifo {
    std::string dir, path;
    Fifo() {
        char tmpl[] = "/tmp/tavfi-fifo-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/f";
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    ~Fifo() {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

// A FIFO opened by path is read as a stream, as any reader reads it: a file
// that fits within the bound is answered as the same bytes on disk are, by
// both layers; the writer may come after the open.
TEST(UnknownSize, AFifoOpenedByPathGivesWhatItsWriterWrote) {
    for (const char* name : {"samples/photo.gif", "samples/report.doc", "samples/archive.zip",
                             "tests/fixtures/extended/json.json"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(TAVFI_SOURCE_DIR) + "/" + name;
        FIAnswer onDisk{};
        ASSERT_EQ(FIIdFileBest(IOSpecPath, file.c_str(), &onDisk), 0);
        Fifo fifo;
        IOHandle* h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOSpecPath, fifo.path.c_str(), 1), 0);  // no writer yet: does not wait
        std::thread w = writer(fifo.path, fitest::readFile(file));
        FIAnswer a{};
        EXPECT_EQ(FIIdHandleBest(h, &a), 0);
        h->Close(h);
        w.join();
        EXPECT_EQ(a.id, onDisk.id);
        EXPECT_EQ(a.core.id, onDisk.core.id);
        EXPECT_EQ(a.core.entry, onDisk.core.entry);
        EXPECT_EQ(a.extendedId, onDisk.extendedId);
    }
}

// A caller's descriptor of a FIFO is read as a stream too (pread cannot read
// it), and stays open: Close leaves it to the caller.
TEST(UnknownSize, ACallersFifoDescriptorIsReadAsAStream) {
    const std::string file = std::string(TAVFI_SOURCE_DIR) + "/samples/photo.gif";
    Fifo fifo;
    const int fd = open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::thread w = writer(fifo.path, fitest::readFile(file));
    const IOFdSpec spec{fd, "lent.gif"};
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecFd, &spec, 1), 0);
    FIAnswer a{};
    EXPECT_EQ(FIIdHandleBest(h, &a), 0);
    uint64_t end = 0;
    EXPECT_EQ(h->Seek(h, IOSeekEnd, 0), 0);
    EXPECT_EQ(h->Tell(h, &end), 0);
    h->Close(h);
    w.join();
    EXPECT_EQ(a.id, 1503);
    EXPECT_EQ(a.core.entry, 102);
    EXPECT_EQ(end, fitest::readFile(file).size());
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);  // still open
    close(fd);
}

// A stream longer than the bound: the handle holds its first 192 KiB, has no
// end to seek to, and fails a read past them rather than end the data there.
TEST(UnknownSize, AFifoLongerThanTheBoundHasNoSize) {
    Bytes longText;
    while (longText.size() < 300 * 1024) {
        const Bytes line = fitest::text("All work and no play makes a dull text file.\n");
        longText.insert(longText.end(), line.begin(), line.end());
    }
    Fifo fifo;
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecPath, fifo.path.c_str(), 1), 0);
    std::thread w = writer(fifo.path, longText);
    FIAnswer a{};
    EXPECT_EQ(FIIdHandleBest(h, &a), 0);
    EXPECT_EQ(a.extendedId, 10704);
    EXPECT_NE(h->Seek(h, IOSeekEnd, 0), 0);
    uint8_t b[16];
    uint32_t got = 99;
    ASSERT_EQ(h->Seek(h, IOSeekStart, 192 * 1024 - 8), 0);
    EXPECT_EQ(h->Read(h, b, sizeof b, &got), 0);
    EXPECT_EQ(got, 8u);
    EXPECT_NE(h->Read(h, b, sizeof b, &got), 0);
    EXPECT_EQ(got, 0u);
    h->Close(h);
    w.join();
}

// Character devices opened by path: /dev/null is known to be empty, the
// endless ones are not empty files.
TEST(UnknownSize, CharacterDevicesByPath) {
    const struct {
        const char* path;
        bool empty;
    } cases[] = {{"/dev/null", true}, {"/dev/zero", false}, {"/dev/urandom", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (access(c.path, R_OK) != 0) continue;
        FIAnswer a{};
        ASSERT_EQ(FIIdFileBest(IOSpecPath, c.path, &a), 0);
        EXPECT_EQ(a.id == kEmptyFile, c.empty);
    }
}

}  // namespace
