// tavfi: descriptor plumbing shared by the walk and the identification:
// opening with patience when the process has run out of descriptors, the
// walk's reference-counted directories, and writing a whole buffer.
#ifndef TAVFI_TOOLS_DESCRIPTORS_H
#define TAVFI_TOOLS_DESCRIPTORS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tool {

// openat that waits for another thread to close a descriptor and tries
// again, a bounded number of times, when the process or the system has run
// out of them (EMFILE, ENFILE).
int openRetrying(int dirfd, const char* name, int flags);
// F_DUPFD_CLOEXEC with the same patience.
int dupRetrying(int fd);
// close, and wakes a thread that waits for a descriptor.
void closeFd(int fd);

// A directory of the walk, open for the openat of its entries: the walk
// holds one reference while it reads and walks it, each queued path one
// until it is identified; the last release closes it.
struct DirRef {
    int fd;
    std::atomic<uint32_t> refs;
};
DirRef* dirOpened(int fd);  // one reference, for the walk
void dirHold(DirRef* d);
void dirRelease(DirRef* d);
// How many DirRefs are open; waits (at most a while) until fewer than cap are.
unsigned dirsOpen();
void dirWaitBelow(unsigned cap);

// The descriptors this process may still open (the soft limit less those
// open now).
unsigned descriptorsLeft();

// Writes all of n bytes at p to fd, through EINTR, short writes and (on a
// non-blocking descriptor) EAGAIN; false with errno set when it cannot.
bool writeAll(int fd, const void* p, std::size_t n);

}  // namespace tool

#endif
