// The compiled extended set: lookups, names and MIME types through the
// string layer, the enumeration, the line texts, and the first-byte index,
// the key index and the windows (which must never keep a file from a line
// it passes).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "extended/set.h"
#include "tavfi/io.h"
#include "support.h"

namespace {

TEST(ExtendedSet, EveryLineCanBeFoundNamedAndDescribed) {
    ASSERT_GT(FIExtLineCount(), 0);
    std::set<uint16_t> ids;
    // Line numbers start at 1; 0 is no line, which lets FIExtMatch use it for "nothing matched".
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        ASSERT_NE(l, nullptr);
        EXPECT_GE(l->id, FIExtendedFirst);
        EXPECT_TRUE(ids.insert(l->id).second) << l->id;
        // Compares addresses: the lookup by identifier has to lead back to the very same record as
        // the lookup by number.
        EXPECT_EQ(FIExtFind(l->id), l);
        char name[256];
        ASSERT_EQ(LOGetString(LONameBase | l->id, name, sizeof name, 0), 0u) << l->id;
        EXPECT_STREQ(name, l->name);
        // EXPECT_EQ compares the pointers and not the text, so a line without a MIME type has to
        // give null here.
        EXPECT_EQ(LOGetMimeType(l->id), l->mime);
        char text[1024];
        // The buffer has to hold the longest line: a text cut short still returns 0 and would only
        // show in the comparison below.
        ASSERT_EQ(FIDescribeLine(i, text, sizeof text), 0);
        EXPECT_STREQ(text, l->test);
    }
    EXPECT_EQ(FIExtGetLine(0), nullptr);
    EXPECT_EQ(FIExtGetLine(FIExtLineCount() + 1u), nullptr);
    EXPECT_EQ(FIDescribeLine(0, nullptr, 0), 0xFFFF);
    EXPECT_EQ(FIDescribeLine(static_cast<uint16_t>(FIExtLineCount() + 1), nullptr, 0), 0xFFFF);
    // Four bytes take three characters and the terminator; cutting the text is not an error.
    char cut[4];
    ASSERT_EQ(FIDescribeLine(1, cut, sizeof cut), 0);
    EXPECT_EQ(std::strlen(cut), 3u);

    const uint16_t png = FIExtGetLine(1)->id;
    EXPECT_STREQ(LOGetExtensions(png), FIExtGetLine(1)->extensions);
    char name[256];
    EXPECT_NE(LOGetString(LONameBase | 65000, name, sizeof name, 0), 0u);
    EXPECT_EQ(LOGetMimeType(65000), nullptr);
    EXPECT_EQ(LOGetExtensions(65000), nullptr);
    // The program's names are the program's.
    ASSERT_EQ(LOGetString(LONameBase | 1503, name, sizeof name, 0), 0u);
    EXPECT_STREQ(name, "GIF image");
}

TEST(ExtendedSet, EnumerationListsEveryLineAscendingAndApartFromTheProgramsOwn) {
    uint16_t cursor = 0, id = 0, last = 0;
    char name[256];
    unsigned n = 0;
    // The first call sets the cursor and later calls move it on; 0 ends the loop. Strictly rising
    // identifiers, each known to FIExtFind, together with a count equal to the number of lines,
    // prove that none is missing or repeated.
    for (int32_t more = FIGetFirstExtendedId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextExtendedId(&cursor, &id, name, sizeof name)) {
        EXPECT_GT(id, last);
        EXPECT_STREQ(name, FIExtFind(id)->name);
        last = id;
        ++n;
    }
    EXPECT_EQ(n, FIExtLineCount());
    EXPECT_EQ(cursor, FIExtendedEnd);
    EXPECT_EQ(FIGetNextExtendedId(&cursor, &id, name, sizeof name), 0);  // stays at the end
    EXPECT_EQ(FIGetFirstExtendedId(nullptr, &id, name, sizeof name), 0);
    EXPECT_EQ(FIGetNextExtendedId(&cursor, nullptr, name, sizeof name), 0);
    // The program's enumeration does not reach the extended identifiers.
    uint16_t c = 0;
    for (int32_t more = FIGetFirstId(&c, &id, name, sizeof name); more != 0; more = FIGetNextId(&c, &id, name, sizeof name))
        EXPECT_LT(id, FIExtendedFirst);
}

