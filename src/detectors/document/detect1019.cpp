// Detector 1019: a file that begins with the escape sequence
// ESC '[', any number of '0', then '1' '$' 'K'. Answers 1019 or 0.
//
// Every comparison is on the low 8 bits of the value read; the end value
// (0xFF there) matches none of the bytes compared, so the end of the data
// answers 0.
#include "engine/detectors.h"

namespace {

bool nextIs(FIReader* r, uint8_t want) { return static_cast<uint8_t>(FIReadByte(r)) == want; }

}  // namespace

uint16_t FIDetect1019(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;
    if (!nextIs(r, 0x1B) || !nextIs(r, '[')) return 0;
    // The run of '0' may be empty; it ends at the end of the data at the
    // latest.
    uint8_t c;
    do {
        c = static_cast<uint8_t>(FIReadByte(r));
    } while (c == '0');
    if (c != '1' || !nextIs(r, '$') || !nextIs(r, 'K')) return 0;
    return 1019;
}
