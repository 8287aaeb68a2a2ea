// tavfi: the command line's paths, --files-from lists, and the directory walk.
#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tool {

namespace {

// A list line longer than this is no path any system takes; only its start
// is kept, for the error message.
constexpr std::size_t kLongestPath = 64 * 1024;

Hint hintOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return Hint::Regular;
        case S_IFIFO: return Hint::Fifo;
        case S_IFCHR: return Hint::CharDevice;
        case S_IFBLK: return Hint::BlockDevice;
        case S_IFSOCK: return Hint::Socket;
        default: return Hint::Unknown;
    }
}

Hint hintOfDirent(unsigned char type) {
    switch (type) {
        case DT_REG: return Hint::Regular;
        case DT_FIFO: return Hint::Fifo;
        case DT_CHR: return Hint::CharDevice;
        case DT_BLK: return Hint::BlockDevice;
        case DT_SOCK: return Hint::Socket;
        default: return Hint::Unknown;
    }
}

}  // namespace

void Walker::run() {
    for (const Source& s : o_.sources) {
        if (p_.stopped()) return;
        if (s.kind == Source::List)
            list(s.text);
        else
            path(s.text, true);
    }
}

void Walker::path(std::string_view p, bool commandLine) {
    if (commandLine && p == "-") {
        p_.add(p, Hint::Stdin);
        return;
    }
    if (p.find('\0') != std::string_view::npos) {  // only a newline-separated list can hold one
        p_.add(p, Hint::Failed, Failure::Errno, EINVAL);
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
    walk(0);
}

void Walker::walk(std::size_t depth) {
    DIR* d = opendir(path_.c_str());
    if (d == nullptr) {
        p_.add(path_, Hint::Failed, Failure::Errno, errno);
        return;
    }
    if (o_.follow) {
        struct stat st;
        if (fstat(dirfd(d), &st) == 0) {
            const std::pair<dev_t, ino_t> self{st.st_dev, st.st_ino};
            if (std::find(ancestors_.begin(), ancestors_.end(), self) != ancestors_.end()) {
                closedir(d);
                p_.add(path_, Hint::Failed, Failure::Loop);
                return;
            }
            ancestors_.push_back(self);
        } else {
            ancestors_.push_back({0, 0});
        }
    }

    if (levels_.size() <= depth) levels_.resize(depth + 1);
    Level& level = levels_[depth];
    level.names.clear();
    level.offsets.clear();
    level.types.clear();
    int readError = 0;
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
    closedir(d);  // before going deeper: the walk holds no descriptor per level
    if (readError != 0) p_.add(path_, Hint::Failed, Failure::Errno, readError);

    level.order.resize(level.offsets.size());
    for (uint32_t i = 0; i < level.order.size(); ++i) level.order[i] = i;
    const char* names = level.names.data();
    std::sort(level.order.begin(), level.order.end(), [&](uint32_t a, uint32_t b) {
        return std::strcmp(names + level.offsets[a], names + level.offsets[b]) < 0;
    });

    const std::size_t base = path_.size();
    const bool slash = base > 0 && path_[base - 1] == '/';
    for (const uint32_t i : level.order) {
        if (p_.stopped()) break;
        path_.resize(base);
        if (!slash) path_.push_back('/');
        path_.append(level.names.data() + level.offsets[i]);
        unsigned char type = level.types[i];
        if (type == DT_UNKNOWN) {  // file systems that do not fill d_type
            struct stat st;
            if (lstat(path_.c_str(), &st) == 0)
                type = static_cast<unsigned char>(IFTODT(st.st_mode));
        }
        if (type == DT_DIR) {
            walk(depth + 1);
        } else if (type == DT_LNK) {
            struct stat st;
            if (stat(path_.c_str(), &st) != 0)
                p_.add(path_, Hint::Unknown);  // broken: the identification reports it
            else if (!S_ISDIR(st.st_mode))
                p_.add(path_, hintOfMode(st.st_mode));
            else if (o_.follow)
                walk(depth + 1);
            // a link to a directory is not followed without -L
        } else {
            p_.add(path_, hintOfDirent(type));
        }
    }
    path_.resize(base);
    if (o_.follow) ancestors_.pop_back();
}

void Walker::list(const char* file) {
    const bool isStdin = std::strcmp(file, "-") == 0;
    const int fd = isStdin ? 0 : open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        p_.add(file, Hint::Failed, Failure::Errno, errno);
        return;
    }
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
    std::vector<char> buf(64 * 1024);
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
            p_.add(file, Hint::Failed, Failure::Errno, errno);
            break;
        }
        if (got == 0) break;
        const char* p = buf.data();
        const char* end = p + got;
        while (p < end) {
            const char* stop = static_cast<const char*>(std::memchr(p, sep, static_cast<std::size_t>(end - p)));
            if (stop == nullptr) {
                keep(p, end);
                break;
            }
            if (!pending.empty()) {
                keep(p, stop);
                if (overlong)  // no system takes a path this long: say so, without holding it all
                    p_.add(std::string_view(pending).substr(0, kLongestPath), Hint::Failed, Failure::Errno,
                           ENAMETOOLONG);
                else
                    path(pending, false);
                pending.clear();
                overlong = false;
            } else if (stop > p) {
                path(std::string_view(p, static_cast<std::size_t>(stop - p)), false);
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
    if (!pending.empty() && !p_.stopped()) {
        if (overlong)
            p_.add(pending, Hint::Failed, Failure::Errno, ENAMETOOLONG);
        else
            path(pending, false);
    }
    if (!isStdin) close(fd);
}

}  // namespace tool
