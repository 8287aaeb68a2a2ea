#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace fitest;

namespace {

// Detector 1019 alone, on a reader that has already read two bytes; none when
// the seeks fail, since after a fetch the detector's seek to the start stays
// inside the window and never reaches the handle.
uint16_t detect(const Bytes& b, bool failSeeks = false) {
    return detectAlone(FIDetect1019, b, {.failSeeks = failSeeks, .readFirst = failSeeks ? 0u : 2u});
}

const std::string kEsc = "\x1b";

}  // namespace

TEST(Detect1019, EscapeSequences) {
    struct Case {
        std::string data;
        uint16_t id;
    } cases[] = {
        {kEsc + "[1$K", 1019},
        {kEsc + "[0001$K", 1019},
        {kEsc + "[1$K" + "\r\nfirst line\r\n", 1019},
        {kEsc + "[2$K", 0},
        {kEsc + "[01$k", 0},       // lower-case k
        {kEsc + "[1$", 0},         // the end of the data
        {kEsc + "[000", 0},        // the end of the data inside the run of '0'
        {kEsc + "[10$K", 0},
        {kEsc + "[ 1$K", 0},
        {"[1$K", 0},
        {kEsc + kEsc + "[1$K", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(detect(text(c.data)), c.id) << "case " << (&c - cases);
    EXPECT_EQ(detect(text(kEsc + "[1$K"), true), 0);  // a failed seek
}

TEST(Detect1019, LongRunOfZerosAcrossWindows) {
    const std::string run(5000, '0');
    EXPECT_EQ(detect(text(kEsc + "[" + run + "1$K")), 1019);
    EXPECT_EQ(detect(text(kEsc + "[" + run)), 0);
}

TEST(Detect1019, WholeIdentification) {
    for (const std::string& s : {kEsc + "[1$K", kEsc + "[00001$K" + "Page heading\r\n\r\nText of the page.\r\n"}) {
        const FIMatch m = identifyMatch(text(s), "report.prn");
        EXPECT_TRUE(detectedAs(m, 1019, 1019));
    }
    EXPECT_NE(identify(text(kEsc + "[2$K")), 1019);
}
