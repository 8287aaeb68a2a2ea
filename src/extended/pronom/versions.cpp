// The version readers: for each family whose versions PRONOM tells apart,
// a small reader that finds the version in the file's first bytes (the head
// window, and for PDF/A the metadata a little further on, through the
// source's budget) and names it as puids.def does. Each reads a bounded
// number of bytes and walks a bounded number of records.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "extended/containers/containers.h"
#include "extended/pronom/pronom.h"
#include "extended/source.h"
#include "tavfi/tavfi.h"
#include "toolkit/bytes.h"

namespace {

// A version's name as a reader builds it.
struct Name {
    char text[24] = {};
    std::size_t length = 0;
    std::string_view view() const { return {text, length}; }
    void set(std::string_view s) {
        length = std::min(s.size(), sizeof text);
        std::memcpy(text, s.data(), length);
    }
};

using fi_bytes::be32;
using fi_bytes::le32;

bool at(const FIProbeInput& in, uint32_t offset, std::string_view bytes) {
    return offset <= in.headLength && in.headLength - offset >= bytes.size() &&
           std::memcmp(in.head + offset, bytes.data(), bytes.size()) == 0;
}

bool space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using fi_bytes::lowerAscii;

// The first place in [from, n) where text starts, ASCII letters in either
// case; n when there is none.
std::size_t findNoCase(const uint8_t* p, std::size_t n, std::size_t from, std::string_view text) {
    if (text.size() > n) return n;
    for (std::size_t i = from; i + text.size() <= n; ++i) {
        std::size_t k = 0;
        while (k < text.size() && lowerAscii(static_cast<char>(p[i + k])) == lowerAscii(text[k])) ++k;
        if (k == text.size()) return i;
    }
    return n;
}

// The first place in [from, n) where text starts; n when there is none.
std::size_t find(const uint8_t* p, std::size_t n, std::size_t from, std::string_view text) {
    if (from >= n || text.size() > n - from) return n;
    const std::size_t at = std::string_view(reinterpret_cast<const char*>(p), n).find(text, from);
    return at == std::string_view::npos ? n : at;
}

// ---- PDF ---------------------------------------------------------------------

// The value of an XMP property written as an attribute (pdfaid:part="1") or
// an element (<pdfaid:part>1</pdfaid:part>): its first character, or 0.
char xmpValue(const uint8_t* p, std::size_t n, std::size_t i) {
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
    if (i < n && p[i] == '=') {
        ++i;
        while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
        if (i < n && (p[i] == '"' || p[i] == '\'')) ++i;
        else return 0;
    } else if (i < n && p[i] == '>') {
        ++i;
    } else {
        return 0;
    }
    return i < n ? static_cast<char>(p[i]) : 0;
}

struct PdfA {
    char part = 0, conformance = 0;
};

void scanPdfA(const uint8_t* p, std::size_t n, PdfA& a) {
    constexpr std::string_view kPart = "pdfaid:part", kConformance = "pdfaid:conformance";
    if (a.part == 0)
        for (std::size_t i = find(p, n, 0, kPart); i < n && a.part == 0; i = find(p, n, i + 1, kPart)) {
            const char c = xmpValue(p, n, i + kPart.size());
            if (c >= '1' && c <= '4') a.part = c;
        }
    if (a.conformance == 0)
        for (std::size_t i = find(p, n, 0, kConformance); i < n && a.conformance == 0;
             i = find(p, n, i + 1, kConformance)) {
            const char c = lowerAscii(xmpValue(p, n, i + kConformance.size()));
            if (c == 'a' || c == 'b' || c == 'u' || c == 'e' || c == 'f') a.conformance = c;
        }
}

// How far into a PDF, and how much of its end, the metadata is looked for.
constexpr uint64_t kPdfFront = 64 * 1024, kPdfBack = 16 * 1024;
constexpr uint32_t kChunk = 8 * 1024, kOverlap = 32;

bool pdf(const FIProbeInput& in, Name& out) {
    if (in.headLength < 8 || in.head[6] != '.' || in.head[5] < '1' || in.head[5] > '2' || in.head[7] < '0' ||
        in.head[7] > '9')
        return false;
    out.set(std::string_view(reinterpret_cast<const char*>(in.head) + 5, 3));
    // PDF/A: the XMP metadata's identification, within the first 64 KiB or
    // the last 16 KiB.
    PdfA a;
    scanPdfA(in.head, in.headLength, a);
    const uint64_t size = FIExtSize(in.source);
    uint8_t buffer[kChunk];
    auto scanRange = [&](uint64_t from, uint64_t to) {
        for (uint64_t off = from; off < to && (a.part == 0 || a.conformance == 0);) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunk, to - off));
            const uint32_t got = FIExtRead(in.source, off, buffer, want);
            if (got == 0) return;
            scanPdfA(buffer, got, a);
            if (got < want || off + got >= to) return;
            off += got - kOverlap;
        }
    };
    const uint64_t front = std::min(size, kPdfFront);
    if (in.headLength > kOverlap) scanRange(in.headLength - kOverlap, front);
    if (size > front) scanRange(std::max(front, size > kPdfBack ? size - kPdfBack : 0), size);
    if (a.part == 0) return true;
    if (a.part != '4' && a.conformance == 0) return true;  // PDF/A-1 to 3 name a conformance level
    char text[16] = "PDF/A-";
    std::size_t n = 6;
    text[n++] = a.part;
    if (a.conformance != 0) text[n++] = a.conformance;
    out.set(std::string_view(text, n));
    return true;
}

// ---- Images ------------------------------------------------------------------

bool gif(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "GIF87a")) out.set("87a");
    else if (at(in, 0, "GIF89a")) out.set("89a");
    return out.length != 0;
}

