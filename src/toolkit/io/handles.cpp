// The handles of the I/O layer: a file opened by path, a descriptor that the
// caller owns, a block of memory, and a FIFO or character device (by path or
// descriptor), read as a stream. Each keeps its own position, so Tell costs no
// system call, and reads with pread (a stream: read, once, into memory). The
// reader borrows their bytes in place through IOLend instead of copying them
// through Read.
//
// Tuned for speed: bench/agree compares its answers with a base revision's.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "toolkit/io/lend.h"
#include "tavfi/io.h"
#include "toolkit/io/storage.h"

namespace {

// What every handle of this layer shares after its slots.
struct Common {
    IOHandle slots;
    uint64_t pos;
    uint64_t size;      // taken when the handle was opened
    bool sizeKnown;     // false for devices, pipes and sockets
    int storage;        // -1 not yet probed, 0 no, 1 yes
    uint8_t classId[16];
    char name[IONameSize];
};

struct MemoryHandle {
    Common c;
    const uint8_t* data;
};

void setName(Common& c, const char* name) {
    c.name[0] = '\0';
    if (name == nullptr) return;
    std::size_t n = std::strlen(name);
    if (n > IONameSize - 1) n = IONameSize - 1;  // cut safely, never past the buffer
    std::memcpy(c.name, name, n);
    c.name[n] = '\0';
}

// The last component of a path: the extension is taken from the file's own
// name, never from a directory on the way to it.
const char* lastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

int32_t seekCommon(Common& c, uint32_t origin, int64_t offset) {
    int64_t base = 0;
    if (origin == IOSeekCurrent)
        base = static_cast<int64_t>(c.pos);
    else if (origin == IOSeekEnd && !c.sizeKnown)
        return ESPIPE;  // a stream has no end to seek from
    else if (origin == IOSeekEnd)
        base = static_cast<int64_t>(c.size);
    else if (origin != IOSeekStart)
        return EINVAL;
    const int64_t target = base + offset;
    if (target < 0) return EINVAL;  // before the start
    c.pos = static_cast<uint64_t>(target);
    return 0;
}

int32_t tellCommon(Common& c, uint64_t* position) {
    if (position == nullptr) return EINVAL;
    *position = c.pos;
    return 0;
}

// The Seek and Tell slots of every handle here: each record begins with Common.
int32_t handleSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    return seekCommon(*reinterpret_cast<Common*>(h), origin, offset);
}

int32_t handleTell(IOHandle* h, uint64_t* position) {
    return tellCommon(*reinterpret_cast<Common*>(h), position);
}

int32_t getInfoCommon(Common& c, uint32_t selector, void* out, IOReadAtFn readAt, void* ctx) {
    switch (selector) {
        case IOInfoFileName:
            if (out == nullptr) return EINVAL;
            std::memcpy(out, c.name, std::strlen(c.name) + 1);
            return c.name[0] != '\0' ? 0 : ENOENT;
        case IOInfoIsStorage:
        case IOInfoClassId:
            if (c.storage < 0) c.storage = IOProbeStorage(readAt, ctx, c.size, c.classId) ? 1 : 0;
            if (c.storage == 0) return ENOENT;
            if (selector == IOInfoClassId) {
                if (out == nullptr) return EINVAL;
                std::memcpy(out, c.classId, 16);
            }
            return 0;
        default:
            return EINVAL;
    }
}

// --- file descriptors -------------------------------------------------------

// A regular file is read as it was when the handle was opened: its size is
// taken once, so reads at or past the end cost no system call, and the head
// and the tail of the file are each read once and then served from memory
// (the signature program and the detectors come back to both many times).
// A window that the reader borrows elsewhere comes from one more cache, a
// block read from the window's start on, so that the windows after it and
// nearby reads (detector 1803's two stub offsets, a scan over the last
// records of a file) share one system call.
constexpr uint32_t kHeadSize = 8192;
constexpr uint32_t kTailSize = 512;   // END -7 (the entry answering 1063), END -6 (detector 1803)
constexpr uint32_t kBlockSize = 8192;

