// Image probes: APNG's animation chunk, a JPEG's first segments, an icon
// directory, a TIFF's first image directory.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "extended/probes/probe_util.h"

using fi_ext::readAt;

namespace {
constexpr int MaxPngChunks = 64;
}

// png=apng|still: a PNG file (signature, first chunk IHDR of 13 bytes) with
// (apng) or without (still) an acTL chunk before its first IDAT; the chunks
// are walked, at most MaxPngChunks of them.
bool FIProbePng(const FIProbeInput& in, std::string_view arg) {
    static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (in.headLength < 33) return false;
    for (int i = 0; i < 8; ++i) if (in.head[i] != sig[i]) return false;
    if (fi_ext::be32(in.head + 8) != 13 || std::string_view(reinterpret_cast<const char*>(in.head + 12), 4) != "IHDR")
        return false;
    const uint64_t size = fi_ext::fileSize(in);
    uint64_t at = 8;
    bool animated = false;
    for (int k = 0; k < MaxPngChunks && at + 8 <= size; ++k) {
        uint8_t c[8];
        if (!readAt(in, at, c, 8)) break;
        const std::string_view type(reinterpret_cast<const char*>(c + 4), 4);
        if (type == "acTL") { animated = true; break; }
        if (type == "IDAT" || type == "IEND") break;
        at += 12 + static_cast<uint64_t>(fi_ext::be32(c));
    }
    return animated == (arg == "apng");
}

// jpeg: a JPEG file: FF D8, then a marker (FF and a code C0 to FE) whose
// segment ends where another marker (FF) starts, or at the end of the file;
// up to three segments are followed.
bool FIProbeJpeg(const FIProbeInput& in, std::string_view) {
    const uint64_t size = fi_ext::fileSize(in);
    if (in.headLength < 4 || in.head[0] != 0xFF || in.head[1] != 0xD8 || in.head[2] != 0xFF) return false;
    uint64_t at = 2;
    for (int k = 0; k < 3; ++k) {
        uint8_t m[4];
        if (!readAt(in, at, m, 2)) return false;
        if (m[0] != 0xFF) return false;
        // Fill bytes: more FFs before the code.
        int fill = 0;
        while (m[1] == 0xFF && fill < 16) {
            ++at;
            ++fill;
            if (!readAt(in, at, m, 2)) return false;
        }
        const uint8_t code = m[1];
        if (code < 0xC0 || code == 0xFF) return false;
        if (code == 0xD9 || code == 0xDA) return k > 0;  // end of image, start of scan
        if (code >= 0xD0 && code <= 0xD7) return false;  // a restart before any scan
        if (!readAt(in, at + 2, m + 2, 2)) return false;
        const uint16_t length = fi_ext::be16(m + 2);
        if (length < 2) return false;
        at += 2 + length;
        if (at == size) return true;
        if (at > size) return false;
    }
    uint8_t next;
    return readAt(in, at, &next, 1) && next == 0xFF;
}

// ico=1|2: an icon (1) or cursor (2) directory: 00 00, the type, a count of
// 1 to 255 entries, each with a zero reserved byte, a colour-plane or
// hot-spot field and a data range that lies after the directory and within
// the file.
bool FIProbeIco(const FIProbeInput& in, std::string_view arg) {
    const uint8_t* h = in.head;
    if (in.headLength < 22 || h[0] != 0 || h[1] != 0 || h[3] != 0) return false;
    if (h[2] != (arg == "2" ? 2 : 1)) return false;
    const uint16_t count = fi_ext::le16(h + 4);
    if (count == 0 || count > 255 || !fi_ext::sizeKnown(in)) return false;
    const uint32_t directoryEnd = 6u + 16u * count;
    const uint64_t size = fi_ext::fileSize(in);
    for (uint16_t k = 0; k < count; ++k) {
        uint8_t e[16];
        if (!readAt(in, 6u + 16u * k, e, 16)) return false;
        if (e[3] != 0) return false;
        if (h[2] == 1 && fi_ext::le16(e + 4) > 1) return false;  // planes 0 or 1
        const uint32_t bytes = fi_ext::le32(e + 8), offset = fi_ext::le32(e + 12);
        if (bytes == 0 || offset < directoryEnd || offset > size || bytes > size - offset) return false;
    }
    return true;
}

