// Detector 1544: drawing-exchange text, a sequence of two-line
// groups (a decimal group code, then the group's value). The file is taken
// when, after leading white space and any number of comment groups (code
// 999), the first group is code 0 with the value SECTION in any letter case.
//
// Tuned for speed: tests/reference/plain1544.cpp is its plain reference, which
// it must answer as; bench/agree compares its answers with a base revision's.
#include <cstring>

#include "engine/detectors.h"

namespace {

constexpr uint16_t kLineLimit = 128;
constexpr uint16_t kLF = 0x0A;
constexpr uint16_t kCR = 0x0D;
constexpr uint32_t kCommentCode = 999;

// Reads one line into buffer (which holds limit + 1 bytes) and ends it with a
// NUL. A line ends at LF, CR, CR LF, LF CR, the end value, or once limit
// bytes are stored; every other byte, NUL and control bytes included, is
// stored. True when the line ended at a line end or at the limit, false when
// it met the end value. At the limit the rest of the line stays unread.
// The bytes that the window holds are taken at once, up to the line end.
bool readLine(char* buffer, uint16_t limit, FIReader* r) {
    uint16_t stored = 0;
    while (stored < limit) {
        uint32_t n = 0;
        const uint8_t* s = FIReaderSpan(r, &n);
        if (n > 0) {
            const uint32_t room = limit - stored;
            const uint32_t m = n < room ? n : room;
            // q: the bytes before a line end, or all m
            uint32_t q = FISkipUnmarked(s, m, [](FIBytes16 b) { return (b == kLF) | (b == kCR); });
            while (q < m && s[q] != kLF && s[q] != kCR) ++q;
            std::memcpy(buffer + stored, s, q);
            stored = static_cast<uint16_t>(stored + q);
            if (q == m) {  // no line end among them: stored them, as as many fetches
                FIReaderPass(r, q);
                continue;
            }
            FIReaderPass(r, q + 1);  // the line end too
            const uint16_t partner = s[q] == kLF ? kCR : kLF;
            if (FIReadByte(r) != partner) FIReaderUnreadByte(r);
            break;
        }
        const uint16_t c = FIReadByte(r);
        if (c == kLF || c == kCR) {
            const uint16_t partner = c == kLF ? kCR : kLF;
            if (FIReadByte(r) != partner) FIReaderUnreadByte(r);
            break;
        }
        if (c == FIEnd) {
            buffer[stored] = '\0';
            return false;
        }
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The group code of a code line: blanks, then decimal digits (wrapping in 32
// bits). The digits must be followed by the end of the text or a blank; an
// empty or blank line is code 0.
bool parseCode(const char* line, uint32_t* code) {
    const char* p = line;
    while (isBlank(*p)) ++p;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (*p != '\0' && !isBlank(*p)) return false;
    *code = v;
    return true;
}

// The value of the code-0 group must be one word, SECTION in any case,
// optionally followed by blanks. The word is cut at the first blank and
// upper-cased in place.
bool isSectionValue(char* line) {
    char* value = line;
    while (isBlank(*value)) ++value;
    bool blankSeen = false;
    for (char* p = value; *p != '\0'; ++p) {
        if (isBlank(*p)) {
            *p = '\0';
            blankSeen = true;
        } else if (blankSeen) {
            return false;
        } else if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
    return std::strcmp(value, "SECTION") == 0;
}

}  // namespace

uint16_t FIDetect1544(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    uint16_t c;
    do {
        c = FIReadByte(r);
    } while (c == ' ' || c == '\t' || c == kLF || c == kCR);
    FIReaderUnreadByte(r);

    char line[kLineLimit + 1];
    for (;;) {
        if (!readLine(line, kLineLimit, r)) return 0;
        uint32_t code = 0;
        if (!parseCode(line, &code)) return 0;
        if (code == 0) break;
        if (code != kCommentCode) return 0;
        if (!readLine(line, kLineLimit, r)) return 0;  // the comment text
    }

    readLine(line, kLineLimit, r);  // a value line cut by the end still counts
    return isSectionValue(line) ? 1544 : 0;
}
