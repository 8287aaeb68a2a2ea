// Detectors 1201 (dBASE table headers) and 1206.
#include <gtest/gtest.h>

#include "db_support.h"

namespace {

using dbtest::put16;
using dbtest::put8;
using dbtest::runAlone;
using fitest::Bytes;

// ---- 1201 ------------------------------------------------------------------

struct Dbf {
    int version = 0x03;
    int month = 6;
    int day = 15;
    uint32_t headerLength = 97;  // two descriptors and the terminator
    int type = 'C';
    int atHm2 = 0x00;            // byte at H - 2
    int atHm1 = 0x0D;            // byte at H - 1
    size_t size = 0;             // 0: header plus one record
};

Bytes dbf(const Dbf& d) {
    Bytes b(d.size != 0 ? d.size : d.headerLength + 8, 0x20);
    for (size_t i = 0; i < d.headerLength && i < b.size(); ++i) b[i] = 0;
    put8(b, 0, static_cast<uint32_t>(d.version));
    put8(b, 1, 124);  // year
    put8(b, 2, static_cast<uint32_t>(d.month));
    put8(b, 3, static_cast<uint32_t>(d.day));
    put8(b, 4, 1);    // one record
    put16(b, 8, d.headerLength);
    put16(b, 10, 8);  // record length
    dbtest::putBytes(b, 32, {'N', 'A', 'M', 'E'});
    put8(b, 43, static_cast<uint32_t>(d.type));
    put8(b, 48, 7);
    b.resize(d.size != 0 ? d.size : b.size());
    if (d.headerLength >= 2 && d.headerLength - 2 < b.size())
        b[d.headerLength - 2] = static_cast<uint8_t>(d.atHm2);
    if (d.headerLength >= 1 && d.headerLength - 1 < b.size())
        b[d.headerLength - 1] = static_cast<uint8_t>(d.atHm1);
    return b;
}

// Checks the detector alone and the whole identification: a match must come
// from the entry that calls 1201, and a rejection must not.
void expect1201(const Bytes& b, uint16_t expected) {
    dbtest::expectAnswer({FIDetect1201, 1201, "table.dbf"}, b, expected);
}

TEST(DbaseHeader, TableWrittenByLibreOffice) {
    // Written by LibreOffice's headless converter (soffice --convert-to dbf)
    // from a three-row CSV: version 03, header length 129.
    const Bytes b = fitest::readFile(fitest::fixturePath("database/libreoffice-table.dbf"));
    ASSERT_EQ(b.size(), 181u);
    expect1201(b, 1201);
}

TEST(DbaseHeader, VersionByteOnlyChoosesTheAnswer) {
    const struct { int version; uint16_t id; } cases[] = {
        {0x03, 1201}, {0x83, 1201}, {0x30, 1202}, {0x04, 1202}, {0x8B, 1202}, {0xF5, 1202}, {0x00, 1202},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Dbf d;
        d.version = c.version;
        expect1201(dbf(d), c.id);
    }
}

TEST(DbaseHeader, DateBounds) {
    const struct { int month, day; uint16_t id; } cases[] = {
        {0, 0, 1201}, {12, 31, 1201}, {13, 1, 0}, {1, 32, 0}, {255, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << "/" << c.day);
        Dbf d;
        d.month = c.month;
        d.day = c.day;
        expect1201(dbf(d), c.id);
    }
}

TEST(DbaseHeader, TypeLetterOfTheFirstDescriptor) {
    for (int t : {'C', 'D', 'F', 'L', 'M', 'N'}) {
        SCOPED_TRACE(t);
        Dbf d;
        d.type = t;
        expect1201(dbf(d), 1201);
    }
    for (int t : {int{'E'}, int{'G'}, int{'I'}, int{'K'}, int{'c'}, int{'n'}, 0x00, 0xC3}) {
        SCOPED_TRACE(t);
        Dbf d;
        d.type = t;
        expect1201(dbf(d), 0);
    }
}

TEST(DbaseHeader, HeaderLengthAndTerminator) {
    // H = 48 is the least accepted; the terminator may stand at H - 2 or H - 1.
    Dbf d48;
    d48.headerLength = 48;
    d48.size = 48;
    expect1201(dbf(d48), 1201);

    Dbf d47 = d48;
    d47.headerLength = 47;
    expect1201(dbf(d47), 0);

    Dbf early;
    early.atHm2 = 0x0D;
    early.atHm1 = 0x41;
    expect1201(dbf(early), 1201);

    Dbf none;
    none.atHm2 = 0x0A;
    none.atHm1 = 0x0A;
    expect1201(dbf(none), 0);

    // A header length above 32767 is still read as the unsigned word.
    Dbf large;
    large.headerLength = 0xFFFF;
    expect1201(dbf(large), 1201);
}

TEST(DbaseHeader, ShortFiles) {
    // Both terminator bytes are read before either is tested: a file that
    // ends after H - 2 with 0x0D there still answers.
    Dbf cut;
    cut.atHm2 = 0x0D;
    cut.size = 96;  // H - 1 bytes
    expect1201(dbf(cut), 1201);

    Dbf endsAtHm2;
    endsAtHm2.size = 95;  // H - 2 bytes: both terminator reads meet the end
    expect1201(dbf(endsAtHm2), 0);

    Dbf noType;
    noType.size = 43;  // the type letter is the end value
    expect1201(dbf(noType), 0);

    Dbf lengthCut;
    lengthCut.size = 9;  // the header length's high byte is the end value
    expect1201(dbf(lengthCut), 0);
    EXPECT_EQ(runAlone(FIDetect1201, {}), 0);
}

// ---- 1206 ------------------------------------------------------------------

struct Table {
    uint32_t word = 0x0400;     // at offset 2
    int count = 3;              // at 33
    int variant = 0;            // at 57
    int at62 = 0x1F, at63 = 0x0F;
    int at32 = 0;
    std::vector<int> types = {1, 6, 12};  // at 88, or 120 when variant is 9
    int tableAt = -1;                     // -1: where the variant says
};

Bytes table(const Table& t) {
    Bytes b(64, 0);
    put8(b, 0, 0x77);
    put16(b, 2, t.word);
    put8(b, 32, static_cast<uint32_t>(t.at32));
    put8(b, 33, static_cast<uint32_t>(t.count));
    put8(b, 57, static_cast<uint32_t>(t.variant));
    put8(b, 62, static_cast<uint32_t>(t.at62));
    put8(b, 63, static_cast<uint32_t>(t.at63));
    size_t at = t.tableAt >= 0 ? static_cast<size_t>(t.tableAt) : (t.variant == 9 ? 120 : 88);
    for (int type : t.types) {
        put8(b, at++, static_cast<uint32_t>(type));
        put8(b, at++, 0xA5);  // the second byte is never examined
    }
    return b;
}

void expect1206(const Bytes& b, uint16_t expected) {
    dbtest::expectAnswer({FIDetect1206, 1206, "table.dat"}, b, expected);
}

TEST(TypeTableHeader, AnswerFromVariantAndWord) {
    Table plain;
    expect1206(table(plain), 1206);

    Table w800;
    w800.word = 0x0800;
    expect1206(table(w800), 1207);

    // Variant 9 answers 1217 whatever the word holds, from the table at 120.
    for (uint32_t w : {0x0800u, 0x0400u}) {
        Table v9;
        v9.variant = 9;
        v9.word = w;
        expect1206(table(v9), 1217);
    }
}

TEST(TypeTableHeader, TableFollowsTheVariant) {
    // Variant 9 with a bad table at 120 fails, even with a good one at 88.
    Table v9;
    v9.variant = 9;
    v9.types = {7};
    Bytes b = table(v9);
    put16(b, 88, 0x0001);
    expect1206(b, 0);

    // Any other variant reads 88 and ignores 120.
    Table v8;
    v8.variant = 8;
    Bytes c = table(v8);
    put16(c, 120, 0x0000);
    expect1206(c, 1206);
}

TEST(TypeTableHeader, EntryTypes) {
    for (int t : {1, 2, 3, 4, 5, 6, 12, 13, 14, 15, 16}) {
        SCOPED_TRACE(t);
        Table x;
        x.count = 1;
        x.types = {t};
        expect1206(table(x), 1206);
    }
    for (int t : {0, 7, 8, 11, 17, 0x41, 0x81, 0xFF}) {
        SCOPED_TRACE(t);
        Table x;
        x.count = 2;
        x.types = {1, t};
        expect1206(table(x), 0);
    }
}

TEST(TypeTableHeader, AllOfTheCountIsExamined) {
    Table full;
    full.count = 255;
    full.types.assign(255, 14);
    expect1206(table(full), 1206);

    Table lastBad = full;
    lastBad.types.back() = 9;
    expect1206(table(lastBad), 0);

    // Entries beyond the count are not looked at.
    Table fewer;
    fewer.count = 2;
    fewer.types = {2, 3, 0, 0};
    expect1206(table(fewer), 1206);
}

TEST(TypeTableHeader, FixedBytesAndCount) {
    Table x32;
    x32.at32 = 1;
    expect1206(table(x32), 0);
    Table none;
    none.count = 0;
    expect1206(table(none), 0);
    Table x62;
    x62.at62 = 0x1E;
    expect1206(table(x62), 0);
    Table x63;
    x63.at63 = 0x1F;
    expect1206(table(x63), 0);
}

TEST(TypeTableHeader, EndOfData) {
    Table t;
    Bytes b = table(t);
    // The last entry's second byte past the end is ignored...
    expect1206(Bytes(b.begin(), b.end() - 1), 1206);
    // ...but a type byte past the end fails.
    expect1206(Bytes(b.begin(), b.end() - 2), 0);
    // Shorter than 64 bytes: the byte at 63 is the end value.
    expect1206(Bytes(b.begin(), b.begin() + 63), 0);
}

}  // namespace
