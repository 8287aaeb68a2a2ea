// Detector 1518: a bitmap of 72-byte rows behind a 512-byte header, each row
// coded as runs: a flag byte b of 128 or more repeats the next byte 257 - b
// times, b from 0 to 72 is followed by b + 1 literal bytes. The first eleven
// rows must each expand to exactly 72 bytes.
//
// A long stretch of zero bytes (a header's padding, say) would pass as rows
// of single literal zeros, so sixteen zero counts from runs of flag 0, carried
// across rows, reject the file.
#include "engine/detectors.h"

namespace {

constexpr int16_t kRowBytes = 72;
constexpr int kRowsChecked = 11;

}  // namespace

uint16_t FIDetect1518(FIReader* r) {
    if (FIReaderSeek(r, 512, 0) != 0) return 0;
    int16_t zeros = 0;  // flag-0 runs and their literal zeros, across rows
    for (int row = 0; row < kRowsChecked; ++row) {
        int16_t produced = 0;
        do {
            const uint16_t b = FIReadByte(r);
            if (b == FIEnd) return 0;
            if (b >= 128) {
                zeros = 0;
                if (FIReadByte(r) == FIEnd) return 0;
                produced = static_cast<int16_t>(produced + (257 - b));
            } else if (b > kRowBytes) {
                return 0;
            } else if (b == 0) {
                ++zeros;
                const uint16_t literal = FIReadByte(r);
                if (literal == FIEnd) return 0;
                ++produced;
                if (literal == 0) {
                    ++zeros;
                    if (zeros >= 16) return 0;
                }
            } else {
                zeros = 0;
                if (FISkipBytes(static_cast<uint16_t>(b + 1), r) != 0) return 0;
                produced = static_cast<int16_t>(produced + b + 1);
            }
        } while (produced < kRowBytes);
        if (produced != kRowBytes) return 0;
    }
    return 1518;
}
