// Link-time wrappers (ld --wrap) of the system calls that the library's file
// handles make, so that a benchmark can count them per identification. Only
// bench_size and bench_answers link this file, with the matching options.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>

#include "common.h"

namespace bench {

SyscallCounts& syscalls() {
    static SyscallCounts counts;
    return counts;
}

}  // namespace bench

extern "C" {

int __real_open(const char* path, int flags, ...);
int __real_fstat(int fd, struct stat* st);
ssize_t __real_pread(int fd, void* buf, size_t n, off_t offset);
int __real_close(int fd);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    ++bench::syscalls().open;
    return __real_open(path, flags, mode);
}

int __wrap_fstat(int fd, struct stat* st) {
    ++bench::syscalls().fstat;
    return __real_fstat(fd, st);
}

ssize_t __wrap_pread(int fd, void* buf, size_t n, off_t offset) {
    ++bench::syscalls().pread;
    const ssize_t got = __real_pread(fd, buf, n, offset);
    if (got > 0) bench::syscalls().preadBytes += static_cast<uint64_t>(got);
    return got;
}

int __wrap_close(int fd) {
    ++bench::syscalls().close;
    return __real_close(fd);
}

}  // extern "C"
