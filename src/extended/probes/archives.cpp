// Archive and compression probes: headers a few fixed bytes cannot tell
// (LZMA's properties, ARJ's header check, binary cpio), and signatures that
// lie past the head (ISO 9660, a disk image's trailer) or need a checksum
// (tar).
#include <cstdint>
#include <string_view>

#include "extended/containers/inflate.h"
#include "extended/probes/leads.h"
#include "extended/probes/probe_util.h"

using fi_ext::readAt;

// lzma: an LZMA ("alone") stream: a properties byte that encoders write
// (0x5D, the default lc=3 lp=0 pb=2, or 0x5E, 0x6C, 0x6D), a dictionary size that is 2^n or
// 2^n + 2^(n-1) between 4 KiB and 1.5 GiB, and an uncompressed size that is
// unknown (all ones) or below 2^48.
bool FIProbeLzma(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 14) return false;
    if (!fi_ext::lzmaLead({}, h[0])) return false;
    const uint32_t dict = fi_ext::le32(h + 1);
    bool shaped = false;
    for (uint32_t n = 12; n <= 30 && !shaped; ++n)
        shaped = dict == (1u << n) || dict == ((1u << n) | (1u << (n - 1)));
    if (!shaped) return false;
    const uint64_t unpacked = fi_ext::le64(h + 5);
    return unpacked == UINT64_MAX || unpacked < (1ull << 48);
}

namespace {

uint32_t crc32(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

}  // namespace

// arj: an ARJ archive: 60 EA, a basic header of 1 to 2600 bytes whose
// first part is at least 30 bytes, file type 2 (the main header), and the
// CRC-32 after the basic header matching it.
bool FIProbeArj(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 4 || h[0] != 0x60 || h[1] != 0xEA) return false;
    const uint16_t basic = fi_ext::le16(h + 2);
    if (basic < 30 || basic > 2600 || 4u + basic + 4u > in.headLength) return false;
    if (h[4] < 30 || h[4] > basic || h[10] != 2) return false;
    return crc32(h + 4, basic) == fi_ext::le32(h + 4 + basic);
}

// cpiobin: a cpio archive with binary headers (magic 070707 as a 16-bit
// number in either byte order): a file type in the mode that exists, a name
// of 1 to 1024 bytes that fits in the head and ends with its NUL.
bool FIProbeCpioBinary(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 26) return false;
    bool big;
    if (h[0] == 0xC7 && h[1] == 0x71) big = false;
    else if (h[0] == 0x71 && h[1] == 0xC7) big = true;
    else return false;
    auto u16 = [&](uint32_t at) { return big ? fi_ext::be16(h + at) : fi_ext::le16(h + at); };
    const uint16_t type = u16(6) & 0xF000;
    if (type != 0x8000 && type != 0x4000 && type != 0xA000 && type != 0x2000 && type != 0x6000 &&
        type != 0x1000 && type != 0xC000)
        return false;
    const uint16_t nameSize = u16(20);
    if (nameSize < 1 || nameSize > 1024 || 26u + nameSize > in.headLength) return false;
    if (h[26 + nameSize - 1] != 0) return false;
    for (uint32_t i = 0; i + 1 < nameSize; ++i)
        if (h[26 + i] == 0) return false;
    return true;
}

// iso9660: a volume descriptor at 32768 (the 17th 2048-byte sector) with a
// type 0, 1, 2, 3 or 255, the identifier "CD001" and version 1.
bool FIProbeIso9660(const FIProbeInput& in, std::string_view) {
    uint8_t d[7];
    if (!readAt(in, 32768, d, 7)) return false;
    if (d[0] > 3 && d[0] != 255) return false;
    return std::string_view(reinterpret_cast<const char*>(d + 1), 5) == "CD001" && d[6] == 1;
}

// udif: an Apple disk image: the 512-byte trailer "koly", version 4, header
// size 512, at the end of the file.
bool FIProbeUdif(const FIProbeInput& in, std::string_view) {
    if (!fi_ext::sizeKnown(in)) return false;
    const uint64_t size = fi_ext::fileSize(in);
    if (size < 1024) return false;
    uint8_t t[12];
    if (!readAt(in, size - 512, t, 12)) return false;
    return t[0] == 'k' && t[1] == 'o' && t[2] == 'l' && t[3] == 'y' && fi_ext::be32(t + 4) == 4 &&
           fi_ext::be32(t + 8) == 512;
}

// tar: a tar header (with or without the ustar magic): a name, octal size
// and checksum fields, and the checksum (the header's byte sum with the
// checksum field read as spaces) equal to that field.
bool FIProbeTar(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 512 || h[0] == 0) return false;
    uint32_t field = 0;
    int digits = 0;
    for (int i = 148; i < 156; ++i) {
        const uint8_t c = h[i];
        if (c >= '0' && c <= '7') { field = field * 8 + (c - '0'); ++digits; }
        else if (c == ' ' || c == 0) { if (digits > 0) break; }
        else return false;
    }
    if (digits == 0) return false;
    for (int i = 124; i < 135; ++i)
        if (!((h[i] >= '0' && h[i] <= '7') || h[i] == ' ' || h[i] == 0)) return false;
    uint32_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    return sum == field;
}

// zstdskip: Zstandard skippable frames (magic 0x184D2A50 to 0x184D2A5F, a
// 32-bit length, that many bytes) followed by a Zstandard frame's magic;
// at most 16 skippable frames are walked.
bool FIProbeZstdSkippable(const FIProbeInput& in, std::string_view) {
    uint64_t at = 0;
    for (int k = 0; k < 16; ++k) {
        uint8_t h[8];
        if (!fi_ext::readAt(in, at, h, 8)) return false;
        const uint32_t magic = fi_ext::le32(h);
        if (magic == 0xFD2FB528u) return k > 0;
        if ((magic & 0xFFFFFFF0u) != 0x184D2A50u) return false;
        at += 8 + static_cast<uint64_t>(fi_ext::le32(h + 4));
    }
    return false;
}

// zlib: a zlib stream (RFC 1950): a deflate method with a 32 KiB window, no
// preset dictionary and the header's check (the two bytes a multiple of 31),
// whose data inflates to 64 bytes or more (or, in a file of 64 bytes or
// fewer, to any): random bytes after a passing header inflate to a few bytes
// at most before an invalid code or distance stops them.
bool FIProbeZlib(const FIProbeInput& in, std::string_view) {
    constexpr uint32_t kWant = 64, kInput = 4096;
    if (in.source == nullptr || in.headLength < 3 || !fi_ext::zlibLead({}, in.head[0])) return false;
    const uint8_t flags = in.head[1];
    if ((in.head[0] * 256u + flags) % 31 != 0 || (flags & 0x20) != 0) return false;
    uint8_t out[kWant];
    const uint32_t n = FIInflate(in.source, 2, kInput, FIStream::Deflate, out, kWant);
    return n == kWant || (n > 0 && fi_ext::sizeKnown(in) && fi_ext::fileSize(in) <= kWant);
}
