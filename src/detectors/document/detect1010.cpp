// Detector 1010 (REWIND 53 04 02 01 CALL 1010: after its own test of 53 04 02 01 at offset 0): a
// header whose check word balances the word sum of a region it delimits.
//
// Little-endian words: E at 4 (end of the summed region, counted from offset
// 32; E + 32 must be 2048 or less), S at 6 (its start, counted from 32) and
// the check word K at 8. The region is summed as 16-bit words read one after
// another from offset (S + 32) mod 65536, while a 16-bit counter p starts at
// (S + 32) mod 65536 and steps by 2 until it equals E + 32. The words are read
// sequentially whatever p does: when S + 32 lies above E + 32, p runs up to
// 65534, wraps to 0 and climbs to E + 32, so the region is read on past the
// 2048 limit (at most 32767 words). The header is accepted when K + sum is
// exactly 65536, so an empty region (S = E) is never accepted.
//
// When the distance from p to E + 32 is odd, p never meets E + 32 and the loop
// could only end at the end of the data with the answer 0; that answer is
// given at once instead, so a large file is not read to its end.
#include "engine/detectors.h"

namespace {

constexpr uint32_t kRegionBase = 32;
constexpr uint32_t kLimit = 2048;        // highest E + 32
constexpr uint32_t kBalance = 65536;     // K + sum must reach exactly this

}  // namespace

uint16_t FIDetect1010(FIReader* r) {
    if (FIReaderSeek(r, 4, 0) != 0) return 0;
    const int32_t e = FIReadWordLE(r);
    if (e < 0) return 0;
    if (FIReaderSeek(r, 6, 0) != 0) return 0;
    const int32_t s = FIReadWordLE(r);
    if (s < 0) return 0;
    if (FIReaderSeek(r, 8, 0) != 0) return 0;
    const int32_t k = FIReadWordLE(r);
    if (k < 0) return 0;

    // E + 32 is not wrapped: E of 65504 or more lies above the limit.
    const uint32_t end = static_cast<uint32_t>(e) + kRegionBase;
    if (end > kLimit) return 0;

    uint16_t p = static_cast<uint16_t>(static_cast<uint32_t>(s) + kRegionBase);
    // p steps by 2 modulo 65536 (an even number), so it meets E + 32 only
    // when both have the same parity; otherwise the answer can only be 0.
    if (((p ^ end) & 1u) != 0) return 0;
    if (FIReaderSeek(r, p, 0) != 0) return 0;

    uint16_t sum = 0;
    while (p != end) {
        const int32_t w = FIReadWordLE(r);
        if (w < 0) return 0;
        sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(w));
        p = static_cast<uint16_t>(p + 2);
    }
    return static_cast<uint32_t>(k) + sum == kBalance ? 1010 : 0;
}
