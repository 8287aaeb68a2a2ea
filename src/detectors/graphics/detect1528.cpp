// Detector 1528: a binary-encoded graphics metafile of version 1.
//
// The file opens with BEGIN METAFILE (class 0, element 1); among the next six
// commands there must be METAFILE VERSION (class 1, element 1) whose 16-bit
// big-endian parameter is 1. A command starts with a big-endian word: high
// byte H, low byte L whose bits 7..5 are the low bits of the element number
// and whose bits 4..0 are the parameter length (31: an extended length in the
// next two bytes follows). Parameters are padded to an even count.
#include "engine/detectors.h"

namespace {

constexpr uint16_t kLengthMask = 0x1F;
constexpr uint16_t kElementMask = 0xE0;
constexpr uint16_t kElementOne = 0x20;  // lowest element bits = 1
constexpr uint16_t kExtended = 31;
constexpr int kCommandsAfterBegin = 6;

// The extended length: the next two bytes, big-endian, all 16 bits counting.
// The high byte is shifted in 16 bits (only its low 8 bits survive), the low
// byte enters as its low 8 bits; two end values therefore give 0xFFFF.
uint16_t readExtendedLength(FIReader* r) {
    const uint16_t hi = FIReadByte(r);
    const uint16_t lo = FIReadByte(r);
    return static_cast<uint16_t>(static_cast<uint16_t>(hi << 8) | (lo & 0xFF));
}

// Pads an odd parameter length to an even one, in 16 bits (0xFFFF gives 0).
uint16_t padToEven(uint16_t n) {
    return (n & 1) != 0 ? static_cast<uint16_t>(n + 1) : n;
}

}  // namespace

uint16_t FIDetect1528(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    // BEGIN METAFILE: both header bytes are read before either is tested.
    const uint16_t h0 = FIReadByte(r);
    const uint16_t l0 = FIReadByte(r);
    uint16_t n = l0 & kLengthMask;
    if (h0 != 0x00 || (l0 & kElementMask) != kElementOne) return 0;

    bool extended = false;
    if (n == kExtended) {
        n = readExtendedLength(r);
        extended = true;
    }
    n = padToEven(n);
    if (n != 0 && !extended) {
        // The first parameter byte (the length of the metafile's name
        // string) may claim more bytes than the header; the larger counts.
        const uint16_t b = FIReadByte(r);
        const int16_t s = b == FIEnd ? int16_t{-1} : static_cast<int16_t>(b);
        if (s > static_cast<int16_t>(n)) n = static_cast<uint16_t>(s);
        n = static_cast<uint16_t>(n - 1);
    }
    FISkipBytes(n, r);  // a short file shows up as end values in the next header

    bool found = false;
    for (int left = kCommandsAfterBegin; left > 0 && !found; --left) {
        const uint16_t h = FIReadByte(r);
        const uint16_t l = FIReadByte(r);
        if (h == 0x10 && l == 0x22) {
            found = true;
            break;
        }
        n = l & kLengthMask;
        if (n == kExtended) {
            n = readExtendedLength(r);
            if (h == 0x10 && (l & kElementMask) == kElementOne && n == 2) {
                found = true;
                break;
            }
        }
        FISkipBytes(padToEven(n), r);
    }
    if (!found) return 0;

    const uint16_t v0 = FIReadByte(r);
    const uint16_t v1 = FIReadByte(r);
    return v0 == 0x00 && v1 == 0x01 ? 1528 : 0;
}
