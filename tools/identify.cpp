// tavfi: one path from its name to its answer: stat, open, identify, hash,
// close; standard input and special files read to their end, in memory or,
// beyond kInMemory, in an unlinked spool file.
#include "identify.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tool {

namespace {

constexpr std::size_t kInMemory = std::size_t{8} << 20;  // a stream beyond this is spooled
constexpr std::size_t kChunk = 256 * 1024;               // reads of a stream, a spool or --hash
constexpr int kOpenTries = 400;                          // EMFILE: at most about 4 s a path
constexpr auto kOpenWait = std::chrono::milliseconds(10);

const EVP_MD* gDigests[kHashCount] = {};

// libcrypto is loaded only when --hash asks for a digest: a run that does not
// hash pays nothing for it at start-up, and the system's shared library (with
// its security updates) is the one used.
struct Crypto {
    decltype(&EVP_MD_fetch) mdFetch;
    decltype(&EVP_MD_CTX_new) ctxNew;
    decltype(&EVP_MD_CTX_free) ctxFree;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
};
Crypto gCrypto = {};

#define TAVFI_STR2(x) #x
#define TAVFI_STR(x) TAVFI_STR2(x)
constexpr const char* kCryptoLibrary = "libcrypto.so." TAVFI_STR(OPENSSL_VERSION_MAJOR);

bool loadCrypto() {
    if (gCrypto.final != nullptr) return true;
    void* lib = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "tavfi: --hash: cannot load %s: %s\n", kCryptoLibrary, dlerror());
        return false;
    }
    Crypto c;
    c.mdFetch = reinterpret_cast<decltype(c.mdFetch)>(dlsym(lib, "EVP_MD_fetch"));
    c.ctxNew = reinterpret_cast<decltype(c.ctxNew)>(dlsym(lib, "EVP_MD_CTX_new"));
    c.ctxFree = reinterpret_cast<decltype(c.ctxFree)>(dlsym(lib, "EVP_MD_CTX_free"));
    c.init = reinterpret_cast<decltype(c.init)>(dlsym(lib, "EVP_DigestInit_ex"));
    c.update = reinterpret_cast<decltype(c.update)>(dlsym(lib, "EVP_DigestUpdate"));
    c.final = reinterpret_cast<decltype(c.final)>(dlsym(lib, "EVP_DigestFinal_ex"));
    if (!c.mdFetch || !c.ctxNew || !c.ctxFree || !c.init || !c.update || !c.final) {
        std::fprintf(stderr, "tavfi: --hash: %s lacks the EVP digest calls\n", kCryptoLibrary);
        return false;
    }
    gCrypto = c;  // the library stays loaded for the rest of the run
    return true;
}

// --- waiting for a descriptor ----------------------------------------------------------

std::mutex gFdMutex;
std::condition_variable gFdFreed;
std::atomic<unsigned> gFdWaiters{0};
std::atomic<unsigned> gDirsOpen{0};

bool outOfDescriptors(int e) { return e == EMFILE || e == ENFILE; }

void waitForDescriptor() {
    std::unique_lock<std::mutex> lk(gFdMutex);
    ++gFdWaiters;
    gFdFreed.wait_for(lk, kOpenWait);
    --gFdWaiters;
}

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
    if (tmp >= 0 || outOfDescriptors(errno) || errno == ENOENT || errno == EACCES) return tmp;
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

// --- digests ------------------------------------------------------------------------------

void digestsStart(Scratch& s, uint8_t hashes) {
    for (int k = 0; k < kHashCount; ++k) {
        if ((hashes & (1u << k)) == 0) continue;
        if (s.digest[k] == nullptr) s.digest[k] = gCrypto.ctxNew();
        gCrypto.init(s.digest[k], gDigests[k], nullptr);
    }
}

void digestsAdd(Scratch& s, uint8_t hashes, const unsigned char* p, std::size_t n) {
    for (int k = 0; k < kHashCount; ++k)
        if ((hashes & (1u << k)) != 0) gCrypto.update(s.digest[k], p, n);
}

void digestsEnd(Scratch& s, uint8_t hashes, Item& it) {
    static const char kDigits[] = "0123456789abcdef";
    s.hex.clear();
    for (int k = 0; k < kHashCount; ++k) {
        if ((hashes & (1u << k)) == 0) continue;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        gCrypto.final(s.digest[k], md, &n);
        for (unsigned int i = 0; i < n; ++i) {
            s.hex.push_back(kDigits[md[i] >> 4]);
            s.hex.push_back(kDigits[md[i] & 15]);
        }
    }
    it.digests = s.hex.c_str();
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

void identifyFd(int fd, const char* name, Item& it, const Options& o) {
    const IOFdSpec source{fd, name};
    IOHandle* h = nullptr;
    if (const uint16_t st = IOOpen(&h, IOSpecFd, &source, 1); st != 0) {
        failWith(it, Failure::Errno, st);
        return;
    }
    identifyHandle(h, it, o);
}

// --hash on a file that can be read again: the one full read, in order.
void hashFd(int fd, Item& it, const Options& o, Scratch& s) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    s.chunk.resize(kChunk);
    digestsStart(s, o.hashes);
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, s.chunk.data(), kChunk, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            failWith(it, Failure::Errno, errno);
            return;
        }
        if (got == 0) break;
        digestsAdd(s, o.hashes, s.chunk.data(), static_cast<std::size_t>(got));
        at += got;
    }
    digestsEnd(s, o.hashes, it);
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

