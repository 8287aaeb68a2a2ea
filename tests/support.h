// Shared helpers for the tests: identify bytes through a memory handle.
#ifndef TAVFI_TESTS_SUPPORT_H
#define TAVFI_TESTS_SUPPORT_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tavfi/tavfi.h"

namespace fitest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list) b.push_back(static_cast<uint8_t>(v));
    return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Identifies data through a memory handle named `name` (may be null).
inline FIMatch identifyMatch(const Bytes& data, const char* name = nullptr) {
    IOMemorySpec spec{data.data(), data.size(), name};
    IOHandle* h = nullptr;
    FIMatch m{};
    if (IOOpen(&h, IOSpecMemory, &spec, 1) != 0) return m;
    FIIdHandleExplain(h, &m);
    h->Close(h);
    return m;
}

inline uint16_t identify(const Bytes& data, const char* name = nullptr) {
    return identifyMatch(data, name).id;
}

std::string fixturePath(const std::string& name);
Bytes readFile(const std::string& path);

}  // namespace fitest

#endif
