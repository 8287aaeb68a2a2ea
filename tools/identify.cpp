// tavfi: one path from its name to its answer: stat, open, identify, close.
#include "identify.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool {

namespace {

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

void identifyHandle(IOHandle* h, Item& it) {
    if (FIIdHandleExplain(h, &it.match) != 0) failWith(it, Failure::Identify);
    h->Close(h);
}

void identifyFd(int fd, const char* name, Item& it) {
    const IOFdSpec source{fd, name};
    IOHandle* h = nullptr;
    if (const uint16_t st = IOOpen(&h, IOSpecFd, &source, 1); st != 0) {
        failWith(it, Failure::Errno, st);
        return;
    }
    identifyHandle(h, it);
}

// Reads fd to its end into scratch, at most limit bytes; then identifies the
// bytes from memory. For pipes, terminals and other unseekable files.
void identifyStream(int fd, const char* name, Item& it, uint64_t limit, Scratch& scratch) {
    std::vector<unsigned char>& data = scratch.data;
    data.clear();
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;) {
        if (data.size() > limit) {
            failWith(it, Failure::TooLarge);
            break;
        }
        const std::size_t used = data.size();
        data.resize(used + kChunk);
        const ssize_t got = read(fd, data.data() + used, kChunk);
        if (got < 0) {
            data.resize(used);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a descriptor left non-blocking
                pollfd p{fd, POLLIN, 0};
                poll(&p, 1, -1);
                continue;
            }
            failWith(it, Failure::Errno, errno);
            break;
        }
        data.resize(used + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    if (it.fail == Failure::None) {
        const IOMemorySpec source{data.data(), data.size(), name};
        IOHandle* h = nullptr;
        if (const uint16_t st = IOOpen(&h, IOSpecMemory, &source, 1); st != 0)
            failWith(it, Failure::Errno, st);
        else
            identifyHandle(h, it);
    }
    if (data.capacity() > (std::size_t{8} << 20)) {  // give a large input's memory back
        data.clear();
        data.shrink_to_fit();
    }
}

void identifyStdin(Item& it, const Options& o, Scratch& scratch) {
    struct stat st;
    if (fstat(0, &st) != 0) {
        failWith(it, Failure::Errno, errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        failWith(it, Failure::Errno, EISDIR);
        return;
    }
    if (S_ISREG(st.st_mode))
        identifyFd(0, nullptr, it);  // a redirected file is read in place, whatever its size
    else
        identifyStream(0, nullptr, it, o.stdinLimit, scratch);
}

mode_t typeOfHint(Hint h) {
    switch (h) {
        case Hint::Regular: return S_IFREG;
        case Hint::Fifo: return S_IFIFO;
        case Hint::CharDevice: return S_IFCHR;
        case Hint::BlockDevice: return S_IFBLK;
        case Hint::Socket: return S_IFSOCK;
        default: return 0;
    }
}

}  // namespace

void identifyPath(const char* path, Item& it, const Options& o, Scratch& scratch) {
    it.fail = Failure::None;
    it.match = {};
    if (it.hint == Hint::Stdin) {
        identifyStdin(it, o, scratch);
        return;
    }
    mode_t type = typeOfHint(it.hint);
    if (type == 0) {
        struct stat st;
        if (stat(path, &st) != 0) {
            const int e = errno;
            struct stat link;
            if (e == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
                failWith(it, Failure::BrokenLink);
            else
                failWith(it, Failure::Errno, e);
            return;
        }
        type = st.st_mode & S_IFMT;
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
    int fd;
    do fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failWith(it, Failure::Errno, errno);
        return;
    }
    const char* name = lastComponent(path);
    if (regular) {
        identifyFd(fd, name, it);
    } else {
        // --special: read as any reader would, waiting for data, and into
        // memory, at most --stdin-limit bytes: a device may never end (and
        // reports no size), so it is never handed over as a descriptor.
        const int now = fcntl(fd, F_GETFL);
        if (now >= 0 && (now & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
        identifyStream(fd, name, it, o.stdinLimit, scratch);
    }
    close(fd);
}

}  // namespace tool
