// Detector 1416: a record stream after the opening record 00 00 02 00.
// The detector starts where REWIND 00 00 02 00 CALL 1416 left the reader, at
// offset 4, and reads the next five records.
#include <gtest/gtest.h>

#include "db_support.h"

namespace {

using dbtest::runAlone;
using fitest::Bytes;

struct Record {
    uint32_t type;
    uint32_t length;
};

// The opening record with the body 00 00 (no earlier entry takes that
// version), then the records, each body filled with 0x11.
Bytes stream(std::initializer_list<Record> records, size_t cut = 0) {
    Bytes b = fitest::bytes({0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
    for (const Record& r : records) {
        dbtest::put16(b, b.size(), r.type);
        dbtest::put16(b, b.size(), r.length);
        b.insert(b.end(), r.length, 0x11);
    }
    if (cut != 0) b.resize(b.size() - cut);
    return b;
}

void expect1416(const Bytes& b, uint16_t expected) {
    dbtest::expectAnswer({FIDetect1416, 1416, "sheet.wk"}, b, expected, {.prefetch = 4});
}

TEST(RecordStream, TypeSixWithTwoOtherTypes) {
    expect1416(stream({{6, 8}, {2, 1}, {3, 1}, {9, 0}, {75, 20}}), 1416);
    // Any two of 2, 3, 47, 75 and 150, in any order, the type-6 record anywhere.
    expect1416(stream({{47, 1}, {12, 5}, {150, 0}, {1, 3}, {6, 8}}), 1416);
    expect1416(stream({{75, 128}, {150, 128}, {6, 8}, {0, 0}, {0, 0}}), 1416);
}

TEST(RecordStream, CountsTypesNotRecords) {
    expect1416(stream({{6, 8}, {2, 1}, {9, 0}, {10, 4}, {11, 2}}), 0);   // one other type
    expect1416(stream({{6, 8}, {2, 1}, {2, 1}, {9, 0}, {9, 0}}), 0);     // a type twice
    expect1416(stream({{2, 1}, {3, 1}, {47, 1}, {75, 1}, {150, 1}}), 0); // no type 6
    // Records after the fifth are never read.
    expect1416(stream({{6, 8}, {2, 1}, {9, 0}, {9, 0}, {9, 0}, {3, 1}}), 0);
}

TEST(RecordStream, BodyLengths) {
    // A wrong length for a fixed-size type ends the detector at once.
    expect1416(stream({{6, 10}, {6, 8}, {2, 1}, {3, 1}, {9, 0}}), 0);
    expect1416(stream({{6, 8}, {2, 1}, {47, 2}, {3, 1}, {9, 0}}), 0);
    expect1416(stream({{6, 8}, {2, 0}, {3, 1}, {47, 1}, {9, 0}}), 0);
    expect1416(stream({{6, 8}, {3, 2}, {2, 1}, {47, 1}, {9, 0}}), 0);
    // Types 75 and 150 take any length up to 128.
    expect1416(stream({{6, 8}, {75, 2}, {150, 2}, {9, 0}, {9, 0}}), 1416);
    // 128 is the longest body of any type; 129 fails.
    expect1416(stream({{6, 8}, {2, 1}, {3, 1}, {9, 128}, {9, 0}}), 1416);
    expect1416(stream({{6, 8}, {2, 1}, {3, 1}, {9, 129}, {9, 0}}), 0);
    expect1416(stream({{6, 8}, {2, 1}, {3, 1}, {0x8000, 0xFFFF}, {9, 0}}), 0);
}

TEST(RecordStream, EndOfData) {
    // A header that runs past the end gives a length of 0xFEFF or more.
    expect1416(stream({{6, 8}, {2, 1}, {3, 1}, {9, 0}}), 0);
    expect1416(stream({{6, 8}, {2, 1}, {3, 1}, {9, 0}, {75, 0}}, 1), 0);
    // The fifth record's body may run past the end: the seek beyond it succeeds.
    expect1416(stream({{6, 8}, {2, 1}, {3, 1}, {9, 0}, {75, 20}}, 15), 1416);
    // An opening record with nothing after it.
    expect1416(fitest::bytes({0x00, 0x00, 0x02, 0x00}), 0);
}

TEST(RecordStream, ReadsFromWhereTheReaderStands) {
    // The detector does not seek: the same records after 10 bytes of other
    // data are found when the reader stands at offset 10...
    Bytes b(10, 0x55);
    const Bytes s = stream({{6, 8}, {2, 1}, {3, 1}, {9, 0}, {75, 20}});
    b.insert(b.end(), s.begin() + 4, s.end());
    EXPECT_EQ(runAlone(FIDetect1416, b, {.prefetch = 10}), 1416);
    // ...and not from offset 4.
    EXPECT_EQ(runAlone(FIDetect1416, b, {.prefetch = 4}), 0);
}

}  // namespace
