// Detector 1807, plain: a tar archive, told by its first header block. The
// first 512 bytes are read straight from the handle and checked as a tar
// header: the numeric fields must be octal, and the header checksum must
// equal the unsigned or the signed sum of the block (the checksum field
// counted as spaces). A block whose checksum does not match is still taken
// when its 16-bit word sum is 0, unless both the name and the checksum read
// as 0.
#include <cstring>

#include "detectors/archive/detect1807.h"
#include "reference/plain.h"

namespace {

constexpr uint16_t kTarBlockSize = 512;
constexpr unsigned kTarChecksumAt = 148;
constexpr unsigned kTarChecksumWidth = 8;

}  // namespace

bool fiplain::isTarHeader(const uint8_t* block) {
    uint32_t value = 0;
    static constexpr struct {
        uint16_t at;
        int16_t width;
    } numeric[] = {{100, 8}, {108, 8}, {116, 8}, {124, 12}, {136, 12}};
    for (const auto& f : numeric)
        if (!FIIsOctalField(block + f.at, f.width, &value)) return false;

    uint32_t chk = 0;
    if (FIIsOctalField(block + kTarChecksumAt, kTarChecksumWidth, &chk)) {
        uint32_t sumUnsigned = 0;
        int32_t sumSigned = 0;
        for (unsigned i = 0; i < kTarBlockSize; ++i) {
            const bool inChecksum = i >= kTarChecksumAt && i < kTarChecksumAt + kTarChecksumWidth;
            const uint8_t b = inChecksum ? uint8_t{' '} : block[i];
            sumUnsigned += b;
            sumSigned += static_cast<int8_t>(b);
        }
        if (chk == static_cast<uint32_t>(sumSigned) || chk == sumUnsigned) return true;
    }

    // The word sum: each pair of bytes as (signed first) x 256 + signed
    // second, added modulo 65536.
    uint16_t wordSum = 0;
    for (unsigned i = 0; i < kTarBlockSize; i += 2) {
        const int32_t word = static_cast<int8_t>(block[i]) * 256 + static_cast<int8_t>(block[i + 1]);
        wordSum = static_cast<uint16_t>(wordSum + static_cast<uint16_t>(word));
    }
    uint32_t nameValue = 0;
    FIIsOctalField(block, 8, &nameValue);  // only the value counts here
    if (nameValue == 0 && chk == 0) return false;
    return wordSum == 0;
}

uint16_t fiplain::detect1807(FIReader* r) {
    uint8_t block[kTarBlockSize];
    if (FIHandleSeek(r->handle, 0, IOSeekStart) != 0) return 0;
    uint16_t got = 0;
    if (FIHandleRead(r->handle, block, kTarBlockSize, &got) != 0) return 0;
    if (got < kTarBlockSize) std::memset(block + got, 0, kTarBlockSize - got);
    return isTarHeader(block) ? 1807 : 0;
}
