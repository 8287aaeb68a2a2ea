// tavfi: the command line's paths, --files-from lists, and the directory walk.
#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

// A list line longer than this is no path any system takes; only its start
// is kept, for the error message.
constexpr std::size_t kLongestPath = 64 * 1024;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

}  // namespace

int openLists(Options& o) {
    for (Source& s : o.sources) {
        if (s.kind != Source::List) continue;
        if (std::strcmp(s.text, "-") == 0) {
            s.fd = 0;
            continue;
        }
        s.fd = openRetrying(AT_FDCWD, s.text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        struct stat st;
        int e = errno;
        if (s.fd >= 0 && fstat(s.fd, &st) == 0 && S_ISDIR(st.st_mode)) e = EISDIR;
        else if (s.fd >= 0) continue;
        std::fprintf(stderr, "tavfi: --files-from %s: %s\n", s.text, std::strerror(e));
        return 2;
    }
    return -1;
}

void Walker::run() {
    for (const Source& s : o_.sources) {
        if (p_.stopped()) return;
        if (s.kind == Source::List)
            list(s);
        else
            path(s.text, true);
    }
}

void Walker::path(std::string_view p, bool commandLine) {
    if (commandLine && p == "-") {
        p_.add(p, Hint::Stdin);
        return;
    }
    if (!o_.recursive) {
        p_.add(p, Hint::Unknown);
        return;
    }
    // A path that is named is followed when it is a symbolic link, whether
    // it leads to a file or to a directory.
    path_.assign(p);
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) {
        p_.add(p, Hint::Unknown);  // the identification says what is wrong with it
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        p_.add(p, hintOfMode(st.st_mode));
        return;
    }
    if (lean_) {
        walkLean(0, true);
        return;
    }
    const int fd = openRetrying(AT_FDCWD, path_.c_str(), kDirFlags);
    if (fd < 0) {
        p_.addFailed(path_, Failure::Errno, errno);
        return;
    }
    if (levels_.empty()) levels_.resize(1);
    levels_[0].dir = dirOpened(fd);
    levels_[0].start = 0;
    levels_[0].end = path_.size();
    walk(0);
}

// Opens again the directory of levels_[depth], which the walk closed to stay
// within its bound: from the nearest open directory above it (or from the
// root path), one name at a time, each checked to be the directory it was.
bool Walker::reopen(std::size_t depth) {
    std::size_t from = depth;
    while (from > 0 && levels_[from - 1].dir == nullptr) --from;
    int fd = -1;
    std::string name;
    for (std::size_t k = from; k <= depth; ++k) {
        Level& l = levels_[k];
        name.assign(path_, l.start, l.end - l.start);
        const int at = k == 0 ? AT_FDCWD : k == from ? levels_[k - 1].dir->fd : fd;
        const int next = openRetrying(at, name.c_str(), kDirFlags | (k == 0 || o_.follow ? 0 : O_NOFOLLOW));
        const int e = errno;
        if (fd >= 0 && k != from) closeFd(fd);
        fd = next;
        struct stat st;
        if (fd < 0) {
            errno = e;
            return false;
        }
        if (fstat(fd, &st) != 0 || st.st_dev != l.dev || st.st_ino != l.ino) {
            closeFd(fd);
            errno = ESTALE;  // moved or replaced while the walk was below it
            return false;
        }
    }
    levels_[depth].dir = dirOpened(fd);
    return true;
}

// Reads the names and types of the directory open on fd (which it closes)
// into levels_[depth], sorted; false with errno set when it could not read
// it to the end (what it read is kept).
bool Walker::readNames(int fd, std::size_t depth) {
    Level& level = levels_[depth];
    level.names.clear();
    level.offsets.clear();
    level.types.clear();
    int readError = 0;
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        readError = errno;
        if (fd >= 0) closeFd(fd);
    } else {
        for (;;) {
            errno = 0;
            const dirent* e = readdir(d);
            if (e == nullptr) {
                readError = errno;
                break;
            }
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            level.offsets.push_back(static_cast<uint32_t>(level.names.size()));
            level.types.push_back(e->d_type);
            level.names.append(n);
            level.names.push_back('\0');
        }
        closedir(d);
    }
    level.order.resize(level.offsets.size());
    for (uint32_t i = 0; i < level.order.size(); ++i) level.order[i] = i;
    const char* names = level.names.data();
    std::sort(level.order.begin(), level.order.end(), [&](uint32_t a, uint32_t b) {
        return std::strcmp(names + level.offsets[a], names + level.offsets[b]) < 0;
    });
    errno = readError;
    return readError == 0;
}

