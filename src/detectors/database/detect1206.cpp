// Detector 1206: a table header with the bytes 00 at 32, 1F 0F at
// 62, a count N at 33, and N two-byte type entries at 88, or at 120 when the
// byte at 57 is 9. Answers 1217 for the table at 120, otherwise 1207 when the
// word at 2 is 0x0800 and 1206 for any other word.
#include "engine/detectors.h"

namespace {

bool isEntryType(int16_t t) { return (t >= 1 && t <= 6) || (t >= 12 && t <= 16); }

}  // namespace

uint16_t FIDetect1206(FIReader* r) {
    if (FIReaderSeek(r, 2, 0) != 0) return 0;
    // Held as 16 bits without a check: a failed read leaves 0xFFFF.
    const uint16_t w = static_cast<uint16_t>(FIReadWordLE(r));

    if (FIReaderSeek(r, 32, 0) != 0) return 0;
    if (FIReadByte(r) != 0) return 0;
    // Low 8 bits only: the end value becomes 255.
    const uint8_t n = static_cast<uint8_t>(FIReadByte(r));
    if (n == 0) return 0;

    if (FIReaderSeek(r, 57, 0) != 0) return 0;
    // Compared signed: the end value counts as -1.
    const bool wide = static_cast<int16_t>(FIReadByte(r)) == 9;

    if (FIReaderSeek(r, 62, 0) != 0) return 0;
    if (FIReadByte(r) != 0x1F) return 0;
    if (FIReadByte(r) != 0x0F) return 0;

    if (FIReaderSeek(r, wide ? 120 : 88, 0) != 0) return 0;
    for (uint8_t i = 0; i < n; ++i) {
        const int16_t type = static_cast<int16_t>(FIReadByte(r));
        (void)FIReadByte(r);  // the entry's second byte, not examined
        if (!isEntryType(type)) return 0;
    }

    if (wide) return 1217;
    return w == 0x0800 ? 1207 : 1206;
}
