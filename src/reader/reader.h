// The buffered reader: a window of at most 2048 bytes over an IOHandle through
// which the signature program and every detector read, one byte at a time.
//
// Positions are 64-bit so that files beyond 4 GiB are read at the right
// offsets; the count is 64-bit so that a long run of fetches at the end of the
// data never wraps around to stale window bytes.
//
// The window's bytes are either copied into the reader's own buffer through
// the handle's Read slot or, for the handles that IOOpen makes, lent in place
// by the handle (IOLend): the bytes of a memory block, or the head, tail and
// block caches of a file. Either way the reader delivers the same bytes.
//
// Tuned for speed: bench/agree compares its answers with a base revision's.
#ifndef TAVFI_SRC_READER_READER_H
#define TAVFI_SRC_READER_READER_H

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
    const uint8_t* cursor;   // the next byte to deliver
    uint32_t windowLength;   // valid bytes in the window, 0..2048
    uint64_t windowOffset;   // file offset of the window's first byte
    const uint8_t* base;     // the window's first byte: in window[], or lent by the handle
    IOHandle* handle;        // not owned
    // The window from offset 0 when the handle lent it from bytes it holds
    // for good (IOLendHeld: a memory block, a file's head), else null: a seek
    // back into it takes it up again without a handle call.
    const uint8_t* head;
    uint32_t headLength;
    // The data ends where the window ends: the window was lent and came
    // short (a handle lends fewer bytes than asked only at the end), so a
    // fetch past it gives the end value without asking the handle again.
    bool endsWithWindow;
    uint8_t window[FIWindowSize];  // the window when it is copied through Read
    // Each identification's own buffer for the raw reads of detectors 1505
    // and 1807, so that identifications on several threads are independent.
    uint8_t FIScratchBuffer[FIScratchSize];
};

// A reader over handle, made ready in place (one identification keeps it on
// its stack: no allocation), or allocated (null when memory cannot be had).
void FIReaderInit(FIReader* r, IOHandle* handle);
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

// The logical position: window offset + window length - count.
inline uint64_t FIReaderTell(const FIReader* r) {
    return r->windowOffset + r->windowLength - static_cast<uint64_t>(r->count);
}

// Every seek that FIReaderSeek cannot settle inside the window.
uint16_t FIReaderSeekFar(FIReader* r, int64_t offset, uint16_t origin);

// origin 0 from the start, 1 from the current position, 2 from the end; any
// other origin is taken as 0. Returns 0, or 0xFFFF on failure. A target inside
// the window costs no handle call.
inline uint16_t FIReaderSeek(FIReader* r, int64_t offset, uint16_t origin) {
    if (origin != 2) {
        const int64_t target =
            origin == 1 ? offset + static_cast<int64_t>(FIReaderTell(r)) : offset;
        const uint64_t in = static_cast<uint64_t>(target) - r->windowOffset;
        if (target >= 0 && static_cast<uint64_t>(target) >= r->windowOffset &&
            in < r->windowLength) {
            r->count = static_cast<int64_t>(r->windowLength - in);
            r->cursor = r->base + in;
            return 0;
        }
        return FIReaderSeekFar(r, target, 0);
    }
    return FIReaderSeekFar(r, offset, origin);
}

// True when the window holds the first byte of the data (r->base[0]).
inline bool FIReaderHoldsStart(const FIReader* r) {
    return r->windowOffset == 0 && r->windowLength > 0;
}

// The bytes that the next fetches deliver from the window without a fill:
// *n of them from the returned pointer (0 when the window is used up). A
// detector may examine them and then pass over the first k (k <= *n) with
// FIReaderPass, which leaves the reader exactly as k fetches would.
inline const uint8_t* FIReaderSpan(const FIReader* r, uint32_t* n) {
    *n = r->count > 0 ? static_cast<uint32_t>(r->count) : 0;
    return r->cursor;
}

inline void FIReaderPass(FIReader* r, uint32_t k) {
    r->count -= k;
    r->cursor += k;
}

// Sixteen bytes at a time, for detectors that pass over long runs of a span
// (GCC and Clang vector types, SIMD instructions where the machine has them).
using FIBytes16 = uint8_t __attribute__((vector_size(16)));

