// Helpers for the container classifiers' tests: run a classifier over bytes
// in memory or over a handle, and a handle whose bytes are computed, for
// files far larger than memory (a directory chain of a million sectors).
#ifndef TAVFI_TESTS_EXTENDED_CONTAINER_SUPPORT_H
#define TAVFI_TESTS_EXTENDED_CONTAINER_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "extended/containers/containers.h"
#include "extended/source.h"
#include "tavfi/tavfi.h"

namespace fitest {

// What a classification answered and how many bytes it read.
template <typename Kind>
struct Classified {
    Kind kind;
    uint64_t delivered;
    uint64_t budget;
};

template <typename Kind>
Classified<Kind> classifyHandle(Kind (*classify)(FIExtSource*), IOHandle* h, uint64_t budget) {
    FIExtSource s = FIExtOpen(h, budget);
    const Kind k = classify(&s);
    return {k, s.delivered, s.budget};
}

template <typename Kind>
Classified<Kind> classifyBytes(Kind (*classify)(FIExtSource*), const std::vector<uint8_t>& data,
                               uint64_t budget = FIExtBudget) {
    static const uint8_t kNothing = 0;
    IOMemorySpec memory{data.empty() ? &kNothing : data.data(), data.size(), nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &memory, 1) != 0) return {Kind{}, 0, budget};
    const Classified<Kind> c = classifyHandle(classify, h, budget);
    h->Close(h);
    return c;
}

// A read-only handle of `size` bytes, each computed by fill(offset, buffer,
// n), which writes the n bytes at offset.
struct GeneratedFile {
    IOHandle slots;  // first: the handle's address is the record's
    uint64_t size;
    uint64_t position = 0;
    std::function<void(uint64_t, uint8_t*, uint32_t)> fill;

    GeneratedFile(uint64_t bytes, std::function<void(uint64_t, uint8_t*, uint32_t)> f)
        : slots{}, size(bytes), fill(std::move(f)) {
        slots.Close = [](IOHandle*) -> int32_t { return 0; };
        slots.Read = [](IOHandle* h, void* buf, uint32_t n, uint32_t* count) -> int32_t {
            auto* g = reinterpret_cast<GeneratedFile*>(h);
            const uint64_t left = g->position < g->size ? g->size - g->position : 0;
            const uint32_t k = left < n ? static_cast<uint32_t>(left) : n;
            if (k != 0) g->fill(g->position, static_cast<uint8_t*>(buf), k);
            g->position += k;
            *count = k;
            return 0;
        };
        slots.Seek = [](IOHandle* h, uint32_t origin, int64_t offset) -> int32_t {
            auto* g = reinterpret_cast<GeneratedFile*>(h);
            const int64_t base = origin == IOSeekStart ? 0
                                 : origin == IOSeekEnd ? static_cast<int64_t>(g->size)
                                                       : static_cast<int64_t>(g->position);
            if (base + offset < 0) return 22;
            g->position = static_cast<uint64_t>(base + offset);
            return 0;
        };
        slots.Tell = [](IOHandle* h, uint64_t* p) -> int32_t {
            *p = reinterpret_cast<GeneratedFile*>(h)->position;
            return 0;
        };
        slots.GetInfo = [](IOHandle*, uint32_t, void*) -> int32_t { return 2; };
    }
    IOHandle* handle() { return &slots; }
};

}  // namespace fitest

#endif
