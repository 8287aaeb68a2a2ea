#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support.h"
#include "test_handles.h"

using namespace fitest;

namespace {

// The extension an identification takes from a name, seen through entries
// that test only the extension: EXT "TGA" (115), "PGL" (116), "COM" (135).
uint16_t byName(const char* name) { return identify(Bytes{}, name); }

}  // namespace

// The input is empty, so the name alone decides. "image.tgax" still gives 1512, so characters
// after the third are ignored, while "x.co" is too short to match COM and gives 1999.
TEST(Identify, ExtensionIsTakenAfterTheLastDotUpperCased) {
    struct Case {
        const char* name;
        uint16_t id;
    } cases[] = {
        {"a.com", 1801},        {"A.Com", 1801},       {"picture.TGA", 1512},
        {"archive.tgz.tga", 1512}, {"image.tgax", 1512}, {".tga", 1512},
        {"c:\\old.tga\\readme", 1512},  // a '.' in a directory part counts when it is the last
        {"notes.t", 1999},      {"notes.", 1999},      {"notes", 1999},
        {"x.pgl", 1522},        {"x.co", 1999},
    };
    for (const Case& c : cases) EXPECT_EQ(byName(c.name), c.id) << c.name;
}

TEST(Identify, UnmatchedHandleAnswers1999AndIsLeftAtOffsetZero) {
    MemoryFile f(text("plain words and nothing else, plain words and nothing else\n"));
    uint16_t id = 0;
    EXPECT_EQ(FIIdHandle(f.handle(), &id), 0);
    EXPECT_EQ(id, 1999);
    // Seeded with 99 so that a Tell that stores nothing fails the check below.
    uint64_t pos = 99;
    f.handle()->Tell(f.handle(), &pos);
    EXPECT_EQ(pos, 0u);
}

TEST(Identify, NullArgumentsFailCleanly) {
    // Seeded with a nonzero value to show that a failed call still clears the answer.
    uint16_t id = 5;
    EXPECT_EQ(FIIdHandle(nullptr, &id), 0xFFFF);
    EXPECT_EQ(id, 0);
    MemoryFile f(Bytes{});
    EXPECT_EQ(FIIdHandle(f.handle(), nullptr), 0xFFFF);
    EXPECT_EQ(FIIdFile(IOSpecPath, "/nonexistent/file", 0, nullptr), 0xFFFF);
    EXPECT_EQ(FIIdHandleExplain(f.handle(), nullptr), 0xFFFF);
}

TEST(Identify, IdFileOnAMissingFile) {
    uint16_t id = 7;
    EXPECT_EQ(FIIdFile(IOSpecPath, "/nonexistent/file.gif", 0, &id), 0xFFFF);
    EXPECT_EQ(id, 0);
    // On failure the identifier is cleared but the name buffer keeps its contents.
    char name[64] = "untouched";
    EXPECT_EQ(FIIdFileEx(IOSpecPath, "/nonexistent/file.gif", 0, &id, name, sizeof name), 0xFFFF);
    EXPECT_STREQ(name, "untouched");
}

TEST(Identify, IdFileExFetchesTheName) {
    Bytes gif = text("GIF89a");
    gif.resize(32, 0);
    // IOOpen keeps the data pointer of a memory source instead of copying the block, so gif has to
    // outlive both calls below.
    IOMemorySpec source{gif.data(), gif.size(), "x.gif"};
    uint16_t id = 0;
    char name[128] = "";
    EXPECT_EQ(FIIdFileEx(IOSpecMemory, &source, 0, &id, name, sizeof name), 0);
    EXPECT_EQ(id, 1503);
    char expected[128];
    // ASSERT rather than EXPECT: without this string the comparison below would read an unset
    // buffer.
    ASSERT_EQ(LOGetString(LONameBase | 1503, expected, sizeof expected, 0), 0u);
    EXPECT_STREQ(name, expected);
    // A null name buffer: the identification happens, no name is fetched.
    id = 0;
    EXPECT_EQ(FIIdFileEx(IOSpecMemory, &source, 0, &id, nullptr, 0), 0);
    EXPECT_EQ(id, 1503);
}

