// tavfi: one path from its name to its answer: stat, open, identify, hash,
// close; standard input and special files read to their end, in memory or,
// beyond kInMemory, in an unlinked spool file.
#include "identify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace tool {

namespace {

constexpr std::size_t kInMemory = std::size_t{8} << 20;  // a stream beyond this is spooled
constexpr std::size_t kChunk = 256 * 1024;               // reads of a stream, a spool or --hash
// --- spool names, for a system without O_TMPFILE ------------------------------------------

// The name of a spool file between mkstemp and unlink, so that a signal in
// between leaves nothing behind.
constexpr int kPendingSlots = 1024;
std::atomic<const char*> gPending[kPendingSlots];

extern "C" void removePendingAndDie(int sig) {
    for (auto& slot : gPending)
        if (const char* name = slot.load()) unlink(name);
    signal(sig, SIG_DFL);
    raise(sig);
}

void watchSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction now {};
            if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
            struct sigaction sa {};
            sa.sa_handler = removePendingAndDie;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
    });
}

// A file in $TMPDIR (or /tmp) that has no name: O_TMPFILE where the file
// system has it, else mkstemp and an immediate unlink. -1 with errno set.
int openSpool() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
#ifdef O_TMPFILE
    int tmp;
    do tmp = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
    while (tmp < 0 && errno == EINTR);
    if (tmp >= 0 || errno == EMFILE || errno == ENFILE || errno == ENOENT || errno == EACCES) return tmp;
#endif
    std::string name = std::string(dir) + "/tavfi-spool-XXXXXX";
    watchSignals();
    int slot = -1;
    for (int k = 0; k < kPendingSlots && slot < 0; ++k) {
        const char* none = nullptr;
        if (gPending[k].compare_exchange_strong(none, name.c_str())) slot = k;
    }
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    const int e = errno;
    if (fd >= 0) unlink(name.c_str());
    if (slot >= 0) gPending[slot].store(nullptr);
    errno = e;
    return fd;
}

// --- identification -------------------------------------------------------------------

void failWith(Item& it, Failure f, int err = 0) {
    it.fail = f;
    it.err = err;
}

// The last component of a path: the extension is taken from the file's own
// name, never from a directory on the way to it.
const char* lastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void identifyHandle(IOHandle* h, Item& it, const Options& o) {
    const uint16_t st = o.core ? FIIdHandleExplain(h, &it.answer.core) : FIIdHandleBest(h, &it.answer);
    if (st != 0) {
        failWith(it, Failure::Identify);
    } else {
        if (o.core) {
            it.answer.id = it.answer.core.id;
            it.answer.rule = it.answer.core.id == FIIdUnknown ? FIRuleNone : FIRuleCore;
        }
        uint64_t size = 0;
        if (h->Seek(h, IOSeekEnd, 0) == 0 && h->Tell(h, &size) == 0) it.size = static_cast<int64_t>(size);
    }
    h->Close(h);
}

// known: the size of a regular file from the tool's own stat of its path,
// so that the handle does not ask again; null: the handle asks.
void identifyFd(int fd, const char* name, Item& it, const Options& o, const uint64_t* known = nullptr) {
    const IOFdSpec plain{fd, name};
    const IOFdSizedSpec sized{fd, name, known != nullptr ? *known : 0};
    IOHandle* h = nullptr;
    const uint16_t st = known != nullptr ? IOOpen(&h, IOSpecFdSized, &sized, 1) : IOOpen(&h, IOSpecFd, &plain, 1);
    if (st != 0) {
        failWith(it, Failure::Errno, st);
        return;
    }
    identifyHandle(h, it, o);
}

// --hash on a file that can be read again: the one full read, in order.
void hashFd(int fd, Item& it, const Options& o, Scratch& s) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    s.chunk.resize(kChunk);
    s.digests.start(o.hashes);
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, s.chunk.data(), kChunk, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            failWith(it, Failure::Errno, errno);
            return;
        }
        if (got == 0) break;
        s.digests.add(o.hashes, s.chunk.data(), static_cast<std::size_t>(got));
        at += got;
    }
    it.digests = s.digests.end(o.hashes);
}

