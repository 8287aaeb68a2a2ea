/*
 * Builds small in-memory headers and checks which of the answers 1006, 1007, 1039 or 0 a single
 * detector, FIDetect1007, gives for them. Two builders each return a file that is accepted as it
 * stands, and every table row changes a fresh copy, so a row's result can be traced to its own
 * edit. The tables run the detector alone; the last test sends fixtures and built files through
 * the whole identification.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support.h"

using namespace fitest;

namespace {

// Grows the buffer with zeros when the marker would not fit and never shrinks it. Rows that place
// a marker at 32770 therefore hold real data there, and their 0 comes from how the offset is
// computed, not from the data ending early.
void putMarker(Bytes& b, std::size_t at) {
    if (b.size() < at + 3) b.resize(at + 3, 0);
    b[at] = 0xFF;
    b[at + 1] = 0x03;
    b[at + 2] = 0xB3;
}

// Variant 0, kind byte set, byte 508 = 0x20, block 2 with the marker at 1026.
Bytes marked1007() {
    Bytes b(1100, 0);
    b[420] = 0x31;
    b[508] = 0x20;
    // Sets the low byte only, 513 stays 0. Block 2 gives 2 x 512 + 2 = 1026, so this value and the
    // marker position must change together.
    b[512] = 2;
    putMarker(b, 1026);
    return b;
}

// Variant 4, word 3 at 512, the marker at 3 x 512 + 2 = 1538.
Bytes variant4() {
    Bytes b(1600, 0);
    // Bytes 420 and 508 stay 0 here. Under variant 0 a zero at 508 is rejected, so an accepted
    // file shows that the variant byte selects other rules.
    b[511] = 4;
    b[512] = 3;
    putMarker(b, 1538);
    return b;
}

// The change edits a valid file in place, and an empty one tests the builder's own output. A want
// of 0 means the detector rejects the file.
struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    uint16_t want;
};

}  // namespace

TEST(Detect1007, Variant0HeaderAndBlock) {
    // The kind byte stays set unless a row clears it, so the rows for a bad byte 467 show that it
    // rejects even a file already marked by byte 420.
    const Case cases[] = {
        {"marked by the kind byte", [](Bytes&) {}, 1007},
        {"unmarked", [](Bytes& b) { b[420] = 0; }, 1006},
        {"marked by an upper-case byte 467", [](Bytes& b) { b[420] = 0, b[467] = 'Q'; }, 1007},
        {"lower-case byte 467", [](Bytes& b) { b[467] = 'a'; }, 0},
        {"byte 467 just below 'A'", [](Bytes& b) { b[467] = '@'; }, 0},
        {"byte 440 = 9 passes", [](Bytes& b) { b[440] = 9; }, 1007},
        {"byte 440 = 10", [](Bytes& b) { b[440] = 10; }, 0},
        {"byte 441 non-zero", [](Bytes& b) { b[441] = 1; }, 0},
        {"byte 470 non-zero", [](Bytes& b) { b[470] = 1; }, 0},
        {"byte 471 non-zero, unmarked", [](Bytes& b) { b[420] = 0, b[471] = 0x80; }, 0},
        {"byte 499 non-zero", [](Bytes& b) { b[499] = 1; }, 0},
        {"byte 500 non-zero", [](Bytes& b) { b[500] = 1; }, 0},
        {"byte 508 = 0", [](Bytes& b) { b[508] = 0; }, 0},
        {"byte 508 = 255", [](Bytes& b) { b[508] = 255; }, 0},
        {"byte 508 = 254", [](Bytes& b) { b[508] = 254; }, 1007},
        {"variant byte 1", [](Bytes& b) { b[511] = 1; }, 0},
        // A marked file that fails its block check is not taken as 1006.
        {"marker FF 03 00", [](Bytes& b) { b[1028] = 0; }, 0},
        {"marker 00 03 B3", [](Bytes& b) { b[1026] = 0; }, 0},
        {"block 3", [](Bytes& b) { b[512] = 3, putMarker(b, 1538); }, 1007},
        {"block 1 is below 2 even with its marker", [](Bytes& b) { b[512] = 1, putMarker(b, 514); }, 0},
        {"unmarked, block 1", [](Bytes& b) { b[420] = 0, b[512] = 1, putMarker(b, 514); }, 0},
        // n x 512 + 2 in 16 bits: 128 wraps to 2, 130 to 1026, 64 is negative.
        {"block 128 wraps to offset 2", [](Bytes& b) { b[512] = 128, putMarker(b, 2); }, 1007},
        {"block 130 wraps to offset 1026", [](Bytes& b) { b[512] = 130; }, 1007},
        {"block 64 is a negative offset", [](Bytes& b) { b[512] = 64, putMarker(b, 32770); }, 0},
        {"block 200 is a negative offset", [](Bytes& b) { b[512] = 200, putMarker(b, 37378); }, 0},
        {"block past the end of the data", [](Bytes& b) { b[512] = 3; }, 0},
    };
    for (const Case& c : cases) {
        Bytes b = marked1007();
        c.change(b);
        EXPECT_EQ(detectAlone(FIDetect1007, b), c.want) << c.what;
    }
}

TEST(Detect1007, Variant4HeaderAndBlock) {
    // The wrapping row works out as 0x0102 = 258, 258 x 512 + 2 = 132098, less 2 x 65536 = 1026.
    const Case cases[] = {
        {"word 3", [](Bytes&) {}, 1039},
        // The header bytes that decide 1006 and 1007 do not matter here.
        {"kind byte set, byte 508 = 0, byte 470 set",
         [](Bytes& b) { b[420] = 1, b[508] = 0, b[470] = 7, b[467] = 'Z'; }, 1039},
        {"word 0x0102 wraps to 1026", [](Bytes& b) { b[512] = 2, b[513] = 1, putMarker(b, 1026); }, 1039},
        {"word 1", [](Bytes& b) { b[512] = 1, putMarker(b, 514); }, 0},
        // 0x8002 x 512 + 2 wraps to 1026, but the word read as signed is below 2.
        {"word 0x8002 is negative", [](Bytes& b) { b[512] = 2, b[513] = 0x80, putMarker(b, 1026); }, 0},
        {"word 64 is a negative offset", [](Bytes& b) { b[512] = 64, putMarker(b, 32770); }, 0},
        {"marker FF 03 B4", [](Bytes& b) { b[1540] = 0xB4; }, 0},
        {"byte 440 = 10", [](Bytes& b) { b[440] = 10; }, 0},
        {"byte 499 non-zero", [](Bytes& b) { b[499] = 1; }, 0},
        {"variant byte 5", [](Bytes& b) { b[511] = 5; }, 0},
        {"the data end inside the word", [](Bytes& b) { b.resize(513); }, 0},
    };
    for (const Case& c : cases) {
        Bytes b = variant4();
        c.change(b);
        EXPECT_EQ(detectAlone(FIDetect1007, b), c.want) << c.what;
    }
}

TEST(Detect1007, ShortFilesAndFailedSeeks) {
    // Cut at every interesting place: byte 441, the variant byte, the block
    // number, inside the marker.
    for (std::size_t size : {0u, 421u, 441u, 442u, 505u, 511u, 512u, 1027u, 1028u}) {
        // Uncut, this file answers 1007, so each 0 is due to the cut. At 1028 bytes only the
        // marker's last byte, 0xB3, is lost.
        Bytes b = marked1007();
        b.resize(size);
        EXPECT_EQ(detectAlone(FIDetect1007, b), 0) << size;
    }
    EXPECT_EQ(detectAlone(FIDetect1007, marked1007(), {.failSeeks = true}), 0);
}

TEST(Detect1007, WholeIdentification) {
    struct Fixture {
        const char* file;
        uint16_t id;
    } fixtures[] = {
        {"document/1007_marked_header.bin", 1007},
        {"document/1006_plain_header.bin", 1006},
        {"document/1039_variant4.bin", 1039},
    };
    for (const Fixture& f : fixtures) {
        // The expected detector stays 1007 while the id varies, since one detector gives all three
        // answers.
        const FIMatch m = identifyMatch(readFile(fixturePath(f.file)), "report.doc");
        EXPECT_TRUE(detectedAs(m, f.id, 1007)) << f.file;
    }
    // Built files answer the same way through the walk.
    EXPECT_EQ(identifyMatch(marked1007()).id, 1007);
    EXPECT_EQ(identifyMatch(variant4()).id, 1039);
}
