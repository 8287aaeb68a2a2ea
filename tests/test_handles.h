// Handles for the tests: one that counts the calls made on an inner handle,
// with an optional failure plan for Read, Seek and Tell.
#ifndef TAVFI_TESTS_TEST_HANDLES_H
#define TAVFI_TESTS_TEST_HANDLES_H

#include <cstdint>
#include <vector>

#include "tavfi/io.h"

namespace fitest {

struct CountingHandle {
    IOHandle slots;  // first: the handle's address is the record's
    IOHandle* inner;
    unsigned reads = 0, seeks = 0, tells = 0, infos = 0;
    uint64_t bytesRead = 0;
    bool failReads = false, failSeeks = false, failTells = false, failClassId = false;

    explicit CountingHandle(IOHandle* in);
    IOHandle* handle() { return &slots; }
    void resetCounts() { reads = seeks = tells = infos = 0, bytesRead = 0; }
};

// A counting handle over a memory block (kept alive by the caller).
struct MemoryFile {
    std::vector<uint8_t> data;
    IOHandle* memory = nullptr;
    CountingHandle* counting = nullptr;
    explicit MemoryFile(std::vector<uint8_t> bytes, const char* name = nullptr);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    IOHandle* handle() { return counting->handle(); }
};

}  // namespace fitest

#endif
