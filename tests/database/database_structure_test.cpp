// Detectors 1212, 1210 and 1213 (both after EXT "RBF"): database
// files recognised by following stored positions. The entries of 1210 and
// 1213 run only for files whose extension is RBF.
#include <gtest/gtest.h>

#include "db_support.h"

namespace {

using dbtest::put16;
using dbtest::put32;
using dbtest::putBytes;
using dbtest::runAlone;
using fitest::Bytes;

// ---- 1212 ------------------------------------------------------------------

constexpr std::initializer_list<int> kKey = {0x4B, 0x45, 0x59, 0x2D, 0x31, 0x32, 0x31, 0x32};

// 37 FF, K at 14, the key at 34; the byte at 32 keeps detector 1206 away.
Bytes keyed(uint32_t k, size_t size) {
    Bytes b(size < 42 ? 42 : size, 0x00);
    putBytes(b, 0, {0x37, 0xFF});
    put16(b, 14, k);
    b[32] = 0x01;
    putBytes(b, 34, kKey);
    b.resize(size);  // a short file loses the key
    return b;
}

void expect1212(const Bytes& b, uint16_t expected) {
    dbtest::expectAnswer({FIDetect1212, 1212, "data.db"}, b, expected);
}

TEST(StoredKey, CopyAtKPlus15) {
    Bytes b = keyed(1009, 1100);  // P = 1024, the least accepted
    putBytes(b, 1024, kKey);
    expect1212(b, 1212);

    Bytes low = keyed(1008, 1100);  // P = 1023
    putBytes(low, 1023, kKey);
    expect1212(low, 0);

    // P is computed in 32 bits: K = 0xFFFF gives 65550, not 14.
    Bytes high = keyed(0xFFFF, 65560);
    putBytes(high, 65550, kKey);
    expect1212(high, 1212);
}

TEST(StoredKey, SecondCopyAt42Further) {
    Bytes second = keyed(1009, 1100);
    putBytes(second, 1024 + 42, kKey);
    expect1212(second, 1212);

    // Seven of eight bytes at P do not count; the copy at P + 42 does.
    Bytes partial = keyed(1009, 1100);
    putBytes(partial, 1024, kKey);
    partial[1031] = 0x00;
    expect1212(partial, 0);
    putBytes(partial, 1066, kKey);
    expect1212(partial, 1212);

    // Neither copy: only the two places are looked at.
    Bytes elsewhere = keyed(1009, 1100);
    putBytes(elsewhere, 1025, kKey);
    expect1212(elsewhere, 0);
}

TEST(StoredKey, LeadingWord) {
    Bytes b = keyed(1009, 1100);
    putBytes(b, 1024, kKey);
    b[1] = 0xFE;
    expect1212(b, 0);
    expect1212(fitest::bytes({0x37}), 0);
}

TEST(StoredKey, KeyAndCopyPastTheEnd) {
    // A 20-byte file: the key and the copy both read as eight end values,
    // which are equal, when the seek beyond the end succeeds...
    const Bytes b = keyed(1009, 20);
    expect1212(b, 1212);
    // ...and the answer is 0 when the handle refuses it.
    EXPECT_EQ(runAlone(FIDetect1212, b, {.failBeyondEnd = true}), 0);
    EXPECT_NE(dbtest::identifyFaulty(b, "data.db", {.failBeyondEnd = true}).entry, fitest::entryCalling(1212));
    // A file that ends inside K: the failed read gives P = 14.
    expect1212(Bytes(b.begin(), b.begin() + 15), 0);
}

// ---- 1210 ------------------------------------------------------------------

void expect1210(const Bytes& b, uint16_t expected) {
    dbtest::expectAnswer({FIDetect1210, 1210, "x.rbf"}, b, expected);
}

TEST(StoredChain, DirectChain) {
    // D0 = 101 gives P = 100; D = 200 at 100, so the back reference stands
    // at 203 and must hold A + 1 = 101.
    Bytes b(260, 0x00);
    put32(b, 0, 101);
    put32(b, 100, 200);
    put32(b, 203, 101);
    expect1210(b, 1210);

    Bytes off = b;
    put32(off, 203, 102);
    expect1210(off, 0);

    // Without the extension RBF, EXT "RBF" CALL 1210 is not run.
    EXPECT_NE(fitest::identifyMatch(b, "x.dat").entry, fitest::entryCalling(1210));
    EXPECT_NE(fitest::identifyMatch(b, "x.rb").entry, fitest::entryCalling(1210));
}

TEST(StoredChain, ChainThroughAWord) {
    // D = 0 at P = 100: A = 108 + w2 + 2 with w2 at 108; E at A gives B.
    Bytes b(400, 0x00);
    put32(b, 0, 101);
    put16(b, 108, 30);       // A = 140
    put32(b, 140, 297);      // B = 300
    put32(b, 300, 141);
    expect1210(b, 1210);

    // The word counts by its magnitude: -30 also gives A = 140.
    Bytes neg = b;
    put16(neg, 108, 0x10000 - 30);
    expect1210(neg, 1210);
}

TEST(StoredChain, FirstPositionBehindTheWordAt8) {
    // D0 = 0: the word at 8 reads -10 signed, magnitude 10, so the first
    // position comes from offset 20.
    for (uint32_t w : {10u, 0x10000u - 10u}) {
        SCOPED_TRACE(w);
        Bytes b(300, 0x00);
        put16(b, 8, w);
        put32(b, 20, 101);
        put32(b, 100, 200);
        put32(b, 203, 101);
        expect1210(b, 1210);
    }

    // 0x8000 stays -32768: the seek to -32758 fails, although a chain stands
    // where a magnitude of +32768 would lead (offset 32778).
    Bytes b(33000, 0x00);
    put16(b, 8, 0x8000);
    put32(b, 32778, 101);
    put32(b, 100, 200);
    put32(b, 203, 101);
    expect1210(b, 0);
    put16(b, 8, 32768 - 2);  // the largest magnitude, +32766, leads to 32776
    put32(b, 32776, 101);
    expect1210(b, 1210);
}

TEST(StoredChain, BackReferenceMustBePositive) {
    // P = 0 and D = 1: the field at 4 holds 1, so C = 0 = A, which fails.
    expect1210(fitest::bytes({0x01, 0, 0, 0, 0x01, 0, 0, 0}), 0);
    // With P = 4 the same short chain answers: D = 5 at 4, so B = 8, and the
    // field at 8 holds 5 = A + 1.
    Bytes b(16, 0x00);
    put32(b, 0, 5);
    put32(b, 4, 5);
    put32(b, 8, 5);
    expect1210(b, 1210);
}

TEST(StoredChain, EndValuesCountAsMinusOne) {
    // The chain's E field at 65535 holds FF FF FF and then the file ends: the
    // end value counts -1 in the top byte, so E = 0xFFFFFFFF and B = E + 3
    // wraps to 2. The back reference at 2..5 (00 00 01 00) is 65536 = A + 1.
    Bytes b(65538, 0x00);
    put16(b, 8, 0);          // the first position from offset 10
    put32(b, 10, 32759);     // P = 32758, where D = 0
    put16(b, 4, 0x0001);     // bytes 2..5 read 00 00 01 00
    put16(b, 32766, 32767);  // A = 32766 + 32767 + 2 = 65535
    putBytes(b, 65535, {0xFF, 0xFF, 0xFF});
    expect1210(b, 1210);

    // Short files only lead to meaningless positions.
    for (size_t n = 0; n < 12; ++n) EXPECT_EQ(runAlone(FIDetect1210, Bytes(n, 0x00)), 0) << n;
}

// ---- 1213 ------------------------------------------------------------------

Bytes marked(size_t size, size_t at) {
    Bytes b(size, 0x00);
    putBytes(b, at, {0xFF, 0xFF, 0xFF, 0x7F});
    return b;
}

void expect1213(const Bytes& b, uint16_t expected) {
    dbtest::expectAnswer({FIDetect1213, 1213, "x.rbf"}, b, expected);
}

TEST(MarkedBlocks, MarkerPlaces) {
    const struct { size_t size, at; uint16_t id; } cases[] = {
        {1024, 0, 1213}, {1024, 12, 1213}, {1024, 492, 1213}, {512, 480, 1213},
        {1024, 504, 0},  {1024, 13, 0},    {1024, 6, 0},    {1024, 16, 0},  {1024, 500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "@" << c.at);
        expect1213(marked(c.size, c.at), c.id);
    }
    Bytes near = marked(1024, 0);
    near[3] = 0x7E;
    expect1213(near, 0);
    EXPECT_NE(fitest::identifyMatch(marked(1024, 0), "x.rbx").entry, fitest::entryCalling(1213));
}

TEST(MarkedBlocks, LengthMustBeAMultipleOf512) {
    expect1213(marked(1000, 0), 0);
    expect1213(marked(513, 0), 0);
    expect1213(Bytes{}, 0);  // length 0 passes; no marker is found
    // A handle that cannot seek from the end: the length test is skipped.
    EXPECT_EQ(runAlone(FIDetect1213, marked(1000, 24), {.failEndSeek = true}), 1213);
    const FIMatch m = dbtest::identifyFaulty(marked(1000, 24), "x.rbf", {.failEndSeek = true});
    EXPECT_TRUE(fitest::detectedAs(m, 1213, 1213));
}

}  // namespace
