// Detector 1034: text documents told apart by the evidence in
// their first 4096 bytes: '+' followed by 0xD1, 0xD2 or 0xD4 (1034), line
// breaks written as three-byte control sequences (1022), and commands written
// as 0xAE and a two-letter code (1033). The kind that dominates wins.
//
// Tuned for speed: tests/reference/plain1034.cpp is its plain reference, which
// it must answer as; bench/agree compares its answers with a base revision's.
#include <array>

#include "engine/detectors.h"

namespace {

constexpr uint16_t code(char first, char second) {
    return static_cast<uint16_t>(static_cast<uint8_t>(first) << 8 | static_cast<uint8_t>(second));
}

// The two-letter command codes, first letter in the high byte. The 0 at the
// end closes the table and is never compared, so the pair 00 00 is no code.
constexpr uint16_t kCommandCodes[] = {
    code('A', 'L'), code('B', 'B'), code('B', 'T'), code('C', 'O'), code('C', 'T'),
    code('D', 'A'), code('E', 'C'), code('E', 'L'), code('F', 'C'), code('F', 'D'),
    code('F', 'L'), code('F', 'M'), code('F', 'N'), code('F', 'R'), code('F', 'S'),
    code('I', 'P'), code('J', 'U'), code('L', 'B'), code('L', 'D'), code('L', 'L'),
    code('L', 'M'), code('L', 'S'), code('M', 'D'), code('N', 'B'), code('N', 'J'),
    code('N', 'S'), code('O', 'F'), code('P', 'A'), code('P', 'G'), code('P', 'L'),
    code('P', 'N'), code('P', 'S'), code('P', 'T'), code('R', 'F'), code('R', 'H'),
    code('R', 'M'), code('R', 'T'), code('S', 'F'), code('S', 'N'), code('S', 'P'),
    code('S', 'S'), code('T', 'M'), code('T', 'P'), code('T', 'R'), code('T', 'S'),
    code('U', 'S'), code('N', 'F'), code('D', 'F'), code('U', 'L'), 0,
};

// The codes as a table: bit (second - 'A') of row (first - 'A') is set for
// each code, every letter of which is an upper-case A to Z.
constexpr std::array<uint32_t, 26> kCodeRows = [] {
    std::array<uint32_t, 26> rows{};
    for (const uint16_t* p = kCommandCodes; *p != 0; ++p)
        rows[(*p >> 8) - 'A'] |= uint32_t{1} << ((*p & 0xFF) - 'A');
    return rows;
}();
static_assert([] {
    for (const uint16_t* p = kCommandCodes; *p != 0; ++p)
        if ((*p >> 8) < 'A' || (*p >> 8) > 'Z' || (*p & 0xFF) < 'A' || (*p & 0xFF) > 'Z') return false;
    return true;
}(), "every command code is two upper-case letters, which the table holds");

// One look-up in place of a walk over the 49 codes: 0xAE is common in binary
// data, and each one costs a look-up.
bool isCommandCode(uint16_t word) {
    const unsigned first = (word >> 8) - 'A', second = (word & 0xFFu) - 'A';
    return first < 26 && second < 26 && (kCodeRows[first] >> second & 1u) != 0;
}

constexpr int16_t kBudget = 4096;

// Whether examining x, the byte after p, can change anything but the two
// previous bytes: only 0xAE, and 0x0A after 0x0D, 'R' after 0x0B, 0x0F after
// 0x0A, and 0xD1, 0xD2 or 0xD4 after '+'.
bool mayCount(uint16_t p, uint16_t x) {
    return x == 0xAE || (x == 0x0A && p == 0x0D) || (x == 'R' && p == 0x0B) ||
           (x == 0x0F && p == 0x0A) || ((x == 0xD1 || x == 0xD2 || x == 0xD4) && p == '+');
}

// A cheaper first test that most blocks of text already fail: each case of
// mayCount is 0xAE or 0x0F, or follows 0x0D, 0x0B or '+' (and none asks for
// the 0x0A that nearly every block of text holds).
auto mayCountSome(FIBytes16 p, FIBytes16 x) {
    return (x == 0xAE) | (x == 0x0F) | (p == 0x0D) | (p == 0x0B) | (p == '+');
}

// mayCount for sixteen bytes x, each after the byte of p in its lane.
auto mayCount(FIBytes16 p, FIBytes16 x) {
    return (x == 0xAE) | ((x == 0x0A) & (p == 0x0D)) | ((x == 'R') & (p == 0x0B)) |
           ((x == 0x0F) & (p == 0x0A)) | (((x == 0xD1) | (x == 0xD2) | (x == 0xD4)) & (p == '+'));
}

}  // namespace

