// Detector 1023: text interleaved with function codes 0xBC..0xFF,
// answered 1023, 1035 or 0. Every fixture is identified as a whole file
// through FIIdHandle and, where the reader's stopping place matters, also run
// through the detector alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "detectors/codestream/detect1023.h"
#include "support.h"

using fitest::Bytes;
using fitest::Detected;

namespace {

// --- Building fixtures --------------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes rep(int byte, std::size_t n) { return Bytes(n, static_cast<uint8_t>(byte)); }
Bytes B(std::initializer_list<int> list) { return fitest::bytes(list); }
Bytes T(const std::string& s) { return fitest::text(s); }

constexpr int P = 'p';  // a payload byte of no meaning (0x70)

// The text every fixture opens with; no earlier entry of the program takes it.
const Bytes kLead = T("Memo: ");

// Text of exactly n bytes, opening with kLead.
Bytes leadText(std::size_t n) { return kLead + rep('x', n - kLead.size()); }

// Code c, payload bytes, and c again at position `at`.
Bytes closing(int c, int at) {
    Bytes b(static_cast<std::size_t>(at) + 1, P);
    b.front() = b.back() = static_cast<uint8_t>(c);
    return b;
}

// n copies of an instance, one space between them.
Bytes series(const Bytes& inst, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b = (i == 0 ? b : b + T(" ")) + inst;
    return b;
}

Bytes be32(uint32_t v) {
    return B({static_cast<int>(v >> 24), static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF),
              static_cast<int>(v & 0xFF)});
}

// A length-framed block: L, a body, then a second length.
Bytes framed(uint32_t length, std::size_t body, uint32_t second) { return be32(length) + rep('b', body) + be32(second); }

const Bytes kC7 = closing(0xC7, 5);   // 1 point, 6 bytes of budget, no flag
const Bytes kSixC7 = series(kC7, 6);

// --- Running ------------------------------------------------------------------

// The detector alone after preRead fetches: its answer, and where the reader
// stands after it.
Detected detectAlone(const Bytes& data, unsigned preRead = 0) {
    return fitest::detectRun(FIDetect1023, data, {.readFirst = preRead});
}

// The whole identification gives `id` from the entry that calls 1023, or,
// for 0, the detector answers 0 and that entry is not the one that answered.
void expectWhole(const Bytes& data, uint16_t id) {
    const FIMatch m = fitest::identifyMatch(data);
    if (id != 0) {
        EXPECT_TRUE(fitest::detectedAs(m, id, 1023));
    } else {
        EXPECT_NE(m.entry, fitest::entryCalling(1023));
    }
    EXPECT_EQ(detectAlone(data).id, id);
}

// --- Codes that score: N copies decide, N - 1 do not --------------------------

struct Scored {
    const char* name;
    Bytes inst;     // one well-formed instance
    int score;      // points it adds
    int scan;       // budget it uses
    uint16_t id;    // answer once enough copies are met
    int brokenAt;   // c at this position instead (no closing position): answers 0; 0 = not such a code
};

int copiesNeeded(int score) { return (6 + score - 1) / score; }

Bytes withAt(int c, int len, int at, int value) {
    Bytes b = closing(c, len);
    b[static_cast<std::size_t>(at)] = static_cast<uint8_t>(value);
    return b;
}