// The walk with the fewest descriptors: the directory at path_ is opened
// by its whole name, read and closed before anything in it is queued; its
// files are opened by their whole names, its directories walked the same
// way. A directory replaced while it is walked is not noticed here as the
// descriptor walk notices it.
void Walker::walkLean(std::size_t depth, bool follow) {
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    const int fd = openRetrying(AT_FDCWD, path_.c_str(), kDirFlags | (follow ? 0 : O_NOFOLLOW));
    struct stat self;
    if (fd < 0 || fstat(fd, &self) != 0) {
        p_.addFailed(path_, Failure::Errno, errno);
        if (fd >= 0) closeFd(fd);
        return;
    }
    Level& level = levels_[depth];
    level.dev = self.st_dev;
    level.ino = self.st_ino;
    if (o_.follow)
        for (std::size_t k = 0; k < depth; ++k)
            if (levels_[k].dev == self.st_dev && levels_[k].ino == self.st_ino) {
                closeFd(fd);
                p_.addFailed(path_, Failure::Loop);
                return;
            }
    if (!readNames(fd, depth)) p_.addFailed(path_, Failure::Errno, errno);

    const std::size_t base = path_.size();
    const bool slash = base > 0 && path_[base - 1] == '/';
    for (std::size_t k = 0; k < levels_[depth].order.size(); ++k) {
        if (p_.stopped()) break;
        const Level& l = levels_[depth];  // levels_ may grow below: a deque keeps it in place
        const uint32_t i = l.order[k];
        path_.resize(base);
        if (!slash) path_.push_back('/');
        path_.append(l.names.data() + l.offsets[i]);
        struct stat st;
        unsigned char type = l.types[i];
        if (type == DT_UNKNOWN && lstat(path_.c_str(), &st) == 0) type = static_cast<unsigned char>(IFTODT(st.st_mode));
        if (type == DT_DIR) {
            walkLean(depth + 1, false);
        } else if (type == DT_LNK) {
            if (stat(path_.c_str(), &st) != 0)
                p_.add(path_, Hint::Unknown);
            else if (!S_ISDIR(st.st_mode))
                p_.add(path_, hintOfMode(st.st_mode));
            else if (o_.follow)
                walkLean(depth + 1, true);
        } else {
            p_.add(path_, hintOfMode(DTTOIF(type)));
        }
    }
    path_.resize(base);
}

void Walker::descend(std::size_t depth, const char* name, uint32_t nameOffset, bool follow) {
    // The walk keeps at most hold_ of its own directories open: the
    // shallowest goes first (it is opened again when the walk comes back).
    std::size_t open = 0;
    for (std::size_t k = 0; k <= depth; ++k) open += levels_[k].dir != nullptr;
    for (std::size_t k = 0; k < depth && open >= hold_; ++k)
        if (levels_[k].dir != nullptr) {
            dirRelease(levels_[k].dir);
            levels_[k].dir = nullptr;
            --open;
        }
    // Queued paths hold their directories: let them be identified first.
    if (dirsOpen() >= cap_) {
        p_.flush();
        dirWaitBelow(cap_);
    }
    const int fd = openRetrying(levels_[depth].dir->fd, name, kDirFlags | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        p_.addFailed(path_, Failure::Errno, errno);
        return;
    }
    if (levels_.size() <= depth + 1) levels_.resize(depth + 2);
    Level& child = levels_[depth + 1];
    child.dir = dirOpened(fd);
    child.start = nameOffset;
    child.end = path_.size();
    walk(depth + 1);
}