TEST(ExtendedSet, EnumerationFromEveryCursorGivesTheNextLineAbove) {
    // above[c]: the least identifier above c that has a line (0: none).
    std::vector<uint16_t> above(0x10000, 0);
    for (uint32_t c = FIExtendedEnd - 1; c-- > 0;)
        above[c] = FIExtFind(static_cast<uint16_t>(c + 1)) != nullptr ? static_cast<uint16_t>(c + 1) : above[c + 1];
    for (uint32_t start = 0; start <= 0xFFFF; ++start) {
        uint16_t cursor = static_cast<uint16_t>(start), id = 0;
        const uint16_t want = above[start];
        char name[128] = "untouched";
        const int32_t more = FIGetNextExtendedId(&cursor, &id, name, sizeof name);
        ASSERT_EQ(more, want != 0 ? 1 : 0) << start;
        ASSERT_EQ(id, want != 0 ? want : FIExtendedEnd) << start;
        ASSERT_EQ(cursor, id) << start;
        if (want != 0) ASSERT_STREQ(name, FIExtFind(want)->name) << start;
    }
}

// The first line a file passes, by trying every line in order (no index).
uint16_t matchWithoutIndex(const FIProbeInput& in) {
    // Goes in ascending order and stops at the first pass, so the lowest line number wins, the
    // answer FIExtMatch has to give too.
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        if (FIExtRunTest(FIExtSteps(l), l->compiled->stepCount, FIExtPool(), FIExtProbes(), in)) return i;
    }
    return 0;
}

