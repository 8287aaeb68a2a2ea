/*
 * Checks the buffered reader that the detectors fetch their bytes through, along with the raw
 * handle helpers beneath it. Each test puts a reader over an in-memory file whose handle counts
 * calls and can be made to fail, then compares the bytes delivered, the position told and, where
 * cost matters, the calls that reached the handle. The reader keeps its own position apart from
 * the handle's and loads a window only when a fetch needs one. Fetches past the end still advance
 * the position, which is why many expected positions exceed the file size.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "reader/reader.h"
#include "support.h"
#include "test_handles.h"

using namespace fitest;

namespace {

Bytes counting(std::size_t n) {
    Bytes b(n);
    // Neighbouring offsets get different values, so a fetch that is off by a little shows: offsets
    // 0, 1 and 2 hold 3, 10 and 17. The sequence repeats after 256 bytes.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// The file is declared before the reader because the reader is created over its handle. The
// destructor body destroys the reader while the file still exists.
struct ReaderOn {
    MemoryFile file;
    FIReader* r;
    explicit ReaderOn(Bytes b) : file(std::move(b)), r(FIReaderCreate(file.handle())) {}
    ~ReaderOn() { FIReaderDestroy(r); }
};

}  // namespace

TEST(Reader, DeliversBytesThenEndValueAndTellKeepsAdvancing) {
    ReaderOn t(counting(100));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(FIReadByte(t.r), t.file.data[i]) << i;
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIReaderTell(t.r), 101u);
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIReaderTell(t.r), 102u);
    // A long run of fetches at the end never wraps around to window bytes.
    for (int i = 0; i < 70000; ++i) ASSERT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIReaderTell(t.r), 70102u);
}

TEST(Reader, FirstFillReadsFromOffsetZeroWhateverTheHandlePosition) {
    ReaderOn t(counting(100));
    // Filling from the handle's position would deliver the byte at 50, which is 97, instead of the
    // 3 at offset 0.
    t.file.handle()->Seek(t.file.handle(), IOSeekStart, 50);
    EXPECT_EQ(FIReadByte(t.r), t.file.data[0]);
}

TEST(Reader, SeekInsideTheWindowCostsNoHandleCall) {
    ReaderOn t(counting(100));
    ASSERT_EQ(FISkipBytes(20, t.r), 0);
    // The skip has already loaded the window, so resetting here leaves that fill out of the count.
    t.file.counting->resetCounts();
    EXPECT_EQ(FIReaderSeek(t.r, 10, 0), 0);
    EXPECT_EQ(FIReadByte(t.r), t.file.data[10]);
    EXPECT_EQ(FIReaderSeek(t.r, -2, 1), 0);  // back over the byte just read and one more
    EXPECT_EQ(FIReadByte(t.r), t.file.data[9]);
    EXPECT_EQ(t.file.counting->reads + t.file.counting->seeks + t.file.counting->tells, 0u);
}

TEST(Reader, SeekOutsideTheWindowDropsItAndReadsAFreshOne) {
    ReaderOn t(counting(5000));
    ASSERT_NE(FIReadByte(t.r), FIEnd);
    // The first window covers offsets 0 to 2047, so 2048 is the nearest offset outside it.
    EXPECT_EQ(FIReaderSeek(t.r, 2048, 0), 0);
    // The seek itself reads nothing: the window stays empty until the next fetch.
    EXPECT_EQ(t.r->windowLength, 0u);
    EXPECT_EQ(FIReadByte(t.r), t.file.data[2048]);
    EXPECT_EQ(t.r->windowOffset, 2048u);
    EXPECT_EQ(FIReaderTell(t.r), 2049u);
}

TEST(Reader, SeekBeyondTheEndSucceedsAndThenDeliversTheEndValue) {
    ReaderOn t(counting(1000));
    EXPECT_EQ(FIReaderSeek(t.r, 3000, 0), 0);
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    EXPECT_EQ(FIReaderTell(t.r), 3001u);
}

TEST(Reader, SeekFromTheEndLandsInTheLoadedWindowWithoutReading) {
    ReaderOn t(counting(100));
    ASSERT_NE(FIReadByte(t.r), FIEnd);
    t.file.counting->resetCounts();
    // The target is 100 - 7 = 93, inside the loaded window. Only reads are checked, since finding
    // the end may take other handle calls.
    EXPECT_EQ(FIReaderSeek(t.r, -7, 2), 0);
    EXPECT_EQ(t.file.counting->reads, 0u);
    EXPECT_EQ(FIReadByte(t.r), t.file.data[93]);
}

TEST(Reader, SeekBeforeTheStartFails) {
    ReaderOn t(counting(300));
    ASSERT_EQ(FISkipBytes(128, t.r), 0);
    // The target would be 128 - 256 = -128.
    EXPECT_EQ(FIReaderSeek(t.r, -256, 1), 0xFFFF);
    EXPECT_EQ(FIReaderSeek(t.r, -1, 0), 0xFFFF);
    // A later seek recovers.
    EXPECT_EQ(FIReaderSeek(t.r, 5, 0), 0);
    EXPECT_EQ(FIReadByte(t.r), t.file.data[5]);
}

TEST(Reader, FailedSeekFromTheEndLeavesTheReaderUnchanged) {
    ReaderOn t(counting(100));
    ASSERT_EQ(FISkipBytes(10, t.r), 0);
    // A seek from the end has to ask the handle for the file's size, so a failing Tell makes it
    // fail.
    t.file.counting->failTells = true;
    EXPECT_EQ(FIReaderSeek(t.r, -7, 2), 0xFFFF);
    t.file.counting->failTells = false;
    EXPECT_EQ(FIReaderTell(t.r), 10u);
    EXPECT_EQ(FIReadByte(t.r), t.file.data[10]);
}

TEST(Reader, FillPutsAMovedHandleBack) {
    ReaderOn t(counting(5000));
    ASSERT_EQ(FISkipBytes(2048, t.r), 0);  // the whole first window
    IOHandle* h = t.r->handle;
    uint8_t raw[16];
    uint16_t got = 0;
    ASSERT_EQ(FIHandleSeek(h, 0, 0), 0);
    // This leaves the handle at 16 while the reader stands at 2048, so the next fill has to seek
    // before it reads.
    ASSERT_EQ(FIHandleRead(h, raw, sizeof raw, &got), 0);
    EXPECT_EQ(got, 16);
    EXPECT_EQ(FIReadByte(t.r), t.file.data[2048]);
}

TEST(Reader, ReadFailureIsTheEndValueAndTheReaderRecovers) {
    ReaderOn t(counting(100));
    t.file.counting->failReads = true;
    EXPECT_EQ(FIReadByte(t.r), FIEnd);
    t.file.counting->failReads = false;
    // The fill tries again from where the data ended (offset 0 here).
    EXPECT_EQ(FIReadByte(t.r), t.file.data[0]);
}

TEST(Reader, WordAndDoubleWordHelpers) {
    {
        ReaderOn t(bytes({0x12, 0x34, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12}));
        EXPECT_EQ(FIReadWordBE(t.r), 0x1234);
        EXPECT_EQ(FIReadWordLE(t.r), 0x3412);
        uint32_t v = 0;
        EXPECT_TRUE(FIReadDWordLEStopAtEnd(t.r, &v));
        EXPECT_EQ(v, 0x12345678u);
    }
    {
        ReaderOn t(bytes({0x01}));  // one byte left: -1, and both fetches made
        EXPECT_EQ(FIReadWordLE(t.r), -1);
        EXPECT_EQ(FIReaderTell(t.r), 2u);
    }
    {
        ReaderOn t(bytes({1, 2}));  // stops at the first end value, *out unchanged
        uint32_t v = 77;
        EXPECT_FALSE(FIReadDWordLEStopAtEnd(t.r, &v));
        EXPECT_EQ(v, 77u);
        // Two bytes and one end value make three fetches; the fourth is not made.
        EXPECT_EQ(FIReaderTell(t.r), 3u);
    }
}

TEST(Reader, SkipStopsAtTheFirstEndValue) {
    ReaderOn t(bytes({1, 2, 3}));
    EXPECT_EQ(FISkipBytes(0, t.r), 0);
    EXPECT_EQ(FISkipBytes(5, t.r), 0xFFFF);
    EXPECT_EQ(FIReaderTell(t.r), 4u);  // after the fourth fetch
}

TEST(Reader, HandleReadReportsTheCountDelivered) {
    MemoryFile f(counting(600));
    uint8_t buf[2048];
    uint16_t got = 0;
    // Delivering fewer bytes than asked for counts as success, so callers must look at the count.
    EXPECT_EQ(FIHandleRead(f.handle(), buf, sizeof buf, &got), 0);
    EXPECT_EQ(got, 600);
    f.counting->failReads = true;
    EXPECT_EQ(FIHandleRead(f.handle(), buf, sizeof buf, &got), 0xFFFF);
}
