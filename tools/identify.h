// tavfi: identifying one path. A path is stat-ed (unless its directory entry
// already said it is a regular file) before it is opened, so that FIFOs,
// devices and sockets are reported and never opened unless --special.
#ifndef TAVFI_TOOLS_IDENTIFY_H
#define TAVFI_TOOLS_IDENTIFY_H

#include <vector>

#include "options.h"
#include "output.h"

namespace tool {

// Per-thread room for data that has to be read into memory (standard input,
// an unseekable special file).
struct Scratch {
    std::vector<unsigned char> data;
};

// Identifies path (NUL-terminated), filling it.fail/err or it.match.
void identifyPath(const char* path, Item& it, const Options& o, Scratch& scratch);

}  // namespace tool

#endif