std::vector<Scored> scoredCodes() {
    std::vector<Scored> rows;
    auto one = [&](std::initializer_list<int> codes, int at, int score, int scan, uint16_t id, int brokenAt) {
        for (int c : codes) rows.push_back({"closing", closing(c, at), score, scan, id, brokenAt});
    };
    // Two-form codes: short form (flag A) and long form (flag B).
    one({0xC0, 0xC5}, 5, 2, 6, 1023, 10);
    one({0xC0, 0xC5}, 9, 2, 6, 1035, 10);
    one({0xC2, 0xCA}, 2, 1, 3, 1023, 4);
    one({0xC2, 0xCA}, 3, 1, 3, 1035, 4);
    one({0xC3}, 4, 2, 7, 1023, 7);
    one({0xC3}, 6, 2, 7, 1035, 7);
    rows.push_back({"C3 short, position 1 below 4", withAt(0xC3, 4, 1, 0x03), 4, 7, 1023, 0});
    rows.push_back({"C3 long, position 1 below 4", withAt(0xC3, 6, 1, 0x00), 4, 7, 1035, 0});
    one({0xC4}, 4, 2, 7, 1023, 7);
    one({0xC4}, 6, 2, 7, 1035, 7);
    // 0xC4 reads its closing as 0xC3 does, but its score has no extra points.
    rows.push_back({"C4 short, position 1 below 4", withAt(0xC4, 4, 1, 0x03), 2, 7, 1023, 0});
    one({0xCC, 0xCE, 0xDE}, 3, 2, 4, 1023, 6);
    one({0xCC, 0xCE, 0xDE}, 5, 2, 4, 1035, 6);
    one({0xE4}, 5, 1, 6, 1023, 7);
    one({0xE4}, 6, 1, 6, 1035, 7);
    one({0xEC}, 3, 1, 4, 1023, 5);
    one({0xEC}, 4, 1, 4, 1035, 5);
    one({0xF3}, 99, 1, 100, 1023, 196);
    one({0xF3}, 195, 1, 100, 1035, 196);
    // One-form codes.
    one({0xC7, 0xCB, 0xD0, 0xD6, 0xF0}, 5, 1, 6, 1023, 6);
    one({0xC8}, 7, 1, 8, 1023, 8);
    one({0xC9}, 41, 5, 42, 1023, 42);  // position 1 holds no framed block: the 42-byte form
    one({0xCD, 0xCF, 0xE1, 0xE7, 0xE8}, 2, 1, 3, 1023, 3);  // position 1 differs from c
    one({0xD8}, 3, 1, 4, 1023, 4);
    rows.push_back({"DA, position 2 below 4", withAt(0xDA, 3, 2, 0x03), 1, 4, 1023, 0});
    one({0xDD}, 23, 1, 24, 1023, 24);
    one({0xE3}, 149, 1, 150, 1023, 150);
    one({0xE5}, 22, 1, 23, 1023, 23);
    one({0xE6}, 10, 1, 11, 1023, 11);
    one({0xEB}, 31, 1, 32, 1023, 32);
    one({0xEE}, 43, 1, 44, 1023, 44);
    one({0xEF}, 17, 1, 18, 1023, 18);
    one({0xF1}, 105, 1, 106, 1023, 106);
    one({0xF4, 0xF7, 0xF8, 0xFB}, 3, 1, 4, 1035, 4);
    one({0xF9}, 7, 1, 8, 1035, 8);
    // Codes of a shape of their own.
    rows.push_back({"BC repeated at position 2", B({0xBC, P, 0xBC}), 1, 0, 1023, 0});
    rows.push_back({"BD repeated at position 2", B({0xBD, P, 0xBD}), 1, 0, 1023, 0});
    rows.push_back({"E9 closed at position 7", closing(0xE9, 7), 2, 8, 1023, 0});
    rows.push_back({"EA deciding FF", B({0xEA, 0xFF, 0xEA}), 2, 1, 1035, 0});
    rows.push_back({"EA deciding FF after text", B({0xEA, P, 0xFF, 0x00, 0xEA}), 2, 3, 1035, 0});
    return rows;
}

TEST(CodeStream1023, EachScoringCodeDecidesWithEnoughCopies) {
    const Bytes junk = B({0xF6});  // answers 0 if it were ever read
    for (const Scored& row : scoredCodes()) {
        SCOPED_TRACE(testing::Message() << row.name << " code 0x" << std::hex << int(row.inst[0]) << std::dec
                                        << " length " << row.inst.size());
        const int n = copiesNeeded(row.score);
        const Bytes decisive = kLead + series(row.inst, n);
        expectWhole(decisive + junk + kSixC7, row.id);
        EXPECT_EQ(detectAlone(decisive + junk).tell, decisive.size());  // nothing after it is read
        if (n > 1) {
            // One copy fewer stays below the threshold.
            expectWhole(kLead + series(row.inst, n - 1) + T(" end"), 0);
            // The budget: the last copy is read only while the scan count is below 3072.
            const std::size_t before = static_cast<std::size_t>((n - 1) * (row.scan + 1));
            expectWhole(leadText(3071 - before) + series(row.inst, n), row.id);
            expectWhole(leadText(3072 - before) + series(row.inst, n), 0);
        }
        if (row.brokenAt != 0) {
            const Bytes broken = closing(row.inst[0], row.brokenAt);
            expectWhole(kLead + broken + rep('q', 300) + T(" ") + series(row.inst, n), 0);
        }
    }
}

// --- Codes that add no score: accepted or refused ----------------------------

struct Unscored {
    const char* name;
    Bytes inst;
    int scan;        // budget used when accepted
    bool accepted;   // false: answers 0 at once (or ends the scan) at its last byte
};