uint16_t FIDetect1034(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    int16_t budget = kBudget;  // bytes still to be examined as cur
    uint16_t breaks = 0, pluses = 0, commands = 0;
    uint16_t prev2 = 0, prev1 = 0;
    uint16_t cur = FIReadByte(r);
    if (cur == FIEnd) budget = 0;
    if (cur == '+') pluses = 30;  // a leading '+' counts for thirty pairs

    while (budget > 0) {
        // A run of iterations that change nothing but the two previous bytes,
        // over the window at once: the one that examines cur and those that
        // examine the bytes after it, each fetching the next byte, as long as
        // the budget lasts.
        uint32_t n = 0;
        const uint8_t* s = FIReaderSpan(r, &n);
        if (n > 0 && !mayCount(prev1, cur)) {
            const uint32_t m = (n < static_cast<uint32_t>(budget) ? n : static_cast<uint32_t>(budget)) - 1;
            uint32_t k = 0;  // bytes of s that such iterations examine
            if (m > 0 && !mayCount(cur, s[0])) {
                k = 1;
                while (m - k >= 32) {  // two blocks at once, up to the first that may count
                    FIBytes16 p0, x0, p1, x1;
                    __builtin_memcpy(&p0, s + k - 1, 16);
                    __builtin_memcpy(&x0, s + k, 16);
                    __builtin_memcpy(&p1, s + k + 15, 16);
                    __builtin_memcpy(&x1, s + k + 16, 16);
                    if (FIAnyByteSet(mayCountSome(p0, x0) | mayCountSome(p1, x1))) {
                        if (FIAnyByteSet(mayCount(p0, x0))) break;
                        if (FIAnyByteSet(mayCount(p1, x1))) {
                            k += 16;
                            break;
                        }
                    }
                    k += 32;
                }
                if (m - k >= 16 && m - k < 32) {
                    FIBytes16 p, x;
                    __builtin_memcpy(&p, s + k - 1, 16);
                    __builtin_memcpy(&x, s + k, 16);
                    if (!FIAnyByteSet(mayCount(p, x))) k += 16;
                }
                if (m - k < 16 && k < m) {  // the last bytes as one block, the lanes past them 00
                    uint8_t pb[16] = {}, xb[16] = {};
                    __builtin_memcpy(pb, s + k - 1, m - k);
                    __builtin_memcpy(xb, s + k, m - k);
                    FIBytes16 p, x;
                    __builtin_memcpy(&p, pb, 16);
                    __builtin_memcpy(&x, xb, 16);
                    if (!FIAnyByteSet(mayCount(p, x))) k = m;  // 00 is no byte that may count
                }
                while (k < m && !mayCount(s[k - 1], s[k])) ++k;
            }
            const uint32_t t = k + 1;  // iterations; the last one fetches s[k]
            prev2 = t >= 3 ? s[t - 3] : t == 2 ? cur : prev1;
            prev1 = t >= 2 ? s[t - 2] : cur;
            cur = s[t - 1];
            FIReaderPass(r, t);
            budget = static_cast<int16_t>(budget - static_cast<int16_t>(t));
            continue;
        }
        if (cur >= 16 && cur <= 173) {
            if (cur == 'R' && prev1 == 0x0B && prev2 == 0x0A) ++breaks;  // 0A 0B 'R'
        } else {
            switch (cur) {
                case 0x0A:  // 0E 0D 0A
                    if (prev1 == 0x0D && prev2 == 0x0E) ++breaks;
                    break;
                case 0x0F:  // 0D 0A 0F
                    if (prev1 == 0x0A && prev2 == 0x0D) ++breaks;
                    break;
                case 0xAE: {
                    // An accepted code's two bytes are consumed without being
                    // examined and without using the budget; any other pair is
                    // stepped back over and examined as ordinary bytes.
                    const int32_t word = FIReadWordBE(r);
                    if (word == -1)
                        budget = 1;
                    else if (isCommandCode(static_cast<uint16_t>(word)))
                        ++commands;
                    else if (FIReaderSeek(r, -2, 1) != 0)
                        budget = 1;
                    break;
                }
                case 0xD1:
                case 0xD2:
                case 0xD4:
                    if (prev1 == '+') ++pluses;
                    break;
                default:
                    break;
            }
        }
        prev2 = prev1;
        prev1 = cur;
        cur = FIReadByte(r);
        if (cur == FIEnd) budget = 1;  // the end value is never examined
        budget = static_cast<int16_t>(budget - 1);
    }

    // Ties go to the earlier rule.
    if (pluses >= 32 && breaks <= pluses && commands <= pluses) return 1034;
    if (breaks >= 3 && breaks >= pluses && breaks >= commands) return 1022;
    if (commands >= 3 && commands >= pluses && breaks <= commands) return 1033;
    return 0;
}
