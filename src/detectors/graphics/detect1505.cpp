// Detector 1505: raw fax image data, one-dimensional Group 3
// coding, stored with each byte's bits least significant first.
//
// The first 2048 bytes must hold, twice and without overlap, the 24 bits of
// an all-white scan line of 1728 pixels: end of line (eleven 0 bits, then a
// 1), the white make-up code for 1728 (010011011) and the first three bits
// (001) of the white terminating code for 0.
//
// The bytes are read straight from the reader's handle, not through its
// window: in place when the handle holds them, else into the reader's own
// scratch buffer; the reader's next fill puts the moved handle back.
//
// Tuned for speed: tests/reference/plain1505.cpp is its plain reference, which
// it must answer as; bench/agree compares its answers with a base revision's.
#include "detectors/graphics/detect1505.h"

#include <array>
#include <cstring>

#include "engine/detectors.h"
#include "reader/reader.h"
#include "toolkit/io/lend.h"

namespace {

constexpr uint32_t kLineMask = 0xFFFFFF00u;
constexpr uint32_t kLineValue = 0x0014D900u;  // 0000 0000 0001 0100 1101 1001
constexpr uint16_t kLineBits = 24;
constexpr uint32_t kLine = kLineValue >> 8;  // the 24 bits themselves
static_assert(kLineMask == 0xFFFFFF00u && (kLineValue & ~kLineMask) == 0, "the line is the top 24 bits");

constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = 0;
        for (unsigned b = 0; b < 8; ++b)
            if ((i & (1u << b)) != 0) v |= 0x80u >> b;
        t[i] = static_cast<uint8_t>(v);
    }
    return t;
}();

// A match at bit b of byte k puts the line's bits 8 - b to 23 - b, that is
// (kLine >> b) & 0xFFFF, in bytes k + 1 and k + 2: only eight pairs of bytes
// can stand there.
constexpr std::array<uint16_t, 8> kMiddles = [] {
    std::array<uint16_t, 8> t{};
    for (unsigned b = 0; b < 8; ++b) t[b] = static_cast<uint16_t>((kLine >> b) & 0xFFFFu);
    return t;
}();

bool isMiddle(uint32_t pair) {
    for (uint16_t m : kMiddles)
        if (pair == m) return true;
    return false;
}

// Marks the lanes of x (bytes k + 1) and y (bytes k + 2) that hold a middle
// pair; firsts marks those whose x can begin one (00, 01, 02, 05, 0A, 14),
// a cheaper test that most blocks of text already fail.
auto middles(FIBytes16 x, FIBytes16 y) {
    auto pairAt = [&](unsigned b) {
        return (x == static_cast<uint8_t>(kMiddles[b] >> 8)) & (y == static_cast<uint8_t>(kMiddles[b]));
    };
    return pairAt(0) | pairAt(1) | pairAt(2) | pairAt(3) | pairAt(4) | pairAt(5) | pairAt(6) | pairAt(7);
}

auto firsts(FIBytes16 x) { return (x <= 0x02) | (x == 0x05) | (x == 0x0A) | (x == 0x14); }
static_assert(kMiddles[0] >> 8 == 0x14 && kMiddles[1] >> 8 == 0x0A && kMiddles[2] >> 8 == 0x05 &&
                  kMiddles[3] >> 8 == 0x02 && kMiddles[4] >> 8 == 0x01 && kMiddles[5] >> 8 == 0x00 &&
                  kMiddles[6] >> 8 == 0x00 && kMiddles[7] >> 8 == 0x00,
              "the bytes that firsts marks");

// The same tests on the bytes as they are stored (least significant bit
// first), so that the search needs no reversed copy: a byte x stands for
// kReversed[x], and kReversed is its own inverse.
constexpr std::array<uint16_t, 8> kStoredMiddles = [] {
    std::array<uint16_t, 8> t{};
    for (unsigned b = 0; b < 8; ++b)
        t[b] = static_cast<uint16_t>(kReversed[kMiddles[b] >> 8] << 8 | kReversed[kMiddles[b] & 0xFFu]);
    return t;
}();

auto storedMiddles(FIBytes16 x, FIBytes16 y) {
    auto pairAt = [&](unsigned b) {
        return (x == static_cast<uint8_t>(kStoredMiddles[b] >> 8)) & (y == static_cast<uint8_t>(kStoredMiddles[b]));
    };
    return pairAt(0) | pairAt(1) | pairAt(2) | pairAt(3) | pairAt(4) | pairAt(5) | pairAt(6) | pairAt(7);
}

// firsts: 00, 01, 02, 05, 0A and 14 reversed.
auto storedFirsts(FIBytes16 x) {
    return (x == 0x00) | (x == 0x80) | (x == 0x40) | (x == 0xA0) | (x == 0x50) | (x == 0x28);
}
static_assert(kReversed[0x01] == 0x80 && kReversed[0x02] == 0x40 && kReversed[0x05] == 0xA0 &&
                  kReversed[0x0A] == 0x50 && kReversed[0x14] == 0x28,
              "the bytes that storedFirsts marks");