// Exif's version tag (0x9000) through IFD0's pointer to the Exif IFD (0x8769),
// in the TIFF structure t[0..n).
bool exifVersion(const uint8_t* t, std::size_t n, char digits[4]) {
    if (n < 8) return false;
    const bool little = t[0] == 'I';
    auto u16 = [&](std::size_t o) { return little ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1]; };
    auto u32 = [&](std::size_t o) { return little ? le32(t + o) : be32(t + o); };
    auto findTag = [&](uint32_t ifd, uint16_t tag, std::size_t* entry) {
        if (ifd > n - 2) return false;
        const uint32_t count = static_cast<uint32_t>(u16(ifd));
        for (uint32_t k = 0; k < count && k < 512; ++k) {
            const std::size_t e = ifd + 2 + static_cast<std::size_t>(k) * 12;
            if (e + 12 > n) return false;
            if (u16(e) == tag) {
                *entry = e;
                return true;
            }
        }
        return false;
    };
    std::size_t e = 0;
    if (!findTag(u32(4), 0x8769, &e)) return false;
    const uint32_t exifIfd = u32(e + 8);
    if (!findTag(exifIfd, 0x9000, &e) || u16(e + 2) != 7 || u32(e + 4) != 4) return false;
    std::memcpy(digits, t + e + 8, 4);
    for (int k = 0; k < 4; ++k)
        if (digits[k] < '0' || digits[k] > '9') return false;
    return true;
}

bool jpeg(const FIProbeInput& in, Name& out) {
    if (in.headLength < 20) return false;
    const uint8_t* h = in.head;
    if (h[2] == 0xFF && h[3] == 0xE0 && at(in, 6, std::string_view("JFIF\0", 5))) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "JFIF %u.%02u", h[11], h[12]);
        out.set(std::string_view(text, static_cast<std::size_t>(n)));
        return true;
    }
    if (h[2] == 0xFF && h[3] == 0xE1 && at(in, 6, std::string_view("Exif\0\0", 6))) {
        // The APP1 segment, as much of it as the head holds.
        const std::size_t length = static_cast<std::size_t>(h[4] << 8 | h[5]);
        const std::size_t end = std::min<std::size_t>(in.headLength, 4 + length);
        char d[4];
        if (end <= 12 || !exifVersion(h + 12, end - 12, d) || d[0] != '0') return false;
        char text[16] = "Exif ";
        std::size_t n = 5;
        text[n++] = d[1];
        text[n++] = '.';
        text[n++] = d[2];
        if (d[2] != '3' && d[3] != '0') text[n++] = d[3];  // 2.21; all of 2.3x are 2.3
        out.set(std::string_view(text, n));
        return true;
    }
    return false;
}

// PNG's chunks, walked from the signature (at most 256 of them, each header
// read through the source): the chunks that versions 1.1 and 1.2 added.
bool png(const FIProbeInput& in, Name& out) {
    bool v11 = false, v12 = false;
    const uint64_t size = FIExtSize(in.source);
    uint64_t off = 8;
    for (int k = 0; k < 256 && off + 8 <= size; ++k) {
        uint8_t header[8];
        if (off + 8 <= in.headLength) std::memcpy(header, in.head + off, 8);
        else if (!FIExtReadExact(in.source, off, header, 8)) break;
        const std::string_view type(reinterpret_cast<const char*>(header) + 4, 4);
        if (type == "iTXt") v12 = true;
        if (type == "iCCP" || type == "sPLT" || type == "sRGB") v11 = true;
        if (type == "IEND") break;
        off += 12 + static_cast<uint64_t>(be32(header));
    }
    out.set(v12 ? "1.2" : v11 ? "1.1" : "1.0");
    return true;
}

// DNG by IFD0's DNGVersion tag (0xC612: four bytes, 1 4 0 0 for 1.4), in
// the head.
bool dng(const FIProbeInput& in, Name& out) {
    const uint8_t* t = in.head;
    const std::size_t n = in.headLength;
    if (n < 8 || (t[0] != 'I' && t[0] != 'M')) return false;
    const bool little = t[0] == 'I';
    auto u16 = [&](std::size_t o) { return little ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1]; };
    auto u32 = [&](std::size_t o) { return little ? le32(t + o) : be32(t + o); };
    const uint32_t ifd = u32(4);
    if (ifd > n - 2) return false;
    const uint32_t count = static_cast<uint32_t>(u16(ifd));
    for (uint32_t k = 0; k < count && k < 512; ++k) {
        const std::size_t e = ifd + 2 + static_cast<std::size_t>(k) * 12;
        if (e + 12 > n) return false;
        if (u16(e) != 0xC612) continue;
        if (u16(e + 2) != 1 || u32(e + 4) != 4 || t[e + 8] != 1 || t[e + 9] > 9) return false;
        const char v[3] = {'1', '.', static_cast<char>('0' + t[e + 9])};
        out.set(std::string_view(v, 3));
        return true;
    }
    return false;
}

bool webp(const FIProbeInput& in, Name& out) {
    if (at(in, 12, "VP8 ")) out.set("lossy");
    else if (at(in, 12, "VP8L")) out.set("lossless");
    else if (at(in, 12, "VP8X")) out.set("extended");
    return out.length != 0;
}

bool bmp(const FIProbeInput& in, Name& out) {
    if (in.headLength < 34) return false;
    switch (le32(in.head + 14)) {
        case 12: out.set("2.0"); break;
        case 40: out.set(le32(in.head + 30) == 3 ? "3.0 NT" : "3.0"); break;
        case 108: out.set("4.0"); break;
        case 124: out.set("5.0"); break;
        default: return false;
    }
    return true;
}

bool netpbm(const FIProbeInput& in, Name& out) {
    constexpr const char* kNames[] = {"PBM ASCII", "PGM ASCII", "PPM ASCII", "PBM binary", "PGM binary", "PPM binary"};
    if (in.headLength < 2 || in.head[1] < '1' || in.head[1] > '6') return false;
    out.set(kNames[in.head[1] - '1']);
    return true;
}

bool icc(const FIProbeInput& in, Name& out) {
    if (in.headLength < 40) return false;
    if (in.head[8] == 2) out.set("2");
    else if (in.head[8] == 4) out.set("4");
    return out.length != 0;
}

// ---- Fonts, documents, data, media -------------------------------------------

