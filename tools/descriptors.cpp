// tavfi: descriptors: patience when they run out, the walk's directories,
// whole writes.
#include "descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace tool {

namespace {

// The wait is a count of tries, not a clock: 400 rounds of 10 ms make the 4 s, and a wake-up that
// comes early still spends a round.
constexpr int kOpenTries = 400;  // EMFILE: at most about 4 s a path
constexpr auto kOpenWait = std::chrono::milliseconds(10);

std::mutex gFdMutex;
std::condition_variable gFdFreed;
std::atomic<unsigned> gFdWaiters{0};
std::atomic<unsigned> gDirsOpen{0};

bool outOfDescriptors(int e) { return e == EMFILE || e == ENFILE; }

// Closers notify without taking gFdMutex, so a wake-up can slip in just before the wait begins;
// the timeout bounds that loss. A return promises nothing, so callers test their condition again.
void waitForDescriptor() {
    std::unique_lock<std::mutex> lk(gFdMutex);
    ++gFdWaiters;
    gFdFreed.wait_for(lk, kOpenWait);
    --gFdWaiters;
}

}  // namespace

// Tries 0 to 399 may wait, and the one numbered 400 returns -1 with openat's errno. EINTR retries
// at once but uses up a try.
int openRetrying(int dirfd, const char* name, int flags) {
    for (int tries = 0;; ++tries) {
        const int fd = openat(dirfd, name, flags);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if (!outOfDescriptors(errno) || tries >= kOpenTries) return -1;
        waitForDescriptor();
    }
}

int dupRetrying(int fd) {
    for (int tries = 0;; ++tries) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0 || !outOfDescriptors(errno) || tries >= kOpenTries) return copy;
        waitForDescriptor();
    }
}

void closeFd(int fd) {
    close(fd);
    // The count spares the notify when nobody waits.
    if (gFdWaiters.load() != 0) gFdFreed.notify_all();
}

// Takes over fd, which the last dirRelease closes.
DirRef* dirOpened(int fd) {
    gDirsOpen.fetch_add(1);
    return new DirRef{fd, {1}};
}

// Relaxed order is enough because the caller must already hold a reference, so the count cannot
// reach zero meanwhile.
void dirHold(DirRef* d) { d->refs.fetch_add(1, std::memory_order_relaxed); }

void dirRelease(DirRef* d) {
    // acq_rel makes the other holders' work on the directory visible to the last one before it
    // deletes.
    if (d->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    closeFd(d->fd);
    delete d;
    gDirsOpen.fetch_sub(1);
    // closeFd notified before gDirsOpen fell, so a thread in dirWaitBelow may have woken to the
    // old count; this wakes it for the new one.
    if (gFdWaiters.load() != 0) gFdFreed.notify_all();
}

unsigned dirsOpen() { return gDirsOpen.load(); }

// Gives up after kOpenTries waits, so the count may still be at cap or above on return.
void dirWaitBelow(unsigned cap) {
    for (int tries = 0; gDirsOpen.load() >= cap && tries < kOpenTries; ++tries) waitForDescriptor();
}

unsigned descriptorsLeft() {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1u << 20;
    const auto limit = static_cast<unsigned>(std::min<rlim_t>(rl.rlim_cur, 1u << 20));
    // Only the numbers below the limit count: a descriptor inherited above
    // it takes no room that an open could have.
    unsigned open = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const long fd = std::strtol(e->d_name, nullptr, 10);
            // The descriptor of this listing is left out, since closedir gives it back before the
            // result is used.
            if (fd != own && fd >= 0 && static_cast<unsigned long>(fd) < limit) ++open;
        }
        closedir(d);
    } else {
        // Without /proc each number is probed, at most 4096 of them to bound the calls.
        for (unsigned fd = 0; fd < std::min(limit, 4096u); ++fd)
            if (fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++open;
    }
    return limit > open ? limit - open : 0;
}

bool writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = write(fd, p, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd w{fd, POLLOUT, 0};
                // Sleeps until fd takes data again instead of spinning; poll's result is not
                // needed because the next write reports any error.
                poll(&w, 1, -1);
                continue;
            }
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace tool