std::vector<Unscored> unscoredCodes() {
    std::vector<Unscored> rows;
    for (int c : {0xC1, 0xC6, 0xD3, 0xD4, 0xD5, 0xD9, 0xDB, 0xE0}) {
        rows.push_back({"no-score closing", closing(c, 3), 4, true});
        rows.push_back({"no-score closing missing", Bytes{static_cast<uint8_t>(c), P, P, P}, 0, false});
    }
    for (int c : {0xCD, 0xCF, 0xE1, 0xE7, 0xE8})
        rows.push_back({"position 1 equal to c", Bytes(3, static_cast<uint8_t>(c)), 3, true});
    rows.push_back({"DA, position 2 of 4", withAt(0xDA, 3, 2, 0x04), 4, true});
    rows.push_back({"BC not repeated", B({0xBC, P, P}), 0, true});
    rows.push_back({"BD not repeated", B({0xBD, 0xBD, P}), 0, true});
    rows.push_back({"BE", B({0xBE}), 0, true});
    rows.push_back({"BF", B({0xBF}), 0, true});
    rows.push_back({"C4, position 1 of 80", B({0xC4, 0x80, P, P, P}), 0, true});
    rows.push_back({"C4, position 1 of FF", B({0xC4, 0xFF, 0xC4, P, P}), 0, true});
    rows.push_back({"D1 opening left open", B({0xD1, P, P, 0xFF, 0xFF, P, P}), 0, true});
    rows.push_back({"D1 closed within itself", B({0xD1, P, P, 0xFF, 0xFF, 0xFF, P, P, 0xD1}), 0, true});
    rows.push_back({"D1, position 4 not FF", B({0xD1, P, P, 0xFF, P}), 0, false});
    rows.push_back({"D1, position 8 not D1", B({0xD1, P, P, 0xFF, 0xFF, 0xFF, P, P, P}), 0, false});
    rows.push_back({"D2 opening", B({0xD2, P, P, 0xFF, P, P}), 0, true});
    rows.push_back({"D2, position 3 not FF", B({0xD2, P, P, P}), 0, false});
    rows.push_back({"F2 opening", B({0xF2, P, P, P, 0x00}), 0, true});
    rows.push_back({"F2, position 4 not 00", B({0xF2, P, P, P, 0x01}), 0, false});
    rows.push_back({"E2 body, position 7 FF", B({0xE2, P, P, P, P, P, P, 0xFF, 1, 2}), 3, true});
    rows.push_back({"E2 body, p equal to q", B({0xE2, P, P, P, P, P, P, 0xFF, 5, 5}), 3, true});
    rows.push_back({"E2 body, FF found by the search", B({0xE2, P, P, P, P, P, P, P, P, P, 0xFF, 1, 2}), 6, true});
    rows.push_back({"E2 body, q below p", B({0xE2, P, P, P, P, P, P, 0xFF, 5, 4}), 0, false});
    rows.push_back({"E9 run", B({0xE9, P, P, P, P, P, P, P, P, P, 0xE9}), 11, true});
    rows.push_back({"E9 long run", closing(0xE9, 2007), 2008, true});
    rows.push_back({"EA deciding 00", B({0xEA, 0x00, P, 0xEA}), 2, true});
    rows.push_back({"EA deciding 00, later FF", B({0xEA, 0x00, 0xFF, 0xEA}), 2, true});
    rows.push_back({"EA empty", B({0xEA, 0xEA}), 0, true});
    rows.push_back({"ED run", B({0xED, P, P, 0xED}), 2, true});
    rows.push_back({"ED closed at once", B({0xED, 0xED}), 0, true});
    rows.push_back({"DF run", B({0xDF, P, P, 0xDF}), 2, true});
    rows.push_back({"DF closed at once", B({0xDF, 0xDF}), 0, true});
    rows.push_back({"D7 closed at position 6", closing(0xD7, 6), 0, false});
    rows.push_back({"DC closed at position 6", closing(0xDC, 6), 0, false});
    rows.push_back({"FF with no D1 open", B({0xFF}), 0, false});
    for (int c : {0xF6, 0xFC, 0xFD}) rows.push_back({"refused", Bytes{static_cast<uint8_t>(c)}, 0, false});
    for (int c : {0xF5, 0xFA, 0xFE}) rows.push_back({"no framed block", Bytes{static_cast<uint8_t>(c)}, 0, false});
    return rows;
}

TEST(CodeStream1023, CodesWithoutScoreAreAcceptedOrStopTheScan) {
    for (const Unscored& row : unscoredCodes()) {
        SCOPED_TRACE(testing::Message() << row.name << " code 0x" << std::hex << int(row.inst[0]));
        const Bytes head = kLead + row.inst;
        if (!row.accepted) {
            expectWhole(head + T(" ") + kSixC7, 0);
            EXPECT_EQ(detectAlone(head + T(" ") + kSixC7).tell, head.size());  // at once
            continue;
        }
        expectWhole(head + T(" ") + kSixC7, 1023);
        expectWhole(head + T(" ") + series(kC7, 5), 0);  // no point of its own
        // Its budget: the sixth C7 is read only while the count is below 3072.
        const std::size_t before = static_cast<std::size_t>(row.scan + 1 + 5 * 7);
        const Bytes tail = row.inst + T(" ") + kSixC7;
        expectWhole(leadText(3071 - before) + tail, 1023);
        expectWhole(leadText(3072 - before) + tail, 0);
    }
}

