/*
 * Builds headers in memory that list 1024-byte blocks by number and checks when detector 1025
 * accepts them. Each test fills a Layout, build() turns it into bytes, and the detector runs alone
 * or through whole identification. A case meant to be accepted needs every block that is read to
 * be both listed and marked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support.h"

using namespace fitest;

namespace {

struct Layout {
    uint16_t n = 3, a = 0, b = 0;
    std::vector<uint16_t> list;  // block numbers from 266
    std::vector<uint16_t> marked;  // blocks whose first byte is 0x86
    std::size_t size = 0;          // at least this many bytes
};

Bytes build(const Layout& l) {
    Bytes b(268, 0);
    put16(b, 256, l.n);
    put16(b, 260, l.a);
    put16(b, 262, l.b);
    for (std::size_t i = 0; i < l.list.size(); ++i) put16(b, 266 + 2 * i, l.list[i]);
    // Growing to the end of the block keeps earlier marks, so blocks may be marked in any order.
    for (uint16_t blk : l.marked) {
        const std::size_t at = std::size_t{blk} * 1024;
        if (b.size() < at + 1024) b.resize(at + 1024, 0);
        b[at] = 0x86;
    }
    if (b.size() < l.size) b.resize(l.size, 0);
    return b;
}

}  // namespace

TEST(Detect1025, BlockListIdentifiesThroughEntry213) {
    Layout l;
    l.list = {2, 5, 4};
    l.marked = {2, 5, 4};
    for (const Bytes& file : {build(l), readFile(fixturePath("document/1025_blocks.bin"))}) {
        EXPECT_TRUE(detectedAs(identifyMatch(file, "report.doc"), 1025, 1025));
    }
}

TEST(Detect1025, BlockCountAndBlocks) {
    struct Case {
        const char* what;
        Layout l;
        uint16_t want;
    };
    // The number of blocks read is N less one for each nonzero A and B, in 16 bits, and at most 3:
    // 3 with A gives 2, while 1 with both wraps to 65535 and gives 3. N 0 is refused outright,
    // although a count that only drops to 0 is accepted.
    const Case cases[] = {
        {"N 3, blocks 2 5 4", {3, 0, 0, {2, 5, 4}, {2, 5, 4}}, 1025},
        {"N 7: only three numbers are read (the fourth is 0)", {7, 0, 0, {2, 3, 4, 0}, {2, 3, 4}}, 1025},
        {"N 3, A set: two blocks", {3, 1, 0, {2, 3, 0}, {2, 3}}, 1025},
        {"N 1, A set: no block is read", {1, 0x8000, 0, {}, {}}, 1025},
        {"N 2, A and B set: no block is read", {2, 1, 1, {}, {}}, 1025},
        {"N 1, A and B set: 65535, limited to 3", {1, 1, 1, {2, 3, 4}, {2, 3, 4}}, 1025},
        {"N 1, A and B set, but no list", {1, 1, 1, {}, {}, 4096}, 0},
        {"N 0", {0, 0, 0, {2}, {2}}, 0},
        {"block number 0 in the list", {3, 0, 0, {2, 0, 4}, {2, 4}}, 0},
        {"a block without 0x86", {3, 0, 0, {2, 3, 4}, {2, 4}, 5120}, 0},
        {"a block past the end of the data", {3, 0, 0, {2, 3, 9}, {2, 3}}, 0},
        {"block 64 lies at 65536, not at 0", {1, 0, 0, {64}, {64}}, 1025},
    };
    for (const Case& c : cases) EXPECT_EQ(detectAlone(FIDetect1025, build(c.l)), c.want) << c.what;
}

TEST(Detect1025, FixedBytesOfTheHeader) {
    Layout l;
    l.list = {2, 3, 4};
    l.marked = {2, 3, 4};
    const Bytes good = build(l);
    // The unchanged header must pass, or the refusals below would prove nothing.
    ASSERT_EQ(detectAlone(FIDetect1025, good), 1025);

    const std::size_t mustBeZero[] = {0, 1, 2, 258, 259, 264, 265};
    for (std::size_t at : mustBeZero) {
        Bytes b = good;
        b[at] = 1;
        EXPECT_EQ(detectAlone(FIDetect1025, b), 0) << "byte " << at;
    }
    // These cuts end the data before byte 2, halfway through the word at 262 and halfway through
    // the third block number at 270.
    for (std::size_t cut : {std::size_t{2}, std::size_t{263}, std::size_t{271}}) {
        EXPECT_EQ(detectAlone(FIDetect1025, Bytes(good.begin(), good.begin() + static_cast<long>(cut))), 0) << cut;
    }
}

TEST(Detect1025, BlocksAreVisitedInListOrderFromAnyStartingPosition) {
    Layout l;
    l.list = {2, 5, 4};
    l.marked = {2, 5, 4};
    MemoryReader t(build(l));
    ASSERT_EQ(FIReaderSeek(t.r, 100000, 0), 0);  // beyond the end
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIDetect1025(t.r), 1025);
    // 4 * 1024 + 1; visiting in ascending order would end in block 5, at 5121.
    EXPECT_EQ(FIReaderTell(t.r), 4097u);  // block 4, the last one listed, was read last
}
