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
// Usage: bench_floor [-0] [--ahead K] LIST
//        bench_floor --peak OUT COMMAND [ARG...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: bench_floor [-0] [--ahead K] LIST\n");
        return 2;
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
