// tavfi: where the paths come from: the command line, --files-from lists,
// and, with -r, the directories walked. The walk reads each directory once,
// sorts its names (so that runs are reproducible) and takes the file types
// from the directory entries, so that a regular file costs it no stat.
#ifndef TAVFI_TOOLS_WALK_H
#define TAVFI_TOOLS_WALK_H

#include <sys/types.h>

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options.h"
#include "pipeline.h"

namespace tool {

class Walker {
public:
    Walker(const Options& o, Pipeline& p) : o_(o), p_(p) {}
    // Queues every path of every source, in command-line order.
    void run();

private:
    void path(std::string_view path, bool commandLine);
    void list(const char* file);
    void walk(std::size_t depth);

    // The names of one directory being walked, one record per depth, kept
    // from directory to directory so that the walk does not allocate per name.
    struct Level {
        std::string names;            // each name followed by a NUL
        std::vector<uint32_t> offsets;
        std::vector<unsigned char> types;  // d_type
        std::vector<uint32_t> order;  // indexes, sorted by name
    };

    const Options& o_;
    Pipeline& p_;
    std::string path_;                               // the path being walked
    std::deque<Level> levels_;                       // stable references as it grows
    std::vector<std::pair<dev_t, ino_t>> ancestors_; // -L: the directories being walked
};

}  // namespace tool

#endif