// --- Flags ---------------------------------------------------------------------

TEST(CodeStream1023, FlagsSetByEachKindOfCode) {
    // Six F4 answer 0 at the first when flag A is set, else 1035; six D8
    // answer 0 at the first when flag B is set, else 1023.
    struct Row {
        const char* name;
        Bytes inst;
        bool a, b;
    };
    const Bytes dcRun = closing(0xDC, 7);
    const std::vector<Row> rows = {
        {"C0 short", closing(0xC0, 5), true, false},    {"C0 long", closing(0xC0, 9), false, true},
        {"C2 short", closing(0xC2, 2), true, false},    {"C2 long", closing(0xC2, 3), false, true},
        {"C3 short", closing(0xC3, 4), true, false},    {"C3 long", closing(0xC3, 6), false, true},
        {"C4 short", closing(0xC4, 4), true, false},    {"C4 long", closing(0xC4, 6), false, true},
        {"CC short", closing(0xCC, 3), true, false},    {"CE long", closing(0xCE, 5), false, true},
        {"E4 short", closing(0xE4, 5), true, false},    {"E4 long", closing(0xE4, 6), false, true},
        {"EC short", closing(0xEC, 3), true, false},    {"EC long", closing(0xEC, 4), false, true},
        {"F3 short", closing(0xF3, 99), true, false},   {"F3 long", closing(0xF3, 195), false, true},
        {"C9 42-byte form", closing(0xC9, 41), true, false},
        {"D8", closing(0xD8, 3), true, false},          {"F7", closing(0xF7, 3), false, true},
        {"F9", closing(0xF9, 7), false, true},          {"D7 run", closing(0xD7, 7), true, false},
        {"DC run", dcRun, true, false},                 {"DF run", B({0xDF, P, 0xDF}), true, false},
        {"ED run", B({0xED, 0xED}), true, false},       {"EA deciding 00", B({0xEA, 0x00, 0xEA}), true, false},
        {"EA deciding FF", B({0xEA, 0xFF, 0xEA}), false, true},
        {"C7", kC7, false, false},                      {"C1", closing(0xC1, 3), false, false},
        {"CD", closing(0xCD, 2), false, false},         {"DA", closing(0xDA, 3), false, false},
        {"E9", closing(0xE9, 7), false, false},         {"E9 run", closing(0xE9, 9), false, false},
        {"BC", B({0xBC, P, 0xBC}), false, false},       {"BE", B({0xBE}), false, false},
        {"C4 first path", B({0xC4, 0x90, P, P, P}), false, false},
        {"D1 opening", B({0xD1, P, P, 0xFF, 0xFF, P, P}), false, false},
        {"D2 opening", B({0xD2, P, P, 0xFF, P, P}), false, false},
        {"F2 opening", B({0xF2, P, P, P, 0x00}), false, false},
        {"E2 body", B({0xE2, P, P, P, P, P, P, 0xFF, 1, 2}), false, false},
    };
    const Bytes f4 = closing(0xF4, 3), d8 = closing(0xD8, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes head = kLead + row.inst + T(" ");
        expectWhole(head + series(f4, 6), row.a ? 0 : 1035);
        expectWhole(head + series(d8, 6), row.b ? 0 : 1023);
        if (row.a) {
            EXPECT_EQ(detectAlone(head + series(f4, 6)).tell, head.size() + 1);
        }
        if (row.b) {
            EXPECT_EQ(detectAlone(head + series(d8, 6)).tell, head.size() + 1);
        }
    }
}

TEST(CodeStream1023, MixedVariantsAnswerZero) {
    const Bytes shortA = closing(0xC2, 2), longB = closing(0xC2, 3);
    const Bytes e2Body = B({0xE2, P, P, P, P, P, P, 0xFF, 1, 2});
    struct Row {
        const char* name;
        Bytes data;
        uint16_t id;
    };
    const std::vector<Row> rows = {
        // A, then B from a framed block.
        {"short form, then F5 block", kLead + shortA + T(" ") + B({0xF5}) + framed(4, 4, 4), 0},
        {"short form, then C9 block", kLead + shortA + T(" ") + B({0xC9}) + framed(4, 4, 4), 0},
        {"EA 00, then three EA FF", kLead + B({0xEA, 0x00, 0xEA}) + series(B({0xEA, 0xFF, 0xEA}), 3), 0},
        // B, then A.
        {"long form, then C9 42-byte form", kLead + longB + T(" ") + closing(0xC9, 41), 0},
        {"long form, then a closed E2 pair", kLead + longB + T(" ") + e2Body + T(" ") + B({0xE2}), 0},
        {"long form, then a closed D1 pair",
         kLead + longB + T(" ") + B({0xD1, P, P, 0xFF, 0xFF, P, P}) + T(" ") + B({0xFF, P, P, 0xD1}), 0},
        // B alone: a framed block decides at once.
        {"long form, then F5 block", kLead + longB + T(" ") + B({0xF5}) + framed(4, 4, 4), 1035},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectWhole(row.data, row.id);
    }
}

