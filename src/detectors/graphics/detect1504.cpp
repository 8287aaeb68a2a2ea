// Detector 1504: Encapsulated PostScript with a binary preview header
// (C5 D0 D3 C6) whose TIFF preview offset, at offset 20, is not zero.
#include "engine/detectors.h"

uint16_t FIDetect1504(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;
    static constexpr uint16_t key[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    for (const uint16_t k : key)
        if (FIReadByte(r) != k) return 0;

    // The PostScript and metafile offsets and lengths. A short file is not
    // noticed here: the skip stops at the end, and each missing byte of the
    // preview offset then contributes 0xFF.
    FISkipBytes(16, r);
    uint16_t any = 0;
    for (int i = 0; i < 4; ++i) any = static_cast<uint16_t>(any | (FIReadByte(r) & 0xFF));
    return any != 0 ? 1504 : 0;
}
