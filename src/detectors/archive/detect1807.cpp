// Detector 1807: a tar archive, told by its first header block.
//
// The first 512 bytes are read straight from the handle into the reader's
// scratch buffer and checked as a tar header: the numeric fields must be
// octal, and the header checksum must equal the unsigned or the signed sum of
// the block (the checksum field counted as spaces). A block whose checksum
// does not match is still taken when its 16-bit word sum is 0, unless both
// the name and the checksum read as 0.
//
// Tuned for speed: tests/reference/plain1807.cpp is its plain reference, which
// it must answer as; bench/agree compares its answers with a base revision's.
#include "detectors/archive/detect1807.h"

#include <bit>
#include <cstring>

#include "engine/detectors.h"
#include "toolkit/io/lend.h"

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

    // The sums over the block, eight bytes at a time in 16-bit lanes (each
    // lane adds at most 64 bytes): the bytes at even and at odd offsets, and
    // how many of each are 0x80 or more (a signed byte is its unsigned value
    // less 256 when it is).
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FFu, kHighs = 0x0001000100010001u;
    uint64_t even = 0, odd = 0, evenHigh = 0, oddHigh = 0;
    for (unsigned i = 0; i < kTarBlockSize; i += 8) {
        uint64_t w;
        std::memcpy(&w, block + i, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);  // byte i lowest
        even += w & kLanes;
        odd += (w >> 8) & kLanes;
        evenHigh += (w >> 7) & kHighs;
        oddHigh += (w >> 15) & kHighs;
    }
    const auto lanes = [](uint64_t v) {
        return static_cast<uint32_t>((v & 0xFFFF) + (v >> 16 & 0xFFFF) + (v >> 32 & 0xFFFF) + (v >> 48));
    };
    const uint32_t all = lanes(even) + lanes(odd), high = lanes(evenHigh) + lanes(oddHigh);

    uint32_t chk = 0;
    if (FIIsOctalField(block + kTarChecksumAt, kTarChecksumWidth, &chk)) {
        // The checksum field counts as eight spaces. It parsed, so its
        // bytes are digits, spaces and NULs, none of them 0x80 or more.
        uint32_t field = 0;
        for (unsigned i = kTarChecksumAt; i < kTarChecksumAt + kTarChecksumWidth; ++i) field += block[i];
        const uint32_t sumUnsigned = all - field + kTarChecksumWidth * ' ';
        const uint32_t sumSigned = sumUnsigned - 256u * high;
        if (chk == sumSigned || chk == sumUnsigned) return true;
    }

    // The word sum: each pair of bytes as (signed first) x 256 + signed
    // second, added modulo 65536; modulo 65536 the signed first byte counts
    // as its unsigned value, and a signed second byte of 0x80 or more as its
    // unsigned value less 256.
    const auto wordSum = static_cast<uint16_t>(256u * lanes(even) + lanes(odd) - 256u * lanes(oddHigh));
    uint32_t nameValue = 0;
    FIIsOctalField(block, 8, &nameValue);  // only the value counts here
    if (nameValue == 0 && chk == 0) return false;
    return wordSum == 0;
}

uint16_t FIDetect1807(FIReader* r) {
    // The raw read moves the handle, not the reader: the next fill seeks the
    // handle back to where the reader's window ends.
    IOHandle* h = r->handle;
    if (FIHandleSeek(h, 0, IOSeekStart) != 0) return 0;
    // The block in place when the handle holds all of it (a memory block, a
    // file's head), as a Read would deliver it and moving the handle as it
    // would; else read into the scratch buffer.
    const uint8_t* held = nullptr;
    const int64_t n = IOLendHeld(h, 0, kTarBlockSize, &held);
    if (n == kTarBlockSize) return FIIsTarHeader(held) ? 1807 : 0;
    uint8_t* block = r->FIScratchBuffer;
    uint16_t got = 0;
    if (n >= 0) {
        if (n > 0) std::memcpy(block, held, static_cast<std::size_t>(n));  // none lent: held is unset
        got = static_cast<uint16_t>(n);
    } else if (FIHandleRead(h, block, kTarBlockSize, &got) != 0) {
        return 0;
    }
    // Whatever the read did not deliver counts as zero, so no earlier content
    // of the buffer can change the answer.
    if (got < kTarBlockSize) std::memset(block + got, 0, kTarBlockSize - got);
    return FIIsTarHeader(block) ? 1807 : 0;
}
