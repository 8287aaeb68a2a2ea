// Detector 1515 (icon 1515, cursor 1516), reached from CALL 1515.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using namespace fitest;

namespace {

// Header of type `type`, one directory entry whose data lie at `data`, and
// the 32-bit `first` there.
Bytes resource(int type, uint32_t data, uint32_t first, std::size_t size = 0) {
    // These eighteen bytes end just before the directory entry's data offset, so the offset is
    // written at 18 and the smallest file has its image at 22, directly behind the header.
    Bytes b = bytes({0, 0, type, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 0x04, 0, 0});
    put32(b, 18, data);
    put32(b, data, first);
    // Only ever lengthens the file: with the default size of 0 the file ends right after the first
    // value.
    if (b.size() < size) b.resize(size, 0);
    return b;
}

}  // namespace

// Icons and cursors share one detector, so the id varies with the file while the detector number
// stays 1515.
TEST(Detect1515, IconsAndCursorsWrittenByRealTools) {
    const struct {
        const char* file;
        uint16_t id;
    } cases[] = {
        {"graphics/1515_icotool.ico", 1515},   // icotool -c
        {"graphics/1515_magick.ico", 1515},    // ImageMagick, 16x16
        {"graphics/1516_icotool.cur", 1516},   // icotool -c --cursor
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(detectedAs(identifyMatch(readFile(fixturePath(c.file)), c.file), c.id, 1515)) << c.file;
    }
    // ImageMagick stores a 256x256 image PNG-coded: its data begin with the
    // PNG signature, not with 40.
    const Bytes png = readFile(fixturePath("graphics/1515_magick_256_png.ico"));
    // With a single directory entry the image data start at 6 + 16 = 22. Checking this first ties
    // the refusal below to the PNG data.
    ASSERT_EQ(png[22], 0x89);
    EXPECT_EQ(detectAlone(FIDetect1515, png), 0);
    EXPECT_NE(identifyMatch(png).entry, entryCalling(1515));
}

// The near misses keep the low bits right to prove that whole values are compared: 40 + 2^8 is
// stored as 28 01 00 00, and the offset 0x80000016 would lead to the valid 40 at 22 if its top bit
// were dropped.
TEST(Detect1515, HeaderTypeAndFirstImage) {
    const struct {
        const char* what;
        Bytes data;
        uint16_t id;
    } cases[] = {
        {"icon", resource(1, 22, 40), 1515},
        {"cursor", resource(2, 22, 40), 1516},
        {"type 3", resource(3, 22, 40), 0},
        {"type 0", resource(0, 22, 40), 0},
        {"reserved low byte", [] { Bytes b = resource(1, 22, 40); b[0] = 1; return b; }(), 0},
        {"reserved high byte", [] { Bytes b = resource(1, 22, 40); b[1] = 1; return b; }(), 0},
        {"type high byte", [] { Bytes b = resource(1, 22, 40); b[3] = 1; return b; }(), 0},
        {"type 0x0101", [] { Bytes b = resource(1, 22, 40); b[3] = 1; b[2] = 1; return b; }(), 0},
        {"first image not 40", resource(1, 22, 41), 0},
        {"first image 40 + 2^8", resource(1, 22, 40 + 256), 0},
        {"first image 40 + 2^24", resource(1, 22, 40 + (1u << 24)), 0},
        {"first image outside the first window", resource(1, 5000, 40, 6000), 1515},
        {"first image beyond the end", [] { Bytes b = resource(1, 22, 40); b.resize(22); return b; }(), 0},
        {"data offset above 2^31", [] { Bytes b = resource(1, 22, 40); put32(b, 18, 0x80000016u); return b; }(), 0},
        {"three bytes", bytes({0, 0, 1}), 0},
        {"ends inside the data offset", bytes({0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 22}), 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectAlone(FIDetect1515, c.data), c.id) << c.what;
        // A refused input may still be answered by another entry, so only accepted ones go through
        // the whole identification.
        if (c.id != 0) {
            const FIMatch m = identifyMatch(c.data);
            EXPECT_EQ(m.id, c.id) << c.what;
            EXPECT_EQ(m.entry, entryCalling(1515)) << c.what;
        }
    }
}

TEST(Detect1515, StartsFromItsOwnSeekWhereverTheReaderStands) {
    MemoryReader t(resource(2, 3000, 40, 4000));
    // Seeking to 3500 and fetching a padding zero there leaves the reader far past the header, so
    // the detector has to go back to offset 0 by itself.
    ASSERT_EQ(FIReaderSeek(t.r, 3500, 0), 0);
    ASSERT_EQ(FIReadByte(t.r), 0);
    EXPECT_EQ(FIDetect1515(t.r), 1516);
    EXPECT_EQ(FIDetect1515(t.r), 1516);  // and again from where it stopped
}
