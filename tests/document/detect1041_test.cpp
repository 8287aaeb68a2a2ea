#include <gtest/gtest.h>

#include <functional>

#include "support.h"

using namespace fitest;

namespace {

// Directory entry i: type, subtype and 24-bit data offset.
void putEntry(Bytes& b, unsigned i, unsigned type, unsigned subtype, uint32_t offset) {
    const std::size_t at = 4 + 14 * i;
    put16(b, at, type);
    put16(b, at + 2, subtype);
    b[at + 8] = static_cast<uint8_t>(offset);
    b[at + 9] = static_cast<uint8_t>(offset >> 8);
    b[at + 10] = static_cast<uint8_t>(offset >> 16);
}

// 130 entries; the third (at offset 32) is of type 99, subtype 456, data
// offset 5, and 0xB3 stands at 1824 + 5.
Bytes directory130() {
    Bytes b(1900, 0);
    put16(b, 0, 130);
    put16(b, 2, 0xFFFF);  // not examined
    putEntry(b, 0, 1, 456, 0);
    putEntry(b, 1, 98, 456, 0);
    putEntry(b, 2, 99, 456, 5);
    b[1829] = 0xB3;
    return b;
}

}  // namespace

TEST(Detect1041, DirectoryWalk) {
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
        uint16_t want;
    } cases[] = {
        {"130 entries", [](Bytes&) {}, 1041},
        {"0xB4 at the data", [](Bytes& b) { b[1829] = 0xB4; }, 0},
        // Only the first entry of type 99 decides.
        {"a later type-99 entry does not help",
         [](Bytes& b) { b[1829] = 0xB4, putEntry(b, 5, 99, 456, 10), b[1834] = 0xB3; }, 0},
        {"an earlier type-99 entry decides",
         [](Bytes& b) { putEntry(b, 1, 99, 456, 10); }, 0},
        {"subtype 455", [](Bytes& b) { put16(b, 34, 455); }, 0},
        {"subtype 456 + 256", [](Bytes& b) { put16(b, 34, 456 + 256); }, 0},
        {"count 129", [](Bytes& b) { put16(b, 0, 129); }, 0},
        {"count 131", [](Bytes& b) { put16(b, 0, 131); }, 0},
        {"count 0x8200 (bytes swapped)", [](Bytes& b) { put16(b, 0, 0x8200); }, 0},
        // The type is little-endian: 00 63 is not 99, nor is 63 01.
        {"type bytes 00 63", [](Bytes& b) { put16(b, 32, 99 << 8); }, 0},
        {"type bytes 63 01", [](Bytes& b) { put16(b, 32, 99 + 256); }, 0},
        // All three bytes of the data offset count.
        {"data offset 0x000105", [](Bytes& b) { putEntry(b, 2, 99, 456, 0x105), put8(b, 1824 + 0x105, 0xB3); }, 1041},
        {"data offset 0x010000", [](Bytes& b) { putEntry(b, 2, 99, 456, 0x10000), put8(b, 1824 + 0x10000, 0xB3); }, 1041},
        {"data offset past the end", [](Bytes& b) { putEntry(b, 2, 99, 456, 0xFFFFFF); }, 0},
        // The last of the 130 entries is still inside the directory.
        {"type 99 in the last entry",
         [](Bytes& b) { putEntry(b, 2, 5, 456, 5), putEntry(b, 129, 99, 456, 7), b[1831] = 0xB3; }, 1041},
        // Right after the directory is not an entry any more.
        {"type 99 only after the directory", [](Bytes& b) { putEntry(b, 2, 5, 456, 5), putEntry(b, 130, 99, 456, 5); }, 0},
        {"the data end inside the directory", [](Bytes& b) { putEntry(b, 2, 0, 0, 0), putEntry(b, 100, 99, 456, 5), b.resize(600); }, 0},
        {"the data end inside the data offset", [](Bytes& b) { b.resize(32 + 10); }, 0},
        {"the data end before the data byte", [](Bytes& b) { b.resize(1829); }, 0},
        {"the data end inside the first word", [](Bytes& b) { b.resize(1); }, 0},
        {"empty", [](Bytes& b) { b.clear(); }, 0},
    };
    for (const auto& c : cases) {
        Bytes b = directory130();
        c.change(b);
        EXPECT_EQ(detectAlone(FIDetect1041, b), c.want) << c.what;
    }
}

TEST(Detect1041, Directory256UsesDataBase3588) {
    Bytes b(3600, 0);
    put16(b, 0, 256);
    putEntry(b, 200, 99, 456, 0);
    b[1824] = 0xB3;  // where a 130-entry directory's data would begin
    EXPECT_EQ(detectAlone(FIDetect1041, b), 0);
    b[3588] = 0xB3;
    EXPECT_EQ(detectAlone(FIDetect1041, b), 1041);
    // Type 99 in entry 255, the last one; and after the 256 entries, nothing.
    putEntry(b, 200, 0, 0, 0);
    putEntry(b, 255, 99, 456, 0);
    EXPECT_EQ(detectAlone(FIDetect1041, b), 1041);
    putEntry(b, 255, 0, 0, 0);
    b.resize(3700, 0);
    putEntry(b, 256, 99, 456, 0);
    EXPECT_EQ(detectAlone(FIDetect1041, b), 0);
}

TEST(Detect1041, FailedSeekAndWholeIdentification) {
    EXPECT_EQ(detectAlone(FIDetect1041, directory130(), {.failSeeks = true}), 0);

    const FIMatch m = identifyMatch(readFile(fixturePath("document/1041_directory130.bin")), "book.dat");
    EXPECT_TRUE(detectedAs(m, 1041, 1041));
    EXPECT_EQ(identifyMatch(directory130()).id, 1041);
}
