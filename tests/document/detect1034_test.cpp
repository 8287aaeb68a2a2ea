#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace fitest;

namespace {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes times(int n, const Bytes& piece) {
    Bytes out;
    for (int i = 0; i < n; ++i) out = out + piece;
    return out;
}

Bytes filler(std::size_t n) { return Bytes(n, 'x'); }

const Bytes kBreakA = bytes({0x0E, 0x0D, 0x0A});
const Bytes kBreakB = bytes({0x0A, 0x0B, 'R'});
const Bytes kBreakC = bytes({0x0D, 0x0A, 0x0F});
const Bytes kPage = bytes({0xAE, 'P', 'G'});
const Bytes kPlusD1 = bytes({'+', 0xD1});

const char kCodes[] =
    "ALBBBTCOCTDAECELFCFDFLFMFNFRFSIPJULBLDLLLMLSMDNBNJNSOFPAPGPLPNPSPTRFRHRMRTSFSNSPSSTMTPTRTSUSNFDFUL";

}  // namespace

TEST(Detect1034, CountsAndDecisions) {
    const struct {
        const char* what;
        Bytes data;
        uint16_t want;
    } cases[] = {
        {"empty file", {}, 0},
        {"plain text", text("nothing to count here, just text.\r\n"), 0},
        {"leading '+' and two pairs", text("+ab") + kPlusD1 + text("cd") + kPlusD1, 1034},
        {"two pairs without the leading '+'", text("ab") + kPlusD1 + text("cd") + kPlusD1, 0},
        {"31 pairs", text("z") + times(31, kPlusD1 + text("z")), 0},
        {"32 pairs", text("z") + times(32, kPlusD1 + text("z")), 1034},
        {"0xD2 and 0xD4 count",
         text("z") + times(16, bytes({'+', 0xD2, '+', 0xD4})) + bytes({'+', 0xD3}), 1034},
        {"31 pairs and one with 0xD3", text("z") + times(31, kPlusD1) + bytes({'+', 0xD3}), 0},
        {"three 0E 0D 0A", times(3, text("line") + kBreakA), 1022},
        {"three 0A 0B 'R'", times(3, text("line") + kBreakB), 1022},
        {"three 0D 0A 0F", times(3, text("line") + kBreakC), 1022},
        {"two breaks", times(2, text("line") + kBreakA), 0},
        {"plain CR LF is no break", times(5, text("line\r\n")), 0},
        {"three commands", times(3, kPage + text("text")), 1033},
        {"three of each: the tie goes to 1022", times(3, kPage + kBreakA), 1022},
        {"four commands, three breaks", times(3, kPage + kBreakA) + kPage, 1033},
        {"32 pairs and 32 breaks: the tie goes to 1034", text("z") + times(32, kPlusD1 + kBreakA), 1034},
        {"32 pairs and 33 breaks", text("z") + times(32, kPlusD1 + kBreakA) + kBreakA, 1022},
        {"leading '+' and three commands", text("+") + times(3, kPage), 0},
        // The pair 00 00 after 0xAE is not a code (the table's closing 0).
        {"0xAE 00 00", times(3, bytes({0xAE, 0, 0})), 0},
        {"0xAE and a pair in lower case", times(3, bytes({0xAE, 'p', 'g'})), 0},
        {"0xAE and the letters reversed", times(3, bytes({0xAE, 'G', 'P'})), 0},
        // A pair that is no code is examined next as ordinary bytes.
        {"0xAE followed by a break", times(3, bytes({0xAE}) + kBreakA), 1022},
        {"0xAE 'Z' 'Z'", times(3, bytes({0xAE, 'Z', 'Z'})), 0},
        // 0xAE at the end: the scan stops and decides on what it has.
        {"three breaks, then 0xAE last", times(3, kBreakA) + bytes({0xAE}), 1022},
        {"three breaks, then 0xAE and one byte", times(3, kBreakA) + bytes({0xAE, 'P'}), 1022},
    };
    for (const auto& c : cases) EXPECT_EQ(detectAlone(FIDetect1034, c.data), c.want) << c.what;
}

TEST(Detect1034, EveryCodeOfTheTableIsACommand) {
    for (std::size_t i = 0; i + 1 < sizeof(kCodes) - 1; i += 2) {
        const Bytes cmd = bytes({0xAE, kCodes[i], kCodes[i + 1]});
        EXPECT_EQ(detectAlone(FIDetect1034, times(3, cmd + text(" "))), 1033) << kCodes[i] << kCodes[i + 1];
    }
}

TEST(Detect1034, BudgetOf4096ExaminedBytes) {
    // The third break ends at offset 4095, the last byte examined.
    EXPECT_EQ(detectAlone(FIDetect1034, filler(4087) + times(3, kBreakA)), 1022);
    EXPECT_EQ(detectAlone(FIDetect1034, filler(4088) + times(3, kBreakA)), 0);
    EXPECT_EQ(detectAlone(FIDetect1034, filler(5000) + times(40, kPlusD1 + kBreakA)), 0);
    // The two code bytes of an accepted command use no budget: after three
    // commands the last examined byte lies at 4095 + 6.
    const Bytes cmds = times(3, kPage);
    EXPECT_EQ(detectAlone(FIDetect1034, cmds + filler(4102 - 9 - 9) + times(3, kBreakA)), 1022);
    EXPECT_EQ(detectAlone(FIDetect1034, cmds + filler(4103 - 9 - 9) + times(3, kBreakA)), 1033);
    // Stepped-back pairs are examined again and do use it.
    const Bytes noCode = times(3, bytes({0xAE, 'Z', 'Z'}));
    EXPECT_EQ(detectAlone(FIDetect1034, noCode + filler(4087 - 9) + times(3, kBreakA)), 1022);
    EXPECT_EQ(detectAlone(FIDetect1034, noCode + filler(4088 - 9) + times(3, kBreakA)), 0);
}

TEST(Detect1034, StepBackAcrossTheWindowEdge) {
    // 0xAE at 2046: its pair 0E 0D straddles the first window; stepping back
    // over it leaves the window and the bytes are read again from the handle.
    Bytes b = times(2, kBreakA) + filler(2046 - 6) + bytes({0xAE}) + kBreakA + filler(10);
    ASSERT_EQ(b[2046], 0xAE);
    EXPECT_EQ(detectAlone(FIDetect1034, b), 1022);
}

TEST(Detect1034, FailedSeekAndWholeIdentification) {
    EXPECT_EQ(detectAlone(FIDetect1034, times(3, kPage), {.failSeeks = true}), 0);

    const struct {
        const char* file;
        uint16_t id;
    } fixtures[] = {
        {"document/1034_plus_codes.bin", 1034},
        {"document/1022_line_breaks.bin", 1022},
        {"document/1033_commands.bin", 1033},
    };
    for (const auto& f : fixtures) {
        const FIMatch m = identifyMatch(readFile(fixturePath(f.file)), "letter.txt");
        EXPECT_TRUE(detectedAs(m, f.id, 1034)) << f.file;
    }
}