TEST(CodeStream1023, CodesRefusedWhileFlagBIsSet) {
    const Bytes head = kLead + closing(0xC2, 3) + T(" ");  // long form: flag B
    const std::vector<Bytes> guarded = {
        B({0xD2, P, P, 0xFF, P, P}), B({0xF2, P, P, P, 0x00}), closing(0xD7, 7), closing(0xDC, 7),
        B({0xED, 0xED}),             B({0xDF, P, 0xDF}),       closing(0xD8, 3),
    };
    for (const Bytes& g : guarded) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(g[0]));
        const Bytes data = head + g + T(" ") + kSixC7;
        expectWhole(data, 0);
        EXPECT_EQ(detectAlone(data).tell, head.size() + 1);  // nothing after the code byte
    }
    // An accepted framed block comes before the refusal of 0xDF.
    expectWhole(head + B({0xDF}) + framed(9, 9, 9), 1035);
}

// --- Pairs -------------------------------------------------------------------

TEST(CodeStream1023, PairClosings) {
    const Bytes d2 = B({0xD2, P, P, 0xFF, P, P}), f2 = B({0xF2, P, P, P, 0x00});
    const Bytes d1 = B({0xD1, P, P, 0xFF, 0xFF, P, P});
    const Bytes e2 = B({0xE2, P, P, P, P, P, P, 0xFF, 1, 2});
    auto e2Search = [](int at) {  // 0xFF as search byte `at` (1..16)
        Bytes b = B({0xE2, P, P, P, P, P, P, P}) + rep(P, 16);
        b[7 + static_cast<std::size_t>(at)] = 0xFF;
        b.resize(8 + static_cast<std::size_t>(at));
        return b + B({1, 2});
    };
    struct Row {
        const char* name;
        Bytes data;
        uint16_t id;
    };
    const std::vector<Row> rows = {
        {"D2 opened and closed", kLead + d2 + T(" text ") + B({0xD2}), 1023},
        {"F2 opened and closed", kLead + f2 + T(" text ") + B({0xF2}), 1023},
        {"F2 does not close D2", kLead + d2 + T(" ") + f2 + T(" text"), 0},
        {"D2 does not close F2", kLead + f2 + T(" ") + d2 + T(" text"), 0},
        {"FF does not close E2", kLead + e2 + T(" ") + B({0xFF, P, P, 0xD1}) + kSixC7, 0},
        {"E2 does not close D1", kLead + d1 + T(" ") + B({0xE2}) + T(" text"), 0},
        {"D1 closed by FF", kLead + d1 + T(" text ") + B({0xFF, P, P, 0xD1}), 1023},
        {"D1 and FF whose position 3 is not D1", kLead + d1 + T(" ") + B({0xFF, P, P, P}) + kSixC7, 0},
        {"FF after a D1 closed within itself",
         kLead + B({0xD1, P, P, 0xFF, 0xFF, 0xFF, P, P, 0xD1}) + T(" ") + B({0xFF, P, P, 0xD1}) + kSixC7, 0},
        {"E2 opened and closed", kLead + e2 + T(" text ") + B({0xE2}), 1023},
        {"E2 closing comes before a framed block", kLead + e2 + T(" ") + B({0xE2}) + framed(4, 4, 4), 1023},
        {"E2 search finds FF as its 15th byte", kLead + e2Search(15) + T(" ") + B({0xE2}), 1023},
        {"E2 search finds FF as its 1st byte", kLead + e2Search(1) + T(" ") + B({0xE2}), 1023},
        {"E2 search ends the scan at its 16th byte", kLead + e2Search(16) + T(" ") + B({0xE2}), 0},
        {"E2 search without FF", kLead + B({0xE2, P, P, P, P, P, P, P}) + rep(P, 20) + B({0xE2}), 0},
        {"E2 body cut short", kLead + B({0xE2, P, P, P}), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectWhole(row.data, row.id);
    }
    // The 16th search byte ends the scan there.
    const Bytes sixteen = kLead + e2Search(16);
    EXPECT_EQ(detectAlone(sixteen + T(" ") + B({0xE2})).tell, sixteen.size() - 2);
}

// --- Length-framed blocks -----------------------------------------------------

TEST(CodeStream1023, FramedBlocksAcceptedOrRejected) {
    struct Row {
        const char* name;
        Bytes block;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"L = 1", framed(1, 1, 1), true},
        {"L = 256, read big-endian", framed(256, 256, 256), true},
        {"L = 3071", framed(3071, 3071, 3071), true},
        {"L = 0", framed(0, 0, 0), false},
        {"L = 3072", framed(3072, 3072, 3072), false},
        {"L = FFFFFFFF", be32(0xFFFFFFFF) + rep('b', 16), false},
        {"second length wrong", framed(5, 5, 6), false},
        {"second length cut short", be32(5) + rep('b', 5) + B({0, 0}), false},
        {"body cut short", be32(5) + rep('b', 3), false},
        {"first length cut short", B({0, 0, 0}), false},
    };
    for (int code : {0xF5, 0xFA, 0xFE, 0xC9, 0xD1, 0xDF, 0xE2}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << " after 0x" << std::hex << code);
            const Bytes head = kLead + Bytes{static_cast<uint8_t>(code)};
            if (row.accepted) {
                expectWhole(head + row.block + B({0xF6}), 1035);
                EXPECT_EQ(detectAlone(head + row.block + B({0xF6})).tell, head.size() + row.block.size());
            } else {
                // The other form (where there is one) fails on these bytes too.
                expectWhole(head + row.block, 0);
            }
        }
    }
}

