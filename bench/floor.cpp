// The floor: for each path of a list, only the system calls that any
// identification must make (open, a read of the first 2048 bytes, a seek to 6
// bytes before the end and a read of 4 bytes, close), and nothing else.
// The list is read as the tool reads it: one path a line (-0: NUL-ended).
//
// With --peak it is the small launcher through which bench_tool measures a
// command's peak resident memory: it runs the command and writes the child's
// ru_maxrss (KiB) and exit status to OUT. A child's maximum counts the image
// it was forked from, so the launcher must be small, not bench_tool itself.
// Usage: bench_floor [-0] LIST
//        bench_floor --peak OUT COMMAND [ARG...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--peak") == 0) return peak(argc, argv);
    int sep = '\n';
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-0") == 0) {
        sep = '\0';
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: bench_floor [-0] LIST\n");
        return 2;
    }
    FILE* list = std::fopen(argv[arg], "r");
    if (list == nullptr) {
        std::perror(argv[arg]);
        return 2;
    }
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
