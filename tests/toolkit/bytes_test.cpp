// The shared byte helpers (src/toolkit/bytes.h): the integer forms read every
// byte in its place with no sign extension, and ASCII folding changes the
// letters only, never the characters beside them in the code table nor 8-bit
// or UTF-16 letters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "toolkit/bytes.h"

namespace {

// High bits set in every byte but the first: a reader that widens a signed
// char, or takes a byte from the wrong place, answers something else.
constexpr uint8_t kBytes[8] = {0x01, 0x82, 0xF3, 0x04, 0x85, 0x96, 0xA7, 0xF8};

TEST(Bytes, ReadersTakeEachByteInItsPlace) {
    EXPECT_EQ(fi_bytes::le16(kBytes), 0x8201u);
    EXPECT_EQ(fi_bytes::be16(kBytes), 0x0182u);
    EXPECT_EQ(fi_bytes::le16(kBytes + 6), 0xF8A7u);
    EXPECT_EQ(fi_bytes::le32(kBytes), 0x04F38201u);
    EXPECT_EQ(fi_bytes::be32(kBytes), 0x0182F304u);
    EXPECT_EQ(fi_bytes::le32(kBytes + 4), 0xF8A79685u);
    EXPECT_EQ(fi_bytes::le64(kBytes), 0xF8A7968504F38201u);
    EXPECT_EQ(fi_bytes::be64(kBytes), 0x0182F3048596A7F8u);
    static_assert(fi_bytes::be32(kBytes) == 0x0182F304u, "the readers serve constexpr tables too");
}

TEST(Bytes, FoldingChangesTheAsciiLettersOnly) {
    const struct {
        uint16_t c, lower, upper;
    } cases[] = {
        {'A', 'a', 'A'}, {'Z', 'z', 'Z'}, {'a', 'a', 'A'}, {'z', 'z', 'Z'},
        // The neighbours of the letters, which a fold by bit 0x20 would move.
        {'@', '@', '@'}, {'[', '[', '['}, {'`', '`', '`'}, {'{', '{', '{'}, {'0', '0', '0'},
        // 8-bit letters (Latin-1 A-grave and a-grave) and a UTF-16 unit whose
        // low byte is an ASCII letter.
        {0xC0, 0xC0, 0xC0}, {0xE0, 0xE0, 0xE0}, {0x0161, 0x0161, 0x0161},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(fi_bytes::lowerAscii(k.c), k.lower) << k.c;
        EXPECT_EQ(fi_bytes::upperAscii(k.c), k.upper) << k.c;
        if (k.c < 0x100) {
            const char c = static_cast<char>(k.c);  // negative for the 8-bit ones
            EXPECT_EQ(fi_bytes::lowerAscii(c), static_cast<char>(k.lower)) << k.c;
            EXPECT_EQ(fi_bytes::upperAscii(static_cast<uint8_t>(k.c)), k.upper) << k.c;
        }
    }
}

TEST(Bytes, ComparisonsWithoutCase) {
    using fi_bytes::endsNoCase;
    using fi_bytes::equalNoCase;
    using fi_bytes::startsNoCase;
    const struct {
        std::string_view a, b;
        bool equal, starts, ends;  // a == b, a starts with b, a ends with b
    } cases[] = {
        {"[Content_Types].xml", "[content_types].XML", true, true, true},
        {"word/document.xml", "WORD/", false, true, false},
        {"Thumbs.DB", ".db", false, false, true},
        {"anything", "", false, true, true},
        {"", "", true, true, true},
        {".db", "Thumbs.db", false, false, false},  // longer than the text
        {"[", "{", false, false, false},            // one bit apart, not letters
        {"@", "`", false, false, false},
        {"\xC4", "\xE4", false, false, false},  // Latin-1 A-umlaut and a-umlaut
    };
    for (const auto& k : cases) {
        EXPECT_EQ(equalNoCase(k.a, k.b), k.equal) << k.a << " / " << k.b;
        EXPECT_EQ(startsNoCase(k.a, k.b), k.starts) << k.a << " / " << k.b;
        EXPECT_EQ(endsNoCase(k.a, k.b), k.ends) << k.a << " / " << k.b;
    }
}

}  // namespace
