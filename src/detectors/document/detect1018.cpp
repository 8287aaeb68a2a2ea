// Detector 1018: a chain of four bracketed records from offset 0.
//
// Each record begins with its length L (16-bit big-endian, the whole record,
// both length fields included) and ends with L again in its last two bytes.
// The next record starts at o + L. Record offsets and trailer offsets are
// 16-bit values: o + L and o + L - 2 wrap modulo 65536, and each must be 2048
// or less, so the detector never reads beyond offset 2049. A record of length
// 2 has its trailer on its own length field; lengths 0 and 1 put the first
// trailer at 65534 or 65535 and fail. The offset after the fourth record is
// not tested.
#include "engine/detectors.h"

namespace {

constexpr int kRecords = 4;
constexpr uint16_t kLimit = 2048;  // highest record or trailer offset

}  // namespace

uint16_t FIDetect1018(FIReader* r) {
    uint16_t o = 0;
    uint16_t length = 0;
    for (int i = 0; i < kRecords; ++i) {
        o = static_cast<uint16_t>(o + length);
        if (o > kLimit) return 0;
        if (FIReaderSeek(r, o, 0) != 0) return 0;
        const int32_t head = FIReadWordBE(r);
        if (head < 0) return 0;
        length = static_cast<uint16_t>(head);

        const uint16_t t = static_cast<uint16_t>(o + length - 2);
        if (t > kLimit) return 0;
        if (FIReaderSeek(r, t, 0) != 0) return 0;
        if (FIReadWordBE(r) != static_cast<int32_t>(length)) return 0;  // -1 included
    }
    return 1018;
}