TEST(CodeStream1023, RejectedBlockRereadsC9AsItsLongForm) {
    // With L = 0 or L = 3072 the reader goes back to position 1 and position
    // 41 closes the 42-byte form (5 points, flag A); one C7 makes 6.
    for (uint32_t length : {0u, 3072u}) {
        SCOPED_TRACE(length);
        const Bytes c9 = B({0xC9}) + be32(length) + rep(P, 36) + B({0xC9});
        expectWhole(kLead + c9 + T(" ") + kC7, 1023);
        expectWhole(kLead + c9 + T(" end"), 0);
    }
    // L = 3071 with its body and the same length again: 1035 at once.
    const Bytes accepted = kLead + B({0xC9}) + framed(3071, 3071, 3071);
    expectWhole(accepted + kSixC7, 1035);
    EXPECT_EQ(detectAlone(accepted + kSixC7).tell, accepted.size());
}

TEST(CodeStream1023, SkipFramedBlockPositions) {
    struct Row {
        Bytes block;
        bool skipped;
        uint64_t tell;  // from offset 3, where the block is looked for
    };
    const std::vector<Row> rows = {
        {framed(1, 1, 1), true, 3 + 9},
        {framed(3071, 3071, 3071), true, 3 + 8 + 3071},  // the second length lies in the next window
        {framed(3071, 3071, 3070), false, 3},
        {framed(0, 0, 0), false, 3},
        {framed(3072, 3072, 3072), false, 3},
        {be32(9) + rep('b', 9) + B({0, 0, 0}), false, 3},
        {be32(2000), false, 3},
        {B({0, 0}), false, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.block.size());
        const Bytes data = T("abc") + row.block;
        const fitest::MemoryReader t(data);
        for (int i = 0; i < 3; ++i) FIReadByte(t.r);
        EXPECT_EQ(FISkipFramedBlock(t.r), row.skipped);
        EXPECT_EQ(FIReaderTell(t.r), row.tell);
        if (!row.skipped) {
            EXPECT_EQ(FIReadByte(t.r), data[3]);  // put back: the block is read again
        }
    }
}

TEST(CodeStream1023, ReadDWordBE) {
    struct Row {
        Bytes data;
        uint32_t value;
    };
    const std::vector<Row> rows = {
        {B({0x12, 0x34, 0x56, 0x78}), 0x12345678u},
        {B({0x00, 0x00, 0x0B, 0xFF, 0x55}), 3071u},
        {B({0xFF, 0xFF, 0xFF, 0xFE}), 0xFFFFFFFEu},
        {B({0x12, 0x34, 0x56}), 0xFFFFFFFFu},
        {Bytes{}, 0xFFFFFFFFu},
    };
    for (const Row& row : rows) {
        const fitest::MemoryReader t(row.data);
        EXPECT_EQ(FIReadDWordBEFourFetches(t.r), row.value);
        EXPECT_EQ(FIReaderTell(t.r), 4u);  // four fetches, whatever they give
    }
}

// --- Delimited runs and the budget -------------------------------------------

