// Detector 1213 (EXT "RBF" CALL 1213: files named *.RBF): a file whose length is a
// multiple of 512 and which holds the marker FF FF FF 7F at one of the
// offsets 0, 12, 24, ..., 492.
#include "engine/detectors.h"

uint16_t FIDetect1213(FIReader* r) {
    // When the end cannot be sought (a stream), the length test is skipped.
    // The length is the full 64-bit position; its remainder modulo 512 is the
    // same as that of its low 32 bits.
    if (FIReaderSeek(r, 0, 2) == 0 && FIReaderTell(r) % 512 != 0) return 0;

    for (int32_t offset = 0; offset < 504; offset += 12) {
        if (FIReaderSeek(r, offset, 0) != 0) return 0;
        const uint16_t b0 = FIReadByte(r);
        const uint16_t b1 = FIReadByte(r);
        const uint16_t b2 = FIReadByte(r);
        const uint16_t b3 = FIReadByte(r);
        if (b0 == 0xFF && b1 == 0xFF && b2 == 0xFF && b3 == 0x7F) return 1213;
    }
    return 0;
}
