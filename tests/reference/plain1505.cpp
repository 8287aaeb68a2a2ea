// Detector 1505, plain: the first 2048 bytes, read straight from the handle,
// bit-reversed byte by byte, must hold twice and without overlap the 24 bits
// of an all-white 1728-pixel scan line, found bit by bit (FIFindBitPattern).
#include <cstring>

#include "detectors/graphics/detect1505.h"
#include "reference/plain.h"

namespace {

constexpr uint32_t kLineMask = 0xFFFFFF00u;
constexpr uint32_t kLineValue = 0x0014D900u;  // 0000 0000 0001 0100 1101 1001
constexpr uint16_t kLineBits = 24;

}  // namespace

uint16_t fiplain::detect1505(FIReader* r) {
    IOHandle* h = r->handle;
    if (FIHandleSeek(h, 0, IOSeekStart) != 0) return 0;
    uint8_t block[FIScratchSize];
    uint16_t got = 0;
    if (FIHandleRead(h, block, static_cast<uint16_t>(sizeof block), &got) != 0) return 0;
    std::memset(block + got, 0, sizeof block - got);

    uint8_t table[256];
    FIMakeBitReverseTable(table);
    FIReverseBits(block, got, table);
    uint8_t* p = block;
    uint16_t bit = 0;
    if (!FIFindBitPattern(&p, &bit, got, kLineMask, kLineValue, kLineBits)) return 0;
    const auto rest = static_cast<uint16_t>(got - static_cast<uint16_t>(p - block));
    return FIFindBitPattern(&p, &bit, rest, kLineMask, kLineValue, kLineBits) ? 1505 : 0;
}