struct Cached {
    uint64_t offset;
    uint32_t length;
    bool loaded;
};

struct FileHandle {
    Common c;
    int fd;
    bool owns;
    bool regular;
    Cached head, tail, block;
    // Not cleared when the handle is made: only the bytes a read delivered
    // (span.length of them) are ever served.
    uint8_t headBytes[kHeadSize];
    uint8_t tailBytes[kTailSize];
    uint8_t blockBytes[kBlockSize];
};

// pread until n bytes or the end of the data; the count read, or -1.
ssize_t preadFull(int fd, uint8_t* p, uint32_t n, uint64_t offset) {
    uint32_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Reads a cached span once: no more than the file holds, so that one pread
// fills it (asking for more would cost a second one that finds the end).
void load(FileHandle* f, Cached& span, uint8_t* bytes, uint32_t capacity, uint64_t start) {
    if (span.loaded) return;
    span.loaded = true;
    span.offset = start;
    const uint64_t size = f->c.size;
    const uint32_t n = start >= size ? 0 : size - start < capacity ? static_cast<uint32_t>(size - start) : capacity;
    const ssize_t got = n > 0 ? preadFull(f->fd, bytes, n, start) : 0;
    span.length = got > 0 ? static_cast<uint32_t>(got) : 0;
}

// The bytes of a loaded span from offset on: how many there are (0 when the
// span does not hold offset).
uint32_t available(const Cached& span, uint64_t offset) {
    if (!span.loaded || offset < span.offset || offset - span.offset >= span.length) return 0;
    return static_cast<uint32_t>(span.length - (offset - span.offset));
}

uint64_t tailStart(const FileHandle* f) {
    return f->c.size > kTailSize ? f->c.size - kTailSize : 0;
}

// Reads up to n bytes at offset: fewer only at the end of the data. Serves
// from the head and tail caches (loading them) and from the block cache when
// it holds the whole request (never replacing it: a lent window may point
// into it).
ssize_t readAt(FileHandle* f, uint64_t offset, uint8_t* out, uint32_t n) {
    if (!f->regular) return preadFull(f->fd, out, n, offset);
    const uint64_t size = f->c.size;
    if (offset >= size) return 0;
    if (size - offset < n) n = static_cast<uint32_t>(size - offset);
    if (offset < kHeadSize) {
        load(f, f->head, f->headBytes, kHeadSize, 0);
        if (available(f->head, offset) >= n) {
            std::memcpy(out, f->headBytes + offset, n);
            return n;
        }
    }
    if (size > kHeadSize && offset >= tailStart(f)) {
        load(f, f->tail, f->tailBytes, kTailSize, tailStart(f));
        if (available(f->tail, offset) >= n) {
            std::memcpy(out, f->tailBytes + (offset - f->tail.offset), n);
            return n;
        }
    }
    if (available(f->block, offset) >= n) {
        std::memcpy(out, f->blockBytes + (offset - f->block.offset), n);
        return n;
    }
    return preadFull(f->fd, out, n, offset);
}

// IOLend for a file: the window that a Read at offset would deliver (as
// many bytes as it would, so that the reader's windows and the handle's
// position are the same either way), from the head, the tail or the block,
// which is read anew from offset on when none of them holds the window.
int64_t lendFile(FileHandle* f, uint64_t offset, uint32_t want, const uint8_t** bytes) {
    if (!f->regular) return -1;
    const uint64_t size = f->c.size;
    if (offset >= size) return 0;
    const uint32_t n = size - offset < want ? static_cast<uint32_t>(size - offset) : want;
    const uint8_t* p = nullptr;
    if (offset < kHeadSize) {
        load(f, f->head, f->headBytes, kHeadSize, 0);
        if (available(f->head, offset) >= n) p = f->headBytes + offset;
    }
    if (p == nullptr && size > kHeadSize && offset >= tailStart(f)) {
        load(f, f->tail, f->tailBytes, kTailSize, tailStart(f));
        if (available(f->tail, offset) >= n) p = f->tailBytes + (offset - f->tail.offset);
    }
    if (p == nullptr) {
        if (available(f->block, offset) < n) {
            f->block.loaded = false;
            load(f, f->block, f->blockBytes, kBlockSize, offset);
        }
        if (available(f->block, offset) < n) {  // a failed read, or data that ended early
            f->block.loaded = false;
            return -1;
        }
        p = f->blockBytes + (offset - f->block.offset);
    }
    *bytes = p;
    f->c.pos = offset + n;
    return n;
}

bool fileReadAt(void* ctx, uint64_t offset, void* buf, uint32_t n) {
    return readAt(static_cast<FileHandle*>(ctx), offset, static_cast<uint8_t*>(buf), n) ==
           static_cast<ssize_t>(n);
}

int32_t fileClose(IOHandle* h) {
    auto* f = reinterpret_cast<FileHandle*>(h);
    if (f->owns) close(f->fd);
    delete f;
    return 0;
}

int32_t fileRead(IOHandle* h, void* buffer, uint32_t size, uint32_t* count) {
    auto* f = reinterpret_cast<FileHandle*>(h);
    if (count == nullptr) return EINVAL;
    *count = 0;
    if (size > 0 && buffer == nullptr) return EINVAL;
    const ssize_t got = readAt(f, f->c.pos, static_cast<uint8_t*>(buffer), size);
    if (got < 0) return errno != 0 ? errno : EIO;
    *count = static_cast<uint32_t>(got);
    f->c.pos += static_cast<uint64_t>(got);
    return 0;
}

int32_t fileGetInfo(IOHandle* h, uint32_t selector, void* out) {
    auto* f = reinterpret_cast<FileHandle*>(h);
    return getInfoCommon(f->c, selector, out, fileReadAt, f);
}

uint16_t openStream(IOHandle** handle, int fd, bool owns, const char* name);

// A descriptor's handle (owns: the library opened it, and Close closes it);
// known: a regular file's size from the caller's stat, null to ask the
// system. A FIFO or a character device, which pread cannot read, is a
// stream's.
uint16_t openFd(IOHandle** handle, int fd, bool owns, const char* name, const uint64_t* known = nullptr) {
    struct stat st;
    if (known != nullptr) {
        st.st_mode = S_IFREG;
        st.st_size = static_cast<off_t>(*known);
    } else if (fstat(fd, &st) != 0) {
        return static_cast<uint16_t>(errno != 0 ? errno : EIO);
    }
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return openStream(handle, fd, owns, name);
    auto* f = new (std::nothrow) FileHandle;  // the caches are not cleared
    if (f == nullptr) return ENOMEM;
    f->c.slots = {fileClose, fileRead, nullptr, handleSeek, handleTell, fileGetInfo};
    f->c.pos = 0;
    f->head.loaded = f->tail.loaded = f->block.loaded = false;
    f->regular = S_ISREG(st.st_mode);
    f->c.size = f->regular ? static_cast<uint64_t>(st.st_size) : 0;
    f->c.sizeKnown = f->regular;
    f->c.storage = -1;
    setName(f->c, name);
    f->fd = fd;
    f->owns = owns;
    *handle = &f->c.slots;
    return 0;
}

// --- streams: FIFOs and character devices ----------------------------------------

// Such a file has no size and no offsets to read at: it is read as any reader
// reads it, waiting for data (and, for a FIFO, for a writer), once, on the
// handle's first use, into memory, up to kStreamHeld bytes (an
// identification's whole bound). When the stream ends within them, the handle
// is a file of that size; when it does not, its size is unknown (a seek to the
// end fails, with ESPIPE) and a read past the bytes held fails, with ENOBUFS,
// so that nothing after them is taken for the end of the data.
constexpr uint32_t kStreamHeld = 192 * 1024;

struct StreamHandle {
    Common c;
    int fd;
    bool owns;    // Close closes fd
    bool filled;  // read yet
    bool ended;   // the stream ended within kStreamHeld bytes
    uint8_t* data;
    uint32_t length;  // bytes held
};

// Reads the stream once. The descriptor is non-blocking (IOOpen's, so that
// opening never waits), so each read waits in poll first: on a FIFO that no
// writer has opened yet, a read would find the end at once, where poll waits
// for a writer and its data (or its close).
void fill(StreamHandle* s) {
    if (s->filled) return;
    s->filled = true;
    s->data = new (std::nothrow) uint8_t[kStreamHeld];
    if (s->data == nullptr) return;  // nothing held, not ended: every read fails
    while (s->length < kStreamHeld) {
        pollfd p{s->fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        const ssize_t got = read(s->fd, s->data + s->length, kStreamHeld - s->length);
        if (got > 0) {
            s->length += static_cast<uint32_t>(got);
        } else if (got == 0) {
            s->ended = true;
            break;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        }
    }
    s->c.size = s->length;
    s->c.sizeKnown = s->ended;
}

// The held bytes from offset on, at most want of them: their number, 0 at
// the end of an ended stream, -1 past the bytes held of one that goes on.
int64_t streamSpan(StreamHandle* s, uint64_t offset, uint32_t want) {
    fill(s);
    if (offset >= s->length) return s->ended ? 0 : -1;
    const uint64_t n = s->length - offset;
    return static_cast<int64_t>(n < want ? n : want);
}

bool streamReadAt(void* ctx, uint64_t offset, void* buf, uint32_t n) {
    auto* s = static_cast<StreamHandle*>(ctx);
    if (offset > s->length || s->length - offset < n) return false;
    std::memcpy(buf, s->data + offset, n);
    return true;
}

int32_t streamClose(IOHandle* h) {
    auto* s = reinterpret_cast<StreamHandle*>(h);
    if (s->owns) close(s->fd);
    delete[] s->data;
    delete s;
    return 0;
}

int32_t streamRead(IOHandle* h, void* buffer, uint32_t size, uint32_t* count) {
    auto* s = reinterpret_cast<StreamHandle*>(h);
    if (count == nullptr) return EINVAL;
    *count = 0;
    const int64_t n = streamSpan(s, s->c.pos, size);
    if (n < 0) return ENOBUFS;
    if (n > 0 && buffer == nullptr) return EINVAL;
    std::memcpy(buffer, s->data + s->c.pos, static_cast<std::size_t>(n));
    s->c.pos += static_cast<uint64_t>(n);
    *count = static_cast<uint32_t>(n);
    return 0;
}

int32_t streamSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    auto* s = reinterpret_cast<StreamHandle*>(h);
    if (origin == IOSeekEnd) fill(s);  // whether it has an end is known once it is read
    return seekCommon(s->c, origin, offset);
}

int32_t streamGetInfo(IOHandle* h, uint32_t selector, void* out) {
    auto* s = reinterpret_cast<StreamHandle*>(h);
    if (selector == IOInfoIsStorage || selector == IOInfoClassId) fill(s);
    return getInfoCommon(s->c, selector, out, streamReadAt, s);
}

uint16_t openStream(IOHandle** handle, int fd, bool owns, const char* name) {
    auto* s = new (std::nothrow) StreamHandle{};
    if (s == nullptr) return ENOMEM;
    s->c.slots = {streamClose, streamRead, nullptr, streamSeek, handleTell, streamGetInfo};
    s->c.storage = -1;
    setName(s->c, name);
    s->fd = fd;
    s->owns = owns;
    *handle = &s->c.slots;
    return 0;
}

// --- memory -----------------------------------------------------------------

bool memoryReadAt(void* ctx, uint64_t offset, void* buf, uint32_t n) {
    auto* m = static_cast<MemoryHandle*>(ctx);
    if (offset > m->c.size || m->c.size - offset < n) return false;
    std::memcpy(buf, m->data + offset, n);
    return true;
}

int32_t memoryClose(IOHandle* h) {
    delete reinterpret_cast<MemoryHandle*>(h);
    return 0;
}

int32_t memoryRead(IOHandle* h, void* buffer, uint32_t size, uint32_t* count) {
    auto* m = reinterpret_cast<MemoryHandle*>(h);
    if (count == nullptr) return EINVAL;
    *count = 0;
    if (m->c.pos >= m->c.size) return 0;
    uint64_t n = m->c.size - m->c.pos;
    if (n > size) n = size;
    if (n > 0 && buffer == nullptr) return EINVAL;
    std::memcpy(buffer, m->data + m->c.pos, n);
    m->c.pos += n;
    *count = static_cast<uint32_t>(n);
    return 0;
}

int32_t memoryGetInfo(IOHandle* h, uint32_t selector, void* out) {
    auto* m = reinterpret_cast<MemoryHandle*>(h);
    return getInfoCommon(m->c, selector, out, memoryReadAt, m);
}

}  // namespace

