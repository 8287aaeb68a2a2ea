// Helpers for the database detector tests: byte layouts built by offset, a
// detector run alone over a memory handle, and a handle whose seeks can be
// made to fail.
#ifndef TAVFI_TESTS_DATABASE_DB_SUPPORT_H
#define TAVFI_TESTS_DATABASE_DB_SUPPORT_H

#include <cstdint>

#include "engine/detectors.h"
#include "support.h"

namespace dbtest {

using fitest::Bytes;

// Little-endian writers, shared with the other tests.
using fitest::put16;
using fitest::put32;
using fitest::put8;
using fitest::putBytes;

// A memory handle whose seeks fail on request: from the end (a stream whose
// length is unknown), or to a target beyond the end of the data.
struct FaultyHandle {
    IOHandle slots;  // first: the handle's address is the record's
    IOHandle* inner = nullptr;
    uint64_t size = 0;
    bool failEndSeek = false;
    bool failBeyondEnd = false;
};

inline int32_t faultyClose(IOHandle* h) {
    auto* f = reinterpret_cast<FaultyHandle*>(h);
    return f->inner->Close(f->inner);
}
inline int32_t faultyRead(IOHandle* h, void* buffer, uint32_t size, uint32_t* count) {
    auto* f = reinterpret_cast<FaultyHandle*>(h);
    return f->inner->Read(f->inner, buffer, size, count);
}
inline int32_t faultySeek(IOHandle* h, uint32_t origin, int64_t offset) {
    auto* f = reinterpret_cast<FaultyHandle*>(h);
    if (origin == IOSeekEnd && f->failEndSeek) return 1;
    if (origin == IOSeekStart && f->failBeyondEnd && offset > static_cast<int64_t>(f->size)) return 1;
    return f->inner->Seek(f->inner, origin, offset);
}
inline int32_t faultyTell(IOHandle* h, uint64_t* position) {
    auto* f = reinterpret_cast<FaultyHandle*>(h);
    return f->inner->Tell(f->inner, position);
}
inline int32_t faultyInfo(IOHandle* h, uint32_t selector, void* out) {
    auto* f = reinterpret_cast<FaultyHandle*>(h);
    return f->inner->GetInfo(f->inner, selector, out);
}

struct Options {
    bool failEndSeek = false;
    bool failBeyondEnd = false;
    unsigned prefetch = 0;  // bytes fetched before the detector runs
};

// A faulty handle over the data, closed on destruction; handle() is null
// when the memory handle could not be opened.
struct FaultyFile {
    FaultyHandle f;
    FaultyFile(const Bytes& data, const char* name, const Options& o) {
        IOMemorySpec source{data.data(), data.size(), name};
        if (IOOpen(&f.inner, IOSpecMemory, &source, 1) != 0) return;
        f.slots = {faultyClose, faultyRead, nullptr, faultySeek, faultyTell, faultyInfo};
        f.size = data.size();
        f.failEndSeek = o.failEndSeek;
        f.failBeyondEnd = o.failBeyondEnd;
    }
    ~FaultyFile() {
        if (f.inner != nullptr) f.slots.Close(&f.slots);
    }
    FaultyFile(const FaultyFile&) = delete;
    FaultyFile& operator=(const FaultyFile&) = delete;
    IOHandle* handle() { return f.inner != nullptr ? &f.slots : nullptr; }
};

// Runs one detector alone over the data, after `prefetch` fetches from a
// fresh reader.
inline uint16_t runAlone(FIDetector detect, const Bytes& data, Options o = {}) {
    FaultyFile file(data, nullptr, o);
    if (file.handle() == nullptr) return 0xEEEE;
    return fitest::detectOn(detect, file.handle(), {.readFirst = o.prefetch}).id;
}

// Identifies the data through FIIdHandle over a faulty handle.
inline FIMatch identifyFaulty(const Bytes& data, const char* name, Options o) {
    FaultyFile file(data, name, o);
    FIMatch m{};
    if (file.handle() != nullptr) FIIdHandleExplain(file.handle(), &m);
    return m;
}

// A detector, the number it goes by in the whole identification's answer
// and the name the identified data are given.
struct Route {
    FIDetector detect;
    uint16_t detector;
    const char* name;
};

// The detector alone answers `expected`; the whole identification answers it
// too, from the entry that calls the detector, or for 0 comes from another
// entry.
inline void expectAnswer(const Route& route, const Bytes& b, uint16_t expected, Options alone = {}) {
    EXPECT_EQ(runAlone(route.detect, b, alone), expected);
    const FIMatch m = fitest::identifyMatch(b, route.name);
    if (expected != 0)
        EXPECT_TRUE(fitest::detectedAs(m, expected, route.detector));
    else
        EXPECT_NE(m.entry, fitest::entryCalling(route.detector)) << "answered " << m.id;
}

}  // namespace dbtest

#endif