void Walker::walk(std::size_t depth) {
    Level& level = levels_[depth];
    struct stat self;
    if (fstat(level.dir->fd, &self) != 0) {
        p_.addFailed(path_, Failure::Errno, errno);
        dirRelease(level.dir);
        level.dir = nullptr;
        return;
    }
    level.dev = self.st_dev;
    level.ino = self.st_ino;
    if (o_.follow)
        for (std::size_t k = 0; k < depth; ++k)
            if (levels_[k].dev == self.st_dev && levels_[k].ino == self.st_ino) {
                p_.addFailed(path_, Failure::Loop);
                dirRelease(level.dir);
                level.dir = nullptr;
                return;
            }

    const int copy = dupRetrying(level.dir->fd);  // the stream takes its own descriptor
    if (!readNames(copy, depth)) p_.addFailed(path_, Failure::Errno, errno);

    const std::size_t base = path_.size();
    const bool slash = base > 0 && path_[base - 1] == '/';
    const auto nameOffset = static_cast<uint32_t>(base + (slash ? 0 : 1));
    for (const uint32_t i : level.order) {
        if (p_.stopped()) break;
        path_.resize(base);
        if (!slash) path_.push_back('/');
        const char* name = level.names.data() + level.offsets[i];
        path_.append(name);
        if (level.dir == nullptr && !reopen(depth)) {
            const int e = errno;
            path_.resize(base);
            p_.addFailed(path_, Failure::Errno, e);
            break;
        }
        const int at = level.dir->fd;
        unsigned char type = level.types[i];
        if (type == DT_UNKNOWN) {  // file systems that do not fill d_type
            struct stat st;
            if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = static_cast<unsigned char>(IFTODT(st.st_mode));
        }
        if (type == DT_DIR) {
            descend(depth, name, nameOffset, false);
        } else if (type == DT_LNK) {
            struct stat st;
            if (fstatat(at, name, &st, 0) != 0)
                p_.add(path_, Hint::Unknown, level.dir, nameOffset);  // broken: the identification reports it
            else if (!S_ISDIR(st.st_mode))
                p_.add(path_, hintOfMode(st.st_mode), level.dir, nameOffset);
            else if (o_.follow)
                descend(depth, name, nameOffset, true);
            // a link to a directory is not followed without -L
        } else {
            p_.add(path_, hintOfMode(DTTOIF(type)), level.dir, nameOffset);
        }
    }
    path_.resize(base);
    if (level.dir != nullptr) {
        dirRelease(level.dir);
        level.dir = nullptr;
    }
}

void Walker::list(const Source& s) {
    const int fd = s.fd;
    const char* file = s.text;
    auto refuse = [&](const char* why) {
        std::fprintf(stderr, "tavfi: --files-from %s: %s\n", file, why);
        listFailed_ = true;
    };
    struct stat st;
    // From a pipe or terminal, paths may come slowly: what has come is
    // identified before waiting for more.
    const bool mayWait = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    const char sep = o_.nul ? '\0' : '\n';
    std::string pending;  // a path cut by the end of a read
    bool overlong = false;
    auto keep = [&](const char* from, const char* to) {
        const auto n = static_cast<std::size_t>(to - from);
        const std::size_t room = kLongestPath - std::min(pending.size(), kLongestPath);
        if (n > room) overlong = true;
        pending.append(from, std::min(n, room));
    };
    // One line: a CR before the newline is the line end's, not the name's
    // (a name that ends in CR can be given in a -0 list).
    auto take = [&](std::string_view line) {
        if (!o_.nul && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return;
        if (overlong)  // no system takes a path this long: say so, without holding it all
            p_.addFailed(line.substr(0, kLongestPath), Failure::Errno, ENAMETOOLONG);
        else
            path(line, false);
    };
    std::vector<char> buf(1024 * 1024);  // large blocks: a long list costs few reads
    for (;;) {
        const ssize_t got = read(fd, buf.data(), buf.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                p_.flush();
                pollfd pfd{fd, POLLIN, 0};
                poll(&pfd, 1, -1);
                continue;
            }
            refuse(std::strerror(errno));
            break;
        }
        if (got == 0) break;
        const char* p = buf.data();
        const char* end = p + got;
        if (!o_.nul && std::memchr(p, '\0', static_cast<std::size_t>(got)) != nullptr) {
            refuse("holds NUL bytes: a NUL-separated list (find -print0) wants -0");
            pending.clear();
            break;
        }
        while (p < end) {
            const char* stop = static_cast<const char*>(std::memchr(p, sep, static_cast<std::size_t>(end - p)));
            if (stop == nullptr) {
                keep(p, end);
                break;
            }
            if (!pending.empty()) {
                keep(p, stop);
                take(pending);
                pending.clear();
                overlong = false;
            } else {
                take(std::string_view(p, static_cast<std::size_t>(stop - p)));
            }
            p = stop + 1;
            if (p_.stopped()) break;
        }
        if (p_.stopped()) break;
        if (mayWait) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 0) == 0) p_.flush();
        }
    }
    if (!pending.empty() && !p_.stopped()) take(pending);
    if (fd != 0) close(fd);
}

}  // namespace tool
