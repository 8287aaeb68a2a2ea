// Detector 1515 (icon 1515, cursor 1516), reached from entry 101.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/detectors.h"
#include "io/reader.h"
#include "support.h"

using namespace fitest;

namespace {

uint16_t alone(const Bytes& data) {
    IOMemorySpec spec{data.data(), data.size(), nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &spec, 1) != 0) return 0xEEEE;
    FIReader* r = FIReaderCreate(h);
    const uint16_t id = FIDetect1515(r);
    FIReaderDestroy(r);
    h->Close(h);
    return id;
}

void put32(Bytes& b, std::size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Header of type `type`, one directory entry whose data lie at `data`, and
// the 32-bit `first` there.
Bytes resource(int type, uint32_t data, uint32_t first, std::size_t size = 0) {
    Bytes b = bytes({0, 0, type, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 0x04, 0, 0});
    put32(b, 18, data);
    put32(b, data, first);
    if (b.size() < size) b.resize(size, 0);
    return b;
}

}  // namespace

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
        const FIMatch m = identifyMatch(readFile(fixturePath(c.file)), c.file);
        EXPECT_EQ(m.id, c.id) << c.file;
        EXPECT_EQ(m.entry, 101) << c.file;
        EXPECT_EQ(m.detector, 1515) << c.file;
    }
    // ImageMagick stores a 256x256 image PNG-coded: its data begin with the
    // PNG signature, not with 40.
    const Bytes png = readFile(fixturePath("graphics/1515_magick_256_png.ico"));
    ASSERT_EQ(png[22], 0x89);
    EXPECT_EQ(alone(png), 0);
    EXPECT_NE(identifyMatch(png).entry, 101);
}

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
        EXPECT_EQ(alone(c.data), c.id) << c.what;
        if (c.id != 0) {
            const FIMatch m = identifyMatch(c.data);
            EXPECT_EQ(m.id, c.id) << c.what;
            EXPECT_EQ(m.entry, 101) << c.what;
        }
    }
}

TEST(Detect1515, StartsFromItsOwnSeekWhereverTheReaderStands) {
    const Bytes b = resource(2, 3000, 40, 4000);
    IOMemorySpec spec{b.data(), b.size(), nullptr};
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecMemory, &spec, 1), 0);
    FIReader* r = FIReaderCreate(h);
    ASSERT_EQ(FIReaderSeek(r, 3500, 0), 0);
    ASSERT_EQ(FIReadByte(r), 0);
    EXPECT_EQ(FIDetect1515(r), 1516);
    EXPECT_EQ(FIDetect1515(r), 1516);  // and again from where it stopped
    FIReaderDestroy(r);
    h->Close(h);
}
