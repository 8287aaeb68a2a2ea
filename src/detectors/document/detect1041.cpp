// Detector 1041: documents that open with a directory of 130 or
// 256 fourteen-byte entries. The first entry of type 99 must have subtype 456
// and a 24-bit data offset, counted from the end of the directory, at which
// the byte 0xB3 stands.
#include "engine/detectors.h"

namespace {

constexpr uint16_t kEntryType = 99;
constexpr uint16_t kEntrySubtype = 456;
constexpr uint8_t kDataMark = 0xB3;

}  // namespace

uint16_t FIDetect1041(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    // Entry count, and with it the data base 4 + 14 x count.
    const uint16_t c0 = FIReadByte(r);
    const uint16_t c1 = FIReadByte(r);
    if (c0 == FIEnd || c1 == FIEnd) return 0;
    const uint16_t count = static_cast<uint16_t>(c0 + 256u * c1);
    int64_t base;
    if (count == 130)
        base = 1824;
    else if (count == 256)
        base = 3588;
    else
        return 0;

    // Bytes 2 and 3 are not examined.
    FIReadByte(r);
    FIReadByte(r);

    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t t0 = FIReadByte(r);
        if (t0 == FIEnd) return 0;  // the directory is cut short
        const uint16_t t1 = FIReadByte(r);
        if (t1 == FIEnd || t0 + 256u * t1 != kEntryType) {
            // Not type 99; a skip cut short by the end of the data shows at
            // the next entry's first byte.
            FISkipBytes(12, r);
            continue;
        }

        // The first entry of type 99 decides.
        const uint16_t s0 = FIReadByte(r);
        const uint16_t s1 = FIReadByte(r);
        if (s0 == FIEnd || s1 == FIEnd || s0 + 256u * s1 != kEntrySubtype) return 0;
        FISkipBytes(4, r);
        uint32_t offset = 0;
        for (unsigned k = 0; k < 3; ++k) {
            const uint16_t b = FIReadByte(r);
            if (b == FIEnd) return 0;
            offset |= static_cast<uint32_t>(b) << (8 * k);
        }
        if (FIReaderSeek(r, base + offset, 0) != 0) return 0;
        return FIReadByte(r) == kDataMark ? 1041 : 0;
    }
    return 0;
}
