// The first bytes that a probe can pass a file on, for the probes whose
// rules fix them: the extended set tries a line that begins with such a
// probe only for files that begin with one of these bytes (probes.def names
// each probe's). Each accepts every first byte that its probe can pass on
// (tests/extended/probe_leads_test.cpp holds them to it), and each probe
// named with one passes no empty file.
#ifndef TAVFI_SRC_EXTENDED_PROBES_LEADS_H
#define TAVFI_SRC_EXTENDED_PROBES_LEADS_H

#include <cstdint>
#include <string_view>

namespace fi_ext {

// The white space that markup and JSON may begin with.
constexpr bool leadSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// html, xml, xmlroot: a prolog, after an optional UTF-8 mark and white space,
// begins with '<'.
constexpr bool markupLead(std::string_view, uint8_t c) { return c == '<' || c == 0xEF || leadSpace(c); }

// json: an object or an array, after an optional UTF-8 mark and white space.
constexpr bool jsonLead(std::string_view, uint8_t c) { return c == '{' || c == '[' || c == 0xEF || leadSpace(c); }

// text: the forms with a byte-order mark begin with it; the others with any byte.
constexpr bool textLead(std::string_view arg, uint8_t c) {
    if (arg == "utf8bom") return c == 0xEF;
    if (arg == "utf16bom") return c == 0xFF || c == 0xFE;
    if (arg == "utf32bom") return c == 0xFF || c == 0x00;
    return true;
}

// lzma: the properties byte of the usual lc/lp/pb settings.
constexpr uint8_t kLzmaProperties[] = {0x5D, 0x5E, 0x6C, 0x6D};
constexpr bool lzmaLead(std::string_view, uint8_t c) {
    for (const uint8_t p : kLzmaProperties)
        if (c == p) return true;
    return false;
}

// dbf: the version byte.
constexpr uint8_t kDbfVersions[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43, 0x63, 0x7B,
                                    0x83, 0x8B, 0x8C, 0x8E, 0xB3, 0xCB, 0xE5, 0xF5, 0xFB};
constexpr bool dbfLead(std::string_view, uint8_t c) {
    for (const uint8_t v : kDbfVersions)
        if (c == v) return true;
    return false;
}

// gsm: a GSM 06.10 frame's signature nibble.
constexpr bool gsmLead(std::string_view, uint8_t c) { return (c & 0xF0) == 0xD0; }

// zlib: the method byte of a deflate stream with a 32 KiB window.
constexpr bool zlibLead(std::string_view, uint8_t c) { return c == 0x78; }

// netpbm: the P of the magic.
constexpr bool netpbmLead(std::string_view, uint8_t c) { return c == 'P'; }

// adx: the high byte of CRI ADX's 0x8000 signature.
constexpr bool adxLead(std::string_view, uint8_t c) { return c == 0x80; }

// tfm: the high byte of a TeX font metric's length in words (a file of at
// most 64 KiB).
constexpr bool tfmLead(std::string_view, uint8_t c) { return c < 0x40; }

}  // namespace fi_ext

#endif