// True when any lane of a 16-byte comparison result is set (each lane of
// such a result is 00 or FF, so its top bit tells).
template <class Mask>
inline bool FIAnyByteSet(const Mask& m) {
    static_assert(sizeof(Mask) == 16, "a comparison of 16 bytes");
#if defined(__SSE2__)
    using Lanes = char __attribute__((vector_size(16)));
    Lanes v;
    __builtin_memcpy(&v, &m, 16);
    return __builtin_ia32_pmovmskb128(v) != 0;
#else
    uint64_t lo, hi;
    __builtin_memcpy(&lo, &m, 8);
    __builtin_memcpy(&hi, reinterpret_cast<const uint8_t*>(&m) + 8, 8);
    return (lo | hi) != 0;
#endif
}

// The offset of the first whole block of 16 bytes of s[0..n) in which
// pick(block) marks a byte (pick returns a comparison of the block, such as
// block == 0x0A), or of the bytes after the last whole block: every byte
// before the returned offset is unmarked, and the caller goes on byte by byte.
template <class Pick>
inline uint32_t FISkipUnmarked(const uint8_t* s, uint32_t n, Pick pick) {
    uint32_t i = 0;
    for (; n - i >= 16; i += 16) {
        FIBytes16 block;
        __builtin_memcpy(&block, s + i, 16);
        if (FIAnyByteSet(pick(block))) break;
    }
    return i;
}

// As FISkipUnmarked, with pick(block, next) seeing beside each block the
// sixteen bytes that follow its bytes one to one (s[i + 1] to s[i + 16]), so
// that it can mark pairs of bytes: whole blocks stop where s[n] would be
// needed.
template <class Pick>
inline uint32_t FISkipUnmarkedPairs(const uint8_t* s, uint32_t n, Pick pick) {
    uint32_t i = 0;
    for (; n - i >= 17; i += 16) {
        FIBytes16 block, next;
        __builtin_memcpy(&block, s + i, 16);
        __builtin_memcpy(&next, s + i + 1, 16);
        if (FIAnyByteSet(pick(block, next))) break;
    }
    return i;
}

// Steps the reader back over the byte just fetched; valid only right after
// FIReadByte. After a fetch that gave the end value the window is empty and
// the cursor did not move: only the count is raised (to at most 0), so the
// next fetch tries to refill and gives the end value again.
inline void FIReaderUnreadByte(FIReader* r) {
    if (r->count < 0) {
        ++r->count;
        return;
    }
    ++r->count;
    --r->cursor;
}

// ---- Read helpers -------------------------------------------------------------
// Reader operations answer a status, 0 or 0xFFFF, as the handle's slots do.
// The helpers that read several bytes differ in what they do at the end of
// the data, and each says so: the formats' rules that the detectors follow
// depend on it (how many fetches are made, and what an end value becomes).

// Fetches count bytes; 0, or 0xFFFF as soon as one fetch gives FIEnd (no
// further fetch). Note the argument order: count first.
uint16_t FISkipBytes(uint16_t count, FIReader* r);

// 16-bit words (0..65535), or -1 when either byte is FIEnd; both bytes are
// always fetched.
int32_t FIReadWordBE(FIReader* r);
int32_t FIReadWordLE(FIReader* r);

// A little-endian 32-bit value into *out; false at the first FIEnd, with no
// further fetch and *out unchanged.
bool FIReadDWordLEStopAtEnd(FIReader* r, uint32_t* out);

// A big-endian 32-bit value; all four bytes are always fetched, and when any
// of them is FIEnd the result is 0xFFFFFFFF.
uint32_t FIReadDWordBEFourFetches(FIReader* r);

// Four fetches combined little-endian, each widened as a signed 16-bit
// number, so that an end value counts as -1: b0 + b1 * 2^8 + b2 * 2^16 +
// b3 * 2^24 modulo 2^32. All four are always fetched; an end value makes the
// value meaningless but is no failure.
uint32_t FIReadDWordLEEndAsMinusOne(FIReader* r);

// Unbuffered helpers on the handle itself. FIHandleRead stores the low 16
// bits of the count read in *got (meaningful only on 0). Both return 0 or
// 0xFFFF. The reader's next fill puts a moved handle back.
uint16_t FIHandleRead(IOHandle* handle, void* buffer, uint16_t size, uint16_t* got);
uint16_t FIHandleSeek(IOHandle* handle, int64_t offset, uint32_t origin);

#endif
