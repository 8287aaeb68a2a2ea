// Handles for the tests and the fuzz targets: one that counts the calls made
// on an inner handle, with simple failure switches; one that fails or
// shortens the calls of an inner handle by plan; one that answers GetInfo
// with a name and class identifier of the caller's choosing.
#ifndef TAVFI_TESTS_TEST_HANDLES_H
#define TAVFI_TESTS_TEST_HANDLES_H

#include <cstdint>
#include <string>
#include <utility>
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

// Which calls of a FailingHandle fail, and how its reads are cut short.
struct FailurePlan {
    // When a call of one kind (Read, Seek or Tell) fails: at the chosen call
    // numbers (1 for the first call of that kind), and besides at random with
    // a chance of rate in 256 per call (256: every call).
    struct Calls {
        std::vector<unsigned> at;
        unsigned rate = 0;
    };
    Calls reads, seeks, tells;
    // A read that does not fail delivers at most shortReads bytes (0: as many
    // as asked); with randomShort, a random count from 1 to that limit.
    uint32_t shortReads = 0;
    bool randomShort = false;
    // Every seek to the end fails (ESPIPE), as on a pipe or a socket: a file
    // whose size cannot be had.
    bool noEnd = false;
    uint64_t random = 0x9E3779B97F4A7C15u;  // state of the random choices; same state, same run
};

// Wraps an inner handle and makes its Read, Seek and Tell fail, or its reads
// short, as a plan says. A failed Read delivers nothing, a failed Seek leaves
// the position alone, a failed Tell writes a position that is wrong; each
// returns EIO. Close and GetInfo go to the inner handle (Close does not
// close it: the inner handle belongs to the caller).
struct FailingHandle {
    IOHandle slots;  // first: the handle's address is the record's
    IOHandle* inner;
    FailurePlan plan;
    unsigned reads = 0, seeks = 0, tells = 0;              // calls made
    unsigned failedReads = 0, failedSeeks = 0, failedTells = 0, shortened = 0;
    uint32_t lastSeekOrigin = 0xFFFFFFFF;  // the last Seek call, failed or not
    int64_t lastSeekOffset = -1;
    std::vector<std::pair<uint32_t, int64_t>> seekCalls;  // every Seek call: origin, offset

    FailingHandle(IOHandle* in, FailurePlan p);
    IOHandle* handle() { return &slots; }
    // Decides whether call number n of one kind fails (and counts it).
    bool fails(const FailurePlan::Calls& c, unsigned n);
    uint64_t next();  // the plan's next random number
};

// Wraps an inner handle, passing Read, Seek and Tell through, and answers
// GetInfo itself: the name given (status ENOENT when it is empty), and a
// storage with the class identifier given when isStorage is set. A storage
// whose classIdDelivered is clear answers IOInfoIsStorage but fails
// IOInfoClassId. Close does not close the inner handle.
struct InfoHandle {
    IOHandle slots;  // first: the handle's address is the record's
    IOHandle* inner;
    std::string name;
    bool isStorage = false;
    bool classIdDelivered = true;
    uint8_t classId[16] = {};

    explicit InfoHandle(IOHandle* in);
    IOHandle* handle() { return &slots; }
};

}  // namespace fitest

#endif
