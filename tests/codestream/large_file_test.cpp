// Detector 1023 on a file of several GiB: an 0xE9 run whose closing byte never
// comes stops being read once it has taken the scan count past 3072, so the
// identification reads a few KiB, not the whole file.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using fitest::CountingHandle;
using fitest::SparseFile;

TEST(CodeStream1023LargeFile, OpenE9RunStopsAtTheBudget) {
    // Text, then 0xE9 and its six skipped bytes; everything after is the zero
    // bytes of a hole, so the closing 0xE9 never comes.
    const SparseFile big("open-e9-run.doc", uint64_t{6} << 30, fitest::text("Memo: \xE9\x01\x02\x03\x04\x05\x06"));
    ASSERT_FALSE(big.path().empty());
    IOHandle* file = nullptr;
    ASSERT_EQ(IOOpen(&file, IOSpecPath, big.path().c_str(), 1), 0);
    CountingHandle counting(file);

    // The detector alone stops at the byte that takes the count to 3073.
    const fitest::Detected alone = fitest::detectOn(FIDetect1023, counting.handle());
    EXPECT_EQ(alone.id, 0);
    EXPECT_EQ(alone.tell, 3073u);
    EXPECT_LE(counting.bytesRead, 4096u);

    // The whole identification: the entry that calls 1023 does not answer, and the file is
    // not read through.
    counting.bytesRead = 0;
    FIMatch m{};
    ASSERT_EQ(FIIdHandleExplain(counting.handle(), &m), 0);
    EXPECT_NE(m.entry, fitest::entryCalling(1023));
    EXPECT_LT(counting.bytesRead, uint64_t{64} << 20);
    file->Close(file);
}

}  // namespace
