#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/detectors.h"
#include "engine/opcodes.h"
#include "engine/program.h"
#include "support.h"

using namespace fitest;

// Decodes the program step by step and checks it against the byte scan that
// the walk uses to find the next entry, and its calls against the registry of
// detectors.
TEST(SignatureProgram, StructuralRules) {
    const uint8_t* p = FISignatureProgram;
    const uint8_t* const end = p + FISignatureProgramSize;
    const uint8_t* entry = p;
    unsigned entries = 0;
    std::map<uint16_t, int> calls;
    while (p < end) {
        ASSERT_LT(p + 1, end);
        if (p[0] != FIOpEscape) {
            ++p;
            continue;
        }
        const uint8_t op = p[1];
        ASSERT_NE(FIFindOpcode(op), nullptr) << "entry " << entries + 1 << ": opcode " << int{op};
        if (op == FIOpEndMarker) {
            EXPECT_EQ(p + 2, end) << "the end marker closes the program";
            EXPECT_EQ(entry, p);
            break;
        }
        if (op == FIOpSeparator) {
            ++entries;
            // The walk's scan from the entry's first byte finds exactly this separator.
            const uint8_t* next = FINextEntry(entry);
            if (p[2] == FIOpEscape && p[3] == FIOpEndMarker)
                EXPECT_EQ(next, nullptr);
            else
                EXPECT_EQ(next, p + 2) << "entry " << entries;
            p += 2;
            entry = p;
            continue;
        }
        const std::size_t n = FIStepLength(p);
        // No operand holds FF E0 or FF E1, and the step's last byte is followed
        // by something that does not make a false separator.
        for (const uint8_t* q = p + 2; q < p + n; ++q)
            ASSERT_FALSE(q[0] == 0xFF && (q[1] == 0xE0 || q[1] == 0xE1)) << "entry " << entries + 1;
        if (op == FIOpCallDetector) ++calls[static_cast<uint16_t>(p[2] | p[3] << 8)];
        if (op == FIOpLiteralFF)
            ASSERT_FALSE(p[2] == 0xE0 || p[2] == 0xE1) << "entry " << entries + 1;
        p += n;
    }
    EXPECT_EQ(entries, FIEntryCount);
    for (const FIDetectorRow& d : FIDetectors)
        EXPECT_EQ(calls[d.number], 1) << "detector " << d.number << " is called by exactly one entry";
    for (auto [number, count] : calls)
        EXPECT_NE(FIFindDetectorRow(number), nullptr) << "CALL " << number << " has a row in the registry";
}

TEST(SignatureProgram, DispatchFindsEveryRegisteredDetector) {
    for (const FIDetectorRow& d : FIDetectors) EXPECT_EQ(FIFindDetector(d.number), d.detect) << d.number;
    for (uint16_t number : {0, 999, 1000, 1004, 2023, 2024, 4242, 0xFFFF})
        EXPECT_EQ(FIFindDetector(number), nullptr) << number;
}

TEST(SignatureProgram, EntrySourcesAreNumberedFromOne) {
    EXPECT_NE(FIEntrySource(1), nullptr);
    EXPECT_NE(FIEntrySource(FIEntryCount), nullptr);
    EXPECT_EQ(FIEntrySource(0), nullptr);
    EXPECT_EQ(FIEntrySource(FIEntryCount + 1), nullptr);
}

