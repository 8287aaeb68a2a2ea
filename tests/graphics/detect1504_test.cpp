// Detector 1504 (PostScript with a binary preview header), reached from
// CALL 1504.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using namespace fitest;

namespace {

// The binary header: key, PostScript offset and length, metafile offset and
// length, then the TIFF offset and length; `size` bytes in all.
Bytes preview(uint32_t tiffOffset, std::size_t size = 32) {
    Bytes b = bytes({0xC5, 0xD0, 0xD3, 0xC6, 32, 0, 0, 0, 100, 0, 0, 0});
    b.resize(32, 0);
    for (int i = 0; i < 4; ++i) b[20 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(tiffOffset >> (8 * i));
    b[24] = 50;  // TIFF length
    b.resize(size, 0);
    return b;
}

}  // namespace

TEST(Detect1504, PreviewWrittenByImageMagick) {
    const Bytes file = readFile(fixturePath("graphics/1504_magick_ept2.eps"));  // convert EPT2:
    EXPECT_TRUE(detectedAs(identifyMatch(file, "a.eps"), 1504, 1504));

    Bytes noTiff = file;  // the same without a TIFF preview
    for (std::size_t i = 20; i < 28; ++i) noTiff[i] = 0;
    EXPECT_EQ(detectAlone(FIDetect1504, noTiff), 0);
    EXPECT_NE(identifyMatch(noTiff).entry, entryCalling(1504));
}

TEST(Detect1504, KeyAndTiffOffset) {
    std::vector<std::pair<std::string, Bytes>> yes, no;
    for (int i = 0; i < 4; ++i) {
        yes.push_back({"offset byte " + std::to_string(i), preview(1u << (8 * i))});
        Bytes wrong = preview(100);
        wrong[static_cast<std::size_t>(i)] ^= 0x01;
        no.push_back({"key byte " + std::to_string(i), wrong});
    }
    yes.push_back({"offset 0x80000000", preview(0x80000000u)});
    no.push_back({"offset 0", preview(0)});
    no.push_back({"offset 0, no more after it", preview(0, 24)});
    // Missing bytes of the offset count as 0xFF: a file cut anywhere after
    // the key answers 1504.
    yes.push_back({"key alone", preview(0, 4)});
    yes.push_back({"cut inside the offsets", preview(0, 13)});
    yes.push_back({"cut inside the TIFF offset", preview(0, 23)});
    no.push_back({"three bytes of the key", preview(100, 3)});
    no.push_back({"empty", {}});
    for (const auto& [what, data] : yes) EXPECT_EQ(detectAlone(FIDetect1504, data), 1504) << what;
    for (const auto& [what, data] : no) EXPECT_EQ(detectAlone(FIDetect1504, data), 0) << what;
    for (const auto& [what, data] : yes) {
        const FIMatch m = identifyMatch(data);
        EXPECT_EQ(m.id, 1504) << what;
        EXPECT_EQ(m.entry, entryCalling(1504)) << what;
    }
}
