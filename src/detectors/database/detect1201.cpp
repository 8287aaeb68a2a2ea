// Detector 1201: a dBASE table header. A version byte, a header
// date, the header length H at offset 8, the first field descriptor's type
// letter at offset 43, and a 0x0D among the last two bytes of the header.
// Answers 1201 for the version bytes 0x03 and 0x83, 1202 for any other.
#include "engine/detectors.h"

namespace {

bool isFieldType(uint16_t c) {
    return c == 'C' || c == 'D' || c == 'F' || c == 'L' || c == 'M' || c == 'N';
}

}  // namespace

uint16_t FIDetect1201(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    // The version byte only chooses the answer; the end value chooses 1202.
    const uint16_t version = FIReadByte(r);
    const uint16_t answer = (version == 0x03 || version == 0x83) ? 1201 : 1202;

    (void)FIReadByte(r);                      // year, not examined
    if (FIReadByte(r) > 12) return 0;         // month; the end value fails too
    if (FIReadByte(r) > 31) return 0;         // day
    for (int i = 0; i < 4; ++i) (void)FIReadByte(r);  // record count, not examined

    const int32_t h = FIReadWordLE(r);
    if (h == -1 || h < 48) return 0;

    if (FIReaderSeek(r, 43, 0) != 0) return 0;
    if (!isFieldType(FIReadByte(r))) return 0;

    // The 0x0D that closes the descriptors is one of the header's last two bytes.
    if (FIReaderSeek(r, h - 2, 0) != 0) return 0;
    const uint16_t a = FIReadByte(r);
    const uint16_t b = FIReadByte(r);
    return (a == 0x0D || b == 0x0D) ? answer : 0;
}
