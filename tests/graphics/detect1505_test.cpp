// Detector 1505: raw Group 3 fax data, and its bit search.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "detectors/graphics/detect1505.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::detectAlone;
using fitest::MemoryReader;

// The all-white 1728-pixel line as stored in the file (least significant bit
// first), and the same bits once each byte is reversed.
const Bytes kStored = {0x00, 0x28, 0x9B};
const uint32_t kMask = 0xFFFFFF00u;
const uint32_t kValue = 0x0014D900u;

// Bytes holding the given 24-bit patterns (most significant bit first) at
// the given bit offsets, zeros elsewhere.
Bytes bitsAt(size_t size, std::initializer_list<size_t> offsets, uint32_t pattern = 0x0014D9) {
    Bytes out(size, 0);
    for (size_t at : offsets)
        for (size_t i = 0; i < 24; ++i)
            if ((pattern >> (23 - i)) & 1u) out[(at + i) / 8] |= static_cast<uint8_t>(0x80u >> ((at + i) % 8));
    return out;
}

Bytes reversed(Bytes b) {
    uint8_t table[256];
    FIMakeBitReverseTable(table);
    FIReverseBits(b.data(), static_cast<uint16_t>(b.size()), table);
    return b;
}

TEST(Detect1505, BitReverseTable) {
    uint8_t table[256];
    FIMakeBitReverseTable(table);
    EXPECT_EQ(table[0x00], 0x00);
    EXPECT_EQ(table[0x01], 0x80);
    EXPECT_EQ(table[0x28], 0x14);
    EXPECT_EQ(table[0x9B], 0xD9);
    EXPECT_EQ(table[0x0F], 0xF0);
    EXPECT_EQ(table[0xFF], 0xFF);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[table[i]], i);
}

// A match at any bit of any byte is found, and the position moves on to the
// bit 24 after the match's start.
TEST(Detect1505, FindsThePatternAtEveryBitOffset) {
    for (size_t at = 0; at < 40; ++at) {
        SCOPED_TRACE(at);
        Bytes block = bitsAt(12, {at});
        uint8_t* p = block.data();
        uint16_t bit = 0;
        ASSERT_NE(FIFindBitPattern(&p, &bit, 12, kMask, kValue, 24), 0);
        EXPECT_EQ(p - block.data(), static_cast<ptrdiff_t>((at + 24) / 8));
        EXPECT_EQ(bit, (at + 24) % 8);
    }
}

TEST(Detect1505, SearchStartsAtTheGivenBit) {
    Bytes block = bitsAt(8, {3});
    uint8_t* p = block.data();
    uint16_t bit = 4;  // one past the match's first bit
    EXPECT_EQ(FIFindBitPattern(&p, &bit, 8, kMask, kValue, 24), 0);
    EXPECT_EQ(p, block.data());
    EXPECT_EQ(bit, 4);
    bit = 3;
    EXPECT_NE(FIFindBitPattern(&p, &bit, 8, kMask, kValue, 24), 0);
    EXPECT_EQ(p, block.data() + 3);
    EXPECT_EQ(bit, 3);
}

// Bytes beyond the count are never read: the memory holds the whole pattern,
// but the count cuts its last byte off.
TEST(Detect1505, BytesBeyondTheCountReadAsZero) {
    for (size_t at : {0, 5, 8, 13}) {
        SCOPED_TRACE(at);
        Bytes block = bitsAt(8, {at});
        const auto whole = static_cast<uint16_t>((at + 23) / 8 + 1);
        uint8_t* p = block.data();
        uint16_t bit = 0;
        EXPECT_EQ(FIFindBitPattern(&p, &bit, static_cast<uint16_t>(whole - 1), kMask, kValue, 24), 0);
        EXPECT_EQ(p, block.data());
        EXPECT_NE(FIFindBitPattern(&p, &bit, whole, kMask, kValue, 24), 0);
    }
    // Every bit up to the last bit of the last byte is a possible start.
    Bytes lastBit = {0x00, 0x00, 0x01};
    uint8_t* q = lastBit.data();
    uint16_t qbit = 0;
    EXPECT_NE(FIFindBitPattern(&q, &qbit, 3, 0x80000000u, 0x80000000u, 1), 0);
    EXPECT_EQ(q, lastBit.data() + 3);
    EXPECT_EQ(qbit, 0);

    Bytes empty = {0x00};
    uint8_t* p = empty.data();
    uint16_t bit = 0;
    EXPECT_EQ(FIFindBitPattern(&p, &bit, 0, 0, 0, 24), 0);  // count 0 finds nothing, even a match-all
}

