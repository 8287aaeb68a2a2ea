// Detector 1807 (tar header block), reached from CALL 1807.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "detectors/archive/detect1807.h"
#include "support.h"

using namespace fitest;

namespace {

void put(Bytes& b, std::size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }

uint32_t unsignedSum(const Bytes& b) {
    uint32_t s = 0;
    for (std::size_t i = 0; i < 512; ++i) s += (i >= 148 && i < 156) ? 0x20u : b[i];
    return s;
}

uint32_t signedSum(const Bytes& b) {
    int32_t s = 0;
    for (std::size_t i = 0; i < 512; ++i) s += (i >= 148 && i < 156) ? 0x20 : static_cast<int8_t>(b[i]);
    return static_cast<uint32_t>(s);
}

void putChecksum(Bytes& b, uint32_t value) {
    char field[9];
    std::snprintf(field, sizeof field, "%06o", value & 0777777u);
    put(b, 148, std::string(field, 6) + std::string("\0 ", 2));
}

// A v7-style header for "a.txt" with valid numeric fields and no checksum.
Bytes header(const std::string& name = "a.txt") {
    Bytes b(512, 0);
    put(b, 0, name);
    put(b, 100, std::string("0000644\0", 8));
    put(b, 108, std::string("0001750\0", 8));
    put(b, 116, std::string("0001750\0", 8));
    put(b, 124, std::string("00000000012\0", 12));
    put(b, 136, std::string("13600000000\0", 12));
    return b;
}

Bytes withUnsignedChecksum(Bytes b) {
    putChecksum(b, unsignedSum(b));
    return b;
}

// Sets bytes 510 and 511 so that the word sum of the block is 0 modulo 65536.
void balanceWordSum(Bytes& b) {
    b[510] = b[511] = 0;
    uint16_t w = 0;
    for (std::size_t i = 0; i < 512; i += 2)
        w = static_cast<uint16_t>(w + static_cast<int8_t>(b[i]) * 256 + static_cast<int8_t>(b[i + 1]));
    int32_t v = static_cast<uint16_t>(-w);
    if (v > 32639) v -= 65536;  // the range of (signed) x 256 + (signed)
    const int32_t lo = ((v + 128) & 0xFF) - 128;
    b[510] = static_cast<uint8_t>((v - lo) / 256);
    b[511] = static_cast<uint8_t>(lo);
}

}  // namespace

TEST(Detect1807, ArchivesWrittenByTarInEachFormat) {
    for (const char* name : {"archive/1807_ustar.tar", "archive/1807_gnu.tar", "archive/1807_v7.tar"}) {
        const Bytes file = readFile(fixturePath(name));
        ASSERT_EQ(file.size(), 2048u) << name;
        EXPECT_TRUE(detectedAs(identifyMatch(file, "a.tar"), 1807, 1807)) << name;
    }
}

TEST(Detect1807, ParseOctalSkipsBlanksStopsAtOtherBytesAndWraps) {
    struct Case {
        std::string field;
        int16_t width;
        bool parses;
        uint32_t value;
    } cases[] = {
        {std::string("0000644\0", 8), 8, true, 0644},
        {std::string("  644 \0\0", 8), 8, true, 0644},       // leading and trailing blanks
        {std::string("6\0 4 4", 6), 6, true, 0644},           // blanks between the digits too
        {std::string("0012345", 7), 4, true, 012},            // only `width` bytes are looked at
        {std::string("0008", 4), 4, false, 0},                  // 8 is no octal digit
        {std::string("129", 3), 3, false, 012},                 // the value so far is kept
        {std::string("7x7", 3), 3, false, 07},
        {std::string("7\x80" "7", 3), 3, false, 07},            // a byte of 0x80 or more
        {std::string("\xB7", 1), 1, false, 0},                  // 0xB7 is not '7' with its top bit set
        {std::string("777", 3), 0, true, 0},                   // width 0: valid, value 0
        {std::string("777", 3), -1, true, 0},
        {std::string("77777777777", 11), 11, true, 0xFFFFFFFFu},  // 2^33 - 1, modulo 2^32
        {std::string("100000000000", 12), 12, true, 0},            // 8^11 = 2^33, modulo 2^32
        {std::string("040000000001", 12), 12, true, 1},
    };
    for (const Case& c : cases) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(FIIsOctalField(reinterpret_cast<const uint8_t*>(c.field.data()), c.width, &value), c.parses)
            << c.field;
        EXPECT_EQ(value, c.value) << c.field;
    }
}