// One read of a stream, waiting for data on a descriptor left non-blocking.
ssize_t readSome(int fd, unsigned char* into, std::size_t n) {
    for (;;) {
        const ssize_t got = read(fd, into, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        return -1;
    }
}

// Reads fd to its end, at most limit bytes: into memory up to kInMemory,
// beyond that into a spool file; then identifies the bytes as a file of that
// content would be identified, and hashes them as they come.
void identifyStream(int fd, const char* name, Item& it, const Options& o, Scratch& s) {
    std::vector<unsigned char>& data = s.data;
    data.clear();
    if (o.hashes != 0) s.digests.start(o.hashes);
    const uint64_t limit = o.stdinLimit;
    uint64_t total = 0;
    int spool = -1;
    bool done = false;
    while (!done) {
        if (total > limit) {
            failWith(it, Failure::TooLarge);
            break;
        }
        unsigned char* into;
        std::size_t room;
        if (spool < 0) {  // here data holds at most kInMemory bytes
            const std::size_t used = data.size();
            data.resize(used + std::min<std::size_t>(64 * 1024, kInMemory + 1 - used));
            into = data.data() + used;
            room = data.size() - used;
        } else {
            s.chunk.resize(kChunk);
            into = s.chunk.data();
            room = kChunk;
        }
        const ssize_t got = readSome(fd, into, room);
        if (got < 0) {
            failWith(it, Failure::Errno, errno);
            break;
        }
        const auto n = static_cast<std::size_t>(got);
        if (into != s.chunk.data()) data.resize(static_cast<std::size_t>(into - data.data()) + n);
        if (n == 0) done = true;
        total += n;
        if (o.hashes != 0 && n > 0) s.digests.add(o.hashes, into, n);
        if (spool < 0 && data.size() > kInMemory && total <= limit) {
            spool = openSpool();
            if (spool < 0 || !writeAll(spool, data.data(), data.size())) {
                failWith(it, Failure::Spool, errno);
                break;
            }
            data.clear();
        } else if (spool >= 0 && n > 0 && total <= limit && !writeAll(spool, into, n)) {
            failWith(it, Failure::Spool, errno);
            break;
        }
    }
    if (it.fail == Failure::None) {
        if (spool >= 0) {
            identifyFd(spool, name, it, o);
            if (it.fail == Failure::None && o.inside) walkInside(spool, name, it, o, s.inside);
        } else {
            const IOMemorySpec source{data.data(), data.size(), name};
            IOHandle* h = nullptr;
            if (const uint16_t st = IOOpen(&h, IOSpecMemory, &source, 1); st != 0) {
                failWith(it, Failure::Errno, st);
            } else {
                identifyHandle(h, it, o);
                if (it.fail == Failure::None && o.inside && IOOpen(&h, IOSpecMemory, &source, 1) == 0) {
                    walkInside(h, it, o, s.inside);
                    h->Close(h);
                }
            }
        }
        if (it.fail == Failure::None && o.hashes != 0) it.digests = s.digests.end(o.hashes);
    }
    if (spool >= 0) closeFd(spool);
    if (data.capacity() > (std::size_t{1} << 20)) {  // give a large input's memory back
        data.clear();
        data.shrink_to_fit();
    }
}

void identifyStdin(Item& it, const Options& o, Scratch& s) {
    struct stat st;
    if (fstat(0, &st) != 0) {
        failWith(it, Failure::Errno, errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        failWith(it, Failure::Errno, EISDIR);
        return;
    }
    if (S_ISREG(st.st_mode)) {  // a redirected file is read in place, whatever its size
        identifyFd(0, nullptr, it, o);
        if (it.fail == Failure::None && o.hashes != 0) hashFd(0, it, o, s);
        if (it.fail == Failure::None && o.inside) walkInside(0, nullptr, it, o, s.inside);
    } else {
        identifyStream(0, nullptr, it, o, s);
    }
}

}  // namespace

void identifyPath(const char* path, Item& it, const Options& o, Scratch& s) {
    it.fail = Failure::None;
    it.answer = {};
    it.size = -1;
    it.mtime = kNoTime;
    it.digests = nullptr;
    it.note = nullptr;
    s.inside.count = 0;
    if (it.hint == Hint::Stdin) {
        identifyStdin(it, o, s);
        return;
    }
    const int at = it.dir != nullptr ? it.dir->fd : AT_FDCWD;
    const char* name = it.dir != nullptr ? path + it.nameOffset : path;
    mode_t type = typeOfHint(it.hint);
    uint64_t size = 0;
    bool sized = false;  // size holds the regular file's size from the stat here
    if (type == 0) {
        struct stat st;
        if (fstatat(at, name, &st, 0) != 0) {
            const int e = errno;
            struct stat link;
            if (e == ENOENT && fstatat(at, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
                failWith(it, Failure::BrokenLink);
            else
                failWith(it, Failure::Errno, e);
            return;
        }
        type = st.st_mode & S_IFMT;
        sized = type == S_IFREG;
        size = static_cast<uint64_t>(st.st_size);
    }
    if (type == S_IFDIR) {
        failWith(it, Failure::IsDirectory);
        return;
    }
    const bool regular = type == S_IFREG;
    if (!regular && !o.special) {
        failWith(it, Failure::Special, static_cast<int>(type));
        return;
    }
    // Non-blocking, so that a device cannot hold the open up. A FIFO that
    // --special opens is opened as any reader opens it: waiting for a writer
    // (opened without one, it would read as empty).
    const int flags = type == S_IFIFO ? O_RDONLY | O_CLOEXEC | O_NOCTTY
                                      : O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = openRetrying(at, name, flags);
    if (fd < 0) {
        failWith(it, Failure::Errno, errno);
        return;
    }
    const char* base = lastComponent(path);
    if (o.format == Format::Droid) {
        struct stat st;
        if (fstat(fd, &st) == 0) it.mtime = st.st_mtim.tv_sec;
    }
    if (regular) {
        identifyFd(fd, base, it, o, sized ? &size : nullptr);
        if (it.fail == Failure::None && o.hashes != 0) hashFd(fd, it, o, s);
        if (it.fail == Failure::None && o.inside) walkInside(fd, base, it, o, s.inside);
    } else {
        // --special: read as any reader would, waiting for data, to the end
        // or to --stdin-limit: a device may never end (and reports no size),
        // so it is never handed over as a descriptor.
        const int now = fcntl(fd, F_GETFL);
        if (now >= 0 && (now & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
        identifyStream(fd, base, it, o, s);
    }
    closeFd(fd);
}

}  // namespace tool
