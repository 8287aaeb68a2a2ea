// Detector 1020: a document in 128-byte records whose body is
// closed by the layout marker 1A 1A "LAYOUT 000" 0D 0A, then 0x1A fill up to
// the end of a record, then a layout record whose third byte tells the two
// kinds apart: 0 to 2 answers 1020, anything else 1024.
//
// The file's size must be a multiple of 128, or one more. The last byte of
// each record is read in turn, from at most 40 records before the last record
// boundary, until one is 0x1A; the marker is then searched forward from the
// start of the record before that one (or from offset 0). Everything read
// therefore lies in the last 40 records of a large file plus 256 bytes.
#include "engine/detectors.h"

namespace {

constexpr uint64_t kRecord = 128;
constexpr uint64_t kScanSpan = 5120;  // 40 records
constexpr uint16_t kFill = 0x1A;
constexpr uint8_t kMarker[] = {0x1A, 0x1A, 'L', 'A', 'Y', 'O', 'U', 'T', ' ', '0', '0', '0', 0x0D, 0x0A};
constexpr unsigned kMarkerLength = sizeof(kMarker);

// Reads forward until the whole marker has been seen. A byte that breaks a
// partial match sets the match back to 0 and is not compared again with the
// marker's first byte. False at the end of the data.
bool findMarker(FIReader* r) {
    unsigned m = 0;
    while (m < kMarkerLength) {
        const uint16_t b = FIReadByte(r);
        if (b == FIEnd) return false;
        m = b == kMarker[m] ? m + 1 : 0;
    }
    return true;
}

}  // namespace

uint16_t FIDetect1020(FIReader* r) {
    if (FIReaderSeek(r, 0, 2) != 0) return 0;
    const uint64_t size = FIReaderTell(r);
    const uint64_t rest = size % kRecord;
    if (rest > 1) return 0;

    const uint64_t start = size <= kScanSpan ? 0 : size - kScanSpan - rest;
    if (FIReaderSeek(r, static_cast<int64_t>(start), 0) != 0) return 0;

    // Record-end scan: the last byte of each record in turn.
    for (;;) {
        if (FIReaderSeek(r, static_cast<int64_t>(kRecord - 1), 1) != 0) return 0;
        const uint16_t b = FIReadByte(r);
        if (b == FIEnd) return 0;
        if (b == kFill) break;
    }

    // Back to the start of the record before the one that ends in 0x1A.
    if (FIReaderSeek(r, -2 * static_cast<int64_t>(kRecord), 1) != 0 && FIReaderSeek(r, 0, 0) != 0)
        return 0;

    for (;;) {
        if (!findMarker(r)) return 0;
        // Fill: 0x1A bytes until one is the last byte of a record.
        uint64_t p = FIReaderTell(r);
        bool filled = false;
        for (;;) {
            const uint16_t b = FIReadByte(r);
            if (b == FIEnd) return 0;
            if (b != kFill) break;  // back to the search; this byte is not compared
            ++p;
            if (p % kRecord == 0) {
                filled = true;
                break;
            }
        }
        if (filled) break;
    }

    // The layout record.
    if (FIReadByte(r) == FIEnd) return 0;
    if (FIReadByte(r) == FIEnd) return 0;
    const uint16_t kind = FIReadByte(r);
    if (kind == FIEnd) return 0;
    return kind <= 2 ? 1020 : 1024;
}
