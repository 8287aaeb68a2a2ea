// The floor: for each path of a list, only the system calls that any
// identification must make (open, a read of the first 2048 bytes, a seek to 6
// bytes before the end and a read of 4 bytes, close), and nothing else.
// The list is read as the tool reads it: one path a line (-0: NUL-ended).
//
// With --peak it is the small launcher through which bench_tool measures a
// command's peak resident memory: it runs the command and writes the child's
// ru_maxrss (KiB) and exit status to OUT. A child's maximum counts the image
// it was forked from, so the launcher must be small, not bench_tool itself.
// With --ahead K it tries read-ahead across the list on a cold cache: each
// file is opened K paths before its turn, with posix_fadvise(WILLNEED) on
// the bytes it will read, so that the disk has K requests queued at once;
// the same system calls otherwise, and the same reads.
// With --uring K (when built with liburing) it makes the same opens and
// reads through io_uring, K files at a time: K opens submitted at once, then
// their head and tail reads (2K) at once, then their closes, so that a cold
// cache sees K files' requests together, as --ahead K has them.
// Usage: bench_floor [-0] [--ahead K | --uring K] LIST
//        bench_floor --peak OUT COMMAND [ARG...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TAVFI_FLOOR_URING
#include <liburing.h>
#include <sys/stat.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

int peak(int argc, char** argv) {
    if (argc < 4) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return 2;
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 2;
    std::fprintf(out, "%ld %d\n", ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::fclose(out);
    return 0;
}

// The floor's calls, each file opened `ahead` paths early with its head and
// tail advised as needed soon.
int readAhead(const char* listPath, int sep, std::size_t ahead) {
    FILE* list = std::fopen(listPath, "r");
    if (list == nullptr) {
        std::perror(listPath);
        return 2;
    }
    std::vector<std::string> paths;
    char* line = nullptr;
    size_t room = 0;
    for (ssize_t n; (n = getdelim(&line, &room, sep, list)) > 0;) {
        if (line[n - 1] == sep) line[--n] = '\0';
        if (n > 0) paths.emplace_back(line, static_cast<std::size_t>(n));
    }
    std::free(line);
    std::fclose(list);
    std::vector<int> fds(paths.size(), -1);
    auto openEarly = [&](std::size_t i) {
        if (i >= paths.size()) return;
        fds[i] = open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fds[i] < 0) return;
        posix_fadvise(fds[i], 0, 2048, POSIX_FADV_WILLNEED);
        const off_t end = lseek(fds[i], 0, SEEK_END);
        if (end > 2048) posix_fadvise(fds[i], end - 6, 6, POSIX_FADV_WILLNEED);
    };
    for (std::size_t i = 0; i < ahead; ++i) openEarly(i);
    static unsigned char head[2048];
    unsigned char tail[4];
    unsigned long files = 0, failed = 0;
    unsigned sum = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        openEarly(i + ahead);
        const int fd = fds[i];
        if (fd < 0) {
            ++failed;
            continue;
        }
        if (pread(fd, head, sizeof head, 0) > 0) sum += head[0];
        if (lseek(fd, -6, SEEK_END) >= 0 && read(fd, tail, sizeof tail) == 4) sum += tail[0];
        close(fd);
        ++files;
    }
    std::printf("%lu files, %lu failed (%u)\n", files, failed, sum & 1u);
    return failed != 0 ? 1 : 0;
}

std::vector<std::string> readPaths(const char* listPath, int sep) {
    std::vector<std::string> paths;
    FILE* list = std::fopen(listPath, "r");
    if (list == nullptr) return paths;
    char* line = nullptr;
    size_t room = 0;
    for (ssize_t n; (n = getdelim(&line, &room, sep, list)) > 0;) {
        if (line[n - 1] == sep) line[--n] = '\0';
        if (n > 0) paths.emplace_back(line, static_cast<std::size_t>(n));
    }
    std::free(line);
    std::fclose(list);
    return paths;
}

