// The reader's fill, far seeks and read helpers (reader.h).
//
// Tuned for speed: bench/agree compares its answers with a base revision's.
#include "reader/reader.h"
#include "toolkit/io/lend.h"

#include <cstdlib>

void FIReaderInit(FIReader* r, IOHandle* handle) {
    // Window offset, window length and count start at 0, so the first fetch
    // goes straight to the fill, which reads from offset 0 whatever the
    // handle's position is. The two buffers are written before they are read
    // (the fill, and the raw reads of detectors 1505 and 1807, which fill
    // with zeros whatever the read did not deliver), so they are not cleared.
    r->count = 0;
    r->windowLength = 0;
    r->windowOffset = 0;
    r->base = r->window;
    r->cursor = r->window;
    r->handle = handle;
    r->head = nullptr;
    r->headLength = 0;
    r->endsWithWindow = false;
}

FIReader* FIReaderCreate(IOHandle* handle) {
    auto* r = static_cast<FIReader*>(std::malloc(sizeof(FIReader)));
    if (r == nullptr) return nullptr;
    FIReaderInit(r, handle);
    return r;
}

IOHandle* FIReaderDestroy(FIReader* r) {
    IOHandle* h = r->handle;
    std::free(r);
    return h;
}

uint16_t FIReaderFill(FIReader* r) {
    IOHandle* h = r->handle;
    r->windowOffset += r->windowLength;
    if (r->endsWithWindow) {  // as a lend at or past the end: no bytes
        r->base = nullptr;
        r->windowLength = 0;
        return FIEnd;
    }
    uint32_t got = 0;
    const uint8_t* lent = nullptr;
    // A window offset before the start (left by a failed seek) goes through
    // the slots, whose Seek refuses it and whose Read delivers from wherever
    // the handle stands.
    int64_t n = -1;
    if (r->windowOffset == 0) {
        n = IOLendHeld(h, 0, FIWindowSize, &lent);
        if (n >= 0) {
            r->head = lent;
            r->headLength = static_cast<uint32_t>(n);
        }
    }
    if (n < 0 && static_cast<int64_t>(r->windowOffset) >= 0) n = IOLend(h, r->windowOffset, FIWindowSize, &lent);
    if (n >= 0) {
        got = static_cast<uint32_t>(n);
        r->base = lent;
        r->endsWithWindow = got < FIWindowSize;
    } else {
        uint64_t at = 0;
        if (h->Tell(h, &at) != 0 || at != r->windowOffset)
            h->Seek(h, IOSeekStart, static_cast<int64_t>(r->windowOffset));
        if (h->Read(h, r->window, FIWindowSize, &got) != 0) got = 0;
        if (got > FIWindowSize) got = FIWindowSize;  // a handle that over-reports
        r->base = r->window;
    }
    r->windowLength = got;
    if (got == 0) return FIEnd;  // the count stays below 0 and goes on falling
    r->count = static_cast<int64_t>(got) - 1;
    r->cursor = r->base + 1;
    return r->base[0];
}

uint16_t FIReaderSeekFar(FIReader* r, int64_t offset, uint16_t origin) {
    int64_t target;
    if (origin == 1) {
        target = offset + static_cast<int64_t>(FIReaderTell(r));
    } else if (origin == 2) {
        IOHandle* h = r->handle;
        if (h->Seek(h, IOSeekEnd, offset) != 0) return 0xFFFF;
        uint64_t at = 0;
        if (h->Tell(h, &at) != 0) return 0xFFFF;
        target = static_cast<int64_t>(at);
    } else {
        target = offset;
    }

    const uint64_t t = static_cast<uint64_t>(target);
    if (r->windowOffset <= t && t < r->windowOffset + r->windowLength) {
        const uint64_t in = t - r->windowOffset;
        r->count = static_cast<int64_t>(r->windowLength - in);
        r->cursor = r->base + in;
        return 0;
    }

    if (t < r->headLength) {
        // Back into the window from offset 0 that the handle lent for good:
        // the bytes that a fill from t would deliver first (a handle that
        // lends never refuses a seek to them), without a handle call. Only
        // the handle's own position differs, which every raw read and every
        // fill through Read sets before it reads.
        r->base = r->head;
        r->windowOffset = 0;
        r->windowLength = r->headLength;
        r->count = static_cast<int64_t>(r->headLength - t);
        r->cursor = r->head + t;
        r->endsWithWindow = r->headLength < FIWindowSize;
        return 0;
    }
    r->endsWithWindow = false;
    r->count = 0;
    r->windowLength = 0;
    r->windowOffset = t;
    if (target < 0) return 0xFFFF;
    IOHandle* h = r->handle;
    return h->Seek(h, IOSeekStart, target) == 0 ? 0 : 0xFFFF;
}

uint16_t FISkipBytes(uint16_t count, FIReader* r) {
    for (uint32_t i = 0; i < count; ++i)
        if (FIReadByte(r) == FIEnd) return 0xFFFF;
    return 0;
}

int32_t FIReadWordBE(FIReader* r) {
    const uint16_t hi = FIReadByte(r);
    const uint16_t lo = FIReadByte(r);
    if (hi == FIEnd || lo == FIEnd) return -1;
    return hi * 256 + lo;
}

int32_t FIReadWordLE(FIReader* r) {
    const uint16_t lo = FIReadByte(r);
    const uint16_t hi = FIReadByte(r);
    if (hi == FIEnd || lo == FIEnd) return -1;
    return lo + hi * 256;
}

bool FIReadDWordLEStopAtEnd(FIReader* r, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint16_t b = FIReadByte(r);
        if (b == FIEnd) return false;
        v |= static_cast<uint32_t>(b) << (8 * i);
    }
    *out = v;
    return true;
}

uint32_t FIReadDWordBEFourFetches(FIReader* r) {
    uint32_t v = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        const uint16_t b = FIReadByte(r);
        if (b == FIEnd) ended = true;
        v = (v << 8) | (b & 0xFFu);
    }
    return ended ? 0xFFFFFFFFu : v;
}

uint32_t FIReadDWordLEEndAsMinusOne(FIReader* r) {
    uint32_t v = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const int32_t b = static_cast<int16_t>(FIReadByte(r));
        v += static_cast<uint32_t>(b) << shift;
    }
    return v;
}

uint16_t FIHandleRead(IOHandle* handle, void* buffer, uint16_t size, uint16_t* got) {
    uint32_t n = 0;
    const int32_t st = handle->Read(handle, buffer, size, &n);
    if (n > size) n = size;  // never let a handle claim more than the buffer holds
    *got = static_cast<uint16_t>(n);
    return st == 0 ? 0 : 0xFFFF;
}

uint16_t FIHandleSeek(IOHandle* handle, int64_t offset, uint32_t origin) {
    return handle->Seek(handle, origin, offset) == 0 ? 0 : 0xFFFF;
}
