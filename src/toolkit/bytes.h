// The byte-level helpers that the second layer and the toolkit share: the
// integer forms that files store, read from bytes the caller has already
// checked are there, and ASCII case folding, in which only the letters 'A' to
// 'Z' and 'a' to 'z' change (every other byte, 8-bit and UTF-8 text included,
// stays as it is). The program's engine and detectors read through the reader
// (src/reader/reader.h) and keep their own forms.
#ifndef TAVFI_SRC_TOOLKIT_BYTES_H
#define TAVFI_SRC_TOOLKIT_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fi_bytes {

constexpr uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
constexpr uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}
constexpr uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
constexpr uint64_t le64(const uint8_t* p) { return static_cast<uint64_t>(le32(p + 4)) << 32 | le32(p); }
constexpr uint64_t be64(const uint8_t* p) { return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4); }

// c with an ASCII capital letter made small (lowerAscii) or a small one made
// capital (upperAscii); C is a character, a byte or a UTF-16 code unit.
template <typename C>
constexpr C lowerAscii(C c) {
    return c >= 'A' && c <= 'Z' ? static_cast<C>(c + ('a' - 'A')) : c;
}
template <typename C>
constexpr C upperAscii(C c) {
    return c >= 'a' && c <= 'z' ? static_cast<C>(c - ('a' - 'A')) : c;
}

// Comparisons without regard to ASCII case.
constexpr bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}
constexpr bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}
constexpr bool endsNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equalNoCase(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace fi_bytes

#endif