bool eot(const FIProbeInput& in, Name& out) {
    if (in.headLength < 12) return false;
    switch (le32(in.head + 8)) {
        case 0x00010000: out.set("0x00010000"); break;
        case 0x00020001: out.set("0x00020001"); break;
        case 0x00020002: out.set("0x00020002"); break;
        default: return false;
    }
    return true;
}

bool blender(const FIProbeInput& in, Name& out) {
    if (in.headLength < 8) return false;
    if (in.head[7] == '_') out.set("32 bit");
    else if (in.head[7] == '-') out.set("64 bit");
    return out.length != 0;
}

bool netcdf(const FIProbeInput& in, Name& out) {
    if (in.headLength < 4) return false;
    if (in.head[3] == 1) out.set("classic");
    else if (in.head[3] == 2) out.set("64-bit offset");
    return out.length != 0;
}

bool mpegProgram(const FIProbeInput& in, Name& out) {
    if (in.headLength < 5) return false;
    if ((in.head[4] & 0xC0) == 0x40) out.set("MPEG-2");
    else if ((in.head[4] & 0xF0) == 0x20) out.set("MPEG-1");
    return out.length != 0;
}

bool elf(const FIProbeInput& in, Name& out) {
    if (in.headLength < 6 || in.head[4] < 1 || in.head[4] > 2 || in.head[5] < 1 || in.head[5] > 2) return false;
    constexpr const char* kNames[] = {"32-bit LSB", "32-bit MSB", "64-bit LSB", "64-bit MSB"};
    out.set(kNames[(in.head[4] - 1) * 2 + (in.head[5] - 1)]);
    return true;
}

// ---- Markup ------------------------------------------------------------------

// HTML by the DOCTYPE in its first 1024 bytes.
bool html(const FIProbeInput& in, Name& out) {
    const std::size_t n = std::min<std::size_t>(in.headLength, 1024);
    const uint8_t* p = in.head;
    std::size_t i = findNoCase(p, n, 0, "<!doctype");
    if (i == n) return false;
    i += 9;
    if (i >= n || !space(p[i])) return false;
    while (i < n && space(p[i])) ++i;
    if (findNoCase(p, std::min(n, i + 4), i, "html") != i) return false;
    i += 4;
    while (i < n && space(p[i])) ++i;
    if (i < n && p[i] == '>') {
        out.set("5");
        return true;
    }
    const std::size_t close = find(p, n, i, ">");
    if (findNoCase(p, close, i, "about:legacy-compat") < close) out.set("5");
    else if (findNoCase(p, close, i, "//DTD XHTML 1.0") < close) out.set("XHTML 1.0");
    else if (findNoCase(p, close, i, "//DTD XHTML 1.1") < close) out.set("XHTML 1.1");
    else if (findNoCase(p, close, i, "//DTD HTML 4.01") < close) out.set("4.01");
    else if (findNoCase(p, close, i, "//DTD HTML 4.0") < close) out.set("4.0");
    else if (findNoCase(p, close, i, "//DTD HTML 3.2") < close) out.set("3.2");
    else if (findNoCase(p, close, i, "//DTD HTML 2.0") < close) out.set("2.0");
    return out.length != 0;
}

// XML by its declaration's version.
bool xml(const FIProbeInput& in, Name& out) {
    std::size_t i = at(in, 0, "\xEF\xBB\xBF") ? 3 : 0;
    if (!at(in, static_cast<uint32_t>(i), "<?xml")) return false;
    i += 5;
    const std::size_t n = std::min<std::size_t>(in.headLength, i + 64);
    const uint8_t* p = in.head;
    if (i >= n || !space(p[i])) return false;
    while (i < n && space(p[i])) ++i;
    if (find(p, std::min(n, i + 7), i, "version") != i) return false;
    i += 7;
    while (i < n && space(p[i])) ++i;
    if (i >= n || p[i] != '=') return false;
    ++i;
    while (i < n && space(p[i])) ++i;
    if (i + 5 > n || (p[i] != '"' && p[i] != '\'') || p[i + 4] != p[i]) return false;
    const std::string_view v(reinterpret_cast<const char*>(p) + i + 1, 3);
    if (v != "1.0" && v != "1.1") return false;
    out.set(v);
    return true;
}

// ---- More images, documents and data ----------------------------------------

// EMF by the size of its header record (EMR_HEADER): the fields that each
// version added make it 88, 100 or 108 bytes.
bool emf(const FIProbeInput& in, Name& out) {
    if (in.headLength < 8) return false;
    switch (le32(in.head + 4)) {
        case 88: out.set("1.0"); break;
        case 100: out.set("2.0"); break;
        case 108: out.set("3.0"); break;
        default: return false;
    }
    return true;
}

// The value of attribute name="..." in p[from, to), or an empty view.
std::string_view attribute(const uint8_t* p, std::size_t from, std::size_t to, std::string_view name) {
    for (std::size_t i = find(p, to, from, name); i < to; i = find(p, to, i + 1, name)) {
        if (i == 0 || !space(p[i - 1])) continue;
        std::size_t k = i + name.size();
        while (k < to && space(p[k])) ++k;
        if (k >= to || p[k] != '=') continue;
        ++k;
        while (k < to && space(p[k])) ++k;
        if (k >= to || (p[k] != '"' && p[k] != '\'')) continue;
        const std::size_t close = find(p, to, k + 1, std::string_view(reinterpret_cast<const char*>(p) + k, 1));
        if (close >= to) return {};
        return {reinterpret_cast<const char*>(p) + k + 1, close - k - 1};
    }
    return {};
}

// SVG by the root element's version attribute (1.2 is SVG Tiny), within the
// first 4 KiB.
bool svg(const FIProbeInput& in, Name& out) {
    const std::size_t n = std::min<std::size_t>(in.headLength, 4096);
    const uint8_t* p = in.head;
    std::size_t i = find(p, n, 0, "<svg");
    if (i == n || i + 4 >= n || !(space(p[i + 4]) || p[i + 4] == '>')) return false;
    const std::size_t close = find(p, n, i, ">");
    if (close == n) return false;
    const std::string_view v = attribute(p, i + 4, close, "version");
    if (v == "1.0" || v == "1.1" || v == "1.2") out.set(v);
    return out.length != 0;
}

