// Detector 1528: binary graphics metafiles of version 1.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using fitest::Bytes;
using fitest::detectAlone;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes fill(size_t n, uint8_t v) { return Bytes(n, v); }

struct Case {
    const char* what;
    Bytes data;
    uint16_t expected;
};

// Cases built from the binary command layout. Each negative one is also run
// through the whole identification, which must not answer 1528.
std::vector<Case> cases() {
    using fitest::bytes;
    const Bytes version1 = bytes({0x10, 0x22, 0x00, 0x01});
    return {
        {"empty begin, then version 1", bytes({0x00, 0x20, 0x10, 0x22, 0x00, 0x01}), 1528},
        {"name byte 5 below the padded length 6",
         cat({bytes({0x00, 0x26, 0x05, 0x41, 0x42, 0x43, 0x44, 0x45}), version1}), 1528},
        // s = 9 exceeds n = 2: the next command is at offset 11, and a
        // version 2 command sits where n - 1 would have led.
        {"name byte 9 above the length 2",
         cat({bytes({0x00, 0x22, 0x09, 0xAA, 0x10, 0x22, 0x00, 0x02, 0xBB, 0xCC, 0xDD}), version1}),
         1528},
        {"name byte 200 read as a positive count",
         cat({bytes({0x00, 0x22, 0xC8}), fill(199, 0x00), version1}), 1528},
        // No name byte is read after an extended length: 0x20 here would
        // otherwise stretch the skip.
        {"both commands with extended lengths",
         bytes({0x00, 0x3F, 0x00, 0x04, 0x20, 0x00, 0x00, 0x00, 0x10, 0x3F, 0x00, 0x02, 0x00, 0x01}),
         1528},
        {"odd extended length padded",
         cat({bytes({0x00, 0x3F, 0x00, 0x03, 0x10, 0x22, 0x00}), fill(1, 0x00), version1}), 1528},
        {"extended length keeps its top bit",
         cat({bytes({0x00, 0x3F, 0x80, 0x00}), fill(0x8000, 0x00), version1}), 1528},
        {"odd length padded in the command loop",
         cat({bytes({0x00, 0x20, 0x00, 0x41, 0xAA, 0x00}), version1}), 1528},
        // 10 23 is class 1 element 1 with 3 bytes, padded to 4: skipped.
        {"length 3 is not the version command",
         cat({bytes({0x00, 0x20, 0x10, 0x23, 0x00, 0x02, 0x00, 0x00}), version1}), 1528},
        {"length 3 command followed by version 2",
         bytes({0x00, 0x20, 0x10, 0x23, 0x00, 0x01, 0x00, 0x00, 0x10, 0x22, 0x00, 0x02}), 0},
        {"other element bits with an extended length 2",
         bytes({0x00, 0x20, 0x10, 0x5F, 0x00, 0x02, 0x00, 0x01}), 0},
        {"version as the sixth command",
         cat({bytes({0x00, 0x20}), fill(10, 0x00), version1}), 1528},
        {"version as the seventh command",
         cat({bytes({0x00, 0x20}), fill(12, 0x00), version1}), 0},
        {"version 2", bytes({0x00, 0x20, 0x10, 0x22, 0x00, 0x02}), 0},
        {"version 0x0101", bytes({0x00, 0x20, 0x10, 0x22, 0x01, 0x01}), 0},
        {"first byte not 0x00", bytes({0x01, 0x20, 0x10, 0x22, 0x00, 0x01}), 0},
        {"second byte above 0x3F", bytes({0x00, 0x40, 0x10, 0x22, 0x00, 0x01}), 0},
        {"second byte below 0x20", bytes({0x00, 0x1F, 0x10, 0x22, 0x00, 0x01}), 0},
        {"version value cut short", bytes({0x00, 0x20, 0x10, 0x22, 0x00}), 0},
        {"begin metafile only", bytes({0x00, 0x20}), 0},
        {"name byte at the end of the data", bytes({0x00, 0x22}), 0},
        {"extended length beyond the data", bytes({0x00, 0x3F, 0xFF, 0xFE, 0x10, 0x22, 0x00, 0x01}), 0},
        {"one byte", bytes({0x00}), 0},
        {"empty", Bytes{}, 0},
    };
}

TEST(Detect1528, BuiltCommandLayouts) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detectAlone(FIDetect1528, c.data), c.expected);
        const FIMatch m = fitest::identifyMatch(c.data, "plot.cgm");
        if (c.expected == 1528) {
            EXPECT_TRUE(fitest::detectedAs(m, 1528, 1528));
        } else {
            EXPECT_NE(m.id, 1528);
        }
    }
}

TEST(Detect1528, SeeksToTheStartWhereverTheReaderStands) {
    const Bytes data = fitest::readFile(fitest::fixturePath("graphics/1528_graph_v1.cgm"));
    ASSERT_GT(data.size(), 600u);
    EXPECT_EQ(detectAlone(FIDetect1528, data, {.seekFirst = 500, .readFirst = 1}), 1528);
}

// Files written by GNU plotutils' graph: version 1 on request, version 3 by
// default (left to later entries).
TEST(Detect1528, PlotutilsMetafiles) {
    const Bytes v1 = fitest::readFile(fitest::fixturePath("graphics/1528_graph_v1.cgm"));
    ASSERT_FALSE(v1.empty());
    EXPECT_TRUE(fitest::detectedAs(fitest::identifyMatch(v1, "graph.cgm"), 1528, 1528));

    const Bytes v3 = fitest::readFile(fitest::fixturePath("graphics/1528_graph_v3.cgm"));
    ASSERT_FALSE(v3.empty());
    EXPECT_EQ(detectAlone(FIDetect1528, v3), 0);
    EXPECT_NE(fitest::identify(v3, "graph.cgm"), 1528);
}

}  // namespace
