// Detector 1003: text in which the last character of each word
// carries bit 7 and 0xA0, 0x8D, 0x8A stand for space, CR and LF. Counts the
// lines, among the first 1024 bytes, whose word ends are all marked this way;
// four or more answer 1003.
//
// Tuned for speed: tests/reference/plain1003.cpp is its plain reference, which
// it must answer as; bench/agree compares its answers with a base revision's.
#include <array>

#include "detectors/document/folded_byte.h"
#include "engine/detectors.h"

namespace {

constexpr int16_t kEnd = static_cast<int16_t>(FIEnd);
constexpr uint32_t kScanEnd = 1026;  // the scan fetches offsets 0 to 1025

// A byte that ends a word: space, 0x0F or 0x1E.
bool isWordGap(int16_t v) { return v == 0x20 || v == 0x0F || v == 0x1E; }

struct LineCounts {
    int16_t marked = 0;  // high bytes that properly end a word
    int16_t stray = 0;   // high bytes inside a word
    bool plain = false;  // a space after a printable character 0x21..0x7F
};

// What an iteration of the scan does nothing with but the space rule: a
// value below 0x80 that is not a carriage return (and not FIEnd).
bool isPlain(int16_t v) { return v >= 0 && v < 0x80 && v != 0x0D; }

// FIReadFoldedByte's folding, as a table.
constexpr std::array<int16_t, 256> kFolded = [] {
    std::array<int16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<int16_t>(b == 0xA0 ? 0x20 : b == 0x8D ? 0x0D : b == 0x8A ? 0x0A : b);
    return t;
}();

bool qualifies(const LineCounts& line) {
    return line.marked != 0 && line.stray == 0 && !line.plain;
}

// Whether the scan over s[0..end) (end >= 5) may count a line before the last
// one or stop at a line end: only when a CR LF pair (either byte folded or
// not) follows a byte of 0x80 or more that the scan examines (offsets 2 on:
// offsets 0 and 1 are only ever the bytes before the first one examined).
bool mayCountLines(const uint8_t* s, uint32_t end) {
    uint32_t high = 2 + FISkipUnmarked(s + 2, end - 2, [](FIBytes16 b) { return b >= 0x80; });
    while (high < end && s[high] < 0x80) ++high;
    if (high >= end) return false;
    auto isCR = [](uint8_t b) { return b == 0x0D || b == 0x8D; };
    auto isLF = [](uint8_t b) { return b == 0x0A || b == 0x8A; };
    uint32_t j = high + 1;
    j += FISkipUnmarkedPairs(s + j, end - j, [](FIBytes16 b, FIBytes16 after) {
        return ((b == 0x0D) | (b == 0x8D)) & ((after == 0x0A) | (after == 0x8A));
    });
    for (; j + 1 < end; ++j)
        if (isCR(s[j]) && isLF(s[j + 1])) return true;
    return false;
}

}  // namespace

uint16_t FIDetect1003(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    // The five-byte window over the folded bytes at offsets 0 to 4, compared
    // as signed 16-bit values (FIEnd is -1).
    int16_t window[5];
    for (int16_t& v : window) v = static_cast<int16_t>(FIReadFoldedByte(r));
    int16_t prev2 = window[0], prev1 = window[1], cur = window[2], next1 = window[3],
            next2 = window[4];

    // Only a byte of 0x80 or more (folded) examined in a line can mark it or
    // make the scan stop at the line's end, and only at a CR LF can the scan
    // stop early or a line be counted before the last one. So when no CR LF
    // follows such a byte among the bytes that the scan fetches (offsets 0 to
    // 1025, or all the data when it ends before), no line but the last can
    // count, the answer is 0, and the scan goes on to its end: get there at
    // once when the window holds all of those bytes. A lent window shorter
    // than the reader asked for ends where the data ends.
    uint32_t n = 0;
    const uint8_t* rest = FIReaderSpan(r, &n);
    const bool fromStart = r->windowOffset == 0 && FIReaderTell(r) == 5 && r->windowLength >= 5;
    const bool holdsScan = fromStart && n >= kScanEnd - 5;
    const bool holdsData = fromStart && !holdsScan && r->base != r->window && r->windowLength < FIWindowSize;
    if (holdsScan || holdsData) {
        const uint8_t* all = rest - 5;  // offsets 0 to end - 1, in the window
        const uint32_t end = holdsScan ? kScanEnd : r->windowLength;
        if (!mayCountLines(all, end)) {
            FIReaderPass(r, end - 5);
            // The scan's fetches at the end of the data: up to three, and
            // none past offset 1025.
            for (uint32_t k = end; k < kScanEnd && k < end + 3; ++k) FIReadByte(r);
            return 0;
        }
    }

    uint16_t step = 3;  // offset of cur plus 1
    LineCounts line;
    int16_t lines = 0;

    while (step < 1024) {
        // A run of plain bytes in the window at once. While cur is below
        // 0x80 and no carriage return, an iteration can only note a space
        // after a printable character; each fetches the next byte.
        uint32_t avail = 0;
        const uint8_t* s = FIReaderSpan(r, &avail);
        if (avail > 0 && isPlain(cur)) {
            const uint32_t limit = avail < 1024u - step ? avail : 1024u - step;
            uint32_t t = 0;
            do {
                if (cur == 0x20 && prev1 >= 0x21 && prev1 <= 0x7F) line.plain = true;
                prev2 = prev1;
                prev1 = cur;
                cur = next1;
                next1 = next2;
                next2 = kFolded[s[t]];
                ++t;
            } while (t < limit && isPlain(cur));
            FIReaderPass(r, t);
            step = static_cast<uint16_t>(step + t);
            continue;
        }
        if (cur == kEnd) break;
        if (cur >= 0x80) {
            if (isWordGap(next1) || (next1 == 0x0D && next2 == 0x0A)) {
                // A word end; one right before a line end is accepted but not
                // counted.
                if (next1 != 0x0D && (isWordGap(prev1) || (prev1 <= 0x7F && prev2 <= 0x7F)))
                    ++line.marked;
            } else if (prev1 == 0x1B && next1 == 0x1C) {
                ++line.marked;
            } else if (next2 == 0x20) {
                // The letter before a marked last one: kept without bit 7, so
                // that the next two steps see it as a plain letter.
                cur = static_cast<int16_t>(cur - 128);
            } else {
                ++line.stray;
            }
        } else if (cur == 0x20) {
            if (prev1 >= 0x21 && prev1 <= 0x7F) line.plain = true;
        } else if (cur == 0x0D && next1 == 0x0A) {
            if (line.stray > line.marked) return 0;
            if (qualifies(line)) ++lines;
            line = LineCounts{};
        }
        prev2 = prev1;
        prev1 = cur;
        cur = next1;
        next1 = next2;
        const uint16_t fetched = FIReadByte(r);  // FIReadFoldedByte, inline
        next2 = fetched == FIEnd ? kEnd : kFolded[fetched];
        ++step;
    }

    if (qualifies(line)) ++lines;  // the last line, ended or not
    return lines >= 4 ? 1003 : 0;
}