// DWG by the version string that opens the file (AC1015 ...).
bool dwg(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, "AC10") || in.headLength < 6) return false;
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (!digit(in.head[4]) || !digit(in.head[5])) return false;  // the name is text: no NUL in it
    out.set(std::string_view(reinterpret_cast<const char*>(in.head), 6));
    return true;
}

// "N.M" at p[i, i + 3), digits around a dot.
bool dottedDigit(const uint8_t* p, std::size_t n, std::size_t i) {
    return i + 3 <= n && p[i] >= '0' && p[i] <= '9' && p[i + 1] == '.' && p[i + 2] >= '0' && p[i + 2] <= '9';
}

// PostScript by its header comment's language level (%!PS-Adobe-3.0).
bool postscript(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, "%!PS-Adobe-") || !dottedDigit(in.head, in.headLength, 11)) return false;
    out.set(std::string_view(reinterpret_cast<const char*>(in.head) + 11, 3));
    return true;
}

// Encapsulated PostScript by its header's EPSF version; PostScript 3.0 with
// EPSF 2.1 is a version of its own.
bool eps(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, "%!PS-Adobe-") || !dottedDigit(in.head, in.headLength, 11) || !at(in, 14, " EPSF-") ||
        !dottedDigit(in.head, in.headLength, 20))
        return false;
    const std::string_view ps(reinterpret_cast<const char*>(in.head) + 11, 3);
    const std::string_view epsf(reinterpret_cast<const char*>(in.head) + 20, 3);
    if (epsf == "2.1" && ps == "3.0") out.set("PS 3.0 EPSF 2.1");
    else out.set(epsf);
    return true;
}

// Outlook personal folders by the header's wVer: 14 and 15 ANSI, 23 and
// later Unicode.
bool pst(const FIProbeInput& in, Name& out) {
    if (in.headLength < 12) return false;
    const uint16_t v = static_cast<uint16_t>(in.head[10] | in.head[11] << 8);
    if (v == 14 || v == 15) out.set("ANSI");
    else if (v >= 23 && v <= 37) out.set("Unicode");
    return out.length != 0;
}

// HDF5 by the superblock's version (the signature at offset 0).
bool hdf5(const FIProbeInput& in, Name& out) {
    if (in.headLength < 9 || in.head[8] > 2) return false;
    const char v[1] = {static_cast<char>('0' + in.head[8])};
    out.set(std::string_view(v, 1));
    return true;
}

// GPX by its namespace, within the first 4 KiB.
bool gpx(const FIProbeInput& in, Name& out) {
    const std::size_t n = std::min<std::size_t>(in.headLength, 4096);
    if (find(in.head, n, 0, "http://www.topografix.com/GPX/1/0\"") < n) out.set("1.0");
    else if (find(in.head, n, 0, "http://www.topografix.com/GPX/1/1\"") < n) out.set("1.1");
    return out.length != 0;
}

// dBASE III by its version byte (03, no memo) with a plausible date.
bool dbase(const FIProbeInput& in, Name& out) {
    if (in.headLength < 4 || in.head[0] != 0x03 || in.head[2] < 1 || in.head[2] > 12 || in.head[3] < 1 ||
        in.head[3] > 31)
        return false;
    out.set("III");
    return true;
}

// ---- Archives, media, programs -----------------------------------------------

// RPM by the lead's major version.
bool rpm(const FIProbeInput& in, Name& out) {
    if (in.headLength < 6 || in.head[4] < 1 || in.head[4] > 3) return false;
    const char v[1] = {static_cast<char>('0' + in.head[4])};
    out.set(std::string_view(v, 1));
    return true;
}

// Flash by the header's version byte: FWS (uncompressed) from 1, CWS
// (deflated) from 6, ZWS (LZMA) from 13.
bool swf(const FIProbeInput& in, Name& out) {
    if (in.headLength < 8) return false;
    const unsigned v = in.head[3];
    const uint8_t kind = in.head[0];
    const unsigned first = kind == 'F' ? 1 : kind == 'C' ? 6 : kind == 'Z' ? 13 : 99;
    if (in.head[1] != 'W' || in.head[2] != 'S' || v < first || v > 30) return false;
    char text[4];
    const int n = std::snprintf(text, sizeof text, "%u", v);
    out.set(std::string_view(text, static_cast<std::size_t>(n)));
    return true;
}

// An MPEG video elementary stream: MPEG-2 when a sequence extension (00 00
// 01 B5) follows the sequence header before the first group or picture,
// MPEG-1 when a group or picture comes first; within the head.
bool mpegVideo(const FIProbeInput& in, Name& out) {
    const uint8_t* p = in.head;
    const std::size_t n = std::min<std::size_t>(in.headLength, 4096);
    for (std::size_t i = 4; i + 4 <= n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        if (p[i + 3] == 0xB5) out.set("MPEG-2");
        else if (p[i + 3] == 0xB8 || p[i + 3] == 0x00) out.set("MPEG-1");
        else continue;
        return true;
    }
    return false;
}

// RealAudio by its header's version.
bool realaudio(const FIProbeInput& in, Name& out) {
    if (in.headLength < 6 || in.head[4] != 0) return false;
    if (in.head[5] == 3) out.set("3");
    else if (in.head[5] == 4) out.set("4");
    return out.length != 0;
}

