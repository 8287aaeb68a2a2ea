// Detector 1023 on a file of several GiB: an 0xE9 run whose closing byte never
// comes stops being read once it has taken the scan count past 3072, so the
// identification reads a few KiB, not the whole file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/detectors.h"
#include "io/reader.h"
#include "tavfi/tavfi.h"

namespace {

// Passes every call to an inner handle and counts the bytes read through it.
struct CountingReads {
    IOHandle slots;
    IOHandle* inner;
    uint64_t bytesRead;
};

int32_t crClose(IOHandle*) { return 0; }
int32_t crRead(IOHandle* h, void* buf, uint32_t size, uint32_t* count) {
    auto* c = reinterpret_cast<CountingReads*>(h);
    const int32_t st = c->inner->Read(c->inner, buf, size, count);
    if (st == 0) c->bytesRead += *count;
    return st;
}
int32_t crSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    auto* c = reinterpret_cast<CountingReads*>(h);
    return c->inner->Seek(c->inner, origin, offset);
}
int32_t crTell(IOHandle* h, uint64_t* pos) {
    auto* c = reinterpret_cast<CountingReads*>(h);
    return c->inner->Tell(c->inner, pos);
}
int32_t crGetInfo(IOHandle* h, uint32_t sel, void* out) {
    auto* c = reinterpret_cast<CountingReads*>(h);
    return c->inner->GetInfo(c->inner, sel, out);
}

class CodeStream1023LargeFile : public testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "tavfi-e9-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        path_ = dir_ + "/open-e9-run.doc";
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Text, then 0xE9 and its six skipped bytes; everything after is the
        // zero bytes of a hole, so the closing 0xE9 never comes.
        const char head[] = "Memo: \xE9\x01\x02\x03\x04\x05\x06";
        ASSERT_EQ(write(fd, head, sizeof head - 1), static_cast<ssize_t>(sizeof head - 1));
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        close(fd);
    }
    void TearDown() override {
        if (!path_.empty()) unlink(path_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }

    static constexpr off_t kSize = off_t{6} << 30;  // 6 GiB
    std::string dir_, path_;
};

TEST_F(CodeStream1023LargeFile, OpenE9RunStopsAtTheBudget) {
    IOHandle* file = nullptr;
    ASSERT_EQ(IOOpen(&file, IOSpecPath, path_.c_str(), 1), 0);
    CountingReads counting{{crClose, crRead, nullptr, crSeek, crTell, crGetInfo}, file, 0};

    // The detector alone stops at the byte that takes the count to 3073.
    FIReader* r = FIReaderCreate(&counting.slots);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FIDetect1023(r), 0);
    EXPECT_EQ(FIReaderTell(r), 3073u);
    FIReaderDestroy(r);
    EXPECT_LE(counting.bytesRead, 4096u);

    // The whole identification: entry 222 does not answer, and the file is
    // not read through.
    counting.bytesRead = 0;
    FIMatch m{};
    ASSERT_EQ(FIIdHandleExplain(&counting.slots, &m), 0);
    EXPECT_NE(m.entry, 222);
    EXPECT_LT(counting.bytesRead, uint64_t{64} << 20);
    file->Close(file);
}

}  // namespace
