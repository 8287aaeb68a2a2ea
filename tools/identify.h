// tavfi: identifying one path. A path is stat-ed (unless its directory entry
// already said it is a regular file) before it is opened, so that FIFOs,
// devices and sockets are reported and never opened unless --special. Paths
// found by the walk are opened relative to their directory's descriptor.
#ifndef TAVFI_TOOLS_IDENTIFY_H
#define TAVFI_TOOLS_IDENTIFY_H

#include <atomic>
#include <string>
#include <vector>

#include "inside.h"
#include "options.h"
#include "output.h"

struct evp_md_ctx_st;

namespace tool {

// Per-thread room: data that has to be read into memory (standard input, an
// unseekable special file), the read buffer of --hash and its digests.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::vector<unsigned char> data;
    std::vector<unsigned char> chunk;
    evp_md_ctx_st* digest[kHashCount] = {};
    std::string hex;  // the digests asked for, in kHashNames order, hex, one after the other
    InsideRecords inside;  // -z: the members of the path's archive
};

// Fetches the digest implementations that --hash asks for; false (with a
// message on stderr) when the crypto library has one of them not.
bool prepareDigests(uint8_t hashes);

// Identifies path (NUL-terminated), filling it.fail/err or it.answer, size
// and digests.
void identifyPath(const char* path, Item& it, const Options& o, Scratch& scratch);

// --- descriptors ------------------------------------------------------------------------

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

}  // namespace tool

#endif
