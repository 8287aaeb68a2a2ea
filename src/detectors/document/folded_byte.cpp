/*
 * Clears the top bit of three white-space codes only; other high bytes stay.
 */
#include "detectors/document/folded_byte.h"

uint16_t FIReadFoldedByte(FIReader* r) {
    const uint16_t c = FIReadByte(r);
    switch (c) {
        case 0xA0: return 0x20;
        case 0x8D: return 0x0D;
        case 0x8A: return 0x0A;
        default: return c;
    }
}
