#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

#include "support.h"

using namespace fitest;

namespace {

const std::string kSamples = std::string(TAVFI_SOURCE_DIR) + "/samples/";

struct Opened {
    IOHandle* h = nullptr;
    uint16_t status;
    Opened(uint32_t type, const void* source) : status(IOOpen(&h, type, source, 1)) {}
    ~Opened() {
        if (h != nullptr) h->Close(h);
    }
};

std::string nameOf(IOHandle* h) {
    char name[IONameSize];
    std::memset(name, 'x', sizeof name);
    h->GetInfo(h, IOInfoFileName, name);
    return name;
}

}  // namespace

TEST(Handles, PathHandleNamesTheFileByItsLastComponent) {
    const std::string path = kSamples + "photo.gif";
    Opened o(IOSpecPath, path.c_str());
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(nameOf(o.h), "photo.gif");
}

TEST(Handles, DirectoryPartsLendNoExtension) {
    // A file without an extension inside a directory whose name has one.
    char dir[] = "/tmp/tavfi-www.example.com-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/readme";
    {
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    uint16_t id = 0;
    EXPECT_EQ(FIIdFile(IOSpecPath, file.c_str(), 0, &id), 0);
    EXPECT_EQ(id, 1999);  // not 1801 from a ".com" in the directory name
    unlink(file.c_str());
    rmdir(dir);
}

TEST(Handles, OpenFailuresCarryTheReason) {
    IOHandle* h = nullptr;
    EXPECT_EQ(IOOpen(&h, IOSpecPath, "/nonexistent/x", 1), ENOENT);
    EXPECT_EQ(IOOpen(&h, IOSpecPath, "/tmp", 1), EISDIR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(IOOpen(&h, 99, "x", 1), EINVAL);
    EXPECT_EQ(IOOpen(nullptr, IOSpecPath, "/tmp", 1), EINVAL);
}

TEST(Handles, LongNamesAreCutInsideTheBuffer) {
    const std::string longName(400, 'n');
    Bytes b{1, 2, 3};
    IOMemorySpec source{b.data(), b.size(), longName.c_str()};
    Opened o(IOSpecMemory, &source);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(nameOf(o.h), std::string(255, 'n'));
    IOMemorySpec unnamed{b.data(), b.size(), nullptr};
    Opened u(IOSpecMemory, &unnamed);
    EXPECT_EQ(nameOf(u.h), "");
}

TEST(Handles, SeekReadAndTellFollowFileSemantics) {
    Bytes b{10, 11, 12, 13, 14};
    IOMemorySpec source{b.data(), b.size(), nullptr};
    Opened o(IOSpecMemory, &source);
    IOHandle* h = o.h;
    uint8_t buf[8];
    uint32_t n = 0;
    uint64_t pos = 0;
    EXPECT_EQ(h->Seek(h, IOSeekEnd, -2), 0);
    EXPECT_EQ(h->Read(h, buf, 8, &n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[0], 13);
    EXPECT_EQ(h->Read(h, buf, 8, &n), 0);  // at the end: 0 bytes, status 0
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(h->Seek(h, IOSeekStart, 100), 0);  // beyond the end succeeds
    EXPECT_EQ(h->Tell(h, &pos), 0);
    EXPECT_EQ(pos, 100u);
    EXPECT_EQ(h->Read(h, buf, 8, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(h->Seek(h, IOSeekStart, -1), 0);  // before the start fails
    EXPECT_NE(h->Seek(h, IOSeekEnd, -6), 0);
}

TEST(Handles, DescriptorHandleLeavesTheDescriptorOpen) {
    const std::string path = kSamples + "photo.gif";
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    IOFdSpec source{fd, "given.tga"};
    uint16_t id = 0;
    EXPECT_EQ(FIIdFile(IOSpecFd, &source, 0, &id), 0);
    EXPECT_EQ(id, 1503);  // GIF: its entry comes before EXT "TGA" => 1512
    EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "Close must not close a descriptor the caller owns";
    close(fd);
}

// A descriptor handed over with the size of the caller's own stat: the
// handle takes that size as the file's, the answer is the one the plain
// descriptor gets, and a size that no longer holds (the file shrank) reads
// short without failing.
TEST(Handles, SizedDescriptorTakesTheCallersSize) {
    const std::string path = kSamples + "photo.gif";
    const Bytes real = readFile(path);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const struct {
        uint64_t size;
        uint64_t end;       // where Seek(End, 0) lands
        uint32_t lastRead;  // what a read of 8 bytes at end - 4 delivers
    } cases[] = {
        {real.size(), real.size(), 4},
        {real.size() + 1000, real.size() + 1000, 0},  // shrunk since the stat
        {10, 10, 4},                                  // grown since: read as far as the size
    };
    for (const auto& c : cases) {
        const IOFdSizedSpec source{fd, "photo.gif", c.size};
        Opened o(IOSpecFdSized, &source);
        ASSERT_EQ(o.status, 0) << c.size;
        uint64_t end = 0;
        ASSERT_EQ(o.h->Seek(o.h, IOSeekEnd, 0), 0);
        ASSERT_EQ(o.h->Tell(o.h, &end), 0);
        EXPECT_EQ(end, c.end);
        uint8_t buf[8];
        uint32_t n = 99;
        ASSERT_EQ(o.h->Seek(o.h, IOSeekEnd, -4), 0);
        EXPECT_EQ(o.h->Read(o.h, buf, sizeof buf, &n), 0) << c.size;
        EXPECT_EQ(n, c.lastRead) << c.size;
    }
    const IOFdSizedSpec whole{fd, "photo.gif", real.size()};
    const IOFdSpec plain{fd, "photo.gif"};
    uint16_t sized = 0, unsized = 0;
    EXPECT_EQ(FIIdFile(IOSpecFdSized, &whole, 0, &sized), 0);
    EXPECT_EQ(FIIdFile(IOSpecFd, &plain, 0, &unsized), 0);
    EXPECT_EQ(sized, unsized);
    EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "Close must not close a descriptor the caller owns";
    close(fd);
    IOHandle* h = nullptr;
    const IOFdSizedSpec closed{-1, nullptr, 10};
    EXPECT_EQ(IOOpen(&h, IOSpecFdSized, &closed, 1), EBADF);
    const IOFdSizedSpec huge{0, nullptr, ~uint64_t{0}};
    EXPECT_EQ(IOOpen(&h, IOSpecFdSized, &huge, 1), EINVAL);
    EXPECT_EQ(h, nullptr);
}

// A compound file written by a word processor: class {00020906-...}.
TEST(Storage, RealCompoundFileDeliversItsRootClass) {
    const std::string path = kSamples + "report.doc";
    Opened o(IOSpecPath, path.c_str());
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.h->GetInfo(o.h, IOInfoIsStorage, nullptr), 0);
    uint8_t clsid[16];
    ASSERT_EQ(o.h->GetInfo(o.h, IOInfoClassId, clsid), 0);
    const uint8_t expected[16] = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    EXPECT_EQ(std::memcmp(clsid, expected, 16), 0);
}

TEST(Storage, DamagedCopiesAreNotStorages) {
    const Bytes real = readFile(kSamples + "report.doc");
    ASSERT_GT(real.size(), 8192u);
    auto isStorage = [](const Bytes& b) {
        IOMemorySpec source{b.data(), b.size(), nullptr};
        Opened o(IOSpecMemory, &source);
        uint8_t clsid[16];
        return o.h->GetInfo(o.h, IOInfoIsStorage, nullptr) == 0 &&
               o.h->GetInfo(o.h, IOInfoClassId, clsid) == 0;
    };
    EXPECT_TRUE(isStorage(real));
    struct Damage {
        const char* what;
        std::size_t keep;  // bytes kept from the start
        std::size_t at;    // a byte to change, or 0
        uint8_t value;
    } damages[] = {
        {"cut inside the header", 0x40, 0, 0},
        {"cut before the root entry", 4096, 0, 0},
        {"cut inside the root entry", 8192 + 100, 0, 0},
        {"signature changed", real.size(), 7, 0x00},
        {"sector shift absurd", real.size(), 0x1E, 0x40},
        {"directory sector far beyond the end", real.size(), 0x33, 0x7F},
        {"directory sector a marker", real.size(), 0x33, 0xFF},
    };
    for (const Damage& d : damages) {
        Bytes b(real.begin(), real.begin() + static_cast<long>(d.keep));
        if (d.at != 0) {
            b[d.at] = d.value;
            if (d.at == 0x33 && d.value == 0xFF) b[0x30] = b[0x31] = b[0x32] = 0xFF;
        }
        EXPECT_FALSE(isStorage(b)) << d.what;
    }
}

// A compound file's header is 512 bytes whatever its sector size: with
// sectors of 128 or 256 bytes the root entry can lie inside the first 512
// bytes, but a file cut there is no storage.
TEST(Storage, AFileShorterThanTheHeaderIsNoStorage) {
    const Bytes real = readFile(kSamples + "report.doc");
    auto isStorage = [](const Bytes& b) {
        IOMemorySpec source{b.data(), b.size(), nullptr};
        Opened o(IOSpecMemory, &source);
        return o.h->GetInfo(o.h, IOInfoIsStorage, nullptr) == 0;
    };
    ASSERT_TRUE(isStorage(real));
    const std::size_t rootAt = (static_cast<std::size_t>(real[0x30] | real[0x31] << 8) + 1) << 9;
    for (std::size_t keep : {300, 511}) {
        EXPECT_FALSE(isStorage(Bytes(real.begin(), real.begin() + static_cast<long>(keep)))) << keep;
        // The same header with the small sector sizes, its root entry moved
        // to where they put the directory's first sector.
        for (uint8_t shift : {7, 8}) {
            if ((std::size_t{1} << shift) + 128 > keep) continue;
            Bytes b = real;
            b[0x1E] = shift;
            b[0x30] = b[0x31] = b[0x32] = b[0x33] = 0;
            std::copy(real.begin() + static_cast<long>(rootAt), real.begin() + static_cast<long>(rootAt + 128),
                      b.begin() + (1L << shift));
            EXPECT_TRUE(isStorage(b)) << "whole, shift " << int{shift};
            b.resize(keep);
            EXPECT_FALSE(isStorage(b)) << keep << " bytes, shift " << int{shift};
        }
    }
}

// Files written by real tools, bundled in samples/.
TEST(RealFiles, SamplesAnswerTheirFormats) {
    struct Case {
        const char* file;
        uint16_t id;
        const char* steps;  // of the entry that answers, as entryAnswering takes them
    } cases[] = {
        {"photo.gif", 1503, "GIF8"},
        {"scan.tif", 1501, "49 49 2A 00"},
        {"paint.bmp", 1500, "AT 14 28"},
        {"core.bmp", 1514, "AT 14 0C"},
        {"picture.jpg", 1535, "REWIND FF D8 FF IN"},
        {"archive.zip", 1802, "REWIND 50 4B 03 04"},
        {"tone.wav", 1700, "WAVE"},
        {"notes.txt.Z", 1806, "IN 1 89-90"},
        {"letter.rtf", 1028, "ONEOF 66 46 =>"},
        {"storage.ole", 1538, "CLSID {00000000"},
        // A spreadsheet converter's compound file: root class {00020810-...}.
        {"../tests/fixtures/database/compound-calc.xls", 1424, "CLSID {00020810"},
    };
    for (const Case& c : cases) {
        const std::string path = kSamples + c.file;
        IOHandle* h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOSpecPath, path.c_str(), 1), 0) << c.file;
        FIMatch m{};
        EXPECT_EQ(FIIdHandleExplain(h, &m), 0);
        h->Close(h);
        EXPECT_EQ(m.id, c.id) << c.file;
        EXPECT_EQ(m.entry, entryAnswering(c.id, c.steps)) << c.file;
    }
}

// The file handle serves the head and the tail of a file from memory; any
// read, wherever it falls, must deliver exactly the file's bytes.
TEST(Handles, CachedReadsDeliverTheFileBytesEverywhere) {
    char path[] = "/tmp/tavfi-cache-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    Bytes content(20000);
    uint32_t x = 12345;
    for (auto& b : content) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);

    Opened o(IOSpecPath, path);
    ASSERT_EQ(o.status, 0);
    IOHandle* h = o.h;
    const struct {
        int64_t at;
        uint32_t size;
    } reads[] = {{0, 2048},     {100, 50},     {8000, 2048},  {8192, 10},   {6000, 4000},
                 {16000, 2048}, {19993, 2048}, {15904, 4096}, {15903, 100}, {12000, 9000},
                 {19999, 1},    {20000, 10},   {25000, 10},   {0, 20000},   {3, 0}};
    for (const auto& r : reads) {
        Bytes buf(r.size + 1, 0xEE);
        uint32_t n = 99;
        ASSERT_EQ(h->Seek(h, IOSeekStart, r.at), 0);
        ASSERT_EQ(h->Read(h, buf.data(), r.size, &n), 0);
        const uint64_t avail = r.at >= 20000 ? 0 : 20000 - static_cast<uint64_t>(r.at);
        const uint32_t expect = static_cast<uint32_t>(std::min<uint64_t>(avail, r.size));
        ASSERT_EQ(n, expect) << r.at;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, content.begin() + r.at)) << r.at;
        EXPECT_EQ(buf[r.size], 0xEE) << "nothing written past the request";
        uint64_t pos = 0;
        h->Tell(h, &pos);
        EXPECT_EQ(pos, static_cast<uint64_t>(r.at) + n);
    }
    unlink(path);
}

// A device that never ends has no end to seek from, so the detectors that
// look back from the end (1020's record scan) answer 0 instead of reading on
// forever; the whole identification of an endless device returns.
TEST(Handles, EndlessDeviceHasNoEndAndIsIdentifiedInBoundedTime) {
    for (const char* dev : {"/dev/zero", "/dev/urandom"}) {
        Opened o(IOSpecPath, dev);
        ASSERT_EQ(o.status, 0) << dev;
        EXPECT_NE(o.h->Seek(o.h, IOSeekEnd, 0), 0) << dev;
        uint16_t id = 0;
        EXPECT_EQ(FIIdHandle(o.h, &id), 0) << dev;
        EXPECT_NE(id, 0) << dev;
    }
}
