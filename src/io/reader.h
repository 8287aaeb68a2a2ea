// The buffered reader: a 2048-byte window over an IOHandle through which the
// signature program and every detector read, one byte at a time.
//
// Positions are 64-bit so that files beyond 4 GiB are read at the right
// offsets; the count is 64-bit so that a long run of fetches at the end of the
// data never wraps around to stale window bytes.
#ifndef TAVFI_SRC_IO_READER_H
#define TAVFI_SRC_IO_READER_H

#include <cstdint>

#include "tavfi/io.h"

constexpr uint16_t FIEnd = 0xFFFF;        // end of the data, or a failed read
constexpr uint32_t FIWindowSize = 2048;
constexpr uint32_t FIScratchSize = 2048;

struct FIReader {
    // Bytes of the window still to be delivered after the cursor. Falls below
    // 0 once the window is used up and keeps falling by one per fetch made at
    // the end of the data.
    int64_t count;
    uint32_t windowLength;   // valid bytes in the window, 0..2048
    uint64_t windowOffset;   // file offset of the window's first byte
    uint8_t window[FIWindowSize];
    const uint8_t* cursor;   // the next byte to deliver
    IOHandle* handle;        // not owned
    // Each identification's own buffer for the raw reads of detectors 1505
    // and 1807, so that identifications on several threads are independent.
    uint8_t FIScratchBuffer[FIScratchSize];
};

FIReader* FIReaderCreate(IOHandle* handle);
IOHandle* FIReaderDestroy(FIReader* r);

// Reads a fresh window where the old one ended; returns its first byte or
// FIEnd. Only the fetch calls it.
uint16_t FIReaderFill(FIReader* r);

// The byte fetch: a byte 0..255, or FIEnd at the end of the data.
inline uint16_t FIReadByte(FIReader* r) {
    if (--r->count >= 0) [[likely]]
        return *r->cursor++;
    return FIReaderFill(r);
}

// origin 0 from the start, 1 from the current position, 2 from the end; any
// other origin is taken as 0. Returns 0, or 0xFFFF on failure.
uint16_t FIReaderSeek(FIReader* r, int64_t offset, uint16_t origin);

// The logical position: window offset + window length - count.
inline uint64_t FIReaderTell(const FIReader* r) {
    return r->windowOffset + r->windowLength - static_cast<uint64_t>(r->count);
}

// Fetches count bytes; 0, or 0xFFFF as soon as one fetch gives FIEnd.
// Note the argument order: count first.
uint16_t FISkipBytes(uint16_t count, FIReader* r);

// 16-bit words (0..65535), or -1 when either byte is FIEnd; both bytes are
// always fetched.
int32_t FIReadWordBE(FIReader* r);
int32_t FIReadWordLE(FIReader* r);

// 0 with the little-endian value in *out, or -1 at the first FIEnd (no
// further fetch, *out unchanged).
int32_t FIReadDWordLE(FIReader* r, uint32_t* out);

// Unbuffered helpers on the handle itself. FIHandleRead stores the low 16
// bits of the count read in *got (meaningful only on 0). Both return 0 or
// 0xFFFF. The reader's next fill puts a moved handle back.
uint16_t FIHandleRead(IOHandle* handle, void* buffer, uint16_t size, uint16_t* got);
uint16_t FIHandleSeek(IOHandle* handle, int64_t offset, uint32_t origin);

#endif
