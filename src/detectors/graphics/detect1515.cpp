// Detector 1515: an icon (answer 1515) or cursor (answer 1516) resource
// file: reserved word 0, type 1 or 2, and a first image whose data begin with
// 40, the size of a bitmap information header. An image stored in another
// form (PNG data, say) is not taken.
#include "engine/detectors.h"

uint16_t FIDetect1515(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;
    uint16_t head[4];
    for (auto& b : head) b = FIReadByte(r);  // all four before any test
    if (head[0] != 0 || head[1] != 0 || head[3] != 0) return 0;
    if (head[2] != 1 && head[2] != 2) return 0;
    const uint16_t answer = head[2] == 1 ? 1515 : 1516;

    // The first directory entry's data offset, then what lies there.
    if (FIReaderSeek(r, 18, 0) != 0) return 0;
    const uint32_t data = FIReadDWordLEEndAsMinusOne(r);
    if (FIReaderSeek(r, static_cast<int64_t>(data), 0) != 0) return 0;
    return FIReadDWordLEEndAsMinusOne(r) == 40 ? answer : 0;
}