// The one test that pins where entries stand. Entry numbers are part of the
// answers (FIMatch, the tool's --explain and the README's examples), so the
// entries that the documents name keep their numbers; the others are found
// by their steps everywhere else.
TEST(SignatureProgram, EntriesStandWhereTheDocumentsSay) {
    const struct {
        unsigned entry;
        const char* source;
    } pinned[] = {
        {1, "CLSID {00020900-0000-0000-C000-000000000046} => 1082"},
        {2, "CLSID {00020810-0000-0000-C000-000000000046} => 1424"},
        {6, "CLSID {00000000-0000-0000-0000-000000000000} => 1538"},
        {13, "REWIND 31 BE 00 00 00 AB 00 AT 96 00 AT 116 00 => 1000"},
        {36, R"(REWIND FF "WPC" SKIP 4 01 0A 00 01 SKIP 2 00 00 => 1038)"},
        {38, R"(REWIND FF "WPC" SKIP 4 01 0A 00 01 SKIP 2 00 00 => 1038)"},
        {44, "CALL 1007"},
        {49, "CALL 1101"},
        {70, R"(REWIND 7B 5C ONEOF 72 52 ONEOF 74 54 ONEOF 66 46 => 1028)"},
        {94, "REWIND 49 49 2A 00 => 1501"},
        {96, "REWIND 42 4D AT 14 28 00 00 00 => 1500"},
        {97, "REWIND FF D8 FF IN 1 DB-EE => 1535"},
        {99, "REWIND 42 4D AT 14 0C 00 00 00 => 1514"},
        {102, R"(REWIND "GIF8" ONEOF 37 39 => 1503)"},
        {115, R"(EXT "TGA" => 1512)"},
        {128, R"(REWIND "RIFF" SKIP 4 "WAVE" => 1700)"},
        {131, "REWIND 50 4B 03 04 => 1802"},
        {221, "REWIND 1F 9D IN 1 89-90 => 1806"},
    };
    for (const auto& p : pinned) EXPECT_STREQ(FIEntrySource(p.entry), p.source) << "entry " << p.entry;

    // A more specific entry before the more general one that shares its start.
    const struct {
        uint16_t firstId;
        const char* first;
        uint16_t thenId;
        const char* then;
    } before[] = {
        {1013, R"("WRD PC" SKIP 2 "2.00")", 1012, R"(AT 640 06 "WRD PC")"},
        {1013, R"("TYPE 2" SKIP 2 "2.00")", 1012, R"(AT 640 06 "WRD PC")"},
        {1527, "01 16 02", 1095, R"(REWIND FF "WPC")"},
        {1507, "01 16", 1095, R"(REWIND FF "WPC")"},
        {1074, "81 CD AB SKIP 2", 1046, "81 CD AB"},
        {1058, "GERBILDOC3", 1017, "GERBILDOC"},
        {1091, "31 5C", 1028, "ONEOF 66 46"},
    };
    for (const auto& b : before)
        EXPECT_LT(entryAnswering(b.firstId, b.first), entryAnswering(b.thenId, b.then)) << b.first;
}

