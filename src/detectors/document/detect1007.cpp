// Detector 1007: documents with a fixed header in bytes 420 to 513
// that names a 512-byte block carrying the block marker FF 03 B3 at its bytes
// 2 to 4. Answers 1007 (marked header, variant 0), 1006 (unmarked header,
// variant 0), 1039 (variant 4) or 0.
#include "engine/detectors.h"

namespace {

bool seekTo(FIReader* r, int64_t offset) { return FIReaderSeek(r, offset, 0) == 0; }

// Block n starts at n x 512 + 2, computed in 16 bits and read as a signed
// number: the product wraps, so only n modulo 128 matters, and n of 64 to 127
// (modulo 128) gives a negative offset, which the seek refuses.
int16_t blockOffset(uint16_t n) {
    return static_cast<int16_t>(static_cast<uint16_t>(n * 512u + 2u));
}

// Compares the next bytes with FF 03 B3, stopping at the first that differs
// (FIEnd differs from all three).
bool markerFollows(FIReader* r) {
    static constexpr uint16_t kMarker[3] = {0xFF, 0x03, 0xB3};
    for (const uint16_t want : kMarker)
        if (FIReadByte(r) != want) return false;
    return true;
}

}  // namespace

uint16_t FIDetect1007(FIReader* r) {
    bool veto1006 = false, veto1007 = false, veto1039 = false;
    bool marked = false;

    // Kind byte: non-zero (FIEnd included) marks the file.
    if (!seekTo(r, 420)) return 0;
    if (FIReadByte(r) != 0) {
        marked = true;
        veto1006 = true;
    }

    // Byte 440 at most 9 (FIEnd passes), byte 441 zero.
    if (!seekTo(r, 440)) return 0;
    const uint16_t b440 = FIReadByte(r);
    if (b440 >= 10 && b440 <= 255) return 0;
    if (FIReadByte(r) != 0) return 0;

    // Byte 467: 0, or an upper-case letter that marks the file.
    if (!seekTo(r, 467)) return 0;
    const uint16_t b467 = FIReadByte(r);
    if (b467 >= 'A' && b467 <= 'Z') {
        marked = true;
        veto1006 = true;
    } else if (b467 != 0) {
        return 0;
    }
    if (!marked) veto1007 = true;

    // Bytes 468 to 471, all four read: any non-zero rules out 1006 and 1007.
    for (int i = 0; i < 4; ++i)
        if (FIReadByte(r) != 0) veto1006 = veto1007 = true;

    if (!seekTo(r, 499)) return 0;
    if (FIReadByte(r) != 0) return 0;
    if (FIReadByte(r) != 0) return 0;

    // Byte 508: 0 or 255 rules out 1006 and 1007; FIEnd changes nothing.
    if (!seekTo(r, 508)) return 0;
    const uint16_t b508 = FIReadByte(r);
    if (b508 == 0 || b508 == 255) veto1006 = veto1007 = true;

    // Variant byte 511: 0 for 1006 and 1007, 4 for 1039.
    if (!seekTo(r, 511)) return 0;
    const uint16_t variant = FIReadByte(r);
    if (variant != 0) veto1006 = veto1007 = true;
    if (variant != 4) veto1039 = true;

    // Variant 0: the byte at 512 names the block.
    if (!veto1006 || !veto1007) {
        const uint16_t n = FIReadByte(r);
        if (n < 2 || n == FIEnd) veto1006 = veto1007 = true;
        if (!seekTo(r, blockOffset(n))) return 0;
        if (!markerFollows(r)) veto1006 = veto1007 = true;
        if (!veto1007) return 1007;
    }
    if (!veto1006) return 1006;
    if (veto1039) return 0;

    // Variant 4: the little-endian word at 512 names the block.
    if (!seekTo(r, 512)) return 0;
    const uint16_t lo = FIReadByte(r);
    const uint16_t hi = FIReadByte(r);
    if (lo == FIEnd || hi == FIEnd) veto1039 = true;
    const uint16_t n = static_cast<uint16_t>(lo + 256u * hi);
    if (static_cast<int16_t>(n) < 2) veto1039 = true;
    if (!seekTo(r, blockOffset(n))) return 0;
    if (!markerFollows(r)) veto1039 = true;
    return veto1039 ? 0 : 1039;
}
