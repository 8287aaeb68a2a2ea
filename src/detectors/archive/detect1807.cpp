// Detector 1807: a tar archive, told by its first header block.
//
// The first 512 bytes are read straight from the handle into the reader's
// scratch buffer and checked as a tar header: the numeric fields must be
// octal, and the header checksum must equal the unsigned or the signed sum of
// the block (the checksum field counted as spaces). A block whose checksum
// does not match is still taken when its 16-bit word sum is 0, unless both
// the name and the checksum read as 0.
#include "detectors/archive/detect1807.h"

#include <cstring>

#include "engine/detectors.h"

namespace {

constexpr uint16_t kTarBlockSize = 512;
constexpr unsigned kTarChecksumAt = 148;
constexpr unsigned kTarChecksumWidth = 8;

}  // namespace

bool FIIsOctalField(const uint8_t* field, int16_t width, uint32_t* value) {
    uint32_t v = 0;
    *value = 0;
    for (int16_t i = 0; i < width; ++i) {
        const auto c = static_cast<int8_t>(field[i]);
        if (c >= '0' && c <= '7') {
            v = v * 8u + static_cast<uint32_t>(c - '0');
        } else if (c != '\0' && c != ' ') {
            *value = v;
            return false;
        }
    }
    *value = v;
    return true;
}

bool FIIsTarHeader(const uint8_t* block) {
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

uint16_t FIDetect1807(FIReader* r) {
    // The raw read moves the handle, not the reader: the next fill seeks the
    // handle back to where the reader's window ends.
    uint8_t* block = r->FIScratchBuffer;
    if (FIHandleSeek(r->handle, 0, IOSeekStart) != 0) return 0;
    uint16_t got = 0;
    if (FIHandleRead(r->handle, block, kTarBlockSize, &got) != 0) return 0;
    // Whatever the read did not deliver counts as zero, so no earlier content
    // of the buffer can change the answer.
    if (got < kTarBlockSize) std::memset(block + got, 0, kTarBlockSize - got);
    return FIIsTarHeader(block) ? 1807 : 0;
}
