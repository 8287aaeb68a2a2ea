/*
 * Runs a stretch of bytes through a small state machine whose last state holds once reached, so a
 * match survives the bytes after it.
 */
#include "detectors/document/field_records.h"

namespace {

constexpr uint16_t kBar = 0x7C;  // '|'
constexpr uint16_t kN = 0x4E;    // 'N'
constexpr uint16_t kAt = 0x40;
constexpr uint16_t kO = 0x4F;    // 'O'

}  // namespace

uint8_t FIFieldStep(uint8_t state, uint16_t byte) {
    switch (state) {
        case 0: return byte == kBar ? 1 : 0;
        case 1: return byte == kN ? 2 : 0;
        // From state 2 on, a mismatch keeps the markers already found, so other bytes may lie
        // between them.
        case 2: return byte == kAt ? 3 : 2;
        case 3: return byte == kBar ? 4 : 3;
        // In "||O" the second '|' drops the state to 3 and is spent, so the 'O' finds no match.
        case 4: return byte == kO ? 5 : 3;
        default: return FIFieldMatched;
    }
}

uint16_t FIMatchFieldRecord(FIReader* r, int64_t start, uint16_t answer) {
    if (FIReaderSeek(r, start, 0) != 0) return 0;
    uint8_t state = 0;
    for (uint16_t i = 0; i < FIFieldStretchLength; ++i) {
        const uint16_t c = FIReadByte(r);
        if (c == FIEnd) return 0;
        state = FIFieldStep(state, c);
    }
    return state == FIFieldMatched ? answer : 0;
}