int64_t IOLend(IOHandle* handle, uint64_t offset, uint32_t want, const uint8_t** bytes) {
    if (handle->Read == fileRead) return lendFile(reinterpret_cast<FileHandle*>(handle), offset, want, bytes);
    if (handle->Read == streamRead) {
        auto* s = reinterpret_cast<StreamHandle*>(handle);
        const int64_t n = streamSpan(s, offset, want);
        if (n <= 0) return n;
        *bytes = s->data + offset;
        s->c.pos = offset + static_cast<uint64_t>(n);
        return n;
    }
    if (handle->Read != memoryRead) return -1;
    auto* m = reinterpret_cast<MemoryHandle*>(handle);
    if (offset >= m->c.size) return 0;
    uint64_t n = m->c.size - offset;
    if (n > want) n = want;
    *bytes = m->data + offset;
    m->c.pos = offset + n;
    return static_cast<int64_t>(n);
}

int64_t IOLendHeld(IOHandle* handle, uint64_t offset, uint32_t want, const uint8_t** bytes) {
    if (handle->Read == memoryRead || handle->Read == streamRead) return IOLend(handle, offset, want, bytes);
    if (handle->Read != fileRead) return -1;
    auto* f = reinterpret_cast<FileHandle*>(handle);
    if (!f->regular || offset >= kHeadSize) return -1;
    const uint64_t size = f->c.size;
    if (offset >= size) return 0;
    const uint32_t n = size - offset < want ? static_cast<uint32_t>(size - offset) : want;
    load(f, f->head, f->headBytes, kHeadSize, 0);
    if (available(f->head, offset) < n) return -1;
    *bytes = f->headBytes + offset;
    f->c.pos = offset + n;
    return n;
}