// MXF by the operational pattern label of its header partition pack: items
// 1 to 3 by packages a to c, or OP-Atom.
bool mxf(const FIProbeInput& in, Name& out) {
    const uint8_t* p = in.head;
    if (in.headLength < 17) return false;
    // The pack's length, BER coded: short form, or 81 to 88 then that many bytes.
    std::size_t pack = 17;
    if (p[16] & 0x80) {
        const std::size_t k = p[16] & 0x7F;
        if (k == 0 || k > 8) return false;
        pack += k;
    }
    const std::size_t label = pack + 64;
    if (label + 16 > in.headLength) return false;
    constexpr uint8_t kPrefix[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    constexpr uint8_t kOp[] = {0x0D, 0x01, 0x02, 0x01};
    if (std::memcmp(p + label, kPrefix, sizeof kPrefix) != 0 || std::memcmp(p + label + 8, kOp, sizeof kOp) != 0)
        return false;
    const uint8_t items = p[label + 12], packages = p[label + 13];
    if (items == 0x10) {
        out.set("OP-Atom");
    } else if (items >= 1 && items <= 3 && packages >= 1 && packages <= 3) {
        const char text[4] = {'O', 'P', static_cast<char>('0' + items), static_cast<char>('a' + packages - 1)};
        out.set(std::string_view(text, 4));
    }
    return out.length != 0;
}

// Python bytecode by the magic number of each release's final bytecode.
bool pyc(const FIProbeInput& in, Name& out) {
    if (in.headLength < 4 || in.head[2] != 0x0D || in.head[3] != 0x0A) return false;
    struct Magic {
        uint16_t magic;
        const char* release;
    };
    constexpr Magic kMagic[] = {
        {50823, "2.0"}, {60202, "2.1"}, {60717, "2.2"}, {62011, "2.3"}, {62061, "2.4"}, {62131, "2.5"},
        {62161, "2.6"}, {62211, "2.7"}, {3131, "3.0"},  {3151, "3.1"},  {3180, "3.2"},  {3230, "3.3"},
        {3310, "3.4"},  {3350, "3.5"},  {3379, "3.6"},
    };
    const uint16_t m = static_cast<uint16_t>(in.head[0] | in.head[1] << 8);
    for (const Magic& k : kMagic)
        if (k.magic == m) out.set(k.release);
    return out.length != 0;
}

// ---- Office formats by their own first bytes ------------------------------------

// Word in a compound file by its WordDocument stream's FIB (nFib at 2):
// 101 to 105 Word 6.0 and 95, 193 and later Word 97 onwards.
bool wordCompound(const FIProbeInput& in, Name& out) {
    uint8_t fib[4];
    if (FICompoundStreamStart(in.source, "WordDocument", fib, sizeof fib) != FICompoundStreamRead) return false;
    const uint16_t magic = static_cast<uint16_t>(fib[0] | fib[1] << 8), nFib = static_cast<uint16_t>(fib[2] | fib[3] << 8);
    if (magic != 0xA5EC && magic != 0xA5DC) return false;
    if (nFib >= 101 && nFib <= 105) out.set("6.0/95");
    else if (nFib >= 193) out.set("97-2003");
    return out.length != 0;
}

// Excel in a compound file by the BOF record that opens its main stream
// (09 08, its length, then the BIFF version 0x0500, BIFF5, Excel 5.0 and
// 95, or 0x0600, BIFF8, Excel 97 on), in "Workbook" or "Book"; a Workbook stream
// whose start cannot be read is BIFF8, which alone writes that name.
bool excelCompound(const FIProbeInput& in, Name& out) {
    for (const char* stream : {"Workbook", "Book"}) {
        uint8_t bof[6];
        const FICompoundStream got = FICompoundStreamStart(in.source, stream, bof, sizeof bof);
        if (got == FICompoundStreamAbsent) continue;
        if (got == FICompoundStreamRead && bof[0] == 0x09 && bof[1] == 0x08 && bof[4] == 0x00) {
            if (bof[5] == 0x05) out.set("5/95");
            else if (bof[5] == 0x06) out.set("8");
        } else if (got == FICompoundStreamPresent && stream[0] == 'W') {
            out.set("8");
        }
        return out.length != 0;
    }
    return false;
}

// PowerPoint 95 by the "Header" stream it writes beside its document
// stream; PowerPoint 97 on writes none.
bool powerpointCompound(const FIProbeInput& in, Name& out) {
    constexpr std::string_view kHeader = "Microsoft (R) PowerPoint (R) Windows";
    uint8_t text[kHeader.size()];
    if (FICompoundStreamStart(in.source, "Header", text, sizeof text) == FICompoundStreamRead &&
        std::memcmp(text, kHeader.data(), kHeader.size()) == 0)
        out.set("95");
    return out.length != 0;
}

// The start of a compound file's CompObj stream, into out (size bytes at
// most): as much of it as one read gives (the stream is short, and a mini
// stream's start is read within one sector), found by halving; its length,
// 0 when there is none.
std::size_t compObj(const FIProbeInput& in, uint8_t* out, uint32_t size) {
    uint32_t lo = 0, hi = size;  // lo bytes can be read; more than hi cannot
    while (lo < hi) {
        const uint32_t n = lo + (hi - lo + 1) / 2;
        const FICompoundStream got = FICompoundStreamStart(in.source, "CompObj", out, n);
        if (got == FICompoundStreamAbsent) return 0;
        if (got == FICompoundStreamRead) lo = n;
        else hi = n - 1;
    }
    return lo != 0 && FICompoundStreamStart(in.source, "CompObj", out, lo) == FICompoundStreamRead ? lo : 0;
}

// Project by the program identifier in its CompObj stream (MSProject.MPP9
// and so on; Project 95 adds MSProject.Project.4_1 to 4.0's DocFile.4).
bool project(const FIProbeInput& in, Name& out) {
    uint8_t c[512];
    const std::size_t n = compObj(in, c, sizeof c);
    if (n == 0) return false;
    constexpr struct {
        std::string_view id;
        const char* version;
    } kIds[] = {{std::string_view("MSProject.MPP14\0", 16), "2010"},
                {std::string_view("MSProject.MPP12\0", 16), "2007"},
                {std::string_view("MSProject.MPP9\0", 15), "2000-2003"},
                {std::string_view("MSProject.MPP8\0", 15), "98"},
                {std::string_view("MSProject.Project.4_1\0", 22), "95"},
                {std::string_view("MSProject.DocFile.4\0", 20), "4.0"}};
    for (const auto& k : kIds)
        if (find(c, n, 0, k.id) != n) {
            out.set(k.version);
            break;
        }
    return out.length != 0;
}

// Works word processor by the class name in its CompObj stream: Works 3 and
// 4 name "Microsoft Works", 5 and 6 "Quill96 Story Group Class".
bool worksText(const FIProbeInput& in, Name& out) {
    uint8_t c[512];
    const std::size_t n = compObj(in, c, sizeof c);
    if (n == 0) return false;
    if (find(c, n, 0, std::string_view("\0\0\0Quill96 Story Group Class\0", 29)) != n) out.set("5-6");
    else if (find(c, n, 0, std::string_view("\0\0\0Microsoft Works\0", 19)) != n) out.set("3-4");
    return out.length != 0;
}

// OpenDocument by its manifest's version (the root element's
// manifest:version, which ODF 1.2 on write and which names the version of
// the package's documents); 1.0 and 1.1 manifests have none.
bool odf(const FIProbeInput& in, Name& out) {
    uint8_t m[2048];
    const std::size_t n = FIZipManifestStart(in.source, m, sizeof m);
    const std::size_t i = find(m, n, 0, "<manifest:manifest");
    if (i == n || i + 18 >= n || !space(m[i + 18])) return false;
    const std::size_t close = find(m, n, i, ">");
    if (close == n) return false;
    const std::string_view v = attribute(m, i + 18, close, "manifest:version");
    if (v == "1.2" || v == "1.3") out.set(v);
    return out.length != 0;
}

// Excel's BIFF 2 to 4 worksheets, charts, macro sheets and the BIFF 4
// workbook, by the BOF record that opens the file (its type field).
bool biff(const FIProbeInput& in, Name& out) {
    if (in.headLength < 8 || in.head[0] != 0x09) return false;
    const uint8_t* h = in.head;
    const uint16_t length = static_cast<uint16_t>(h[2] | h[3] << 8);
    int biff = 0;
    if (h[1] == 0x00 && length == 4) biff = 2;
    else if (h[1] == 0x02 && length == 6) biff = 3;
    else if (h[1] == 0x04 && length == 6) biff = 4;
    if (biff == 0) return false;
    const uint16_t type = static_cast<uint16_t>(h[6] | h[7] << 8);
    const char* kind = type == 0x0010 ? "worksheet" : type == 0x0020 ? "chart" : type == 0x0040 ? "macro" : nullptr;
    if (biff == 4 && type == 0x0100) kind = "workbook";
    if (kind == nullptr) return false;
    char text[24];
    const int n = std::snprintf(text, sizeof text, "BIFF%d %s", biff, kind);
    out.set(std::string_view(text, static_cast<std::size_t>(n)));
    return true;
}

// WordPerfect documents by the prefix's product and file type (1, 10) and
// major and minor version: 5.0, 5.1, and 6 onwards (major 2).
bool wordperfect(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, "\xFFWPC") || in.headLength < 12 || in.head[8] != 1 || in.head[9] != 0x0A) return false;
    const uint8_t major = in.head[10], minor = in.head[11];
    if (major == 0 && minor == 0) out.set("5.0");
    else if (major == 0 && minor == 1) out.set("5.1");
    else if (major == 2 && minor <= 2) out.set("6.x");
    return out.length != 0;
}

