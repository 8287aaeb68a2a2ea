#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/detectors.h"
#include "engine/opcodes.h"
#include "engine/program.h"
#include "support.h"

using namespace fitest;

namespace {

// Operand bytes after the opcode of each coded step.
int operandLength(const uint8_t* op) {
    switch (op[0]) {
        case FIOpSeekStart: case FIOpSeekEnd: return 4;
        case FIOpNotEqual: case FIOpSkip: return 1;
        case FIOpByteRange: return 3;
        case FIOpWordsOutside: return 5;
        case FIOpAnswer: case FIOpCallDetector: case FIOpOneOf: return 2;
        case FIOpExtensionIs: return 1 + op[1];
        case FIOpClassIdIs: return 16;
        default: return 0;
    }
}

const std::set<uint16_t> kDetectorNumbers = {1003, 1007, 1010, 1018, 1019, 1020, 1021, 1023, 1025,
                                             1034, 1041, 1077, 1101, 1201, 1206, 1210, 1212, 1213,
                                             1416, 1504, 1505, 1515, 1518, 1528, 1544, 1803, 1807};

}  // namespace

// Decodes the program step by step and checks it against the byte scan that
// the walk uses to find the next entry.
TEST(SignatureProgram, StructuralRules) {
    const uint8_t* p = FISignatureProgram;
    const uint8_t* const end = p + FISignatureProgramSize;
    const uint8_t* entry = p;
    unsigned entries = 0;
    std::map<uint16_t, int> calls;
    while (p < end) {
        ASSERT_LT(p + 1, end);
        if (p[0] != 0xFF) {
            ++p;
            continue;
        }
        const uint8_t op = p[1];
        if (op == FIOpEndMarker) {
            EXPECT_EQ(p + 2, end) << "the end marker closes the program";
            EXPECT_EQ(entry, p);
            break;
        }
        if (op == FIOpSeparator) {
            ++entries;
            // The walk's scan from the entry's first byte finds exactly this separator.
            const uint8_t* next = FINextEntry(entry);
            if (p[2] == 0xFF && p[3] == FIOpEndMarker)
                EXPECT_EQ(next, nullptr);
            else
                EXPECT_EQ(next, p + 2) << "entry " << entries;
            p += 2;
            entry = p;
            continue;
        }
        const int n = operandLength(p + 1);
        // No operand holds FF E0 or FF E1, and the step's last byte is followed
        // by something that does not make a false separator.
        for (const uint8_t* q = p + 2; q < p + 2 + n; ++q)
            ASSERT_FALSE(q[0] == 0xFF && (q[1] == 0xE0 || q[1] == 0xE1)) << "entry " << entries + 1;
        if (op == FIOpCallDetector) ++calls[static_cast<uint16_t>(p[2] | p[3] << 8)];
        if (op == FIOpLiteralFF)
            ASSERT_FALSE(p[2] == 0xE0 || p[2] == 0xE1) << "entry " << entries + 1;
        p += 2 + static_cast<std::ptrdiff_t>(n);
    }
    EXPECT_EQ(entries, FIEntryCount);
    EXPECT_EQ(calls.size(), kDetectorNumbers.size());
    for (auto [number, count] : calls) {
        EXPECT_TRUE(kDetectorNumbers.count(number)) << number;
        EXPECT_EQ(count, 1) << "detector " << number << " is called by exactly one entry";
    }
}

TEST(SignatureProgram, DispatchTableHoldsEveryCalledDetectorInOrder) {
    EXPECT_EQ(FIDispatchCount, kDetectorNumbers.size()) << "every called detector is in the table";
    uint16_t last = 0;
    for (unsigned i = 0; i < FIDispatchCount; ++i) {
        const auto& d = FIDispatchTable[i];
        if (d.detect == nullptr) continue;
        EXPECT_TRUE(kDetectorNumbers.count(d.number)) << d.number;
        EXPECT_GT(d.number, last);
        last = d.number;
        EXPECT_EQ(FIFindDetector(d.number), d.detect);
    }
    EXPECT_EQ(FIFindDetector(4242), nullptr);
}

TEST(SignatureProgram, EntrySourcesAreNumberedOneTo228) {
    EXPECT_STREQ(FIEntrySource(102), R"(REWIND "GIF8" ONEOF 37 39 => 1503)");
    EXPECT_STREQ(FIEntrySource(44), "CALL 1007");
    EXPECT_EQ(FIEntrySource(0), nullptr);
    EXPECT_EQ(FIEntrySource(229), nullptr);
}