TEST(ExtendedSet, FirstByteIndexNeverHidesALine) {
    // Each line's literal start, with every first byte, and random tails.
    fitest::Bytes data;
    // A fixed seed repeats the same data in every run, so a failure can be reproduced. The shift
    // keeps the upper bits, since the low bits of such a generator repeat after short periods.
    uint64_t state = 0x5EED;
    auto rnd = [&state] { return state = state * 6364136223846793005u + 1442695040888963407u, state >> 33; };
    unsigned matched = 0;
    // The extra round past the last line has no prefix to copy and tries random data under each
    // first byte.
    for (uint16_t i = 1; i <= FIExtLineCount() + 1u; ++i) {
        for (unsigned first = 0; first < 256; first += 1) {
            // Every third buffer has 1100 to 1163 bytes, for lines that look further in; the
            // others have 64 to 127.
            data.assign(first % 3 == 0 ? 1100 + rnd() % 64 : 64 + rnd() % 64, 0);
            for (auto& b : data) b = static_cast<uint8_t>(rnd());
            if (i <= FIExtLineCount()) {
                const FIExtLine* l = FIExtGetLine(i);
                std::memcpy(data.data(), l->compiled->prefix.data(), l->compiled->prefixLength);
                if (first % 2 == 0 && l->compiled->prefixLength > 0) {
                    // A copy of the line's literal steps, so that many lines pass.
                    const fi_ext::Step* s = FIExtSteps(l);
                    // Lays down the literals of the first alternative only, stopping at OpOr. For
                    // 'MZ' AT 60 'PE', pos goes 0, 2, 60, 62. Steps such as masks do not move pos,
                    // so the line need not pass; the two matchers only have to agree.
                    for (uint32_t k = 0, pos = 0; k < l->compiled->stepCount && s[k].op != fi_ext::OpOr; ++k) {
                        if (s[k].op == fi_ext::OpAt) pos = s[k].at;
                        // A literal that would run over the end of a short buffer is left out.
                        if (s[k].op == fi_ext::OpBytes && pos + s[k].len <= data.size())
                            std::memcpy(data.data() + pos, FIExtPool() + s[k].data, s[k].len);
                        if (s[k].op == fi_ext::OpBytes || s[k].op == fi_ext::OpAny) pos += s[k].op == fi_ext::OpAny ? 1 : s[k].len;
                    }
                } else {
                    data[0] = static_cast<uint8_t>(first);
                }
            } else {
                data[0] = static_cast<uint8_t>(first);
            }
            // The whole buffer is the head and there is no source to read from.
            const FIProbeInput in{nullptr, data.data(), static_cast<uint32_t>(data.size()), nullptr};
            const uint16_t indexed = FIExtMatch(in);
            // Compares line numbers, not just success, so an index that skipped to a later
            // matching line would fail as well.
            EXPECT_EQ(indexed, matchWithoutIndex(in)) << "line " << i << ", first byte " << first;
            matched += indexed != 0;
        }
    }
    // Without this, data that matched nothing would let the comparisons agree on 0 throughout.
    EXPECT_GT(matched, 0u);
    // An empty file has no first byte to look up, so the index needs its own answer for it.
    const FIProbeInput empty{nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(FIExtMatch(empty), matchWithoutIndex(empty));
}

// Files laid out for each alternative of each line: its fixed bytes where
// it puts them (a NOCASE text in mixed case, a MASK's free bits and a
// ONEOF's byte drawn at random) over random bytes, whole, with one of
// those bytes changed, and at 12 KiB (a head of 8 KiB and reads past it):
// the lines tried must find what trying every line finds.
TEST(ExtendedSet, KeysAndWindowsNeverHideALine) {
    uint64_t state = 0xC0FFEE;
    auto rnd = [&state] { return state = state * 6364136223846793005u + 1442695040888963407u, state >> 33; };
    unsigned matched = 0, files = 0;
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        const fi_ext::Step* s = FIExtSteps(l);
        const uint32_t n = l->compiled->stepCount;
        for (uint32_t begin = 0; begin < n;) {
            uint32_t end = begin;
            while (end < n && s[end].op != fi_ext::OpOr) ++end;
            for (const std::size_t size : {std::size_t{40}, std::size_t{3000}, std::size_t{12288}}) {
                fitest::Bytes data(size);
                for (auto& b : data) b = static_cast<uint8_t>(rnd());
                std::vector<std::size_t> laid;  // the offsets that the alternative fixed
                uint64_t pos = 0;
                for (uint32_t k = begin; k < end && s[k].op != fi_ext::OpSearch; ++k) {
                    const fi_ext::Step& st = s[k];
                    const uint8_t* pool = FIExtPool() + st.data;
                    auto put = [&](uint64_t at, uint8_t b) {
                        if (at < data.size()) data[at] = b, laid.push_back(at);
                    };
                    switch (st.op) {
                        case fi_ext::OpAt: pos = st.at; continue;
                        case fi_ext::OpBytes:
                            for (uint32_t j = 0; j < st.len; ++j) put(pos + j, pool[j]);
                            break;
                        case fi_ext::OpNoCase:
                            for (uint32_t j = 0; j < st.len; ++j)
                                put(pos + j, rnd() % 2 ? static_cast<uint8_t>(fi_bytes::upperAscii(static_cast<char>(pool[j]))) : pool[j]);
                            break;
                        case fi_ext::OpMask: put(pos, static_cast<uint8_t>(st.value | (rnd() & ~st.mask))); break;
                        case fi_ext::OpOneOf: put(pos, pool[rnd() % st.len]); break;
                        default: break;
                    }
                    pos += st.op == fi_ext::OpBytes || st.op == fi_ext::OpNoCase ? st.len : st.op == fi_ext::OpProbe ? 0 : 1;
                }
                for (int changed = 0; changed < 2; ++changed) {
                    if (changed == 1) {
                        if (laid.empty()) break;
                        data[laid[rnd() % laid.size()]] ^= static_cast<uint8_t>(1u << rnd() % 8);
                    }
                    const IOMemorySpec spec{data.data(), data.size(), nullptr};
                    IOHandle* h = nullptr;
                    ASSERT_EQ(IOOpen(&h, IOSpecMemory, &spec, 1), 0);
                    FIExtSource tried = FIExtOpen(h), every = FIExtOpen(h);
                    const uint32_t head = data.size() < FIExtHeadSize ? static_cast<uint32_t>(data.size()) : FIExtHeadSize;
                    const uint16_t found = FIExtMatch(FIProbeInput{&tried, data.data(), head, nullptr});
                    EXPECT_EQ(found, matchWithoutIndex(FIProbeInput{&every, data.data(), head, nullptr}))
                        << "line " << i << " (" << l->test << "), steps " << begin << ".." << end << ", " << size
                        << " bytes" << (changed ? ", one changed" : "");
                    h->Close(h);
                    matched += found == i;
                    ++files;
                }
            }
            begin = end + 1;
        }
    }
    EXPECT_GT(matched, files / 4);  // the layouts reach their lines
}

}  // namespace