// ---- Older formats by their own first bytes -------------------------------------

// PCX by its header's version byte (0, 2, 3, 4 or 5).
bool pcx(const FIProbeInput& in, Name& out) {
    if (in.headLength < 2 || in.head[0] != 0x0A) return false;
    const uint8_t v = in.head[1];
    if (v == 0 || (v >= 2 && v <= 5)) {
        const char text[1] = {static_cast<char>('0' + v)};
        out.set(std::string_view(text, 1));
    }
    return out.length != 0;
}

// FLIC by the magic number at 4: AF12 is Animator Pro's FLC.
bool flic(const FIProbeInput& in, Name& out) {
    if (at(in, 4, "\x12\xAF")) out.set("FLC");
    return out.length != 0;
}

// PICT version 2 by its version opcode after the 512-byte header.
bool pict(const FIProbeInput& in, Name& out) {
    if (at(in, 522, std::string_view("\x00\x11\x02\xFF\x0C\x00", 6))) out.set("2.0");
    return out.length != 0;
}

// WordPerfect graphics by the prefix's major version (product 1, type 16h).
bool wpg(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, "\xFFWPC") || in.headLength < 11 || in.head[8] != 1 || in.head[9] != 0x16) return false;
    if (in.head[10] == 1) out.set("1.0");
    else if (in.head[10] == 2) out.set("2.0");
    return out.length != 0;
}

// DPX by the header's version string at 8 (V1.0, V2.0).
bool dpx(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, "SDPX") && !at(in, 0, "XPDS")) return false;
    if (at(in, 8, std::string_view("V1.0\0", 5))) out.set("1.0");
    else if (at(in, 8, std::string_view("V2.0\0", 5))) out.set("2.0");
    return out.length != 0;
}

// Microsoft Paint by its key: DanM version 1, LinS version 2.
bool msp(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "DanM")) out.set("1");
    else if (at(in, 0, "LinS")) out.set("2");
    return out.length != 0;
}

// Lotus 1-2-3 97 and Millennium by the BOF record's version (1003h, 1005h).
bool lotus123(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, std::string_view("\x00\x00\x1A\x00", 4)) || in.headLength < 8 || in.head[5] != 0x10) return false;
    if (in.head[4] == 0x03) out.set("97");
    else if (in.head[4] == 0x05) out.set("9.8 Millennium");
    return out.length != 0;
}

// Quattro Pro for DOS by the BOF record's version (5120h WQ1, 5121h WQ2).
bool quattro(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, std::string_view("\x00\x00\x02\x00", 4)) || in.headLength < 6 || in.head[5] != 0x51) return false;
    if (in.head[4] == 0x20) out.set("DOS 1-4");
    else if (in.head[4] == 0x21) out.set("DOS 5");
    return out.length != 0;
}

