// The fast paths must give what the plain paths give: bytes lent in place by
// the library's handles against the file's bytes, a reader over a lending
// handle against one that copies through Read, the walk that passes over
// entries against running every entry, and detector 1505's line search
// against FIFindBitPattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "detectors/graphics/detect1505.h"
#include "toolkit/io/lend.h"
#include "engine/opcodes.h"
#include "engine/program.h"
#include "support.h"

namespace fitest {
namespace {

Bytes randomBytes(std::size_t n, uint32_t key) {
    std::mt19937 gen(key);
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

IOHandle* openPath(const std::string& path) {
    IOHandle* h = nullptr;
    EXPECT_EQ(IOOpen(&h, IOSpecPath, path.c_str(), 1), 0) << path;
    return h;
}

// Sizes around the window (2 KiB) and the head (8 KiB), tail (512 bytes)
// and block (8 KiB) caches; offsets around the same edges, from the start
// and from the end.
const std::size_t kSizes[] = {0, 1, 100, 2048, 4097, 8191, 8192, 8193, 8704, 12000, 20000, 70000};

std::vector<uint64_t> offsetsFor(std::size_t size) {
    std::vector<uint64_t> out = {0, 1, 2047, 2048, 4095, 4096, 8191, 8192, 8193, 12288, 30000};
    for (uint64_t back : {1u, 6u, 512u, 513u, 2048u, 4096u, 8192u})
        if (size >= back) out.push_back(size - back);
    out.push_back(size);
    out.push_back(size + 5);
    return out;
}

void expectLends(IOHandle* h, const Bytes& data, const std::string& what) {
    for (uint64_t off : offsetsFor(data.size())) {
        const uint8_t* p = nullptr;
        const int64_t n = IOLend(h, off, FIWindowSize, &p);
        ASSERT_GE(n, 0) << what << " at " << off;
        ASSERT_LE(n, static_cast<int64_t>(FIWindowSize)) << what << " at " << off;
        if (off >= data.size()) {
            EXPECT_EQ(n, 0) << what << " at " << off;
            continue;
        }
        ASSERT_GT(n, 0) << what << " at " << off;
        EXPECT_EQ(std::memcmp(p, data.data() + off, static_cast<std::size_t>(n)), 0) << what << " at " << off;
        uint64_t at = 0;
        ASSERT_EQ(h->Tell(h, &at), 0);
        EXPECT_EQ(at, off + static_cast<uint64_t>(n)) << what << ": the position moves as a Read would";
    }
}

TEST(FastPaths, FileAndMemoryHandlesLendTheFilesBytes) {
    for (std::size_t size : kSizes) {
        const Bytes data = randomBytes(size, static_cast<uint32_t>(size));
        SparseFile file("lend.bin", size, data);
        ASSERT_FALSE(file.path().empty());
        IOHandle* h = openPath(file.path());
        expectLends(h, data, "file of " + std::to_string(size));
        h->Close(h);

        const IOMemorySpec block{data.data(), data.size(), nullptr};
        ASSERT_EQ(IOOpen(&h, IOSpecMemory, &block, 1), 0);
        expectLends(h, data, "memory of " + std::to_string(size));
        h->Close(h);
    }
}

TEST(FastPaths, OtherHandlesDoNotLend) {
    MemoryFile f(randomBytes(100, 1));
    const uint8_t* p = nullptr;
    EXPECT_EQ(IOLend(f.handle(), 0, FIWindowSize, &p), -1);
    EXPECT_EQ(IOLendHeld(f.handle(), 0, FIWindowSize, &p), -1);
}

// IOLendHeld (detector 1505's block) gives what IOLend gives, from a memory
// block or a file's head only, and never moves bytes lent before: a window
// lent from a file's block cache still holds its bytes afterwards.
TEST(FastPaths, HeldBytesAreLentWithoutReplacingAnyLentBefore) {
    for (std::size_t size : kSizes) {
        const Bytes data = randomBytes(size, static_cast<uint32_t>(size) + 7);
        SparseFile file("held.bin", size, data);
        ASSERT_FALSE(file.path().empty());
        IOHandle* fileHandle = openPath(file.path());
        const IOMemorySpec block{data.data(), data.size(), nullptr};
        IOHandle* memoryHandle = nullptr;
        ASSERT_EQ(IOOpen(&memoryHandle, IOSpecMemory, &block, 1), 0);
        for (IOHandle* h : {fileHandle, memoryHandle}) {
            const bool isFile = h == fileHandle;
            const std::string what = std::string(isFile ? "file" : "memory") + " of " + std::to_string(size);
            // A window from the middle first (a file's block cache when the file is long).
            const uint8_t* earlier = nullptr;
            const uint64_t middle = size > 12288 ? 12288 : 0;
            const int64_t earlierLength = IOLend(h, middle, FIWindowSize, &earlier);
            for (uint64_t off : offsetsFor(size)) {
                const uint8_t* p = nullptr;
                const int64_t n = IOLendHeld(h, off, FIWindowSize, &p);
                const int64_t want = off >= size ? 0 : std::min<int64_t>(FIWindowSize, static_cast<int64_t>(size - off));
                if (isFile && (off >= 8192 || off + static_cast<uint64_t>(want) > 8192)) {
                    EXPECT_EQ(n, -1) << what << " at " << off << ": not all in the head";
                    continue;
                }
                ASSERT_EQ(n, want) << what << " at " << off;
                if (n > 0) {
                    EXPECT_EQ(std::memcmp(p, data.data() + off, static_cast<std::size_t>(n)), 0) << what << " at " << off;
                    uint64_t at = 0;
                    ASSERT_EQ(h->Tell(h, &at), 0);
                    EXPECT_EQ(at, off + static_cast<uint64_t>(n)) << what << ": the position moves as a Read would";
                }
            }
            if (earlierLength > 0)
                EXPECT_EQ(std::memcmp(earlier, data.data() + middle, static_cast<std::size_t>(earlierLength)), 0)
                    << what << ": the window lent before still holds its bytes";
        }
        fileHandle->Close(fileHandle);
        memoryHandle->Close(memoryHandle);
    }
}

// One reader over the library's file handle (lent windows), one over a
// counting handle around another (windows copied through Read): the same
// random seeks, fetches and raw handle reads give the same bytes and
// positions on both.
TEST(FastPaths, ALendingReaderDeliversWhatACopyingReaderDelivers) {
    for (std::size_t size : {std::size_t{5000}, std::size_t{70000}}) {
        const Bytes data = randomBytes(size, 7);
        SparseFile file("reader.bin", size, data);
        IOHandle* lending = openPath(file.path());
        IOHandle* inner = openPath(file.path());
        CountingHandle copying(inner);  // its Close leaves the inner handle open
        FIReader* a = FIReaderCreate(lending);
        FIReader* b = FIReaderCreate(copying.handle());
        std::mt19937 gen(static_cast<uint32_t>(size));
        for (int step = 0; step < 3000; ++step) {
            const uint32_t op = gen() % 10;
            if (op < 3) {
                const auto origin = static_cast<uint16_t>(gen() % 3);
                const int64_t offset = origin == 2 ? -static_cast<int64_t>(gen() % 9000)
                                                   : static_cast<int64_t>(gen() % (size + 3000)) -
                                                         (origin == 1 ? static_cast<int64_t>(size / 2) : 0);
                ASSERT_EQ(FIReaderSeek(a, offset, origin), FIReaderSeek(b, offset, origin)) << step;
            } else if (op < 9) {
                for (uint32_t k = gen() % 3000; k > 0; --k) ASSERT_EQ(FIReadByte(a), FIReadByte(b)) << step;
            } else {  // a raw read, as detectors 1505 and 1807 make one
                const auto at = static_cast<int64_t>(gen() % size);
                uint8_t ra[512], rb[512];
                uint16_t ga = 0, gb = 0;
                ASSERT_EQ(FIHandleSeek(a->handle, at, IOSeekStart), 0);
                ASSERT_EQ(FIHandleSeek(b->handle, at, IOSeekStart), 0);
                ASSERT_EQ(FIHandleRead(a->handle, ra, sizeof ra, &ga), 0);
                ASSERT_EQ(FIHandleRead(b->handle, rb, sizeof rb, &gb), 0);
                ASSERT_EQ(ga, gb);
                ASSERT_EQ(std::memcmp(ra, rb, ga), 0) << step;
            }
            ASSERT_EQ(FIReaderTell(a), FIReaderTell(b)) << step;
        }
        FIReaderDestroy(a);
        FIReaderDestroy(b);
        lending->Close(lending);
        inner->Close(inner);
    }
}

// Every entry in program order, as the walk would run them all.
FIWalkResult walkEveryEntry(FIReader* r, const uint8_t* ext, bool isStorage, const uint8_t* classId) {
    uint16_t number = 1;
    for (const uint8_t* e = FISignatureProgram; e != nullptr; e = FINextEntry(e), ++number) {
        uint16_t detector = 0;
        const uint16_t id = FIRunEntryEx(e, r, ext, isStorage, classId, &detector);
        if (id != 0) return {id, number, detector};
    }
    return {0, 0, 0};
}

// The bytes that an entry's fetches want, from its rewind or seek on, for
// as long as they are fetches at known offsets (the first of each ONEOF or
// IN, a byte other than NE's, 'a' for a SKIP); the rest of the data 'a'.
Bytes wantedBy(const uint8_t* e) {
    Bytes b;
    std::size_t at = 0;
    bool placed = false;  // a seek has set `at`
    const auto put = [&](uint8_t v) {
        if (at >= 4096) return;
        if (b.size() <= at) b.resize(at + 1, 'a');
        b[at++] = v;
    };
    for (const uint8_t* p = e; !(p[0] == 0xFF && (p[1] == 0xE0 || p[1] == 0xE1));) {
        if (p[0] != 0xFF || p[1] == 0xFF) {  // a literal byte
            if (placed) put(p[0]);
            p += p[0] != 0xFF ? 1 : 2;
            continue;
        }
        const uint8_t* o = p + 2;
        const int32_t n = static_cast<int32_t>(o[0] | o[1] << 8 | o[2] << 16 | static_cast<uint32_t>(o[3]) << 24);
        switch (p[1]) {
            case 0x0A: at = 0, placed = true; break;                        // REWIND
            case 0x01: at = n >= 0 ? static_cast<std::size_t>(n) : 0, placed = true; break;  // AT
            case 0x03: if (placed) put(static_cast<uint8_t>(o[0] + 1)); break;  // NE
            case 0x0D: if (placed) put(o[0]); break;                          // ONEOF
            case 0x04: for (unsigned k = 0; placed && k < o[0]; ++k) put(o[1]); break;  // IN
            case 0x06: for (unsigned k = 0; placed && k < o[0]; ++k) put('a'); break;   // SKIP
            default: break;
        }
        p += FIStepLength(p);
    }
    return b;
}

TEST(FastPaths, TheWalkAnswersAsRunningEveryEntryDoes) {
    // Heads that begin with every byte value, of several lengths, with and
    // without an extension or a storage class that some entry names; heads
    // that hold what each entry's fetches want, cut at every length up to
    // its end and one past it (so that the data ends inside the fetches, or
    // the entry matches); then the fixtures.
    std::vector<Bytes> inputs;
    for (const uint8_t* e = FISignatureProgram; e != nullptr; e = FINextEntry(e)) {
        const Bytes want = wantedBy(e);
        for (std::size_t n = 0; n <= want.size() + 1; n += want.size() > 40 ? 1 + want.size() / 20 : 1) {
            Bytes d = want;
            d.resize(n, 'a');
            inputs.push_back(std::move(d));
        }
    }
    for (unsigned b = 0; b < 256; ++b)
        for (std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{700}, std::size_t{3000}}) {
            Bytes d = randomBytes(n, b * 7 + static_cast<uint32_t>(n));
            d[0] = static_cast<uint8_t>(b);
            inputs.push_back(std::move(d));
        }
    inputs.push_back({});
    for (const char* f : {"graphics/1515_icotool.ico", "document/1020_layout_1020.bin",
                          "codestream/letter-1023.bin", "archive/1807_ustar.tar"})
        inputs.push_back(readFile(fixturePath(f)));
    const uint8_t exts[][3] = {{0, 0, 0}, {'T', 'G', 'A'}, {'R', 'B', 'F'}, {'C', 'O', 'M'}};
    // No class, and the class that the program's first step (a CLSID) names.
    const uint8_t noClass[16] = {};
    ASSERT_EQ(FISignatureProgram[1], 0x10);
    const uint8_t* classIds[] = {noClass, FISignatureProgram + 2};
    int i = 0, storageAnswers = 0;
    for (const Bytes& d : inputs) {
        ++i;
        const auto* ext = exts[i % 4];
        const bool isStorage = i % 5 == 0;
        const uint8_t* classId = classIds[i % 2];
        // Through Read (windows copied) and through a handle that lends its
        // bytes, whose short window tells where the data ends; the walk
        // leaves the reader where running every entry leaves it.
        for (const bool lent : {false, true}) {
            MemoryFile fa(d), fb(d);
            const IOMemorySpec block{d.data(), d.size(), nullptr};
            IOHandle* la = nullptr;
            if (lent) ASSERT_EQ(IOOpen(&la, IOSpecMemory, &block, 1), 0);
            FIReader* a = FIReaderCreate(lent ? la : fa.handle());
            FIReader* b = FIReaderCreate(fb.handle());
            const FIWalkResult wa = FIWalkProgram(a, ext, isStorage, classId);
            const FIWalkResult wb = walkEveryEntry(b, ext, isStorage, classId);
            EXPECT_EQ(wa.id, wb.id) << "input " << i << (lent ? ", lent" : "");
            EXPECT_EQ(wa.entry, wb.entry) << "input " << i << (lent ? ", lent" : "");
            EXPECT_EQ(wa.detector, wb.detector) << "input " << i << (lent ? ", lent" : "");
            EXPECT_EQ(FIReaderTell(a), FIReaderTell(b)) << "input " << i << (lent ? ", lent" : "");
            if (!lent && wa.entry == entryAnswering(1082, "CLSID")) ++storageAnswers;
            FIReaderDestroy(a);
            FIReaderDestroy(b);
            if (la != nullptr) la->Close(la);
        }
    }
    EXPECT_GT(storageAnswers, 0) << "some compound-file input answered from its class";
}

// Detector 1505's search as FIFindBitPattern makes it.
uint16_t faxLinesByBitPattern(uint8_t* block, uint16_t count) {
    uint8_t table[256];
    FIMakeBitReverseTable(table);
    FIReverseBits(block, count, table);
    uint8_t* p = block;
    uint16_t bit = 0;
    if (FIFindBitPattern(&p, &bit, count, 0xFFFFFF00u, 0x0014D900u, 24) == 0) return 0;
    const auto remaining = static_cast<uint16_t>(count - static_cast<uint16_t>(p - block));
    return FIFindBitPattern(&p, &bit, remaining, 0xFFFFFF00u, 0x0014D900u, 24) != 0 ? 1 : 0;
}

TEST(FastPaths, TheFaxLineSearchFindsWhatTheBitSearchFinds) {
    std::mt19937 gen(1505);
    for (int round = 0; round < 4000; ++round) {
        const auto count = static_cast<uint16_t>(round < 64 ? round : gen() % 2049);
        Bytes block(count);
        if (gen() % 2 == 0)
            for (uint8_t& x : block) x = static_cast<uint8_t>(gen());
        // Lines (stored least significant bit first) at any bit offset, some
        // touching, some running past the end.
        const unsigned lines = gen() % 4;
        uint64_t at = count > 0 ? gen() % (uint64_t{count} * 8) : 0;
        for (unsigned l = 0; l < lines && count > 0; ++l) {
            for (unsigned i = 0; i < 24; ++i) {
                const uint64_t bit = at + i;
                if (bit / 8 >= count) break;
                const bool one = ((0x0014D9u >> (23 - i)) & 1u) != 0;
                const auto mask = static_cast<uint8_t>(1u << (bit % 8));
                block[bit / 8] = static_cast<uint8_t>(one ? block[bit / 8] | mask : block[bit / 8] & ~mask);
            }
            at += gen() % 3 == 0 ? 24 : gen() % 200;
        }
        Bytes reference = block;
        const uint16_t want = faxLinesByBitPattern(reference.data(), count);
        EXPECT_EQ(FIFindFaxLines(block.data(), count), want) << "round " << round;
        EXPECT_EQ(block, reference) << "round " << round << ": the block is reversed in place";
    }
}

}  // namespace
}  // namespace fitest
