#include <gtest/gtest.h>

#include <vector>

#include "support.h"

using namespace fitest;

namespace {

void putBE(Bytes& b, std::size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

// Records laid end to end from offset 0, each with its length at both ends,
// zero-filled between; the file ends with the last record.
Bytes chain(const std::vector<uint16_t>& lengths) {
    Bytes b;
    std::size_t o = 0;
    for (uint16_t len : lengths) {
        if (b.size() < o + len) b.resize(o + len, 0);
        putBE(b, o, len);
        if (len >= 2) putBE(b, o + len - 2, len);
        o += len;
    }
    return b;
}

}  // namespace

TEST(Detect1018, FourBracketedRecordsIdentifyThroughTheWholeProgram) {
    // Zero-filled records, and the fixture's records holding body text.
    for (const Bytes& file : {chain({100, 200, 300, 400}), readFile(fixturePath("document/1018_records.bin"))}) {
        ASSERT_EQ(file.size(), 1000u);
        EXPECT_TRUE(detectedAs(identifyMatch(file, "doc.dat"), 1018, 1018));
    }
}

TEST(Detect1018, ChainsOfLengths) {
    struct Case {
        const char* what;
        std::vector<uint16_t> lengths;
        uint16_t want;
    };
    const Case cases[] = {
        {"lengths 100 200 300 400", {100, 200, 300, 400}, 1018},
        {"length 2: trailer on its own length field", {2, 2, 2, 2}, 1018},
        {"fourth trailer exactly at 2048", {1000, 1000, 48, 2}, 1018},
        {"offset after the fourth record (2050) is not tested", {1000, 1000, 40, 10}, 1018},
        {"fourth trailer at 2049", {1000, 1000, 48, 3}, 0},
        {"third trailer at 2049", {1000, 1000, 51}, 0},
        {"fourth record at 2049", {1000, 1000, 49, 2}, 0},
        {"three records only: the fourth length lies past the data", {100, 200, 300}, 0},
        {"a first record of length 1 puts its trailer at 65535", {1}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(detectAlone(FIDetect1018, chain(c.lengths)), c.want) << c.what;
}

TEST(Detect1018, LengthZeroMismatchedTrailerAndShortFilesAnswerZero) {
    Bytes zero(1000, 0);  // first length 0: trailer at 65534
    EXPECT_EQ(detectAlone(FIDetect1018, zero), 0);

    Bytes bad = chain({100, 200, 300, 400});
    putBE(bad, 300 + 300 - 2, 301);  // third trailer disagrees with its length
    EXPECT_EQ(detectAlone(FIDetect1018, bad), 0);

    EXPECT_EQ(detectAlone(FIDetect1018, {}), 0);
    EXPECT_EQ(detectAlone(FIDetect1018, bytes({0x00})), 0);
}

TEST(Detect1018, RecordOffsetsWrapModulo65536) {
    // Record 2 at 100 claims 65500 bytes: its trailer lies at
    // (100 + 65500 - 2) mod 65536 = 62 and record 3 at (100 + 65500) mod
    // 65536 = 64. Record 3 (30 bytes, trailer at 92) leads to record 4 at 94
    // (4 bytes, trailer at 96). In wider arithmetic record 3 would lie past
    // 2048 and the answer would be 0.
    Bytes b(100, 0);
    putBE(b, 0, 100);
    putBE(b, 98, 100);
    putBE(b, 100, 65500);
    putBE(b, 62, 65500);
    putBE(b, 64, 30);
    putBE(b, 92, 30);
    putBE(b, 94, 4);
    putBE(b, 96, 4);
    EXPECT_EQ(detectAlone(FIDetect1018, b), 1018);
}

TEST(Detect1018, ReaderPositionOnEntryDoesNotMatter) {
    MemoryReader t(chain({100, 200, 300, 400}));
    ASSERT_EQ(FIReaderSeek(t.r, 5000, 0), 0);  // beyond the end
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIDetect1018(t.r), 1018);
    EXPECT_EQ(FIReaderTell(t.r), 1000u);  // just after the fourth trailer
}
