#include <gtest/gtest.h>

#include <string>

#include "detectors/document/field_records.h"
#include "support.h"

using namespace fitest;

namespace {

// A record of `size` bytes of filler with `marks` written at `at`.
struct Mark {
    std::size_t at;
    std::string bytes;
};
Bytes record(std::size_t size, std::initializer_list<Mark> marks, uint8_t filler = 'a') {
    Bytes b(size, filler);
    for (const Mark& m : marks)
        for (std::size_t i = 0; i < m.bytes.size() && m.at + i < size; ++i)
            b[m.at + i] = static_cast<uint8_t>(m.bytes[i]);
    return b;
}

// The detector alone, on a reader left at offset 120 as their entries
// leave it.
uint16_t detect(FIDetector d, const Bytes& b) { return detectAlone(d, b, {.seekFirst = 120}); }

// The state after feeding s to the match state from 0.
uint8_t stateAfter(const std::string& s) {
    uint8_t state = 0;
    for (char c : s) state = FIFieldStep(state, static_cast<uint8_t>(c));
    return state;
}

}  // namespace

// A byte that makes the state fall back is not examined again.
TEST(FieldRecords, FallBackDoesNotReexamineTheByte) {
    EXPECT_EQ(stateAfter("|N@|O"), 5);
    EXPECT_EQ(stateAfter("||N"), 0);
    EXPECT_EQ(stateAfter("|N@||O"), 3);
    EXPECT_EQ(stateAfter("|N@||O|O"), 5);
    EXPECT_EQ(stateAfter("|xN@|O"), 0);
    EXPECT_EQ(stateAfter("|N|O@"), 3);     // '|' 'O' before the at sign does not count
    EXPECT_EQ(stateAfter("|N@|O|x"), 5);   // state 5 holds
    EXPECT_EQ(stateAfter("|N@|" "\xff"), 3);  // any other byte after '|' falls back to 3
}

TEST(Detect1021, StretchFromOffset120) {
    struct Case {
        Bytes data;
        uint16_t id;
    } cases[] = {
        {record(220, {{150, "|N"}, {160, "@"}, {170, "|O"}}), 1021},
        {record(219, {{150, "|N"}, {160, "@"}, {170, "|O"}}), 0},   // the 100th byte is missing
        {record(220, {{120, "|N@"}, {218, "|O"}}), 1021},            // the stretch's last byte completes it
        {record(221, {{120, "|N@"}, {219, "|O"}}), 0},               // one byte too late
        {record(220, {{118, "|N"}, {120, "@|O"}}), 0},               // '|' 'N' before the stretch
        {record(220, {{150, "|N@||O"}}), 0},
        {record(220, {{150, "|N@||O|O"}}), 1021},
        {record(300, {{130, "||N@|O"}}), 0},
        {record(300, {{130, "|N@|O"}}, 0x00), 1021},
    };
    for (const Case& c : cases) EXPECT_EQ(detect(FIDetect1021, c.data), c.id);
}

TEST(Detect1077, StretchFromOffset118) {
    struct Case {
        Bytes data;
        uint16_t id;
    } cases[] = {
        {record(218, {{118, "|N"}, {120, "@"}, {216, "|O"}}), 1077},
        {record(217, {{118, "|N"}, {120, "@"}, {216, "|O"}}), 0},   // shorter than 218 bytes
        {record(219, {{118, "|N"}, {217, "@|O"}}), 0},              // '|' 'O' beyond the stretch
        {record(218, {{118, "|N"}, {150, "|O"}}), 0},               // no at sign
        {record(300, {{118, "|N"}, {120, "|N@|O"}}), 1077},   // a second '|' 'N' is passed over in state 2
    };
    for (const Case& c : cases) EXPECT_EQ(detect(FIDetect1077, c.data), c.id);
}

TEST(FieldRecords, FailedSeekAnswersZero) {
    const Bytes b = record(300, {{118, "|N"}, {130, "@|O"}});
    for (FIDetector d : {FIDetect1021, FIDetect1077}) EXPECT_EQ(detectAlone(d, b, {.failSeeks = true}), 0);
}

// REWIND 74 00 AT 118 40 00 CALL 1021 checks 74 00 at 0 and 40 00 at 118;
// AT 118 7C 4E CALL 1077 checks '|' 'N' at
// 118 and leaves the reader at 120, where detector 1077 must not start.
TEST(FieldRecords, WholeIdentification) {
    const Bytes r1021 = record(512, {{0, std::string("t\0", 2)}, {118, std::string("@\0", 2)},
                                     {140, "|N 3 @ |O"}}, ' ');
    EXPECT_TRUE(detectedAs(identifyMatch(r1021, "names.dat"), 1021, 1021));

    const Bytes r1077 = record(256, {{118, "|N"}, {120, "@"}, {200, "|O"}}, ' ');
    EXPECT_TRUE(detectedAs(identifyMatch(r1077, "names.dat"), 1077, 1077));

    // Without its leading 74 00, the first record is not taken by the entry that calls 1021.
    Bytes other = r1021;
    other[0] = 'u';
    EXPECT_NE(identify(other, "names.dat"), 1021);
    // 217 bytes: one short of the stretch of detector 1077.
    EXPECT_NE(identify(record(217, {{118, "|N"}, {120, "@"}, {200, "|O"}}, ' '), "names.dat"), 1077);
}