TEST(Detect1807, NumericFieldsMustBeOctal) {
    EXPECT_TRUE(FIIsTarHeader(withUnsignedChecksum(header()).data()));
    // A bad byte in any of the five fields rejects the block although the
    // checksum (computed over the bad byte) is right.
    const struct {
        std::size_t at;
        uint8_t byte;
    } bad[] = {{101, '8'}, {110, 'A'}, {117, 0x80}, {130, '9'}, {140, 'x'}, {147, 0xB0}};
    for (const auto& c : bad) {
        Bytes b = header();
        b[c.at] = c.byte;
        b = withUnsignedChecksum(b);
        EXPECT_FALSE(FIIsTarHeader(b.data())) << c.at;
    }
    // Bytes outside the parsed fields may hold anything.
    Bytes b = header();
    b[157] = 'Z';  // the link name
    b[156] = '0';
    EXPECT_TRUE(FIIsTarHeader(withUnsignedChecksum(b).data()));
}

TEST(Detect1807, ChecksumMatchesTheUnsignedOrTheSignedSum) {
    // A name with bytes of 0x80 and more makes the two sums differ.
    const Bytes base = header("\xC3\xA9t\xC3\xA9.txt");
    ASSERT_NE(unsignedSum(base), signedSum(base));
    for (const uint32_t sum : {unsignedSum(base), signedSum(base)}) {
        Bytes b = base;
        putChecksum(b, sum);
        EXPECT_TRUE(FIIsTarHeader(b.data())) << sum;
    }
    Bytes b = base;
    putChecksum(b, unsignedSum(base) + 1);
    EXPECT_FALSE(FIIsTarHeader(b.data()));
}

TEST(Detect1807, WithoutAMatchingChecksumTheWordSumDecides) {
    struct Case {
        const char* what;
        std::string name;
        std::string checksum;
        bool balanced;
        bool taken;
    } cases[] = {
        {"wrong checksum, word sum 0", "a.txt", std::string("000017\0 ", 8), true, true},
        {"wrong checksum, word sum not 0", "a.txt", std::string("000017\0 ", 8), false, false},
        // chk 0 and a name that reads as 0 ('a' stops the parse at once).
        {"checksum 0, name value 0", "a.txt", std::string("000000\0 ", 8), true, false},
        {"checksum 0, octal name", "17.txt", std::string("000000\0 ", 8), true, true},
        // An invalid checksum field still leaves its value so far (012) as chk.
        {"invalid checksum field with a value", "a.txt", std::string("12x", 3), true, true},
        {"invalid checksum field, value 0", "a.txt", std::string("x12", 3), true, false},
    };
    for (const Case& c : cases) {
        Bytes b = header(c.name);
        put(b, 148, c.checksum);
        balanceWordSum(b);
        if (!c.balanced) b[509] = 1;  // word sum 1
        EXPECT_EQ(FIIsTarHeader(b.data()), c.taken) << c.what;
    }
}

TEST(Detect1807, ZeroBlockAndShortFiles) {
    EXPECT_FALSE(FIIsTarHeader(Bytes(512, 0).data()));
    EXPECT_EQ(detectAlone(FIDetect1807, {}), 0);
    EXPECT_EQ(detectAlone(FIDetect1807, Bytes(511, 0)), 0);

    // A header cut after 300 bytes is examined as if padded with zeros.
    Bytes full = withUnsignedChecksum(header());
    const Bytes cut(full.begin(), full.begin() + 300);
    EXPECT_EQ(detectAlone(FIDetect1807, cut), 1807);
    EXPECT_EQ(identify(cut), 1807);
    full[400] = 1;  // a non-zero byte past the cut: the sum no longer fits
    EXPECT_EQ(detectAlone(FIDetect1807, Bytes(full.begin(), full.begin() + 400)), 1807);
    EXPECT_EQ(detectAlone(FIDetect1807, full), 0);
}

TEST(Detect1807, AnswerNeverDependsOnWhatTheScratchBufferHeld) {
    const Bytes tar = withUnsignedChecksum(header());
    for (const Bytes& data : {Bytes{}, Bytes(tar.begin(), tar.begin() + 150)}) {
        MemoryReader t(data);
        ASSERT_NE(t.r, nullptr);
        std::memcpy(t.r->FIScratchBuffer, tar.data(), tar.size());  // a full, valid header
        EXPECT_EQ(FIDetect1807(t.r), 0) << data.size();
    }
}

