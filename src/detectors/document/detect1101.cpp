// Detector 1101: an HTML document. The first 160 consumed bytes
// may hold only tags and the white space between them (space, CR, LF, tab);
// the file is taken at the first tag named html, htmlplus, head or title, or
// whose name begins with !doctype. Answers 1101 or 0.
//
// Only a space or a '>' ends a tag name, so a tab or a line break inside a
// tag becomes part of its name. After a space the rest of the tag is passed
// over up to its '>'. A name cut off by the 120-byte name limit or by the
// 160-byte consumed limit is not compared.
#include <cstring>

#include "engine/detectors.h"

namespace {

constexpr uint16_t kConsumedLimit = 160;
constexpr uint16_t kNameLimit = 120;

bool isGapByte(uint16_t c) { return c == '<' || c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

uint8_t lowerAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c; }

bool nameIs(const uint8_t* name, uint16_t length, const char* want) {
    return length == std::strlen(want) && std::memcmp(name, want, length) == 0;
}

bool qualifies(const uint8_t* name, uint16_t length) {
    static constexpr char kDoctype[] = "!doctype";
    constexpr uint16_t kDoctypeLength = sizeof kDoctype - 1;
    if (length >= kDoctypeLength && std::memcmp(name, kDoctype, kDoctypeLength) == 0) return true;
    return nameIs(name, length, "html") || nameIs(name, length, "htmlplus") ||
           nameIs(name, length, "head") || nameIs(name, length, "title");
}

}  // namespace

uint16_t FIDetect1101(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    uint16_t consumed = 0;
    uint8_t last = 0;  // low 8 bits of the byte consumed last: FIEnd is held as 0xFF
    uint8_t name[kNameLimit] = {};
    uint16_t nameLength = 0;  // the name ends here; meaningful only when last is '>'

    while (consumed < kConsumedLimit) {
        // Gap: white space up to and including the '<' that opens a tag.
        // Skipped when the byte consumed last was already a '<'.
        if (last != '<') {
            while (consumed < kConsumedLimit) {
                const uint16_t c = FIReadByte(r);
                if (!isGapByte(c)) return 0;
                ++consumed;
                last = static_cast<uint8_t>(c);
                if (c == '<') break;
            }
        }

        // Name, lower-cased. It ends at a space (the rest of the tag is passed
        // over up to its '>') or at a '>'; it stops unended when it fills the
        // name buffer or when the consumed count runs out.
        if (consumed < kConsumedLimit) {
            uint16_t stored = 0;
            while (stored < kNameLimit) {
                last = static_cast<uint8_t>(FIReadByte(r));
                const uint8_t b = lowerAscii(last);
                name[stored++] = b;
                ++consumed;
                if (b == ' ') {
                    nameLength = static_cast<uint16_t>(stored - 1);
                    // Read up to the '>', which is not counted. The byte read
                    // once the count has reached the limit is not counted
                    // either, and ends the tag.
                    for (;;) {
                        last = static_cast<uint8_t>(FIReadByte(r));
                        if (last == '>' || consumed >= kConsumedLimit) break;
                        ++consumed;
                    }
                    break;
                }
                if (b == '>') {
                    nameLength = static_cast<uint16_t>(stored - 1);
                    break;
                }
                if (consumed >= kConsumedLimit) break;
            }
        }

        if (last == '>' && qualifies(name, nameLength)) return 1101;
    }
    return 0;
}
