// Detector 1025: three zero bytes at the start, a block-list
// header at offset 256 and up to three 1024-byte blocks that it lists, each
// beginning with 0x86.
//
// Header, little-endian words: N at 256 (not 0), 0 at 258, A at 260, B at
// 262, 0 at 264, then the block numbers from 266. The block count is N less 1
// for each of A and B that is not 0, in 16 bits (N = 1 with A and B both set
// gives 65535), limited to 3. Block b lies at b x 1024, a 32-bit offset of up
// to 64 MiB. A count of 0 reads no block and accepts.
#include "engine/detectors.h"

namespace {

constexpr int kZeroBytes = 3;
constexpr uint16_t kMaxBlocks = 3;
constexpr uint32_t kBlockSize = 1024;
constexpr uint16_t kBlockMark = 0x86;

// Reads a little-endian word that must be zero; false on -1 or any other value.
bool readZeroWord(FIReader* r) { return FIReadWordLE(r) == 0; }

}  // namespace

uint16_t FIDetect1025(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;
    for (int i = 0; i < kZeroBytes; ++i)
        if (FIReadByte(r) != 0) return 0;  // the end value included

    if (FIReaderSeek(r, 256, 0) != 0) return 0;
    const int32_t n = FIReadWordLE(r);
    if (n <= 0) return 0;  // -1, or a count of 0
    if (!readZeroWord(r)) return 0;
    const int32_t a = FIReadWordLE(r);
    if (a < 0) return 0;
    const int32_t b = FIReadWordLE(r);
    if (b < 0) return 0;
    if (!readZeroWord(r)) return 0;

    uint16_t count = static_cast<uint16_t>(n);
    if (a != 0) count = static_cast<uint16_t>(count - 1);
    if (b != 0) count = static_cast<uint16_t>(count - 1);
    const uint16_t k = count < kMaxBlocks ? count : kMaxBlocks;

    if (FIReaderSeek(r, 266, 0) != 0) return 0;
    uint16_t blocks[kMaxBlocks] = {};
    for (uint16_t i = 0; i < k; ++i) {
        const int32_t number = FIReadWordLE(r);
        if (number <= 0) return 0;  // -1, or block number 0
        blocks[i] = static_cast<uint16_t>(number);
    }

    // In the order in which the numbers stand in the file.
    for (uint16_t i = 0; i < k; ++i) {
        const uint32_t at = static_cast<uint32_t>(blocks[i]) * kBlockSize;
        if (FIReaderSeek(r, at, 0) != 0) return 0;
        if (FIReadByte(r) != kBlockMark) return 0;  // the end value included
    }
    return 1025;
}