TEST(Detect1807, TheRawReadLeavesTheReaderWhereItWas) {
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    // Reader states whose next fetch must refill: a window just dropped by a
    // seek, and a window used up to its end.
    for (const int state : {0, 1}) {
        MemoryReader t(data);
        ASSERT_NE(t.r, nullptr);
        if (state == 0) {
            ASSERT_EQ(FIReaderSeek(t.r, 2048, 0), 0);
        } else {
            ASSERT_EQ(FISkipBytes(2048, t.r), 0);
        }
        EXPECT_EQ(FIDetect1807(t.r), 0);
        EXPECT_EQ(FIReaderTell(t.r), 2048u) << state;
        EXPECT_EQ(FIReadByte(t.r), data[2048]) << state;
        EXPECT_EQ(FIReadByte(t.r), data[2049]) << state;
    }
}

namespace {

// A compress stream (magic 1F 9D, 16-bit codes, block mode) of some length.
Bytes compressStream() {
    Bytes b = bytes({0x1F, 0x9D, 0x90});
    uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        b.push_back(static_cast<uint8_t>(x >> 23));
    }
    return b;
}

// A memory handle that notes the reads of 512 bytes, which only detector
// 1807 makes.
struct ReadWatch {
    IOHandle slots;
    IOHandle* inner;
    int tarReads = 0;
    static int32_t close(IOHandle*) { return 0; }
    static int32_t read(IOHandle* h, void* buffer, uint32_t size, uint32_t* count) {
        auto* w = reinterpret_cast<ReadWatch*>(h);
        if (size == 512) ++w->tarReads;
        return w->inner->Read(w->inner, buffer, size, count);
    }
    static int32_t seek(IOHandle* h, uint32_t origin, int64_t offset) {
        auto* w = reinterpret_cast<ReadWatch*>(h);
        return w->inner->Seek(w->inner, origin, offset);
    }
    static int32_t tell(IOHandle* h, uint64_t* at) {
        auto* w = reinterpret_cast<ReadWatch*>(h);
        return w->inner->Tell(w->inner, at);
    }
    static int32_t info(IOHandle* h, uint32_t selector, void* out) {
        auto* w = reinterpret_cast<ReadWatch*>(h);
        return w->inner->GetInfo(w->inner, selector, out);
    }
    explicit ReadWatch(IOHandle* in) : slots{close, read, nullptr, seek, tell, info}, inner(in) {}
};

static_assert(offsetof(ReadWatch, slots) == 0);

}  // namespace

TEST(Detect1807, ALaterEntryStillMatchesAfterTheRawRead) {
    const Bytes data = compressStream();
    IOMemorySpec source{data.data(), data.size(), "a.Z"};
    IOHandle* inner = nullptr;
    ASSERT_EQ(IOOpen(&inner, IOSpecMemory, &source, 1), 0);
    ReadWatch watch(inner);
    FIMatch m{};
    ASSERT_EQ(FIIdHandleExplain(&watch.slots, &m), 0);
    EXPECT_EQ(watch.tarReads, 1);  // CALL 1807 ran
    EXPECT_EQ(m.id, 1806);
    EXPECT_EQ(m.entry, entryAnswering(1806, "IN 1 89-90"));  // block mode: code width byte 0x90
    uint64_t at = 1;
    inner->Tell(inner, &at);
    EXPECT_EQ(at, 0u);  // the handle is left at offset 0
    inner->Close(inner);
}

TEST(Detect1807, IdentificationsOnSeveralThreadsAreIndependent) {
    std::vector<Bytes> inputs = {readFile(fixturePath("archive/1807_ustar.tar")),
                                 readFile(fixturePath("archive/1807_v7.tar")), compressStream(),
                                 Bytes(40, 0x11)};
    Bytes cut = withUnsignedChecksum(header());
    cut.resize(200);  // answers through zeros the read did not deliver
    inputs.push_back(cut);
    std::vector<uint16_t> expected;
    for (const Bytes& b : inputs) expected.push_back(identify(b));
    EXPECT_EQ(expected[0], 1807);
    EXPECT_EQ(expected[1], 1807);
    EXPECT_EQ(expected[2], 1806);
    EXPECT_EQ(expected[4], 1807);

    constexpr int kThreads = 4, kRounds = 400;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::size_t k = static_cast<std::size_t>(i + t) % inputs.size();
                if (identify(inputs[k]) != expected[k]) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}