TEST(CodeStream1023, DcFollowingByte) {
    const Bytes run = closing(0xDC, 7);  // run length 7: 2 points, flag A
    for (int f : {0x0B, 0x0C, 0xAF, 0xB0}) {
        SCOPED_TRACE(f);
        const Bytes one = run + Bytes{static_cast<uint8_t>(f)};  // 4 points
        expectWhole(kLead + one + T(" ") + one + T(" end"), 1023);
        expectWhole(kLead + one + T(" end"), 0);
    }
    // Any other text byte is consumed with no effect: 2 points each.
    const Bytes plain = run + T("q");
    expectWhole(kLead + plain + T(" ") + plain + T(" end"), 0);
    expectWhole(kLead + series(plain, 3) + T(" end"), 1023);
    // A code byte after the run is read next as a code: 2 + 4 = 6.
    expectWhole(kLead + run + series(kC7, 4) + T(" end"), 1023);
    expectWhole(kLead + run + series(kC7, 3) + T(" end"), 0);
    // The end of the data after the run ends the scan, and the run still scores.
    expectWhole(kLead + run + B({0x0B}) + T(" ") + run, 1023);
    expectWhole(kLead + run + T("q ") + run, 0);
}

TEST(CodeStream1023, BudgetClosesDelimitedRuns) {
    // A DC run that never meets its closing byte is closed by the byte that
    // takes the scan count past 3072; it then loses 2, and the byte after it
    // (0x0B here) still gains 2. Before it stand one or two C0 (2 points each).
    for (int before : {1, 2}) {
        SCOPED_TRACE(before);
        const Bytes head = kLead + series(closing(0xC0, 5), before) + T(" ");
        const std::size_t count = head.size();           // scan count when the DC is met
        const std::size_t closedAt = 3074 - count;       // run length at which the count reaches 3073
        const Bytes data = head + B({0xDC}) + rep(P, closedAt) + B({0x0B}) + rep(P, 100);
        expectWhole(data, before == 2 ? 1023 : 0);       // 4 + 2 + 2 - 2 = 6; 2 + 2 = 4
    }
    // ED and DF without a closing byte before the budget runs out.
    expectWhole(kLead + B({0xED}) + rep(P, 4000) + B({0xED}) + kSixC7, 0);
    expectWhole(kLead + B({0xDF}) + rep(P, 4000) + B({0xDF}) + kSixC7, 0);
    // An EA run is closed by the budget without penalty: 2 + 2 + 2 = 6.
    const Bytes ea = B({0xEA, 0xFF, 0xEA});
    expectWhole(kLead + ea + ea + B({0xEA, 0xFF}) + rep(P, 5000), 1035);
    expectWhole(kLead + ea + B({0xEA, 0xFF}) + rep(P, 5000), 0);
}

TEST(CodeStream1023, ZeroBudgetCodesAreReadToTheEnd) {
    // 0xBE uses none of the budget: far beyond 3072 bytes, six C7 still decide.
    expectWhole(kLead + rep(0xBE, 10000) + kSixC7, 1023);
    expectWhole(kLead + rep(0xBE, 10000), 0);
    expectWhole(kLead + series(B({0xBC, P, P}), 2000) + T(" ") + kSixC7, 1023);
    // Text uses it: the same six C7 after 3072 bytes of text are never read.
    expectWhole(leadText(3072) + kSixC7, 0);
    expectWhole(leadText(3071 - 35 + 1) + kSixC7, 0);  // the sixth C7 met at count 3072
    expectWhole(leadText(3071 - 35) + kSixC7, 1023);    // and at 3071
}

TEST(CodeStream1023, E9Runs) {
    const Bytes open = closing(0xE9, 7);  // closed at position 7: 2 points
    // A run whose closing byte never comes: 0 at the end of the data.
    expectWhole(kLead + B({0xE9}) + rep(P, 50), 0);
    expectWhole(kLead + B({0xE9, P, P}), 0);
    // A run that carries the scan count past 3072 answers 0 there: reading
    // stops at the byte that takes the count to 3073, long before the
    // closing byte.
    const Bytes longRun = kLead + B({0xE9}) + rep(P, 6000) + B({0xE9}) + T(" ") + kSixC7;
    expectWhole(longRun, 0);
    EXPECT_EQ(detectAlone(longRun).tell, 3073u);
    // Just inside the budget the run is accepted and the codes after it count.
    // (The run of n payload bytes and two E9 walks n + 2 bytes; the sixth C7
    // is met at count 6 + n + 2 + 1 + 35.)
    const std::size_t n = 3071 - 44;
    expectWhole(kLead + B({0xE9}) + rep(P, n) + B({0xE9}) + T(" ") + kSixC7, 1023);
    expectWhole(kLead + B({0xE9}) + rep(P, n + 1) + B({0xE9}) + T(" ") + kSixC7, 0);
    expectWhole(kLead + series(open, 2) + T(" ") + closing(0xE9, 9) + T(" ") + open, 1023);
}

// --- Scan as a whole ---------------------------------------------------------

