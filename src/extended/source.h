// What the extended layer reads a file through: bounded reads at any offset
// over the identification's handle. Every byte it delivers counts against one
// budget, so that a whole identification (both layers) stays within its bound
// whatever the file's size.
#ifndef TAVFI_SRC_EXTENDED_SOURCE_H
#define TAVFI_SRC_EXTENDED_SOURCE_H

#include <cstdint>

#include "tavfi/io.h"

// The bytes the extended layer may read of one file, on top of what the
// signature program reads (at most about 100 KiB).
constexpr uint64_t FIExtBudget = 88 * 1024;

// The size of a file whose end is not known (a handle whose seek to the end
// fails: a stream). It is a state of its own, never taken for a length: as a
// bound it never binds, so reads go on until the handle has no more, and a
// test of the size or the end (an empty file, a trailer, "the file ends
// here") asks FIExtSizeKnown and does not pass.
constexpr uint64_t FIExtSizeUnknown = UINT64_MAX;

struct FIExtSource {
    IOHandle* handle;    // not owned
    uint64_t size;       // the file's size, or FIExtSizeUnknown
    uint64_t delivered;  // bytes delivered so far
    uint64_t budget;     // bytes that may be delivered in all
};

// A source over handle, its size taken by a seek to the end (FIExtSizeUnknown
// when that seek, or the Tell after it, fails).
FIExtSource FIExtOpen(IOHandle* handle, uint64_t budget = FIExtBudget);

// The file's size, or FIExtSizeUnknown.
inline uint64_t FIExtSize(const FIExtSource* s) { return s->size; }
inline bool FIExtSizeKnown(const FIExtSource* s) { return s->size != FIExtSizeUnknown; }

// Reads up to n bytes at offset into buffer and returns how many it got:
// fewer than n at the end of the file or when the budget runs out, 0 when
// nothing can be had (a failed seek or read, an offset at or past the end).
// Where the size is unknown, a read that the handle ends cleanly (a Read of
// status 0 delivering nothing: the end of the data) after at least one byte,
// or at offset 0, makes it known.
uint32_t FIExtRead(FIExtSource* s, uint64_t offset, void* buffer, uint32_t n);

// True when exactly n bytes could be read at offset.
inline bool FIExtReadExact(FIExtSource* s, uint64_t offset, void* buffer, uint32_t n) {
    return FIExtRead(s, offset, buffer, n) == n;
}

#endif