// Builds the smallest layout that IOProbeStorage accepts here: a 512-byte header, then one
// directory sector. The same bytes are identified twice, once as they are and once with the class
// identifier query made to fail.
TEST(Identify, ClassIdentifierNeedsBothStorageAnswers) {
    // A compound file whose root entry carries {00020900-0000-0000-C000-000000000046}.
    Bytes cf(1024, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(cf.data(), sig, 8);
    // The shift, not the size: the root entry is looked for at (0 + 1) << 9 = 512, which leaves
    // 512 of the 1024 bytes, enough for a 128-byte entry.
    cf[0x1E] = 9;  // 512-byte sectors
    cf[0x30] = 0;  // directory in sector 0, at offset 512
    // Entry type 5 marks the root storage; the probe rejects any other value.
    cf[512 + 0x42] = 5;
    // The first three fields of the identifier are stored little-endian, so 00020900 becomes 00 09
    // 02 00, while the last eight bytes keep their written order.
    const uint8_t clsid[16] = {0x00, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    std::memcpy(cf.data() + 512 + 0x50, clsid, 16);
    {
        MemoryFile f(cf);
        FIMatch m{};
        EXPECT_EQ(FIIdHandleExplain(f.handle(), &m), 0);
        EXPECT_EQ(m.id, 1082);
        EXPECT_EQ(m.entry, entryAnswering(1082, "CLSID"));
        EXPECT_EQ(f.counting->reads, 0u) << "a CLSID entry reads nothing through the reader";
    }
    {
        MemoryFile f(cf);
        // The file content still matches, so this shows that 1082 depends on the class identifier
        // query succeeding.
        f.counting->failClassId = true;
        uint16_t id = 0;
        FIIdHandle(f.handle(), &id);
        EXPECT_NE(id, 1082);
    }
}

TEST(Enumerate, WalksEveryNamedIdentifierInOrder) {
    uint16_t cursor = 0, id = 0, last = 0;
    char name[256];
    int count = 0;
    for (int more = FIGetFirstId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextId(&cursor, &id, name, sizeof name)) {
        // Strictly greater than the previous one, so the walk can neither repeat an identifier nor
        // go back.
        EXPECT_GT(id, last);
        EXPECT_GE(id, 1000);
        EXPECT_LE(id, 9998);
        EXPECT_GT(std::strlen(name), 0u);
        last = id;
        ++count;
    }
    // The end is reported as 9999 in both outputs, one past the highest identifier accepted in the
    // loop.
    EXPECT_EQ(id, 9999);
    EXPECT_EQ(cursor, 9999);
    EXPECT_GT(count, 150);
    // Called again after the end, the cursor goes on past 9999, wraps and
    // stops at the first named identifier.
    EXPECT_EQ(FIGetNextId(&cursor, &id, name, sizeof name), 1);
    EXPECT_EQ(id, 1000);
    // Without a cursor or a place for the identifier, the calls return 0, the same value as at the
    // end of the walk.
    EXPECT_EQ(FIGetFirstId(nullptr, &id, name, sizeof name), 0);
    EXPECT_EQ(FIGetNextId(&cursor, nullptr, name, sizeof name), 0);
}

// The enumeration as a walk of every identifier, one by one: what
// FIGetNextId answers, for each cursor, by its search of the names.
static int32_t nextIdOneByOne(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize) {
    ++*cursor;
    while (*cursor >= FIExtendedFirst || LOGetString(LONameBase | *cursor, name, nameSize, 0) != 0) {
        if (*cursor == FIIdEnd) break;
        ++*cursor;
    }
    *id = *cursor;
    return *cursor != FIIdEnd ? 1 : 0;
}

TEST(Enumerate, EveryCursorAnswersAsAWalkOfEachIdentifier) {
    // Every cursor up to past the extended identifiers' start, then some on
    // to the wrap (each of which the walk takes tens of thousands of steps).
    for (uint32_t start = 0; start <= 0xFFFF; start += start < FIExtendedFirst + 64 || start > 0xFFF0 ? 1 : 251) {
        uint16_t c1 = static_cast<uint16_t>(start), c2 = c1, id1 = 7, id2 = 7;
        char n1[64], n2[64];
        std::memset(n1, 'x', sizeof n1);
        std::memset(n2, 'x', sizeof n2);
        const int32_t r1 = FIGetNextId(&c1, &id1, n1, sizeof n1);
        const int32_t r2 = nextIdOneByOne(&c2, &id2, n2, sizeof n2);
        ASSERT_EQ(r1, r2) << start;
        ASSERT_EQ(c1, c2) << start;
        ASSERT_EQ(id1, id2) << start;
        ASSERT_EQ(std::memcmp(n1, n2, sizeof n1), 0) << start;
    }
}

TEST(Strings, GetStringCutsAndTerminates) {
    char buf[8];
    // The filler makes any byte written beyond the given size visible.
    std::memset(buf, 'x', sizeof buf);
    // A size of 4 leaves room for three characters and the terminator in buf[3].
    EXPECT_EQ(LOGetString(LONameBase | 1503, buf, 4, 0), 0u);
    EXPECT_EQ(std::strlen(buf), 3u);
    EXPECT_EQ(buf[4], 'x');  // nothing written past size
    std::memset(buf, 'x', sizeof buf);
    // A size of 0 succeeds without writing even a terminator.
    EXPECT_EQ(LOGetString(LONameBase | 1503, buf, 0, 0), 0u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(LOGetString(LONameBase | 1503, nullptr, 10, 0), 0u);
    EXPECT_NE(LOGetString(LONameBase | 9001u, buf, sizeof buf, 0), 0u);
    EXPECT_NE(LOGetString(1503, buf, sizeof buf, 0), 0u);  // not a name number
}

// insert reports false in second when the name is already in the set, so two identifiers sharing a
// name fail here and the message gives the later one.
TEST(Strings, EveryAnswerHasADistinctName) {
    std::set<std::string> seen;
    uint16_t cursor = 0, id = 0;
    char name[256];
    for (int more = FIGetFirstId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextId(&cursor, &id, name, sizeof name))
        EXPECT_TRUE(seen.insert(name).second) << id << " " << name;
    // The answer for no match must have a name too.
    EXPECT_EQ(LOGetString(LONameBase | 1999, name, sizeof name, 0), 0u);
}
