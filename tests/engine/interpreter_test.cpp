#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "engine/assembler.h"
#include "engine/opcodes.h"
#include "engine/program.h"
#include "support.h"
#include "test_handles.h"

using namespace fitest;

namespace {

// One entry written in listing notation, as a program of its own, assembled
// at compile time.
template <std::size_t N>
struct Text {
    char s[N];
    constexpr Text(const char (&t)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = t[i];
    }
};
template <Text T>
struct OneEntry {
    static constexpr std::string_view entries[] = {std::string_view(T.s, sizeof(T.s) - 1)};
};
#define ENTRY(text) (fi_asm::assemble<OneEntry<text>::entries>())

struct Outcome {
    uint16_t id;
    uint64_t tell;
};

template <std::size_t N>
Outcome run(const std::array<uint8_t, N>& code, const Bytes& data, const char* ext = "\0\0\0",
        bool isStorage = false, const uint8_t* classId = nullptr) {
    MemoryFile f(data);
    FIReader* r = FIReaderCreate(f.handle());
    static const uint8_t zeros[16] = {};
    const uint16_t id = FIRunEntry(code.data(), r, reinterpret_cast<const uint8_t*>(ext), isStorage,
                                   classId != nullptr ? classId : zeros);
    const uint64_t tell = FIReaderTell(r);
    FIReaderDestroy(r);
    return {id, tell};
}

}  // namespace

TEST(Interpreter, EndOfDataFailsEveryFetchingTest) {
    EXPECT_EQ(run(ENTRY("REWIND 41 NE 00 => 1000"), bytes({0x41})).id, 0);
    EXPECT_EQ(run(ENTRY("REWIND 41 FF => 1000"), bytes({0x41})).id, 0);  // the end value's low byte is FF
    EXPECT_EQ(run(ENTRY("REWIND 41 FF => 1000"), bytes({0x41, 0xFF})).id, 1000);
    EXPECT_EQ(run(ENTRY("REWIND ONEOF 41 42 => 1000"), Bytes{}).id, 0);
    EXPECT_EQ(run(ENTRY("REWIND IN 1 00-FF => 1000"), Bytes{}).id, 0);
}

TEST(Interpreter, WordsOutside) {
    constexpr auto e = ENTRY("REWIND OUTW 1 0000-0006 => 1000");
    EXPECT_EQ(run(e, bytes({0x07, 0x00})).id, 1000);  // 7 lies above 6
    EXPECT_EQ(run(e, bytes({0x06, 0x00})).id, 0);
    EXPECT_EQ(run(e, bytes({0x00, 0x01})).id, 1000);  // 256
    EXPECT_EQ(run(e, bytes({0x07})).id, 0);           // high byte at the end of the data
}

TEST(Interpreter, ByteRangeStopsAfterTheFailingByte) {
    constexpr auto e = ENTRY("REWIND IN 5 01-02 => 1000");
    EXPECT_EQ(run(e, bytes({1, 2, 2, 1, 1})).id, 1000);
    const Outcome r = run(e, bytes({1, 2, 3, 1, 1}));
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.tell, 3u);
    EXPECT_EQ(run(ENTRY("REWIND IN 0 01-02 => 1000"), Bytes{}).id, 1000);  // fetches nothing
}

TEST(Interpreter, SkipFailsAtItsFirstEndValue) {
    const Outcome r = run(ENTRY("REWIND SKIP 8 => 1000"), bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.tell, 6u);  // after the sixth fetch
}

TEST(Interpreter, ExtensionSteps) {
    constexpr auto tga = ENTRY(R"(EXT "TGA" => 1512)");
    EXPECT_EQ(run(tga, Bytes{}, "TGA").id, 1512);
    EXPECT_EQ(run(tga, Bytes{}, "TG\0").id, 0);
    // The extension cursor moves on through every step of one entry.
    EXPECT_EQ(run(ENTRY(R"(EXT "T" EXT "GA" => 1512)"), Bytes{}, "TGA").id, 1512);
    EXPECT_EQ(run(ENTRY(R"(EXT "T" EXT "TG" => 1512)"), Bytes{}, "TTG").id, 1512);
}

TEST(Interpreter, ClassIdStepNeedsAStorage) {
    constexpr auto e = ENTRY("CLSID {00020900-0000-0000-C000-000000000046} => 1082");
    const uint8_t word[16] = {0x00, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    EXPECT_EQ(run(e, Bytes{}, "\0\0\0", true, word).id, 1082);
    EXPECT_EQ(run(e, Bytes{}, "\0\0\0", false, word).id, 0);
    uint8_t other[16];
    std::copy(std::begin(word), std::end(word), other);
    other[15] = 0x47;
    EXPECT_EQ(run(e, Bytes{}, "\0\0\0", true, other).id, 0);
    // A class-identifier step reads nothing: the reader stays where it was.
    EXPECT_EQ(run(e, Bytes{}, "\0\0\0", false, word).tell, 0u);
}

TEST(Interpreter, FailedTestLeavesTheReaderAfterTheFailingByte) {
    constexpr auto mz = ENTRY("REWIND 4D 5A => 1800");
    Outcome r = run(mz, bytes({0x4D, 0x00, 0x11}));
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.tell, 2u);
    EXPECT_EQ(run(mz, bytes({0x4D, 0x5A})).id, 1800);
    EXPECT_EQ(run(mz, bytes({0x4D})).id, 0);
}

TEST(Interpreter, SeekStepsAndUnknownCallsAndNoOperations) {
    EXPECT_EQ(run(ENTRY("AT 3 44 END -1 46 => 1000"), bytes({0, 0, 0, 0x44, 0, 0x46})).id, 1000);
    EXPECT_EQ(run(ENTRY("END -7 41 => 1000"), bytes({0x41})).id, 0);  // before the start
    // A call number outside the dispatch table is passed over, operands included.
    const std::array<uint8_t, 9> unknownCall = {0xFF, 0x0C, 0x92, 0x10, 0xFF, 0x0A, 0x41, 0xFF, 0x08};
    std::array<uint8_t, 11> withAnswer{};
    std::copy(unknownCall.begin(), unknownCall.end(), withAnswer.begin());
    withAnswer[9] = 0xE8;
    withAnswer[10] = 0x03;  // => 1000
    EXPECT_EQ(run(withAnswer, bytes({0x41})).id, 1000);
    // An opcode outside the table, which the assembler never writes, stops a
    // debug build; a release build passes over its two bytes.
    const std::array<uint8_t, 7> noop = {0xFF, 0x42, 0x41, 0xFF, 0x08, 0xE8, 0x03};
    ASSERT_EQ(FIFindOpcode(0x42), nullptr);
#ifdef NDEBUG
    EXPECT_EQ(run(noop, bytes({0x41})).id, 1000);
#else
    EXPECT_DEATH(run(noop, bytes({0x41})), "outside the table");
#endif
}