// Whole identifications of fixed patterns: the answer and the entry that gave it.
TEST(SignatureProgram, FixedPatterns) {
    struct Case {
        const char* what;
        Bytes data;
        const char* name;
        uint16_t id;
        uint16_t entry;
    };
    auto pad = [](Bytes b, std::size_t n) {
        b.resize(n, 0);
        return b;
    };
    auto at = [](std::size_t off, Bytes b, std::size_t n) {
        Bytes out(n, 0);
        std::copy(b.begin(), b.end(), out.begin() + static_cast<long>(off));
        return out;
    };
    auto riff = [](const char* form) {
        Bytes b = text("RIFF");
        b.resize(8, 0);
        for (const char* c = form; *c != 0; ++c) b.push_back(static_cast<uint8_t>(*c));
        b.resize(64, 0);
        return b;
    };
    Bytes wpc = bytes({0xFF, 0x57, 0x50, 0x43, 0, 0, 0, 0, 0x01, 0x16, 0x02, 0, 0, 0, 0, 0});
    Bytes wpc5 = wpc;
    wpc5[10] = 0x05;
    Bytes wpc0 = wpc;
    wpc0[8] = wpc0[9] = wpc0[10] = 0;
    const Case cases[] = {
        {"GIF 89a, sixth byte not examined", pad(bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61}), 64), nullptr, 1503, 102},
        {"GIF 87a", pad(text("GIF87a"), 64), nullptr, 1503, 102},
        {"WPC 01 16 02", wpc, nullptr, 1527, 104},
        {"WPC 01 16 05", wpc5, nullptr, 1507, 105},
        {"WPC 00 00 00", wpc0, nullptr, 1095, 106},
        {"WPC, NE beyond the data", pad(bytes({0xFF, 0x57, 0x50, 0x43}), 12), nullptr, 1095, 106},
        {"TGA by name", Bytes(30, 0), "x.tga", 1512, 115},
        {"00 11 02 at 522", at(522, bytes({0x00, 0x11, 0x02}), 600), nullptr, 1506, 107},
        {"FFFFIIII 01", text("FFFFIIII\x01"), nullptr, 1066, 85},
        {"FFFFIIII 08", text("FFFFIIII\x08"), nullptr, 1079, 86},
        {"FFFFIIII 07 00", bytes({'F', 'F', 'F', 'F', 'I', 'I', 'I', 'I', 7, 0}), nullptr, 1069, 87},
        {"empty file named a.com", Bytes{}, "a.com", 1801, 135},
        {"TIFF little-endian", pad(bytes({0x49, 0x49, 0x2A, 0x00}), 64), nullptr, 1501, 94},
        {"TIFF big-endian", pad(bytes({0x4D, 0x4D, 0x00, 0x2A}), 64), nullptr, 1501, 95},
        {"BMP, 40-byte header", at(14, bytes({0x28}), 64), nullptr, 0, 96},
        {"JPEG", pad(bytes({0xFF, 0xD8, 0xFF, 0xE0}), 64), nullptr, 1535, 97},
        {"ZIP local header", pad(bytes({0x50, 0x4B, 0x03, 0x04}), 64), nullptr, 1802, 131},
        {"MZ", pad(bytes({0x4D, 0x5A}), 64), nullptr, 1800, 134},
        {"RIFF WAVE", riff("WAVE"), nullptr, 1700, 128},
        {"RIFF AVI", riff("AVI "), nullptr, 1701, 129},
        {"compress", pad(bytes({0x1F, 0x9D, 0x90}), 64), nullptr, 1806, 221},
        {"RTF", text("{\\rtf1\\ansi hello}"), nullptr, 1028, 70},
        {"END -7 trailer", at(93, bytes({0x30, 0x02, 0xFE, 0xFC, 0xFE, 0x01, 0x00}), 100), nullptr, 1063, 223},
    };
    for (const Case& c : cases) {
        Bytes data = c.data;
        uint16_t id = c.id, entry = c.entry;
        if (c.entry == 96) {  // BMP: "BM" then the header size at 14
            data[0] = 0x42;
            data[1] = 0x4D;
            id = 1500;
        }
        const FIMatch m = identifyMatch(data, c.name);
        EXPECT_EQ(m.id, id) << c.what;
        EXPECT_EQ(m.entry, entry) << c.what;
    }
}

TEST(SignatureProgram, EntryOrderDecidesBetweenSimilarPatterns) {
    // 1000 bytes beginning 01 C2: entry 201 needs FF FF at 1312 and fails.
    Bytes b(1000, 0x20);
    b[0] = 0x01;
    b[1] = 0xC2;
    EXPECT_NE(identify(b), 1423);
    // FFFFIIII 05 00: none of entries 85 to 87.
    const uint16_t id = identify(bytes({'F', 'F', 'F', 'F', 'I', 'I', 'I', 'I', 5, 0}));
    EXPECT_NE(id, 1066);
    EXPECT_NE(id, 1079);
    EXPECT_NE(id, 1069);
}