// Word for Macintosh by its magic (FE 37 00 1C version 4, 00 23 version 5).
bool wordmac(const FIProbeInput& in, Name& out) {
    if (at(in, 0, std::string_view("\xFE\x37\x00\x1C", 4))) out.set("4.0");
    else if (at(in, 0, std::string_view("\xFE\x37\x00\x23", 4))) out.set("5.0");
    return out.length != 0;
}

// HWP by the major version in its signature string (HWP Document File V3.00).
bool hwp(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "HWP Document File V3.")) out.set("3");
    return out.length != 0;
}

// StuffIt: SIT! with rLau at 10 and the version byte at 14 (1: 1.5, 2: 1.6
// to 4.5), or StuffIt 5's banner.
bool stuffit(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "StuffIt ")) {
        out.set("5");
    } else if (at(in, 0, "SIT!") && at(in, 10, "rLau") && in.headLength > 14) {
        if (in.head[14] == 1) out.set("1.5");
        else if (in.head[14] == 2) out.set("1.6-4.5");
    }
    return out.length != 0;
}

// SID tunes by magic and the header's version word at 4.
bool sid(const FIProbeInput& in, Name& out) {
    if (in.headLength < 6 || in.head[4] != 0) return false;
    const uint8_t v = in.head[5];
    if (at(in, 0, "PSID")) out.set(v == 1 ? "PSID 1" : v >= 2 && v <= 4 ? "PSID 2" : "");
    else if (at(in, 0, "RSID") && v >= 2 && v <= 4) out.set("RSID");
    return out.length != 0;
}

// Bink by its magic: BIK version 1, KB2 version 2.
bool bink(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "BIK")) out.set("1");
    else if (at(in, 0, "KB2")) out.set("2");
    return out.length != 0;
}

// WARC by its first record's version line (WARC/1.0, WARC/1.1).
bool warc(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "WARC/1.0\r\n")) out.set("1.0");
    else if (at(in, 0, "WARC/1.1\r\n")) out.set("1.1");
    return out.length != 0;
}

// VRML by its header line (#VRML V1.0 ascii, #VRML V2.0 utf8).
bool vrml(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "#VRML V1.0 ascii")) out.set("1.0");
    else if (at(in, 0, "#VRML V2.0 utf8")) out.set("2.0");
    return out.length != 0;
}

// CorelDRAW by its RIFF form type: CDR and the version character (space
// for 3, 4 to 9, A for 10 to F for X5); cdr8 is 8's bidirectional edition.
bool coreldraw(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, "RIFF") || in.headLength < 12) return false;
    if (at(in, 8, "cdr8")) {
        out.set("8 Bidi");
        return true;
    }
    if (!at(in, 8, "CDR")) return false;
    constexpr struct {
        char code;
        const char* version;
    } kVersions[] = {{' ', "3.0"}, {'4', "4.0"},  {'5', "5.0"},  {'6', "6.0"}, {'7', "7.0"}, {'8', "8.0"}, {'9', "9.0"},
                     {'A', "10.0"}, {'B', "11.0"}, {'C', "12.0"}, {'D', "X3"}, {'E', "X4"}, {'F', "X5"}};
    for (const auto& v : kVersions)
        if (in.head[11] == static_cast<uint8_t>(v.code)) out.set(v.version);
    return out.length != 0;
}

// FrameMaker by its first tag: <MakerFile 5.5Q> names the version (its
// digits, without the build letter); <MIFFile is the interchange format.
bool framemaker(const FIProbeInput& in, Name& out) {
    if (at(in, 0, "<MIFFile ")) {
        out.set("MIF");
        return true;
    }
    if (!at(in, 0, "<MakerFile ") || in.headLength < 14) return false;
    const uint8_t* v = in.head + 11;
    if (v[0] >= '1' && v[0] <= '9' && v[1] == '.' && v[2] >= '0' && v[2] <= '9')
        out.set(std::string_view(reinterpret_cast<const char*>(v), 3));
    return out.length != 0;
}

// AutoCAD's early drawings by their version string (AC1.2 to AC2.22).
bool dwgEarly(const FIProbeInput& in, Name& out) {
    constexpr struct {
        std::string_view magic;
        const char* version;
    } kVersions[] = {{"AC1.2", "1.2"}, {"AC1.3", "1.3"},  {"AC1.40", "1.4"}, {"AC1.50", "2.0"},
                     {"AC2.10", "2.1"}, {"AC2.21", "2.2"}, {"AC2.22", "2.2"}};
    for (const auto& v : kVersions)
        if (at(in, 0, v.magic)) out.set(v.version);
    return out.length != 0;
}

// GEM metafiles by the header's version word (100, 101, 310).
bool gemMetafile(const FIProbeInput& in, Name& out) {
    if (!at(in, 0, std::string_view("\xFF\xFF\x18\x00", 4)) || in.headLength < 6) return false;
    const unsigned v = static_cast<unsigned>(in.head[4] | in.head[5] << 8);
    if (v == 100) out.set("1.00");
    else if (v == 101) out.set("1.01");
    else if (v == 310) out.set("3.10");
    return out.length != 0;
}

