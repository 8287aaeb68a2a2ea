// Detector 1212: a file that starts with the word 0xFF37 and whose
// eight key bytes at offset 34 occur again at P = K + 15, K being the word at
// offset 14, or else at P + 42.
#include "engine/detectors.h"

namespace {

// Compares eight fetches with the key, stopping at the first difference. End
// values are compared like any other value: two end values are equal.
bool matchesKey(FIReader* r, const uint16_t (&key)[8]) {
    for (uint16_t k : key)
        if (FIReadByte(r) != k) return false;
    return true;
}

}  // namespace

uint16_t FIDetect1212(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;
    if (static_cast<uint16_t>(FIReadWordLE(r)) != 0xFF37) return 0;

    if (FIReaderSeek(r, 14, 0) != 0) return 0;
    // A failed read gives -1, so P = 14, which fails the bound.
    const int32_t p = FIReadWordLE(r) + 15;
    if (p < 1024) return 0;

    if (FIReaderSeek(r, 34, 0) != 0) return 0;
    uint16_t key[8];
    for (uint16_t& k : key) k = FIReadByte(r);  // end values included

    if (FIReaderSeek(r, p, 0) != 0) return 0;
    if (matchesKey(r, key)) return 1212;

    if (FIReaderSeek(r, p + 42, 0) != 0) return 0;
    return matchesKey(r, key) ? 1212 : 0;
}