extern "C" uint16_t IOOpen(IOHandle** handle, uint32_t specType, const void* source, uint32_t mode) {
    if (handle == nullptr || source == nullptr || mode != 1) return EINVAL;
    *handle = nullptr;
    switch (specType) {
        case IOSpecPath: {
            const char* path = static_cast<const char*>(source);
            // Non-blocking, so that opening a FIFO never waits for a writer.
            const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) return static_cast<uint16_t>(errno != 0 ? errno : EIO);
            const uint16_t status = openFd(handle, fd, true, lastComponent(path));
            if (status != 0) close(fd);
            return status;
        }
        case IOSpecFd: {
            const auto* s = static_cast<const IOFdSpec*>(source);
            if (s->fd < 0) return EBADF;
            return openFd(handle, s->fd, false, s->name);
        }
        case IOSpecFdSized: {
            const auto* s = static_cast<const IOFdSizedSpec*>(source);
            if (s->fd < 0) return EBADF;
            if (s->size > static_cast<uint64_t>(INT64_MAX)) return EINVAL;
            return openFd(handle, s->fd, false, s->name, &s->size);
        }
        case IOSpecMemory: {
            const auto* s = static_cast<const IOMemorySpec*>(source);
            if (s->data == nullptr && s->size != 0) return EINVAL;
            auto* m = new (std::nothrow) MemoryHandle{};
            if (m == nullptr) return ENOMEM;
            m->c.slots = {memoryClose, memoryRead, nullptr, handleSeek, handleTell, memoryGetInfo};
            m->c.pos = 0;
            m->c.size = s->size;
            m->c.sizeKnown = true;
            m->c.storage = -1;
            setName(m->c, s->name);
            m->data = static_cast<const uint8_t*>(s->data);
            *handle = &m->c.slots;
            return 0;
        }
        default:
            return EINVAL;
    }
}