// CGM by its METAFILE VERSION: in clear text the MFVERSION element after
// BEGMF; in the binary encoding the element (class 1, id 1: 1022h) that
// follows BEGIN METAFILE and its name.
bool cgm(const FIProbeInput& in, Name& out) {
    const uint8_t* h = in.head;
    const std::size_t n = std::min<std::size_t>(in.headLength, 1024);
    unsigned version = 0;
    if (findNoCase(h, std::min<std::size_t>(n, 8), 0, "BEGMF") == 0) {
        std::size_t i = findNoCase(h, n, 5, "MFVERSION");
        if (i == n) return false;
        i += 9;
        while (i < n && space(h[i])) ++i;
        if (i + 1 < n && h[i] >= '1' && h[i] <= '4' && (h[i + 1] == ';' || h[i + 1] == '/' || space(h[i + 1])))
            version = h[i] - '0';
    } else if (n >= 4 && (h[0] << 8 | h[1]) >> 5 == 1) {
        std::size_t at = 2, length = h[1] & 0x1F;
        if (length == 31) {
            length = static_cast<std::size_t>(h[2] << 8 | h[3]);
            if (length & 0x8000) return false;
            at = 4;
        }
        at += length + (length & 1);
        if (at + 4 > n || (h[at] << 8 | h[at + 1]) != 0x1022) return false;
        const unsigned v = static_cast<unsigned>(h[at + 2] << 8 | h[at + 3]);
        if (v >= 1 && v <= 4) version = v;
    }
    if (version != 0) {
        const char text[1] = {static_cast<char>('0' + version)};
        out.set(std::string_view(text, 1));
    }
    return out.length != 0;
}

using Reader = bool (*)(const FIProbeInput&, Name&);

struct Family {
    const char* name;
    uint16_t ids[5];  // the extended lines it reads; 0 past the last
    Reader read;
};

// Each reader reads the bytes of its format alone: a line of that format
// takes the reader by listing its identifier here and its versions in
// puids.def.
constexpr Family kFamilies[] = {
    {"pdf", {10100}, pdf},
    {"gif", {10032}, gif},
    {"jpeg", {10003}, jpeg},
    {"png", {10000}, png},
    {"webp", {10011}, webp},
    {"bmp", {10015}, bmp},
    {"netpbm", {10045}, netpbm},
    {"icc", {10049}, icc},
    {"dng", {10051}, dng},
    {"emf", {10026}, emf},
    {"svg", {10031}, svg},
    {"eot", {10611}, eot},
    {"blender", {10134}, blender},
    {"netcdf", {10142}, netcdf},
    {"hdf5", {10141}, hdf5},
    {"gpx", {10153}, gpx},
    {"dbase", {10107}, dbase},
    {"dwg", {10117}, dwg},
    {"postscript", {10102}, postscript},
    {"eps", {10101}, eps},
    {"pst", {10116}, pst},
    {"rpm", {10317}, rpm},
    {"swf", {10453}, swf},
    {"mpegprogram", {10433}, mpegProgram},
    {"mpegvideo", {10434}, mpegVideo},
    {"realaudio", {10449}, realaudio},
    {"mxf", {10454}, mxf},
    {"elf", {10500, 10501, 10502, 10503, 10504}, elf},
    {"pyc", {10517}, pyc},
    {"html", {10711}, html},
    {"xml", {10710}, xml},
    {"word", {10200}, wordCompound},
    {"excel", {10201}, excelCompound},
    {"powerpoint", {10202}, powerpointCompound},
    {"odf", {10220, 10221, 10222, 10223, 10239}, odf},
    {"odftemplate", {10235, 10236, 10237, 10238}, odf},
    {"project", {10244}, project},
    {"workstext", {10242}, worksText},
    {"biff", {11100, 11101, 11102}, biff},
    {"wordperfect", {11160, 11161, 11111}, wordperfect},
    {"pcx", {11000}, pcx},
    {"flic", {11007}, flic},
    {"pict", {11009}, pict},
    {"wpg", {11018}, wpg},
    {"dpx", {11021}, dpx},
    {"msp", {11049}, msp},
    {"lotus123", {11108}, lotus123},
    {"quattro", {11110}, quattro},
    {"wordmac", {11162}, wordmac},
    {"hwp", {11129}, hwp},
    {"stuffit", {11203}, stuffit},
    {"sid", {11262}, sid},
    {"bink", {11272}, bink},
    {"warc", {10766}, warc},
    {"vrml", {10783}, vrml},
    {"coreldraw", {11016}, coreldraw},
    {"framemaker", {11123}, framemaker},
    {"dwgearly", {11033}, dwgEarly},
    {"gemmetafile", {11052}, gemMetafile},
    {"cgm", {11010, 11053}, cgm},
};

constexpr std::size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];
static_assert(kFamilyCount < 0xFF, "family numbers are 8-bit");

constexpr uint16_t lastMember() {
    uint16_t last = 0;
    for (const Family& f : kFamilies)
        for (uint16_t member : f.ids) last = member > last ? member : last;
    return last;
}
constexpr uint16_t kFirstMember = FIExtendedFirst;
constexpr std::size_t kMemberSpan = lastMember() - kFirstMember + 1u;

// The reader of each identifier (the first family that lists it), by
// identifier: 1 + its number in kFamilies, 0 for none.
struct ReaderOf {
    std::array<uint8_t, kMemberSpan> family{};
    constexpr ReaderOf() {
        for (std::size_t k = 0; k < kFamilyCount; ++k)
            for (uint16_t member : kFamilies[k].ids) {
                if (member == 0) break;
                uint8_t& at = family[member - kFirstMember];  // a member below 10000 stops the build
                if (at == 0) at = static_cast<uint8_t>(k + 1);
            }
    }
};
constexpr ReaderOf kReaderOf;

}  // namespace

uint16_t FIPronomReadVersion(uint16_t id, const FIProbeInput& in) {
    if (id < kFirstMember || static_cast<std::size_t>(id - kFirstMember) >= kMemberSpan) return 0;
    const uint8_t k = kReaderOf.family[id - kFirstMember];
    if (k == 0) return 0;
    Name name;
    if (!kFamilies[k - 1].read(in, name)) return 0;
    return FIPronomVersionNumber(id, name.view());
}

std::size_t FIPronomReadName(std::string_view reader, const FIProbeInput& in, char* out, std::size_t size) {
    for (const Family& f : kFamilies) {
        if (reader != f.name) continue;
        Name name;
        if (!f.read(in, name) || name.length >= size) return 0;
        std::memcpy(out, name.text, name.length);
        out[name.length] = 0;
        return name.length;
    }
    return 0;
}

const char* FIPronomReaderName(std::size_t i) {
    return i < sizeof kFamilies / sizeof kFamilies[0] ? kFamilies[i].name : nullptr;
}
