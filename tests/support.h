// Shared helpers for the tests: build bytes, identify them through a memory
// handle, check a whole identification's answer, run one detector alone, and
// make a large sparse file.
#ifndef TAVFI_TESTS_SUPPORT_H
#define TAVFI_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/detectors.h"
#include "reader/reader.h"
#include "tavfi/tavfi.h"
#include "test_handles.h"

namespace fitest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list) b.push_back(static_cast<uint8_t>(v));
    return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes little-endian values at an offset, growing the data as needed.
inline void put8(Bytes& b, std::size_t at, uint32_t v) {
    if (b.size() < at + 1) b.resize(at + 1);
    b[at] = static_cast<uint8_t>(v);
}
inline void put16(Bytes& b, std::size_t at, uint32_t v) {
    put8(b, at, v & 0xFF);
    put8(b, at + 1, (v >> 8) & 0xFF);
}
inline void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline void putBytes(Bytes& b, std::size_t at, std::initializer_list<int> list) {
    for (int v : list) put8(b, at++, static_cast<uint32_t>(v));
}

// Identifies data through a memory handle named `name` (may be null).
inline FIMatch identifyMatch(const Bytes& data, const char* name = nullptr) {
    IOMemorySpec source{data.data(), data.size(), name};
    IOHandle* h = nullptr;
    FIMatch m{};
    if (IOOpen(&h, IOSpecMemory, &source, 1) != 0) return m;
    FIIdHandleExplain(h, &m);
    h->Close(h);
    return m;
}

inline uint16_t identify(const Bytes& data, const char* name = nullptr) {
    return identifyMatch(data, name).id;
}

// ---- Entries by what they are -------------------------------------------------

// The entry (1..FIEntryCount) whose last step is CALL detector. Fails the test
// and answers 0 unless exactly one entry calls it.
uint16_t entryCalling(uint16_t detector);

// The entry whose last step is => id and whose steps contain `steps` (any
// entry answering id when empty), for example entryAnswering(1503, "GIF8").
// Fails the test and answers 0 unless exactly one entry is such.
uint16_t entryAnswering(uint16_t id, std::string_view steps = {});

// Success when the identification answered `id` from `entry` through
// `detector` (0: the entry answered by itself); otherwise a message naming
// all three, got and wanted:
//     EXPECT_TRUE(identifiedAs(m, 1503, entryAnswering(1503, "GIF8"), 0)) << file;
testing::AssertionResult identifiedAs(const FIMatch& m, uint16_t id, uint16_t entry, uint16_t detector);

// Success when detector `detector` answered `id` through the entry that calls
// it:
//     EXPECT_TRUE(detectedAs(m, 1006, 1007)) << file;
testing::AssertionResult detectedAs(const FIMatch& m, uint16_t id, uint16_t detector);

// ---- One detector alone ------------------------------------------------------

// How a detector is run alone. The fail flags (detectRun and detectAlone
// only) are set on the counting handle over the data before the reader is
// made. The reader is then moved where the
// detector is to find it: FIReaderSeek to seekFirst (from the start) when it
// is set, then readFirst fetches.
struct DetectOptions {
    bool failSeeks = false;
    bool failReads = false;
    bool failTells = false;
    std::optional<int64_t> seekFirst = std::nullopt;
    unsigned readFirst = 0;
};

// A detector's answer and where the reader stands after it.
struct Detected {
    uint16_t id;
    uint64_t tell;
};

// Runs one detector on a fresh reader over a memory handle holding data.
Detected detectRun(FIDetector d, const Bytes& data, const DetectOptions& o = {});

inline uint16_t detectAlone(FIDetector d, const Bytes& data, const DetectOptions& o = {}) {
    return detectRun(d, data, o).id;
}

// The same on a fresh reader over a handle of the caller's (a file, a
// counting or faulty handle); only seekFirst and readFirst apply.
Detected detectOn(FIDetector d, IOHandle* h, const DetectOptions& o = {});

// A reader over a counting memory handle, for tests that drive the reader
// themselves; destroyed with its handle.
struct MemoryReader {
    MemoryFile file;
    FIReader* r;
    explicit MemoryReader(Bytes data, const char* name = nullptr);
    ~MemoryReader();
};

// ---- Files ------------------------------------------------------------------

std::string fixturePath(const std::string& name);
Bytes readFile(const std::string& path);

// A sparse file `name` of `size` bytes in a fresh temporary directory: `head`
// at offset 0, each further piece at its offset, and holes of zeros
// elsewhere. path() is empty when the file could not be made; the file and
// its directory are removed on destruction.
class SparseFile {
public:
    struct Piece {
        uint64_t at;
        Bytes bytes;
    };
    SparseFile(const std::string& name, uint64_t size, const Bytes& head, const std::vector<Piece>& more = {});
    ~SparseFile();
    SparseFile(const SparseFile&) = delete;
    SparseFile& operator=(const SparseFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::string path_;
};

}  // namespace fitest

#endif
