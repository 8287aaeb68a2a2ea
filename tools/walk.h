// tavfi: where the paths come from: the command line, --files-from lists,
// and, with -r, the directories walked. The walk reads each directory once,
// sorts its names (so that runs are reproducible) and takes the file types
// from the directory entries, so that a regular file costs it no stat. It
// opens each directory relative to its parent's descriptor and each file
// relative to its directory's, so that no path is walked twice and depth has
// no limit; it keeps a bounded number of directories open, and opens again
// (checking that it is the same directory) one that it had to close.
#ifndef TAVFI_TOOLS_WALK_H
#define TAVFI_TOOLS_WALK_H

#include <sys/types.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "identify.h"
#include "options.h"
#include "pipeline.h"

namespace tool {

// Opens every --files-from list before the run, so that a list that cannot
// be read is a usage error (2, message on stderr) before any answer; -1 when
// all are open.
int openLists(Options& o);

class Walker {
public:
    // dirCap: the directories that may be open at once, the walk's and
    // those that queued paths wait in.
    // lean: descriptors are too few to keep directories open: the walk
    // (on one thread) holds one directory at a time, only while it reads
    // it, and every path is opened by its whole name.
    Walker(const Options& o, Pipeline& p, unsigned dirCap, bool lean = false)
        : o_(o), p_(p), cap_(dirCap < 2 ? 2 : dirCap), hold_(cap_ / 2), lean_(lean) {}
    // Queues every path of every source, in command-line order.
    void run();
    // A list held NUL bytes without -0, or could not be read to its end.
    bool listFailed() const { return listFailed_; }

private:
    void path(std::string_view path, bool commandLine);
    void list(const Source& s);
    void walk(std::size_t depth);
    void descend(std::size_t depth, const char* name, uint32_t nameOffset, bool follow);
    bool reopen(std::size_t depth);
    bool readNames(int fd, std::size_t depth);
    void walkLean(std::size_t depth, bool follow);

    // One directory being walked, one record per depth, kept from directory
    // to directory so that the walk does not allocate per name.
    struct Level {
        std::string names;            // each name followed by a NUL
        std::vector<uint32_t> offsets;
        std::vector<unsigned char> types;  // d_type
        std::vector<uint32_t> order;  // indexes, sorted by name
        DirRef* dir = nullptr;        // null while closed to stay within the bound
        dev_t dev = 0;
        ino_t ino = 0;
        std::size_t start = 0, end = 0;  // its own name in path_ (the whole root path at depth 0)
    };

    const Options& o_;
    Pipeline& p_;
    const unsigned cap_, hold_;
    const bool lean_;
    std::string path_;          // the path being walked
    std::deque<Level> levels_;  // stable references as it grows
    bool listFailed_ = false;
};

}  // namespace tool

#endif