TEST(Detect1505, FaxLinesNeedTwoOccurrences) {
    struct Case {
        const char* what;
        Bytes stored;
        uint16_t count;
        bool expected;
    };
    const Bytes twice = {0x00, 0x28, 0x9B, 0x00, 0x28, 0x9B};
    const std::vector<Case> cases = {
        {"twice, byte aligned", twice, 6, true},
        {"twice, second cut by the count", twice, 5, false},
        // The byte after the count already holds the reversed form of the
        // line's last byte: the second search must stop at the count.
        {"byte beyond the count never read", {0x00, 0x28, 0x9B, 0x00, 0x28, 0xD9}, 5, false},
        {"once", kStored, 3, false},
        {"most significant bit first", {0x00, 0x14, 0xD9, 0x00, 0x14, 0xD9}, 6, false},
        {"touching at odd bits", reversed(bitsAt(10, {5, 29})), 10, true},
        {"apart at odd bits", reversed(bitsAt(40, {3, 250})), 40, true},
        {"empty", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = c.stored;
        EXPECT_EQ(FIFindFaxLines(block.data(), c.count) != 0, c.expected);
    }
}

// The first 2048 bytes count, and only they.
TEST(Detect1505, DetectorReadsTheFirst2048Bytes) {
    auto stored = [](size_t size, size_t secondAt) { return reversed(bitsAt(size, {0, secondAt})); };
    EXPECT_EQ(detectAlone(FIDetect1505, stored(4000, (2048 - 3) * 8)), 1505);   // ends at byte 2047
    EXPECT_EQ(detectAlone(FIDetect1505, stored(4000, (2048 - 3) * 8 + 1)), 0);  // its last bit at byte 2048
    EXPECT_EQ(detectAlone(FIDetect1505, stored(4000, 2048 * 8)), 0);
    EXPECT_EQ(detectAlone(FIDetect1505, {0x00, 0x28, 0x9B, 0x00, 0x28, 0x9B}), 1505);
    EXPECT_EQ(detectAlone(FIDetect1505, {0x00, 0x28, 0x9B, 0x00, 0x28}), 0);
    EXPECT_EQ(detectAlone(FIDetect1505, {}), 0);
}

// Whatever an earlier use left in the scratch buffer plays no part: here it
// holds, already in reversed order, the missing last byte of the second line.
TEST(Detect1505, StaleScratchBytesDoNotCount) {
    const Bytes shortFile = {0x00, 0x28, 0x9B, 0x00, 0x28};
    MemoryReader o(shortFile);
    ASSERT_NE(o.r, nullptr);
    const uint8_t line[3] = {0x00, 0x14, 0xD9};
    for (size_t i = 0; i + 3 <= FIScratchSize; i += 3) std::memcpy(o.r->FIScratchBuffer + i, line, 3);
    EXPECT_EQ(FIDetect1505(o.r), 0);
    // What the read did not deliver is zero afterwards.
    for (size_t i = shortFile.size(); i < FIScratchSize; ++i)
        ASSERT_EQ(o.r->FIScratchBuffer[i], 0) << "byte " << i;
}

// The raw read moves the handle, not the reader: the reader's position stays,
// and reading on across the end of its window gives the file's bytes.
TEST(Detect1505, ReaderGoesOnUndisturbed) {
    Bytes data(8192);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    MemoryReader o(data);
    ASSERT_NE(o.r, nullptr);
    ASSERT_EQ(FIReaderSeek(o.r, 1000, 0), 0);
    ASSERT_EQ(FIReadByte(o.r), data[1000]);  // window now 1000..3047
    const uint64_t at = FIReaderTell(o.r);
    EXPECT_EQ(FIDetect1505(o.r), 0);
    EXPECT_EQ(FIReaderTell(o.r), at);
    for (size_t i = 1001; i < 5000; ++i) {
        const uint16_t b = FIReadByte(o.r);
        if (b != data[i]) {
            ADD_FAILURE() << "byte " << i << ": " << b << " instead of " << int{data[i]};
            break;
        }
    }
}

// A handle whose Seek or Read fails: no match.
struct FailingHandle {
    IOHandle base;
    bool failSeek;
};

int32_t failingRead(IOHandle* h, void*, uint32_t, uint32_t* count) {
    *count = 0;
    return reinterpret_cast<FailingHandle*>(h)->failSeek ? 0 : -1;
}
int32_t failingSeek(IOHandle* h, uint32_t, int64_t) {
    return reinterpret_cast<FailingHandle*>(h)->failSeek ? -1 : 0;
}
int32_t zeroTell(IOHandle*, uint64_t* position) {
    *position = 0;
    return 0;
}

TEST(Detect1505, HandleFailuresAnswerNothing) {
    for (bool failSeek : {true, false}) {
        FailingHandle fh{{nullptr, failingRead, nullptr, failingSeek, zeroTell, nullptr}, failSeek};
        FIReader* r = FIReaderCreate(&fh.base);
        ASSERT_NE(r, nullptr);
        std::memcpy(r->FIScratchBuffer, Bytes{0x00, 0x28, 0x9B, 0x00, 0x28, 0x9B}.data(), 6);
        EXPECT_EQ(FIDetect1505(r), 0);
        FIReaderDestroy(r);
    }
}

// pbmtog3 output for an all-white page 1728 pixels wide: with -reversebits
// the bytes are least significant bit first (taken); by default most
// significant bit first (not taken).
TEST(Detect1505, Pbmtog3Pages) {
    const Bytes lsb = fitest::readFile(fitest::fixturePath("graphics/1505_white_lsb.g3"));
    ASSERT_FALSE(lsb.empty());
    EXPECT_TRUE(fitest::detectedAs(fitest::identifyMatch(lsb, "page.g3"), 1505, 1505));

    const Bytes msb = fitest::readFile(fitest::fixturePath("graphics/1505_white_msb.g3"));
    ASSERT_FALSE(msb.empty());
    EXPECT_EQ(detectAlone(FIDetect1505, msb), 0);
    EXPECT_NE(fitest::identify(msb, "page.g3"), 1505);
}

// A compressed file runs through detector 1505 (which answers 0 and leaves
// the handle moved) before REWIND 1F 9D IN 1 09-10 or ... 89-90 takes it.
Bytes compressed() {
    Bytes b(5000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 31 + 17) & 0xFF);
    b[0] = 0x1F;
    b[1] = 0x9D;
    b[2] = 0x90;
    return b;
}

TEST(Detect1505, LaterEntryMatchesAfterTheRawRead) {
    const FIMatch m = fitest::identifyMatch(compressed(), "archive.Z");
    EXPECT_EQ(m.id, 1806);
    EXPECT_EQ(m.entry, fitest::entryAnswering(1806, "IN 1 89-90"));
}

// Identifications on several threads at once, all of them through 1505, give
// the answers they give alone.
TEST(Detect1505, ConcurrentIdentificationsAreIndependent) {
    const std::vector<Bytes> files = {
        fitest::readFile(fitest::fixturePath("graphics/1505_white_lsb.g3")),
        fitest::readFile(fitest::fixturePath("graphics/1505_white_msb.g3")),
        compressed(),
        {0x00, 0x28, 0x9B, 0x00, 0x28},
    };
    std::vector<uint16_t> alone;
    for (const Bytes& f : files) alone.push_back(fitest::identify(f, "x.bin"));
    ASSERT_EQ(alone[0], 1505);

    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const size_t k = static_cast<size_t>(t + i) % files.size();
                if (fitest::identify(files[k], "x.bin") != alone[k]) ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
