// Detector 1416: a spreadsheet that is a stream of records, each
// a 16-bit type, a 16-bit body length and the body. Its entry,
// REWIND 00 00 02 00 CALL 1416, has matched the opening record's header 00 00 02 00, so the reader stands at offset 4, at
// that record's two-byte body; the detector does not seek back. Among the
// next five records a type-6 record with an 8-byte body must occur together
// with at least two of the types 2, 3, 47, 75 and 150.
#include "engine/detectors.h"

namespace {

// low + 256 * high in 16 bits: an end value adds 0xFFFF in the low place and
// 0xFF00 in the high place, so a header that runs past the end always gives
// a length of 0xFEFF or more.
uint16_t readField(FIReader* r) {
    const uint16_t lo = FIReadByte(r);
    const uint16_t hi = FIReadByte(r);
    return static_cast<uint16_t>(lo + 256u * hi);
}

}  // namespace

uint16_t FIDetect1416(FIReader* r) {
    (void)FIReadByte(r);  // the opening record's body, offsets 4 and 5
    (void)FIReadByte(r);

    bool has2 = false, has3 = false, has6 = false, has47 = false, has75 = false, has150 = false;
    for (uint16_t record = 0; record < 5; ++record) {
        const uint16_t type = readField(r);
        const uint16_t length = readField(r);
        if (length > 128) return 0;
        switch (type) {
            case 2:
                if (length != 1) return 0;
                has2 = true;
                break;
            case 3:
                if (length != 1) return 0;
                has3 = true;
                break;
            case 6:
                if (length != 8) return 0;
                has6 = true;
                break;
            case 47:
                if (length != 1) return 0;
                has47 = true;
                break;
            case 75:
                has75 = true;
                break;
            case 150:
                has150 = true;
                break;
            default:
                break;
        }
        if (FIReaderSeek(r, length, 1) != 0) return 0;  // skip the body unread
    }

    if (!has6) return 0;
    const int others = int{has2} + int{has3} + int{has47} + int{has75} + int{has150};
    return others >= 2 ? 1416 : 0;
}
