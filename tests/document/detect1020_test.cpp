#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "support.h"

using namespace fitest;

namespace {

const Bytes kMarker = {0x1A, 0x1A, 'L', 'A', 'Y', 'O', 'U', 'T', ' ', '0', '0', '0', 0x0D, 0x0A};

// Plain text of `size` bytes (no 0x1A anywhere).
Bytes body(std::size_t size) {
    static const char kText[] = "The quick brown fox jumps over the lazy dog. ";
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(kText[i % (sizeof(kText) - 1)]);
    return b;
}

void put(Bytes& b, std::size_t at, const Bytes& what) { std::copy(what.begin(), what.end(), b.begin() + static_cast<long>(at)); }

// The marker at `at`, 0x1A up to the end of its record (a whole record more
// when the marker ends one), and `kind` as the third byte of the layout
// record that follows. Returns the layout record's offset.
std::size_t closeBody(Bytes& b, std::size_t at, uint8_t kind) {
    put(b, at, kMarker);
    std::size_t p = at + kMarker.size();
    do b[p++] = 0x1A;
    while (p % 128 != 0);
    if (p + 2 < b.size()) b[p + 2] = kind;  // a file may end inside the layout record
    return p;
}

// Text in 128-byte records, the marker at `at`, fill, layout record.
Bytes document(std::size_t size, std::size_t at, uint8_t kind) {
    Bytes b = body(size);
    closeBody(b, at, kind);
    return b;
}

constexpr uint64_t kFiveGiB = 5ull << 30;

}  // namespace

TEST(Detect1020, LayoutTrailerIdentifiesThroughEntry225) {
    for (auto [file, want] : {std::pair{document(384, 100, 1), 1020}, std::pair{document(384, 100, 5), 1024},
                              std::pair{readFile(fixturePath("document/1020_layout_1020.bin")), 1020},
                              std::pair{readFile(fixturePath("document/1020_layout_1024.bin")), 1024}}) {
        EXPECT_TRUE(detectedAs(identifyMatch(file, "letter.txt"), static_cast<uint16_t>(want), 1020));
    }
}

TEST(Detect1020, RecordsMarkerFillAndLayoutRecord) {
    struct Case {
        const char* what;
        Bytes data;
        uint16_t want;
    };
    std::vector<Case> cases;
    // 384 bytes: the scan finds 0x1A at 127, the seek by -256 fails and the
    // search starts at 0.
    for (uint8_t kind : {uint8_t{0}, uint8_t{2}}) cases.push_back({"third byte 0 or 2", document(384, 100, kind), 1020});
    for (uint8_t kind : {uint8_t{3}, uint8_t{0x7F}}) cases.push_back({"third byte 3 or more", document(384, 100, kind), 1024});
    cases.push_back({"size 128k + 1", document(385, 100, 1), 1020});
    cases.push_back({"size 128k + 2: nothing is read", document(386, 100, 1), 0});
    {
        Bytes b = document(129, 100, 1);  // the layout record holds one byte
        cases.push_back({"layout record cut short", b, 0});
    }
    {
        // The marker ends record 0: a whole record of 0x1A (128..255) must
        // follow, and the layout record is at 256.
        Bytes b = body(384);
        ASSERT_EQ(closeBody(b, 114, 1), 256u);
        cases.push_back({"marker ending at a record boundary", b, 1020});
        b[200] = 'x';
        cases.push_back({"... with the fill broken inside that record", b, 0});
    }
    {
        // A marker followed by text is passed over; a later one counts.
        Bytes b = document(512, 228, 7);
        put(b, 50, kMarker);
        cases.push_back({"marker without fill, then a marker with fill", b, 1024});
    }
    {
        // 1A 1A 1A LAYOUT: the third 0x1A breaks the match and is not taken
        // as the marker's first byte.
        Bytes b = document(384, 100, 1);
        b[99] = 0x1A;
        cases.push_back({"three 0x1A before LAYOUT", b, 0});
    }
    cases.push_back({"plain text, no 0x1A at a record end", body(384), 0});
    cases.push_back({"empty file", {}, 0});
    for (const Case& c : cases) {
        EXPECT_EQ(detectAlone(FIDetect1020, c.data), c.want) << c.what;
        const FIMatch m = identifyMatch(c.data);
        if (c.want != 0) {
            EXPECT_EQ(m.id, c.want) << c.what;
            EXPECT_EQ(m.entry, entryCalling(1020)) << c.what;
        } else {
            EXPECT_NE(m.entry, entryCalling(1020)) << c.what;
        }
    }
}

TEST(Detect1020, LargeFilesAreScannedFromFortyRecordsBeforeTheEnd) {
    // 10240 bytes: the scan starts at 5120 and reads 5247 first, so the search
    // starts at 4992. A decoy trailer whose record ends at 4863 (layout kind
    // 1024) is never seen; the real one ends at 5247.
    for (std::size_t size : {std::size_t{10240}, std::size_t{10241}}) {
        Bytes b = body(size);
        ASSERT_EQ(closeBody(b, 4836, 9), 4864u);
        ASSERT_EQ(closeBody(b, 5220, 1), 5248u);
        EXPECT_EQ(detectAlone(FIDetect1020, b), 1020) << size;

        Bytes decoyOnly = body(size);
        closeBody(decoyOnly, 4836, 9);
        EXPECT_EQ(detectAlone(FIDetect1020, decoyOnly), 0) << size;
    }
}

TEST(Detect1020, HugeSparseFilesAreAnsweredFromTheirLastRecords) {
    // 5 GiB + 1 byte of zeros, a text tail with the trailer in its last
    // records: the whole identification reads only near the head and the end.
    const uint64_t size = kFiveGiB + 1;
    const uint64_t tailAt = kFiveGiB - 1024;
    Bytes tail = body(1025);
    const std::size_t layout = closeBody(tail, 300, 4);
    ASSERT_EQ(layout, 384u);
    SparseFile big("big.doc", size, {}, {{tailAt, tail}});
    ASSERT_FALSE(big.path().empty());
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecPath, big.path().c_str(), 1), 0);
    {
        CountingHandle c(h);
        FIMatch m{};
        EXPECT_EQ(FIIdHandleExplain(c.handle(), &m), 0);
        EXPECT_EQ(m.id, 1024);
        EXPECT_EQ(m.entry, entryCalling(1020));
        EXPECT_LT(c.bytesRead, 1u << 20);
    }
    h->Close(h);

    // Zeros only: the record-end scan meets the end after 41 fetches.
    SparseFile zeros("big.doc", kFiveGiB, bytes({0}));
    ASSERT_FALSE(zeros.path().empty());
    ASSERT_EQ(IOOpen(&h, IOSpecPath, zeros.path().c_str(), 1), 0);
    {
        CountingHandle c(h);
        EXPECT_EQ(detectOn(FIDetect1020, c.handle()).id, 0);
        EXPECT_LE(c.bytesRead, 3u * 2048);
    }
    h->Close(h);
}

TEST(Detect1020, ReaderPositionOnEntryDoesNotMatter) {
    MemoryReader t(document(384, 100, 1));
    ASSERT_EQ(FIReaderSeek(t.r, 1000, 0), 0);
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIDetect1020(t.r), 1020);
    EXPECT_EQ(FIReaderTell(t.r), 131u);  // after the layout record's third byte
}