// The search of FIFindBitPattern for the line pattern, byte by byte: the
// first bit position q at or after `from`, with q / 8 below count, at which
// the 24 bits of s (each byte most significant bit first, bytes at or beyond
// count read as 0) are the line; -1 when there is none. Only the bytes k
// followed by a middle pair are tried; runs of others are passed over
// sixteen at a time. With Stored, s holds the bytes as stored, each of which
// stands for its reversal (0 reversed is 0).
template <bool Stored>
int32_t findLine(const uint8_t* s, uint32_t count, uint32_t from) {
    auto at = [s, count](uint32_t i) -> uint64_t {
        if (i >= count) return 0u;
        return Stored ? kReversed[s[i]] : s[i];
    };
    const uint32_t first = from / 8;
    for (uint32_t k = first; k < count; ++k) {
        while (count - k >= 18) {  // bytes k + 1 to k + 17 are there
            FIBytes16 x, y;
            std::memcpy(&x, s + k + 1, 16);
            if (FIAnyByteSet(Stored ? storedFirsts(x) : firsts(x))) {
                std::memcpy(&y, s + k + 2, 16);
                if (FIAnyByteSet(Stored ? storedMiddles(x, y) : middles(x, y))) break;
            }
            k += 16;
        }
        if (count - k < 18) {  // the last bytes as two blocks, the bytes past them 00
            uint8_t tail[34] = {};
            __builtin_memcpy(tail, s + k + 1, count - k - 1);
            FIBytes16 x0, y0, x1, y1;
            std::memcpy(&x0, tail, 16);
            std::memcpy(&y0, tail + 1, 16);
            std::memcpy(&x1, tail + 16, 16);
            std::memcpy(&y1, tail + 17, 16);
            // No pair of bytes k + 1 on is a middle one (00 00 is none): no
            // match is left.
            if (!FIAnyByteSet(Stored ? storedMiddles(x0, y0) | storedMiddles(x1, y1)
                                     : middles(x0, y0) | middles(x1, y1)))
                return -1;
        }
        if (!isMiddle(static_cast<uint32_t>(at(k + 1) << 8 | at(k + 2)))) continue;
        const uint64_t w = at(k) << 32 | at(k + 1) << 24 | at(k + 2) << 16 | at(k + 3) << 8 | at(k + 4);
        for (uint32_t b = k == first ? from % 8 : 0; b < 8; ++b)
            if (((w >> (16 - b)) & 0xFFFFFFu) == kLine) return static_cast<int32_t>(8 * k + b);
    }
    return -1;
}

// The two searches as FIFindBitPattern makes them: the second starts right
// after the first match, so the two may touch but never overlap.
template <bool Stored>
bool findTwoLines(const uint8_t* s, uint32_t count) {
    const int32_t first = findLine<Stored>(s, count, 0);
    if (first < 0) return false;
    return findLine<Stored>(s, count, static_cast<uint32_t>(first) + kLineBits) >= 0;
}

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

bool FIFindBitPattern(uint8_t** pos, uint16_t* bit, uint16_t count, uint32_t mask,
                      uint32_t value, uint16_t advance) {
    if (count == 0) return false;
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
        if (count == 0) return false;
    }

    for (uint16_t i = 0; i < advance; ++i) {
        if (++b == 8) {
            b = 0;
            ++p;
        }
    }
    *pos = p;
    *bit = b;
    return true;
}

bool FIFindFaxLines(uint8_t* block, uint16_t count) {
    // After the reversal the bits read most significant first, which is the
    // file's least-significant-first order.
    uint16_t i = 0;
    for (; count - i >= 16; i += 16) {  // sixteen bytes at a time: swap bits, pairs, nibbles
        using Words = uint64_t __attribute__((vector_size(16)));
        Words v;
        std::memcpy(&v, block + i, 16);
        v = ((v >> 1) & 0x5555555555555555u) | ((v & 0x5555555555555555u) << 1);
        v = ((v >> 2) & 0x3333333333333333u) | ((v & 0x3333333333333333u) << 2);
        v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((v & 0x0F0F0F0F0F0F0F0Fu) << 4);
        std::memcpy(block + i, &v, 16);
    }
    for (; i < count; ++i) block[i] = kReversed[block[i]];

    return findTwoLines<false>(block, count);
}

uint16_t FIDetect1505(FIReader* r) {
    IOHandle* h = r->handle;
    if (FIHandleSeek(h, 0, IOSeekStart) != 0) return 0;
    // The bytes in place when the handle holds them (a memory block, a
    // file's head), as a Read would deliver them and moving the handle as it
    // would; else read into the scratch buffer.
    const uint8_t* held = nullptr;
    const int64_t n = IOLendHeld(h, 0, FIScratchSize, &held);
    if (n >= 0) return findTwoLines<true>(held, static_cast<uint32_t>(n)) ? 1505 : 0;
    uint8_t* buffer = r->FIScratchBuffer;
    uint16_t got = 0;
    if (FIHandleRead(h, buffer, static_cast<uint16_t>(FIScratchSize), &got) != 0) return 0;
    // What the read did not deliver counts as zero, so nothing of an earlier
    // use of the buffer can reach the answer.
    std::memset(buffer + got, 0, FIScratchSize - got);
    // The search reads the bytes as stored: the same finds as on a reversed
    // copy (FIFindFaxLines), without making one.
    return findTwoLines<true>(buffer, got) ? 1505 : 0;
}
