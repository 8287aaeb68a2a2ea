// Detector 1210 (EXT "RBF" CALL 1210: files named *.RBF): stored 32-bit positions lead
// from the header to a position A, and from A onward to a 32-bit field that
// must hold A + 1.
//
// All positions are 32-bit values computed modulo 2^32. A seek takes such a
// value as a signed 32-bit offset, so a value of 2^31 or more is a target
// before the start of the file and fails the seek.
#include "engine/detectors.h"

namespace {

// The magnitude of a little-endian word taken as signed 16 bits, negated in 16
// bits: 0x8000 stays -32768, and a failed read (0xFFFF) becomes 1.
int32_t readWordMagnitude(FIReader* r) {
    int16_t w = static_cast<int16_t>(static_cast<uint16_t>(FIReadWordLE(r)));
    if (w < 0) w = static_cast<int16_t>(-static_cast<uint16_t>(w));
    return w;
}

bool seekTo(FIReader* r, uint32_t position) {
    return FIReaderSeek(r, static_cast<int32_t>(position), 0) == 0;
}

}  // namespace

uint16_t FIDetect1210(FIReader* r) {
    if (!seekTo(r, 0)) return 0;
    uint32_t p = FIReadDWordLEEndAsMinusOne(r);
    if (p == 0) {
        // The first position is stored behind a variable-length part whose
        // length is the word at offset 8.
        if (!seekTo(r, 8)) return 0;
        const int32_t w = readWordMagnitude(r);
        if (!seekTo(r, static_cast<uint32_t>(w) + 10u)) return 0;
        p = FIReadDWordLEEndAsMinusOne(r);
    }
    p -= 1u;

    if (!seekTo(r, p)) return 0;
    const uint32_t d = FIReadDWordLEEndAsMinusOne(r);

    uint32_t a, b;
    if (d != 0) {
        a = p;
        b = d + 3u;
    } else {
        a = p + 8u;
        if (!seekTo(r, a)) return 0;
        const int32_t w2 = readWordMagnitude(r);
        a = a + static_cast<uint32_t>(w2) + 2u;
        if (!seekTo(r, a)) return 0;
        b = FIReadDWordLEEndAsMinusOne(r) + 3u;
    }

    if (!seekTo(r, b)) return 0;
    const uint32_t c = FIReadDWordLEEndAsMinusOne(r) - 1u;
    return (c == a && static_cast<int32_t>(c) > 0) ? 1210 : 0;
}