#ifdef TAVFI_FLOOR_URING
// The floor's opens, reads and closes through one ring, k files a round.
int viaRing(const char* listPath, int sep, unsigned k) {
    const std::vector<std::string> paths = readPaths(listPath, sep);
    io_uring ring;
    if (const int e = io_uring_queue_init(2 * k, &ring, 0); e < 0) {
        std::fprintf(stderr, "bench_floor: io_uring: %s\n", std::strerror(-e));
        return 2;
    }
    std::vector<int> fds(k);
    std::vector<unsigned char> heads(std::size_t{k} * 2048), tails(std::size_t{k} * 4);
    unsigned long files = 0, failed = 0;
    unsigned sum = 0;
    auto reap = [&](unsigned n, auto each) {
        for (unsigned got = 0; got < n; ++got) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(&ring, &cqe) != 0) return;
            each(static_cast<unsigned>(io_uring_cqe_get_data64(cqe)), cqe->res);
            io_uring_cqe_seen(&ring, cqe);
        }
    };
    for (std::size_t at = 0; at < paths.size(); at += k) {
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(k, paths.size() - at));
        for (unsigned i = 0; i < n; ++i) {  // the opens; then the sizes (fstat) for the tail reads
            io_uring_sqe* q = io_uring_get_sqe(&ring);
            io_uring_prep_openat(q, AT_FDCWD, paths[at + i].c_str(), O_RDONLY | O_CLOEXEC, 0);
            io_uring_sqe_set_data64(q, i);
        }
        io_uring_submit(&ring);
        reap(n, [&](unsigned i, int res) { fds[i] = res; });
        unsigned reads = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (fds[i] < 0) continue;
            struct stat st;
            const off_t size = fstat(fds[i], &st) == 0 ? st.st_size : 0;
            io_uring_sqe* q = io_uring_get_sqe(&ring);
            io_uring_prep_read(q, fds[i], heads.data() + std::size_t{i} * 2048, 2048, 0);
            io_uring_sqe_set_data64(q, i);
            ++reads;
            if (size >= 6) {
                q = io_uring_get_sqe(&ring);
                io_uring_prep_read(q, fds[i], tails.data() + std::size_t{i} * 4, 4, static_cast<uint64_t>(size - 6));
                io_uring_sqe_set_data64(q, i);
                ++reads;
            }
        }
        io_uring_submit(&ring);
        reap(reads, [&](unsigned i, int res) {
            if (res > 0) sum += heads[std::size_t{i} * 2048];
        });
        for (unsigned i = 0; i < n; ++i) {
            if (fds[i] < 0) {
                ++failed;
                continue;
            }
            close(fds[i]);
            ++files;
        }
    }
    io_uring_queue_exit(&ring);
    std::printf("%lu files, %lu failed (%u)\n", files, failed, sum & 1u);
    return failed != 0 ? 1 : 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--peak") == 0) return peak(argc, argv);
    int sep = '\n';
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-0") == 0) {
        sep = '\0';
        ++arg;
    }
    std::size_t ahead = 0;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--ahead") == 0) {
        ahead = static_cast<std::size_t>(std::atol(argv[arg + 1]));
        arg += 2;
    }
    std::size_t ring = 0;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--uring") == 0) {
        ring = static_cast<std::size_t>(std::atol(argv[arg + 1]));
        arg += 2;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: bench_floor [-0] [--ahead K | --uring K] LIST\n");
        return 2;
    }
    if (ring > 0) {
#ifdef TAVFI_FLOOR_URING
        return viaRing(argv[arg], sep, static_cast<unsigned>(std::min<std::size_t>(ring, 4096)));
#else
        std::fprintf(stderr, "bench_floor: built without liburing\n");
        return 2;
#endif
    }
    FILE* list = std::fopen(argv[arg], "r");
    if (list == nullptr) {
        std::perror(argv[arg]);
        return 2;
    }
    if (ahead > 0) return readAhead(argv[arg], sep, ahead);
    static unsigned char head[2048];
    unsigned char tail[4];
    char* line = nullptr;
    size_t room = 0;
    unsigned long files = 0, failed = 0;
    unsigned sum = 0;  // keeps the reads observable
    for (ssize_t n; (n = getdelim(&line, &room, sep, list)) > 0;) {
        if (line[n - 1] == sep) line[--n] = '\0';
        if (n == 0) continue;
        const int fd = open(line, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ++failed;
            continue;
        }
        if (read(fd, head, sizeof head) > 0) sum += head[0];
        if (lseek(fd, -6, SEEK_END) >= 0 && read(fd, tail, sizeof tail) == 4) sum += tail[0];
        close(fd);
        ++files;
    }
    std::free(line);
    std::fclose(list);
    std::printf("%lu files, %lu failed (%u)\n", files, failed, sum & 1u);
    return failed != 0 ? 1 : 0;
}
