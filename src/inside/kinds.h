// Which answers a walk opens, and how libarchive is to read them.
#ifndef TAVFI_SRC_INSIDE_KINDS_H
#define TAVFI_SRC_INSIDE_KINDS_H

#include <cstdint>

#include "tavfi/tavfi.h"

enum class FIInsideKind : uint8_t {
    None,
    Zip,         // ZIP and the archives that are ZIP files (Java archives, Android packages...)
    Document,    // a ZIP-based document: opened only with FIInsideDocuments
    Compressed,  // one compressed stream (gzip, bzip2, xz, Zstandard): a tar, a cpio, or raw data
    Tar,
    SevenZip,
    Cab,
    Cpio,
    Ar,
    Iso
};

// The kind of a file by its answer: the extended line that matched, else the
// best answer when it is an extended identifier. None for every other file.
FIInsideKind FIInsideKindOf(const FIAnswer& answer);

#endif
