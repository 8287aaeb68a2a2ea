// Detector 1505 (entry 215): raw fax image data, one-dimensional Group 3
// coding, stored with each byte's bits least significant first.
//
// The first 2048 bytes must hold, twice and without overlap, the 24 bits of
// an all-white scan line of 1728 pixels: end of line (eleven 0 bits, then a
// 1), the white make-up code for 1728 (010011011) and the first three bits
// (001) of the white terminating code for 0.
//
// The bytes are read straight from the reader's handle into the reader's own
// scratch buffer, not through its window; the reader's next fill puts the
// moved handle back.
#include "detectors/graphics/detect1505.h"

#include <cstring>

#include "engine/detectors.h"

namespace {

constexpr uint32_t kLineMask = 0xFFFFFF00u;
constexpr uint32_t kLineValue = 0x0014D900u;  // 0000 0000 0001 0100 1101 1001
constexpr uint16_t kLineBits = 24;

}  // namespace

void FIMakeBitReverseTable(uint8_t table[256]) {
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = 0;
        for (unsigned b = 0; b < 8; ++b)
            if ((i & (1u << b)) != 0) v |= 0x80u >> b;
        table[i] = static_cast<uint8_t>(v);
    }
}

void FIReverseBits(uint8_t* block, uint16_t count, const uint8_t* table) {
    for (uint16_t i = 0; i < count; ++i) block[i] = table[block[i]];
}

uint16_t FIFindBitPattern(uint8_t** pos, uint16_t* bit, uint16_t count, uint32_t mask,
                          uint32_t value, uint16_t advance) {
    if (count == 0) return 0;
    uint8_t* p = *pos;
    uint16_t b = *bit;

    // The window holds the four bytes from p, first one on top; bytes at or
    // beyond count read as 0. Past the starting bit, the low bits hold zeros
    // until the next byte is shifted in at a byte boundary; the mask of the
    // fax search ignores the low 8 bits.
    uint32_t window = 0;
    for (uint16_t i = 0; i < 4; ++i) window = (window << 8) | (i < count ? p[i] : 0u);
    window <<= b;

    for (;;) {
        if ((window & mask) == value) break;
        window <<= 1;
        if (++b == 8) {
            b = 0;
            ++p;
            if (count > 4) window |= p[3];  // the next byte inside the count
            --count;
        }
        if (count == 0) return 0;
    }

    for (uint16_t i = 0; i < advance; ++i) {
        if (++b == 8) {
            b = 0;
            ++p;
        }
    }
    *pos = p;
    *bit = b;
    return 1;
}

uint16_t FIFindFaxLines(uint8_t* block, uint16_t count) {
    // After the reversal the bits read most significant first, which is the
    // file's least-significant-first order.
    uint8_t table[256];
    FIMakeBitReverseTable(table);
    FIReverseBits(block, count, table);

    uint8_t* p = block;
    uint16_t bit = 0;
    if (FIFindBitPattern(&p, &bit, count, kLineMask, kLineValue, kLineBits) == 0) return 0;
    // The byte under p still counts; the second search starts right after
    // the first match, so the two may touch but never overlap.
    const auto remaining = static_cast<uint16_t>(count - static_cast<uint16_t>(p - block));
    return FIFindBitPattern(&p, &bit, remaining, kLineMask, kLineValue, kLineBits) != 0 ? 1 : 0;
}

uint16_t FIDetect1505(FIReader* r) {
    IOHandle* h = r->handle;
    if (FIHandleSeek(h, 0, IOSeekStart) != 0) return 0;
    uint8_t* buffer = r->FIScratchBuffer;
    uint16_t got = 0;
    if (FIHandleRead(h, buffer, static_cast<uint16_t>(FIScratchSize), &got) != 0) return 0;
    // What the read did not deliver counts as zero, so nothing of an earlier
    // use of the buffer can reach the answer.
    std::memset(buffer + got, 0, FIScratchSize - got);
    return FIFindFaxLines(buffer, got) != 0 ? 1505 : 0;
}