bool writeAllFd(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = write(fd, p, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Reads fd to its end, at most limit bytes: into memory up to kInMemory,
// beyond that into a spool file; then identifies the bytes as a file of that
// content would be identified, and hashes them as they come.
void identifyStream(int fd, const char* name, Item& it, const Options& o, Scratch& s) {
    std::vector<unsigned char>& data = s.data;
    data.clear();
    if (o.hashes != 0) digestsStart(s, o.hashes);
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
        if (o.hashes != 0 && n > 0) digestsAdd(s, o.hashes, into, n);
        if (spool < 0 && data.size() > kInMemory && total <= limit) {
            spool = openSpool();
            if (spool < 0 || !writeAllFd(spool, data.data(), data.size())) {
                failWith(it, Failure::Spool, errno);
                break;
            }
            data.clear();
        } else if (spool >= 0 && n > 0 && total <= limit && !writeAllFd(spool, into, n)) {
            failWith(it, Failure::Spool, errno);
            break;
        }
    }
    if (it.fail == Failure::None) {
        if (spool >= 0) {
            identifyFd(spool, name, it, o);
        } else {
            const IOMemorySpec source{data.data(), data.size(), name};
            IOHandle* h = nullptr;
            if (const uint16_t st = IOOpen(&h, IOSpecMemory, &source, 1); st != 0)
                failWith(it, Failure::Errno, st);
            else
                identifyHandle(h, it, o);
        }
        if (it.fail == Failure::None && o.hashes != 0) digestsEnd(s, o.hashes, it);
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
    } else {
        identifyStream(0, nullptr, it, o, s);
    }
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

Scratch::Scratch() = default;

Scratch::~Scratch() {
    for (auto& d : digest)
        if (d != nullptr) gCrypto.ctxFree(d);
}

bool prepareDigests(uint8_t hashes) {
    static const char* const kFetch[kHashCount] = {"MD5", "SHA1", "SHA256", "SHA512"};
    if (hashes == 0) return true;
    if (!loadCrypto()) return false;
    for (int k = 0; k < kHashCount; ++k) {
        if ((hashes & (1u << k)) == 0 || gDigests[k] != nullptr) continue;
        gDigests[k] = gCrypto.mdFetch(nullptr, kFetch[k], nullptr);  // once: no fetch per file
        if (gDigests[k] == nullptr) {
            std::fprintf(stderr, "tavfi: --hash %s: the crypto library does not offer it\n", kHashNames[k]);
            return false;
        }
    }
    return true;
}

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
    if (gFdWaiters.load() != 0) gFdFreed.notify_all();
}

DirRef* dirOpened(int fd) {
    gDirsOpen.fetch_add(1);
    return new DirRef{fd, {1}};
}

void dirHold(DirRef* d) { d->refs.fetch_add(1, std::memory_order_relaxed); }

void dirRelease(DirRef* d) {
    if (d->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    closeFd(d->fd);
    delete d;
    gDirsOpen.fetch_sub(1);
    if (gFdWaiters.load() != 0) gFdFreed.notify_all();
}

unsigned dirsOpen() { return gDirsOpen.load(); }

void dirWaitBelow(unsigned cap) {
    for (int tries = 0; gDirsOpen.load() >= cap && tries < kOpenTries; ++tries) waitForDescriptor();
}

unsigned descriptorsLeft() {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1u << 20;
    const auto limit = static_cast<unsigned>(std::min<rlim_t>(rl.rlim_cur, 1u << 20));
    unsigned open = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++open;
        closedir(d);
        if (open > 0) --open;  // the one opendir used
    } else {
        for (unsigned fd = 0; fd < std::min(limit, 4096u); ++fd)
            if (fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++open;
    }
    return limit > open ? limit - open : 0;
}

void identifyPath(const char* path, Item& it, const Options& o, Scratch& s) {
    it.fail = Failure::None;
    it.answer = {};
    it.size = -1;
    it.digests = nullptr;
    if (it.hint == Hint::Stdin) {
        identifyStdin(it, o, s);
        return;
    }
    const int at = it.dir != nullptr ? it.dir->fd : AT_FDCWD;
    const char* name = it.dir != nullptr ? path + it.nameOffset : path;
    mode_t type = typeOfHint(it.hint);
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
    if (regular) {
        identifyFd(fd, base, it, o);
        if (it.fail == Failure::None && o.hashes != 0) hashFd(fd, it, o, s);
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
