#include <gtest/gtest.h>

#include <vector>

#include "support.h"

using namespace fitest;

namespace {

// 53 04 02 01, then E, S and K, zero-filled to `size` bytes.
Bytes header(uint16_t e, uint16_t s, uint16_t k, std::size_t size = 64) {
    Bytes b(size, 0);
    b[0] = 0x53, b[1] = 0x04, b[2] = 0x02, b[3] = 0x01;
    put16(b, 4, e);
    put16(b, 6, s);
    put16(b, 8, k);
    return b;
}

// E = 10, S = 0: five words at 32..41 whose sum is 0x1234 modulo 65536.
Bytes balanced(uint16_t k) {
    Bytes b = header(10, 0, k);
    put16(b, 32, 0xFFFF);
    put16(b, 34, 0x1235);
    return b;
}

constexpr uint64_t kFiveGiB = 5ull << 30;

}  // namespace

TEST(Detect1010, BalancedHeaderIdentifiesThroughItsEntry) {
    FIMatch m = identifyMatch(balanced(0xEDCC));
    EXPECT_TRUE(detectedAs(m, 1010, 1010));

    m = identifyMatch(balanced(0xEDCB));  // off by one: the walk goes on
    EXPECT_NE(m.id, 1010);
    EXPECT_NE(m.entry, entryCalling(1010));

    EXPECT_EQ(identify(readFile(fixturePath("document/1010_checksum.bin"))), 1010);
}

TEST(Detect1010, RegionBoundsAndCheckWord) {
    struct Case {
        const char* what;
        Bytes data;
        uint16_t want;
    };
    std::vector<Case> cases;
    cases.push_back({"five words, sum 0x1234 mod 65536, K 0xEDCC", balanced(0xEDCC), 1010});
    cases.push_back({"K 0xEDCB", balanced(0xEDCB), 0});
    cases.push_back({"S = E, K 0: empty region never balances", header(10, 10, 0), 0});
    cases.push_back({"S = E, K 0xFFFF", header(10, 10, 0xFFFF), 0});
    {
        Bytes b = header(2016, 2014, 0xFF00, 2048);  // E + 32 = 2048: one word at 2046
        put16(b, 2046, 0x0100);
        cases.push_back({"E + 32 = 2048 is allowed", b, 1010});
    }
    {
        Bytes b = header(2017, 2013, 0xFF00, 2050);  // would balance over 2045..2048
        put16(b, 2045, 0x0100);
        cases.push_back({"E = 2017: E + 32 above 2048", b, 0});
    }
    {
        // E + 32 = 65536 is above 2048; it is not wrapped to 0 (in 16 bits
        // the word at 65534 would balance K).
        Bytes b = header(65504, 65502, 0xFF00, 65536);
        put16(b, 65534, 0x0100);
        cases.push_back({"E = 65504: E + 32 not wrapped", b, 0});
    }
    {
        Bytes b = header(0, 65534, 0, 64);  // p = (65534 + 32) mod 65536 = 30
        put16(b, 30, 0x4321);
        put16(b, 8, static_cast<uint16_t>(0x10000 - 0x4321));
        cases.push_back({"S + 32 wraps to 30", b, 1010});
    }
    {
        // E = 10, S = 1: from 33 the counter can never meet 42. Words at
        // 33..42 that would balance K if summed up to p >= 42 change nothing.
        Bytes b = header(10, 1, 0xFF00, 64);
        put16(b, 33, 0x0100);
        cases.push_back({"odd distance", b, 0});
    }
    {
        Bytes b = balanced(0xEDCC);
        b.resize(41);  // the fifth word (40..41) is cut short
        cases.push_back({"region runs past the data", b, 0});
    }
    {
        Bytes b = balanced(0xEDCC);
        b.resize(9);
        cases.push_back({"header cut inside K", b, 0});
    }
    cases.push_back({"empty file", {}, 0});
    for (const Case& c : cases) EXPECT_EQ(detectAlone(FIDetect1010, c.data), c.want) << c.what;
}

TEST(Detect1010, CounterWrapsPast65535WhileWordsAreReadOnSequentially) {
    // S = 100, E = 10: p climbs from 132 to 65534, wraps to 0 and stops at 42,
    // so (65536 - 132 + 42) / 2 = 32723 words are read from 132 onward, the
    // last at 65576..65577.
    Bytes b = header(10, 100, 0, 65578);
    put16(b, 132, 0x0102);
    put16(b, 65576, 0x0001);
    put16(b, 8, static_cast<uint16_t>(0x10000 - 0x0103));
    EXPECT_EQ(detectAlone(FIDetect1010, b), 1010);

    b.resize(65577);  // the last word is cut short
    EXPECT_EQ(detectAlone(FIDetect1010, b), 0);
}

TEST(Detect1010, OddDistanceOnAHugeSparseFileAnswersWithoutReadingOn) {
    // E = 10, S = 1 in a 5 GiB file of zeros: without stopping early the sum
    // would run through all of it.
    SparseFile big("big.dat", kFiveGiB, header(10, 1, 0xFF00, 16));
    ASSERT_FALSE(big.path().empty());
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecPath, big.path().c_str(), 1), 0);

    {
        CountingHandle c(h);
        EXPECT_EQ(detectOn(FIDetect1010, c.handle()).id, 0);
        EXPECT_LE(c.bytesRead, 2048u);  // the header's window only
    }
    {
        CountingHandle c(h);
        FIMatch m{};
        EXPECT_EQ(FIIdHandleExplain(c.handle(), &m), 0);
        EXPECT_NE(m.id, 1010);
        EXPECT_NE(m.entry, entryCalling(1010));
        EXPECT_LT(c.bytesRead, 1u << 20);  // the whole walk stays near the head and tail
    }
    h->Close(h);
}

TEST(Detect1010, ReaderPositionOnEntryDoesNotMatter) {
    MemoryReader t(balanced(0xEDCC));
    ASSERT_EQ(FIReaderSeek(t.r, 4, 0), 0);  // where REWIND 53 04 02 01 leaves it
    EXPECT_EQ(FIDetect1010(t.r), 1010);
    ASSERT_EQ(FIReaderSeek(t.r, 9999, 0), 0);
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIDetect1010(t.r), 1010);
    EXPECT_EQ(FIReaderTell(t.r), 42u);  // just after the region
}
