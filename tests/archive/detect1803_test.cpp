// Detector 1803 (ZIP archive behind other data), reached from CALL 1803.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using namespace fitest;

namespace {

Bytes le32(uint32_t v) {
    Bytes b(4);
    put32(b, 0, v);
    return b;
}

constexpr uint32_t kLocal = 0x04034B50;

// Filler that no entry before CALL 1803 takes. The word at 100 is 0, so the third
// place (offset 0) is inside the file and misses.
Bytes filler(std::size_t n) {
    Bytes b(n, 0xA5);
    if (n > 101) b[100] = b[101] = 0;
    return b;
}

// A file whose last 6 bytes name a central directory at `directory`, whose
// first entry (offset 42) names a local header at `local`.
Bytes endRecordFile(std::size_t size, uint32_t directory, uint32_t local) {
    Bytes b = filler(size);
    put32(b, directory + 42, local);
    put32(b, size - 6, directory);
    b[size - 2] = b[size - 1] = 0;  // empty comment
    return b;
}

}  // namespace

TEST(Detect1803, SelfExtractorBuiltWithUnzipsfxAndZipA) {
    const Bytes file = readFile(fixturePath("archive/1803_unzipsfx.sfx"));
    ASSERT_GE(file.size(), 15516u);
    ASSERT_EQ(file[0], 0x7F);  // an executable of this system, not "MZ"
    EXPECT_TRUE(detectedAs(identifyMatch(file, "unzipsfx"), 1803, 1803));

    // It answers through the end record: the three earlier places miss.
    EXPECT_NE(file[12784], 0x50);
    EXPECT_NE(file[15512], 0x50);
    Bytes commented = file;
    commented[commented.size() - 2] = 3;  // the comment length, then a comment
    for (char c : std::string("abc")) commented.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(detectAlone(FIDetect1803, commented), 0);
}

TEST(Detect1803, FourPlacesInTurnAndTheFirstFailureEndsTheSearch) {
    struct Case {
        const char* what;
        Bytes data;
        uint16_t answer;
    };
    std::vector<Case> cases;
    {
        Bytes b = filler(12788);
        put32(b, 12784, kLocal);
        cases.push_back({"signature at 12784", b, 1803});
        b.pop_back();
        cases.push_back({"signature at 12784 cut short", b, 0});
    }
    {
        Bytes b = filler(15516);
        put32(b, 15512, kLocal);
        cases.push_back({"signature at 15512", b, 1803});
        b.pop_back();
        cases.push_back({"signature at 15512 cut short", b, 0});
    }
    {
        Bytes b = filler(16000);
        b[100] = 0x40, b[101] = 0x3E;  // 0x3E40 = 15936
        put32(b, 15936, kLocal);
        cases.push_back({"signature where the word at 100 points", b, 1803});
        cases.push_back({"the same in a file of 10000 bytes",
                         [] {
                             Bytes s = filler(10000);
                             s[100] = 0x00, s[101] = 0x10;
                             put32(s, 0x1000, kLocal);
                             return s;
                         }(),
                         0});
        // Behind a miss at the word's place, the end record names a local
        // header; behind a word pointing past the end it is never read.
        b[101] = 0x10;  // 0x1040: no signature there
        put32(b, b.size() - 6, 15000 - 42);
        put32(b, 15000, 15500);
        put32(b, 15500, kLocal);
        cases.push_back({"word at 100 misses, end record hits", b, 1803});
        b[101] = 0xFF;  // 0xFF40: beyond the end, the search stops there
        cases.push_back({"word at 100 beyond the end", b, 0});
    }
    {
        Bytes b = endRecordFile(20000, 17000, 16000);
        put32(b, 16000, kLocal);
        cases.push_back({"through the end record", b, 1803});
        Bytes c = b;
        put32(c, 17042, 16001);
        cases.push_back({"end record naming the wrong place", c, 0});
        Bytes d = b;
        put32(d, d.size() - 6, 0xFFFFFF00u);
        cases.push_back({"directory start beyond the end", d, 0});
    }
    {
        // The directory start is taken as an unsigned 32-bit number and
        // start + 42 wraps around modulo 2^32: 0xFFFFFFE6 + 42 = 16.
        Bytes b = endRecordFile(16000, 1000, 0);
        put32(b, 1042, 0);
        put32(b, b.size() - 6, 0xFFFFFFE6u);
        put32(b, 16, 15000);
        put32(b, 15000, kLocal);
        cases.push_back({"directory start + 42 wraps in 32 bits", b, 1803});
    }
    cases.push_back({"empty file", {}, 0});
    for (const Case& c : cases) {
        EXPECT_EQ(detectAlone(FIDetect1803, c.data), c.answer) << c.what;
        const FIMatch m = identifyMatch(c.data);
        if (c.answer != 0) {
            EXPECT_EQ(m.entry, entryCalling(1803)) << c.what;
            EXPECT_EQ(m.id, c.answer) << c.what;
        } else {
            EXPECT_NE(m.id, 1803) << c.what;
        }
    }
}

// A sparse file of 6 GiB with a ZIP at 3 GiB, past 2^31: the detector reads a
// bounded handful of windows, and positions above 2^31 are taken as unsigned.
TEST(Detect1803, HugeSparseFileIsAnsweredFromAFewWindows) {
    constexpr uint64_t kSize = 6ull << 30;
    constexpr uint32_t kLocalAt = 3u << 30, kDirectoryAt = kLocalAt + 64;
    const SparseFile huge("huge.bin", kSize, {},
                          {{kLocalAt, le32(kLocal)}, {kDirectoryAt + 42, le32(kLocalAt)}, {kSize - 6, le32(kDirectoryAt)}});
    ASSERT_FALSE(huge.path().empty());

    IOHandle* inner = nullptr;
    ASSERT_EQ(IOOpen(&inner, IOSpecPath, huge.path().c_str(), 1), 0);
    CountingHandle counted(inner);
    EXPECT_EQ(detectOn(FIDetect1803, counted.handle()).id, 1803);
    EXPECT_LE(counted.reads, 7u);
    EXPECT_LE(counted.bytesRead, 7u * 2048u);
    RecordProperty("bytes_read_by_detector", std::to_string(counted.bytesRead));

    counted.bytesRead = 0;
    FIMatch m{};
    ASSERT_EQ(FIIdHandleExplain(counted.handle(), &m), 0);
    EXPECT_EQ(m.id, 1803);
    EXPECT_EQ(m.entry, entryCalling(1803));
    RecordProperty("bytes_read_by_whole_identification", std::to_string(counted.bytesRead));
    inner->Close(inner);
}