// tiffraw=dng|nef|arw: a TIFF file (either byte order) whose first image
// directory, at most 256 entries of it, has the DNGVersion tag (0xC612:
// dng), or a Make tag (0x010F) naming the camera's maker (NIKON: nef, SONY:
// arw). The Make text is read where its entry points, within the file.
bool FIProbeTiffRaw(const FIProbeInput& in, std::string_view arg) {
    const uint8_t* h = in.head;
    if (in.headLength < 8) return false;
    bool big;
    if (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) big = false;
    else if (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42) big = true;
    else return false;
    auto u16 = [big](const uint8_t* p) { return big ? fi_ext::be16(p) : fi_ext::le16(p); };
    auto u32 = [big](const uint8_t* p) { return big ? fi_ext::be32(p) : fi_ext::le32(p); };
    const uint32_t ifd = u32(h + 4);
    uint8_t count[2];
    if (ifd < 8 || !readAt(in, ifd, count, 2)) return false;
    const uint16_t entries = u16(count);
    if (entries == 0 || entries > 256) return false;
    for (uint16_t k = 0; k < entries; ++k) {
        uint8_t e[12];
        if (!readAt(in, ifd + 2u + 12u * k, e, 12)) return false;
        const uint16_t tag = u16(e);
        if (tag == 0xC612) return arg == "dng";
        if (tag != 0x010F || u16(e + 2) != 2) continue;  // Make, ASCII
        const uint32_t n = u32(e + 4);
        char make[8] = {};
        const uint32_t want = n < sizeof make ? n : static_cast<uint32_t>(sizeof make);
        if (n <= 4) std::memcpy(make, e + 8, want);
        else if (!readAt(in, u32(e + 8), make, want)) return false;
        const std::string_view maker(make, want);
        if (maker.substr(0, 5) == "NIKON") return arg == "nef";
        if (maker.substr(0, 4) == "SONY") return arg == "arw";
        return false;
    }
    return false;
}

// ---- Targa -----------------------------------------------------------------------

// tga[=footer]: a Targa header: a colour map type of 0 or 1 that agrees with
// the image type (1 or 9 mapped, 2, 3, 10, 11 not; an absent map's fields
// zero), a map entry size and pixel depth that exist, a width and height,
// the descriptor's reserved bits clear and its alpha bits within the depth,
// and room in the file for an uncompressed image's pixels. With "footer",
// also version 2's footer signature in the last 18 bytes.
bool FIProbeTga(const FIProbeInput& in, std::string_view arg) {
    if (in.headLength < 18) return false;
    const uint8_t* h = in.head;
    const uint8_t mapType = h[1], type = h[2], depth = h[16], desc = h[17];
    const uint16_t mapLength = fi_ext::le16(h + 5);
    const uint8_t mapEntry = h[7];
    const bool mapped = type == 1 || type == 9;
    if (!mapped && type != 2 && type != 3 && type != 10 && type != 11) return false;
    if (mapType != (mapped ? 1 : 0)) return false;
    if (mapType == 0) {
        if (h[3] != 0 || h[4] != 0 || mapLength != 0 || mapEntry != 0) return false;
    } else if (mapLength == 0 || (mapEntry != 15 && mapEntry != 16 && mapEntry != 24 && mapEntry != 32)) {
        return false;
    }
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if ((mapped || type == 3 || type == 11) && depth != 8 && depth != 16) return false;
    if ((desc & 0xC0) != 0 || (desc & 0x0F) > depth) return false;
    const uint32_t width = fi_ext::le16(h + 12), height = fi_ext::le16(h + 14);
    if (width == 0 || height == 0) return false;
    const uint64_t size = fi_ext::fileSize(in);
    const uint64_t data = 18u + h[0] + static_cast<uint64_t>(mapLength) * ((mapEntry + 7u) / 8u);
    if (type <= 3 && data + static_cast<uint64_t>(width) * height * ((depth + 7u) / 8u) > size) return false;
    if (data >= size) return false;
    if (arg != "footer") return true;
    if (size < data + 26) return false;
    uint8_t foot[18];
    return readAt(in, size - 18, foot, 18) && std::memcmp(foot, "TRUEVISION-XFILE.", 18) == 0;
}

// ---- WBMP ------------------------------------------------------------------------

