// Detector 1034, plain: text documents told apart by the evidence in their
// first 4096 bytes: '+' followed by 0xD1, 0xD2 or 0xD4 (1034), line breaks
// written as three-byte control sequences (1022), and commands written as
// 0xAE and a two-letter code (1033). The kind that dominates wins.
#include "reference/plain.h"

namespace {

constexpr uint16_t code(char first, char second) {
    return static_cast<uint16_t>(static_cast<uint8_t>(first) << 8 | static_cast<uint8_t>(second));
}

// The two-letter command codes, first letter in the high byte.
constexpr uint16_t kCommandCodes[] = {
    code('A', 'L'), code('B', 'B'), code('B', 'T'), code('C', 'O'), code('C', 'T'), code('D', 'A'),
    code('E', 'C'), code('E', 'L'), code('F', 'C'), code('F', 'D'), code('F', 'L'), code('F', 'M'),
    code('F', 'N'), code('F', 'R'), code('F', 'S'), code('I', 'P'), code('J', 'U'), code('L', 'B'),
    code('L', 'D'), code('L', 'L'), code('L', 'M'), code('L', 'S'), code('M', 'D'), code('N', 'B'),
    code('N', 'J'), code('N', 'S'), code('O', 'F'), code('P', 'A'), code('P', 'G'), code('P', 'L'),
    code('P', 'N'), code('P', 'S'), code('P', 'T'), code('R', 'F'), code('R', 'H'), code('R', 'M'),
    code('R', 'T'), code('S', 'F'), code('S', 'N'), code('S', 'P'), code('S', 'S'), code('T', 'M'),
    code('T', 'P'), code('T', 'R'), code('T', 'S'), code('U', 'S'), code('N', 'F'), code('D', 'F'),
    code('U', 'L'),
};

bool isCommandCode(uint16_t word) {
    for (uint16_t c : kCommandCodes)
        if (c == word) return true;
    return false;
}

}  // namespace

uint16_t fiplain::detect1034(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;

    int16_t budget = 4096;  // bytes still to be examined as cur
    uint16_t breaks = 0, pluses = 0, commands = 0;
    uint16_t prev2 = 0, prev1 = 0;
    uint16_t cur = FIReadByte(r);
    if (cur == FIEnd) budget = 0;
    if (cur == '+') pluses = 30;  // a leading '+' counts for thirty pairs

    while (budget > 0) {
        if (cur == 'R' && prev1 == 0x0B && prev2 == 0x0A) ++breaks;                 // 0A 0B 'R'
        if (cur == 0x0A && prev1 == 0x0D && prev2 == 0x0E) ++breaks;                // 0E 0D 0A
        if (cur == 0x0F && prev1 == 0x0A && prev2 == 0x0D) ++breaks;                // 0D 0A 0F
        if ((cur == 0xD1 || cur == 0xD2 || cur == 0xD4) && prev1 == '+') ++pluses;  // '+' D1
        if (cur == 0xAE) {
            // An accepted code's two bytes are consumed without being examined
            // and without using the budget; any other pair is stepped back
            // over and examined as ordinary bytes.
            const int32_t word = FIReadWordBE(r);
            if (word == -1)
                budget = 1;
            else if (isCommandCode(static_cast<uint16_t>(word)))
                ++commands;
            else if (FIReaderSeek(r, -2, 1) != 0)
                budget = 1;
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