TEST(CodeStream1023, PlainFilesAnswerZero) {
    expectWhole(Bytes{}, 0);
    expectWhole(T("Memo: a short note."), 0);
    expectWhole(leadText(20000), 0);
    expectWhole(kLead + series(kC7, 5) + T(" and five are not enough"), 0);
}

TEST(CodeStream1023, StopsReadingAtTheEndOfTheData) {
    // Where the reader stands shows whether the scan went on after the end.
    struct Row {
        const char* name;
        Bytes data;
        uint64_t tell;
    };
    const std::vector<Row> rows = {
        {"text", kLead, 7},                                         // one fetch gives the end
        {"BC at the end: position 1 ends the scan", kLead + B({0xBC}), 8},
        {"BC, one byte: position 2 is any value", kLead + B({0xBC, P}), 10},
        {"DC run at the end: the following byte ends the scan", kLead + closing(0xDC, 7), 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Detected a = detectAlone(row.data);
        EXPECT_EQ(a.id, 0);
        EXPECT_EQ(a.tell, row.tell);
    }
}

TEST(CodeStream1023, DetectorSeeksToTheStartItself) {
    const Bytes data = kLead + kSixC7 + rep('x', 3000);
    for (unsigned preRead : {0u, 7u, 2500u, 9000u}) {
        SCOPED_TRACE(preRead);
        const Detected a = detectAlone(data, preRead);
        EXPECT_EQ(a.id, 1023);
        EXPECT_EQ(a.tell, kLead.size() + kSixC7.size());
    }
}

// A handle that passes everything to an inner handle, optionally failing every
// seek after the first `seeksAllowed`.
struct FailingSeeks {
    IOHandle slots;
    IOHandle* inner;
    int seeksAllowed;
};

int32_t fsClose(IOHandle*) { return 0; }
int32_t fsRead(IOHandle* h, void* buf, uint32_t size, uint32_t* count) {
    auto* f = reinterpret_cast<FailingSeeks*>(h);
    return f->inner->Read(f->inner, buf, size, count);
}
int32_t fsSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    auto* f = reinterpret_cast<FailingSeeks*>(h);
    if (f->seeksAllowed-- <= 0) return 5;
    return f->inner->Seek(f->inner, origin, offset);
}
int32_t fsTell(IOHandle* h, uint64_t* pos) {
    auto* f = reinterpret_cast<FailingSeeks*>(h);
    return f->inner->Tell(f->inner, pos);
}
int32_t fsGetInfo(IOHandle* h, uint32_t sel, void* out) {
    auto* f = reinterpret_cast<FailingSeeks*>(h);
    return f->inner->GetInfo(f->inner, sel, out);
}

uint16_t detectWithSeeks(const Bytes& data, int seeksAllowed) {
    IOMemorySpec mem{data.data(), data.size(), nullptr};
    IOHandle* inner = nullptr;
    if (IOOpen(&inner, IOSpecMemory, &mem, 1) != 0) return 0xFFFF;
    FailingSeeks f{{fsClose, fsRead, nullptr, fsSeek, fsTell, fsGetInfo}, inner, seeksAllowed};
    FIReader* r = FIReaderCreate(&f.slots);
    const uint16_t id = FIDetect1023(r);
    FIReaderDestroy(r);
    inner->Close(inner);
    return id;
}

TEST(CodeStream1023, FailedSeeks) {
    const Bytes six = kLead + kSixC7;
    EXPECT_EQ(detectWithSeeks(six, 100), 1023);
    EXPECT_EQ(detectWithSeeks(six, 0), 0);  // the first seek fails
    // A block whose body reaches beyond the first window: the seek over it
    // goes to the handle, and when that fails the block is rejected.
    // The handle then still stands at 2048, where the block's length is
    // repeated: a read from there would wrongly confirm the block.
    Bytes block = kLead + rep('x', 2000) + B({0xF5}) + framed(3000, 3000, 3000);
    const Bytes decoy = be32(3000);
    std::copy(decoy.begin(), decoy.end(), block.begin() + 2048);
    EXPECT_EQ(detectWithSeeks(block, 100), 1035);
    EXPECT_EQ(detectWithSeeks(block, 1), 0);
}

TEST(CodeStream1023, SampleDocuments) {
    struct Row {
        const char* file;
        uint16_t id;
    };
    for (const Row& row : {Row{"codestream/letter-1023.bin", 1023}, Row{"codestream/report-1035.bin", 1035}}) {
        SCOPED_TRACE(row.file);
        const std::string path = fitest::fixturePath(row.file);
        const Bytes data = fitest::readFile(path);
        ASSERT_FALSE(data.empty());
        expectWhole(data, row.id);
        uint16_t id = 0;
        ASSERT_EQ(FIIdFile(IOSpecPath, path.c_str(), 0, &id), 0);
        EXPECT_EQ(id, row.id);
    }
}

}  // namespace