// Whole identifications of fixed patterns: the answer and the entry that gave it.
TEST(SignatureProgram, FixedPatterns) {
    struct Case {
        const char* what;
        Bytes data;
        const char* name;
        uint16_t id;
        const char* steps;  // of the entry that answers, as entryAnswering takes them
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
    Bytes bmp = at(14, bytes({0x28}), 64);
    bmp[0] = 0x42;
    bmp[1] = 0x4D;
    Bytes wpc = bytes({0xFF, 0x57, 0x50, 0x43, 0, 0, 0, 0, 0x01, 0x16, 0x02, 0, 0, 0, 0, 0});
    Bytes wpc5 = wpc;
    wpc5[10] = 0x05;
    Bytes wpc0 = wpc;
    wpc0[8] = wpc0[9] = wpc0[10] = 0;
    const Case cases[] = {
        {"GIF 89a, sixth byte not examined", pad(bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61}), 64), nullptr, 1503, "GIF8"},
        {"GIF 87a", pad(text("GIF87a"), 64), nullptr, 1503, "GIF8"},
        {"WPC 01 16 02", wpc, nullptr, 1527, "01 16 02"},
        {"WPC 01 16 05", wpc5, nullptr, 1507, "01 16 =>"},
        {"WPC 00 00 00", wpc0, nullptr, 1095, R"(REWIND FF "WPC" =>)"},
        {"WPC, NE beyond the data", pad(bytes({0xFF, 0x57, 0x50, 0x43}), 12), nullptr, 1095, R"(REWIND FF "WPC" =>)"},
        {"TGA by name", Bytes(30, 0), "x.tga", 1512, "TGA"},
        {"00 11 02 at 522", at(522, bytes({0x00, 0x11, 0x02}), 600), nullptr, 1506, "AT 522"},
        {"FFFFIIII 01", text("FFFFIIII\x01"), nullptr, 1066, "IN 1 00-02"},
        {"FFFFIIII 08", text("FFFFIIII\x08"), nullptr, 1079, "FFFFIIII\" 08"},
        {"FFFFIIII 07 00", bytes({'F', 'F', 'F', 'F', 'I', 'I', 'I', 'I', 7, 0}), nullptr, 1069, "OUTW"},
        {"empty file named a.com", Bytes{}, "a.com", 1801, "COM"},
        {"TIFF little-endian", pad(bytes({0x49, 0x49, 0x2A, 0x00}), 64), nullptr, 1501, "49 49 2A 00"},
        {"TIFF big-endian", pad(bytes({0x4D, 0x4D, 0x00, 0x2A}), 64), nullptr, 1501, "4D 4D 00 2A"},
        {"BMP, 40-byte header", bmp, nullptr, 1500, "AT 14 28"},
        {"JPEG", pad(bytes({0xFF, 0xD8, 0xFF, 0xE0}), 64), nullptr, 1535, "REWIND FF D8 FF IN"},
        {"ZIP local header", pad(bytes({0x50, 0x4B, 0x03, 0x04}), 64), nullptr, 1802, "REWIND 50 4B 03 04"},
        {"MZ", pad(bytes({0x4D, 0x5A}), 64), nullptr, 1800, "4D 5A"},
        {"RIFF WAVE", riff("WAVE"), nullptr, 1700, "WAVE"},
        {"RIFF AVI", riff("AVI "), nullptr, 1701, "AVI"},
        {"compress", pad(bytes({0x1F, 0x9D, 0x90}), 64), nullptr, 1806, "IN 1 89-90"},
        {"RTF", text("{\\rtf1\\ansi hello}"), nullptr, 1028, "ONEOF 66 46 =>"},
        {"END -7 trailer", at(93, bytes({0x30, 0x02, 0xFE, 0xFC, 0xFE, 0x01, 0x00}), 100), nullptr, 1063, "END -7"},
    };
    for (const Case& c : cases) {
        const FIMatch m = identifyMatch(c.data, c.name);
        EXPECT_TRUE(identifiedAs(m, c.id, entryAnswering(c.id, c.steps), 0)) << c.what;
    }
}

TEST(SignatureProgram, EntryOrderDecidesBetweenSimilarPatterns) {
    // 1000 bytes beginning 01 C2: REWIND 01 C2 AT 1312 FF FF => 1423 fails.
    Bytes b(1000, 0x20);
    b[0] = 0x01;
    b[1] = 0xC2;
    EXPECT_NE(identify(b), 1423);
    // FFFFIIII 05 00: none of the three FFFFIIII entries.
    const uint16_t id = identify(bytes({'F', 'F', 'F', 'F', 'I', 'I', 'I', 'I', 5, 0}));
    EXPECT_NE(id, 1066);
    EXPECT_NE(id, 1079);
    EXPECT_NE(id, 1069);
}

// Every detector answers the whole identification of some fixture or sample:
// a detector that stops answering the file made for it, or a new one without
// such a file, fails here (the fuzz corpora start from these files).
TEST(SignatureProgram, EveryDetectorAnswersAFixture) {
    std::set<unsigned> answered;
    for (const char* root : {TAVFI_FIXTURES, TAVFI_SOURCE_DIR "/samples"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            IOHandle* h = nullptr;
            ASSERT_EQ(IOOpen(&h, IOSpecPath, e.path().c_str(), 1), 0) << e.path();
            FIMatch m{};
            EXPECT_EQ(FIIdHandleExplain(h, &m), 0);
            h->Close(h);
            if (m.detector != 0) answered.insert(m.detector);
        }
    for (const FIDetectorRow& d : FIDetectors) EXPECT_EQ(answered.count(d.number), 1u) << "detector " << d.number;
}
