// Detector 1003, plain: text in which the last character of each word
// carries bit 7 and 0xA0, 0x8D, 0x8A stand for space, CR and LF. Counts the
// lines, among the first 1024 bytes, whose word ends are all marked this way;
// four or more answer 1003.
#include "detectors/document/folded_byte.h"
#include "reference/plain.h"

namespace {

constexpr int16_t kEnd = static_cast<int16_t>(FIEnd);

// A byte that ends a word: space, 0x0F or 0x1E.
bool isWordGap(int16_t v) { return v == 0x20 || v == 0x0F || v == 0x1E; }

struct LineCounts {
    int16_t marked = 0;  // high bytes that properly end a word
    int16_t stray = 0;   // high bytes inside a word
    bool plain = false;  // a space after a printable character 0x21..0x7F
};

bool qualifies(const LineCounts& line) { return line.marked != 0 && line.stray == 0 && !line.plain; }

}  // namespace

uint16_t fiplain::detect1003(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    // The five-byte window over the folded bytes at offsets 0 to 4, compared
    // as signed 16-bit values (FIEnd is -1).
    int16_t window[5];
    for (int16_t& v : window) v = static_cast<int16_t>(FIReadFoldedByte(r));
    int16_t prev2 = window[0], prev1 = window[1], cur = window[2], next1 = window[3], next2 = window[4];

    uint16_t step = 3;  // offset of cur plus 1
    LineCounts line;
    int16_t lines = 0;

    while (step < 1024) {
        if (cur == kEnd) break;
        if (cur >= 0x80) {
            if (isWordGap(next1) || (next1 == 0x0D && next2 == 0x0A)) {
                // A word end; one right before a line end is accepted but not
                // counted.
                if (next1 != 0x0D && (isWordGap(prev1) || (prev1 <= 0x7F && prev2 <= 0x7F))) ++line.marked;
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
        next2 = static_cast<int16_t>(FIReadFoldedByte(r));
        ++step;
    }

    if (qualifies(line)) ++lines;  // the last line, ended or not
    return lines >= 4 ? 1003 : 0;
}
