// Detector 1518 (run-length coded 72-byte rows behind a 512-byte header),
// reached from CALL 1518; REWIND 00 AT 65 "PNTG" => 1518 answers for the
// MacBinary-wrapped form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support.h"

using namespace fitest;

namespace {

// A 512-byte header (version 2, no patterns) followed by `rows`.
Bytes bitmap(const Bytes& rows) {
    Bytes b(512, 0);
    b[3] = 2;
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

Bytes times(int n, const Bytes& piece) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.insert(b.end(), piece.begin(), piece.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes literalRun(int n, uint8_t first = 0x11) {  // n literal bytes, 1 <= n <= 73
    Bytes b = {static_cast<uint8_t>(n - 1)};
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

Bytes repeatRun(int n, uint8_t byte = 0x55) { return {static_cast<uint8_t>(257 - n), byte}; }  // 2..129

// A MacBinary II header for a data fork of `length` bytes, type PNTG,
// creator MPNT; the fork follows, padded to a multiple of 128.
Bytes macBinary(const Bytes& fork, const std::string& name) {
    Bytes b(128, 0);
    b[1] = static_cast<uint8_t>(name.size());
    std::memcpy(b.data() + 2, name.data(), name.size());
    std::memcpy(b.data() + 65, "PNTGMPNT", 8);
    const auto length = static_cast<uint32_t>(fork.size());
    for (int i = 0; i < 4; ++i) b[83 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    b[122] = 129, b[123] = 129;  // written by and needed to read: version II
    // CRC-16/XMODEM of bytes 0 to 123.
    uint16_t crc = 0;
    for (std::size_t i = 0; i < 124; ++i) {
        crc = static_cast<uint16_t>(crc ^ (b[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    b[124] = static_cast<uint8_t>(crc >> 8), b[125] = static_cast<uint8_t>(crc);
    b.insert(b.end(), fork.begin(), fork.end());
    b.resize((b.size() + 127) / 128 * 128, 0);
    return b;
}

}  // namespace

TEST(Detect1518, BitmapWrittenByPbmtomacpAndItsMacBinaryForm) {
    const Bytes file = readFile(fixturePath("graphics/1518_pbmtomacp.mac"));
    EXPECT_TRUE(detectedAs(identifyMatch(file, "text.mac"), 1518, 1518));

    // Wrapped, the rows start at 640; from 512 on the detector meets the
    // header's zero padding, runs of a literal 0 that it refuses, and
    // REWIND 00 AT 65 "PNTG" => 1518 answers from the file type.
    const Bytes wrapped = macBinary(file, "text");
    EXPECT_EQ(detectAlone(FIDetect1518, wrapped), 0);
    EXPECT_TRUE(identifiedAs(identifyMatch(wrapped, "text.bin"), 1518, entryAnswering(1518, "PNTG"), 0));
}

TEST(Detect1518, ElevenRowsOfExactly72Bytes) {
    const Bytes mixed = cat({literalRun(10), repeatRun(40), literalRun(1), literalRun(21)});
    const struct {
        const char* what;
        Bytes rows;
        uint16_t id;
    } cases[] = {
        {"repeat runs of 72", times(11, repeatRun(72)), 1518},
        {"literal runs of 72", times(11, literalRun(72)), 1518},
        {"mixed runs", times(11, mixed), 1518},
        {"only eleven rows are looked at", cat({times(11, repeatRun(72)), {0x50}}), 1518},
        {"ten rows", times(10, repeatRun(72)), 0},
        {"flag 0x80: 129 bytes", times(11, {0x80, 0x00}), 0},
        {"flag 72: 73 literal bytes", times(11, literalRun(73)), 0},
        {"flag 73", cat({{73}, Bytes(74, 1)}), 0},
        {"flag 127", cat({{127}, Bytes(128, 1)}), 0},
        {"71 bytes and a run of 2", cat({literalRun(71), repeatRun(2), times(10, repeatRun(72))}), 0},
        {"71 bytes and a literal byte", cat({literalRun(71), literalRun(1), times(10, repeatRun(72))}), 1518},
        {"end inside a repeat run", cat({times(10, repeatRun(72)), {0xB9}}), 0},
        {"end inside a literal run", cat({times(10, repeatRun(72)), [] { Bytes b = literalRun(72); b.pop_back(); return b; }()}), 0},
        {"end after a flag 0", cat({times(10, repeatRun(72)), {0x00}}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(detectAlone(FIDetect1518, bitmap(c.rows)), c.id) << c.what;
    const FIMatch m = identifyMatch(bitmap(cases[2].rows));
    EXPECT_EQ(m.id, 1518);
    EXPECT_EQ(m.entry, entryCalling(1518));
    EXPECT_EQ(detectAlone(FIDetect1518, Bytes(511, 0)), 0);
    EXPECT_EQ(detectAlone(FIDetect1518, bitmap({})), 0);
}

TEST(Detect1518, ZeroRunsOfFlagZeroAcrossRows) {
    const Bytes pair = {0x00, 0x00};  // flag 0, literal 0: two counts
    const struct {
        const char* what;
        Bytes rows;
        uint16_t id;
    } cases[] = {
        {"seven pairs", times(11, cat({times(7, pair), repeatRun(65)})), 1518},
        {"eight pairs", times(11, cat({times(8, pair), repeatRun(64)})), 0},
        // The count runs on from the end of one row into the next.
        {"four at the end, four at the start",
         cat({repeatRun(68), times(4, pair), times(4, pair), repeatRun(68), times(9, repeatRun(72))}), 0},
        // Any other run resets it: rows that end in seven pairs followed by
        // rows that begin with another run.
        {"a repeat run resets the count",
         times(11, cat({repeatRun(29), times(7, pair), repeatRun(29), times(7, pair)})), 1518},
        {"a literal run resets the count",
         times(11, cat({literalRun(29), times(7, pair), literalRun(29), times(7, pair)})), 1518},
        // Flag-0 runs of non-zero bytes raise the count without a test; the
        // test follows only a literal 0.
        {"flag-0 runs of non-zero bytes", times(11, times(72, {0x00, 0x01})), 1518},
        {"the same, ended by one literal 0", cat({times(71, {0x00, 0x01}), pair, times(10, repeatRun(72))}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(detectAlone(FIDetect1518, bitmap(c.rows)), c.id) << c.what;
}
