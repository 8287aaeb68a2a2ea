#include <gtest/gtest.h>

#include <string>

#include "detectors/document/folded_byte.h"
#include "support.h"

using namespace fitest;

namespace {

// Text in which '~' sets bit 7 of the byte before it: "cat~" is 63 61 F4.
Bytes marked(const std::string& s) {
    Bytes b;
    for (const char ch : s) {
        if (ch == '~' && !b.empty())
            b.back() = static_cast<uint8_t>(b.back() | 0x80);
        else
            b.push_back(static_cast<uint8_t>(ch));
    }
    return b;
}

std::string repeat(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Three counted word ends (the fourth stands before the line end).
const std::string kLine = "the~ cat~ sat~ down~\r\n";

}  // namespace

TEST(Detect1003, FoldedByteFetch) {
    MemoryReader t(bytes({0xA0, 0x8D, 0x8A, 0x20, 0xA1, 0x0D, 0x8B, 0x7F}));
    for (uint16_t want : std::initializer_list<uint16_t>{0x20, 0x0D, 0x0A, 0x20, 0xA1, 0x0D, 0x8B, 0x7F, FIEnd, FIEnd})
        EXPECT_EQ(FIReadFoldedByte(t.r), want);
}

TEST(Detect1003, LinesOfMarkedWords) {
    const struct {
        const char* what;
        std::string text;
        uint16_t want;
    } cases[] = {
        {"four lines", repeat(4, kLine), 1003},
        {"three lines", repeat(3, kLine), 0},
        {"soft space and soft CR LF",
         repeat(4, "the~\xA0" "cat~\xA0" "sat~\x8D\x8A"), 1003},
        {"a plain word takes one line out", repeat(3, kLine) + "the~ big cat~ sat~\r\n", 0},
        {"five lines, one with a plain word", repeat(4, kLine) + "a big cat~ sat~\r\n", 1003},
        {"a space after a space is not plain", "  " + repeat(4, "the~  cat~  sat~\r\n"), 1003},
        // The word before the line end is accepted but not counted.
        {"lines of one word", repeat(6, "word~\r\n"), 0},
        {"lines of two words", "xx" + repeat(4, "one~ two~\r\n"), 1003},
        // The first current byte is the one at offset 2.
        {"marked word at offset 0", "a~ b\r\n" + repeat(3, kLine), 0},
        {"marked word at offset 1", "xa~ b\r\n" + repeat(3, kLine), 0},
        {"marked word at offset 2", "xya~ b\r\n" + repeat(3, kLine), 1003},
        // A word end needs plain bytes (or a gap) before it.
        {"word end after two high bytes", "xx" + repeat(4, "a~b~c~ d~e~f~ x\r\n"), 0},
        // The letter before a marked last one may be high too.
        {"last two letters marked", "xx" + repeat(4, "ca~t~ do~g~ x\r\n"), 1003},
        {"marked between ESC and 0x1C", "xx" + repeat(4, "\x1B" "b~\x1C\r\n"), 1003},
        {"gap bytes 0x0F and 0x1E", "xx" + repeat(4, "ab~\x0F" "cd~\x1E" "x\r\n"), 1003},
        // Punctuation after the marked letter: neither counted nor stray, and
        // the space after the punctuation sets the plain flag.
        {"punctuation before the space", repeat(3, kLine) + "the~, cat~ sat~ dog~\r\n", 0},
        // High bytes inside words outnumbering the marked ends answer 0 at once.
        {"stray high bytes", repeat(5, kLine) + "xa~bc xa~bc\r\n" + repeat(5, kLine), 0},
        {"as many strays as marked ends", repeat(4, kLine) + "ab~ xa~bc z\r\n", 1003},
        // The last line need not end with CR LF.
        {"unterminated last line", repeat(3, kLine) + "the~ cat~ ", 1003},
        {"last line ends on a marked letter", repeat(3, kLine) + "the~ cat~", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(detectAlone(FIDetect1003, marked(c.text)), c.want) << c.what;
}

TEST(Detect1003, ScanStopsAfterOffset1022) {
    // Three lines, then a fourth whose first marked letter stands at
    // offset 1022 (seen) or 1023 (not seen).
    const std::string three = repeat(3, "the~ cat~ sat~ dog~\r\n");
    ASSERT_EQ(marked(three).size(), 51u);
    EXPECT_EQ(detectAlone(FIDetect1003, marked(std::string(969, ' ') + three + "the~ cat~\r\n")), 1003);
    EXPECT_EQ(detectAlone(FIDetect1003, marked(std::string(970, ' ') + three + "the~ cat~\r\n")), 0);
    // Nothing after the window counts, however much follows.
    EXPECT_EQ(detectAlone(FIDetect1003, marked(std::string(1100, ' ') + repeat(50, kLine))), 0);
    // A stray line beyond the scan does not matter either.
    EXPECT_EQ(detectAlone(FIDetect1003, marked(repeat(57, kLine) + "xa~bc xa~bc\r\n")), 1003);
}

TEST(Detect1003, FailedSeekAndWholeIdentification) {
    EXPECT_EQ(detectAlone(FIDetect1003, marked(repeat(4, kLine)), {.failSeeks = true}), 0);

    const FIMatch m = identifyMatch(readFile(fixturePath("document/1003_marked_words.txt")), "notes.txt");
    EXPECT_TRUE(detectedAs(m, 1003, 1003));
    EXPECT_EQ(identifyMatch(marked(repeat(4, kLine))).id, 1003);
}
