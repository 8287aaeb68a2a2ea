// tavfi: identifying one path. A path is stat-ed (unless its directory entry
// already said it is a regular file) before it is opened, so that FIFOs,
// devices and sockets are reported and never opened unless --special. Paths
// found by the walk are opened relative to their directory's descriptor.
#ifndef TAVFI_TOOLS_IDENTIFY_H
#define TAVFI_TOOLS_IDENTIFY_H

#include <vector>

#include "descriptors.h"
#include "digests.h"
#include "item.h"
#include "options.h"

namespace tool {

// Per-thread room: data that has to be read into memory (standard input, an
// unseekable special file), the read buffer of --hash and its digests.
struct Scratch {
    std::vector<unsigned char> data;
    std::vector<unsigned char> chunk;
    Digests digests;
};

// Identifies path (NUL-terminated), filling it.fail/err or it.answer, size
// and digests.
void identifyPath(const char* path, Item& it, const Options& o, Scratch& scratch);

}  // namespace tool

#endif