// wbmp: a Wireless bitmap of type 0: a zero fixed header, a width and height
// as multi-byte integers (at most four bytes each, neither 0), and a file of
// exactly the header and one bit per pixel, rows padded to bytes.
bool FIProbeWbmp(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    const uint32_t n = in.headLength;
    if (n < 4 || h[0] != 0 || h[1] != 0) return false;
    uint32_t at = 2;
    uint64_t dims[2] = {0, 0};
    for (uint64_t& d : dims) {
        for (int k = 0;; ++k) {
            if (k == 4 || at >= n) return false;
            const uint8_t b = h[at++];
            d = d << 7 | (b & 0x7Fu);
            if (!(b & 0x80)) break;
        }
        if (d == 0) return false;
    }
    return fi_ext::fileSize(in) == at + (dims[0] + 7) / 8 * dims[1];
}

// ---- Binary CGM --------------------------------------------------------------------

// cgm: a binary CGM metafile: BEGIN METAFILE (class 0, element 1) in the short
// or long form, its name string within the parameters, which are padded to
// an even length, followed by METAFILE VERSION (class 1, element 1, two
// bytes) of version 1 to 4.
bool FIProbeCgmBinary(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    const uint32_t n = in.headLength;
    if (n < 4) return false;
    const uint16_t first = fi_ext::be16(h);
    if ((first & 0xFFE0) != 0x0020) return false;
    uint32_t at = 2, length = first & 0x1F;
    if (length == 31) {
        length = fi_ext::be16(h + 2);
        if (length & 0x8000) return false;  // a partition: the name does not span parts
        at = 4;
    }
    // The name: a length byte (255: a 16-bit length follows) and that many bytes.
    if (length == 0 || at >= n || h[at] == 255 || h[at] + 1u > length) return false;
    at += length + (length & 1);
    if (at + 4 > n) return false;
    const uint16_t version = fi_ext::be16(h + at + 2);
    return fi_ext::be16(h + at) == 0x1022 && version >= 1 && version <= 4;
}

// ---- Netpbm headers ------------------------------------------------------------

namespace {

// The next number of a Netpbm header at *at: white space and comment lines
// before it, then decimal digits (at most 9); false when there is none.
bool netpbmNumber(const FIProbeInput& in, uint32_t* at, uint32_t* value) {
    const uint8_t* h = in.head;
    uint32_t i = *at;
    for (;;) {
        while (i < in.headLength && (h[i] == ' ' || h[i] == '\t' || h[i] == '\n' || h[i] == '\r')) ++i;
        if (i >= in.headLength || h[i] != '#') break;
        while (i < in.headLength && h[i] != '\n' && h[i] != '\r') ++i;
    }
    uint32_t v = 0, digits = 0;
    while (i < in.headLength && h[i] >= '0' && h[i] <= '9' && digits < 9) v = v * 10 + (h[i++] - '0'), ++digits;
    if (digits == 0 || (i < in.headLength && h[i] >= '0' && h[i] <= '9')) return false;
    *at = i;
    *value = v;
    return true;
}

}  // namespace

// netpbm: a PBM, PGM or PPM image (P1 to P6) whose header reads: a width and
// height of at least 1 and, but for bitmaps, a maximum value of 1 to 65535,
// each after white space or comments. The raw kinds (P4 to P6) then take
// one white-space byte and the raster of those dimensions, which the file
// holds (more bytes may follow: the next image of a stream); the plain kinds
// hold only digits and white space in the rest of the head.
bool FIProbeNetpbm(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 8 || h[0] != 'P' || h[1] < '1' || h[1] > '6') return false;
    const int kind = h[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    uint32_t at = 2, width = 0, height = 0, maxval = 1;
    if (!netpbmNumber(in, &at, &width) || !netpbmNumber(in, &at, &height) || width == 0 || height == 0) return false;
    if (!bitmap && (!netpbmNumber(in, &at, &maxval) || maxval == 0 || maxval > 65535)) return false;
    if (at >= in.headLength) return false;
    const uint8_t end = h[at];
    if (end != ' ' && end != '\t' && end != '\n' && end != '\r') return false;
    if (kind <= 3) {
        for (uint32_t i = at; i < in.headLength; ++i) {
            const uint8_t c = h[i];
            if (!(c >= '0' && c <= '9') && c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
        }
        return true;
    }
    const uint64_t sample = maxval < 256 ? 1 : 2;
    const uint64_t row = kind == 4 ? (width + 7) / 8 : width * sample * (kind == 6 ? 3 : 1);
    return fi_ext::sizeKnown(in) && fi_ext::fileSize(in) >= at + 1 + row * height;
}
