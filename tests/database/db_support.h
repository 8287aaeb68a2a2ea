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

// Writes little-endian values at an offset, growing the data as needed.
inline void put8(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 1) b.resize(at + 1);
    b[at] = static_cast<uint8_t>(v);
}
inline void put16(Bytes& b, size_t at, uint32_t v) {
    put8(b, at, v & 0xFF);
    put8(b, at + 1, (v >> 8) & 0xFF);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline void putBytes(Bytes& b, size_t at, std::initializer_list<int> list) {
    for (int v : list) put8(b, at++, static_cast<uint32_t>(v));
}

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

// Runs one detector alone over the data, after `prefetch` fetches from a
// fresh reader.
inline uint16_t runAlone(FIDetector detect, const Bytes& data, Options o = {}) {
    IOMemorySpec spec{data.data(), data.size(), nullptr};
    FaultyHandle f;
    if (IOOpen(&f.inner, IOSpecMemory, &spec, 1) != 0) return 0xEEEE;
    f.slots = {faultyClose, faultyRead, nullptr, faultySeek, faultyTell, faultyInfo};
    f.size = data.size();
    f.failEndSeek = o.failEndSeek;
    f.failBeyondEnd = o.failBeyondEnd;
    FIReader* r = FIReaderCreate(&f.slots);
    if (r == nullptr) return 0xEEEE;
    for (unsigned i = 0; i < o.prefetch; ++i) (void)FIReadByte(r);
    const uint16_t id = detect(r);
    FIReaderDestroy(r);
    f.slots.Close(&f.slots);
    return id;
}

// Identifies the data through FIIdHandle over a faulty handle.
inline FIMatch identifyFaulty(const Bytes& data, const char* name, Options o) {
    IOMemorySpec spec{data.data(), data.size(), name};
    FaultyHandle f;
    FIMatch m{};
    if (IOOpen(&f.inner, IOSpecMemory, &spec, 1) != 0) return m;
    f.slots = {faultyClose, faultyRead, nullptr, faultySeek, faultyTell, faultyInfo};
    f.size = data.size();
    f.failEndSeek = o.failEndSeek;
    f.failBeyondEnd = o.failBeyondEnd;
    FIIdHandleExplain(&f.slots, &m);
    f.slots.Close(&f.slots);
    return m;
}

}  // namespace dbtest

#endif
