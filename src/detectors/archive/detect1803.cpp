// Detector 1803: a ZIP archive behind other data, as in a self-extracting
// program. The local file header signature is looked for at the two offsets
// where common extractor stubs end (12784 and 15512), at the position that
// the word at offset 100 holds, and at the local header of the first central
// directory entry, as the end record (with an empty comment) names it.
//
// The work is a fixed handful of seeks and 4-byte reads, whatever the size
// of the file: at most seven windows (14336 bytes) are read.
#include "engine/detectors.h"

namespace {

constexpr uint32_t kZipLocalSignature = 0x04034B50;  // "PK" 03 04

// Seeks from the start and reads a 32-bit little-endian value; false when the
// seek or the read fails.
bool readDWordAt(FIReader* r, uint32_t position, uint32_t* value) {
    // Positions stored in the file are unsigned 32-bit numbers.
    if (FIReaderSeek(r, static_cast<int64_t>(position), 0) != 0) return false;
    return FIReadDWordLEStopAtEnd(r, value);
}

}  // namespace

uint16_t FIDetect1803(FIReader* r) {
    uint32_t value = 0;

    // Behind a stub of fixed length.
    if (!readDWordAt(r, 12784, &value)) return 0;
    if (value == kZipLocalSignature) return 1803;
    if (!readDWordAt(r, 15512, &value)) return 0;
    if (value == kZipLocalSignature) return 1803;

    // At the position the word at offset 100 holds.
    if (FIReaderSeek(r, 100, 0) != 0) return 0;
    const int32_t q = FIReadWordLE(r);
    if (q == -1) return 0;
    if (!readDWordAt(r, static_cast<uint32_t>(q), &value)) return 0;
    if (value == kZipLocalSignature) return 1803;

    // Through the end record: its last 6 bytes are the central directory's
    // start and the comment length, so an empty comment puts the start 6
    // bytes before the end. The first central entry holds its local header's
    // position at offset 42.
    if (FIReaderSeek(r, -6, 2) != 0) return 0;
    uint32_t directory = 0;
    if (!FIReadDWordLEStopAtEnd(r, &directory)) return 0;
    uint32_t local = 0;
    if (!readDWordAt(r, static_cast<uint32_t>(directory + 42u), &local)) return 0;
    if (!readDWordAt(r, local, &value)) return 0;
    return value == kZipLocalSignature ? 1803 : 0;
}
