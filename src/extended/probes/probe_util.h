// Small helpers shared by the probes: bounded reads (from the shared head when
// the bytes are there, through the source's budget otherwise), and the
// integer forms the formats store (src/toolkit/bytes.h).
#ifndef TAVFI_SRC_EXTENDED_PROBES_PROBE_UTIL_H
#define TAVFI_SRC_EXTENDED_PROBES_PROBE_UTIL_H

#include <cstdint>
#include <cstring>
#include <string_view>

#include "extended/probes/probes.h"
#include "toolkit/bytes.h"

namespace fi_ext {

using fi_bytes::be16;
using fi_bytes::be32;
using fi_bytes::be64;
using fi_bytes::le16;
using fi_bytes::le32;
using fi_bytes::le64;

// True when the file's size is known: always for a head alone (no source:
// the head is the whole file), else when the source's is.
inline bool sizeKnown(const FIProbeInput& in) { return in.source == nullptr || FIExtSizeKnown(in.source); }

// The file's size: the source's (FIExtSizeUnknown when it has none, which as
// a bound never binds: a probe whose test needs the size or the end asks
// sizeKnown), or the head's length when there is no source.
inline uint64_t fileSize(const FIProbeInput& in) {
    return in.source != nullptr ? FIExtSize(in.source) : in.headLength;
}

// True when the head is known to hold the whole file.
inline bool headIsWhole(const FIProbeInput& in) { return sizeKnown(in) && fileSize(in) <= in.headLength; }

// Exactly n bytes at offset, from the head when they lie in it, else through
// the source (which counts them against its budget).
inline bool readAt(const FIProbeInput& in, uint64_t offset, void* out, uint32_t n) {
    if (offset <= in.headLength && n <= in.headLength - offset) {
        std::memcpy(out, in.head + offset, n);
        return true;
    }
    if (in.source == nullptr) return false;
    return FIExtReadExact(in.source, offset, out, n);
}

// Up to n bytes at offset, as readAt takes them, in one read: how many it got.
inline uint32_t readUpTo(const FIProbeInput& in, uint64_t offset, void* out, uint32_t n) {
    if (offset <= in.headLength && n <= in.headLength - offset) {
        std::memcpy(out, in.head + offset, n);
        return n;
    }
    if (in.source == nullptr) return 0;
    return FIExtRead(in.source, offset, out, n);
}

// The head as a view of characters.
inline std::string_view headText(const FIProbeInput& in) {
    return {reinterpret_cast<const char*>(in.head), in.headLength};
}

// Splits a probe argument at commas: calls f(item) for each non-empty item
// until f returns true; answers whether one did.
template <typename F>
bool anyItem(std::string_view arg, F f) {
    while (!arg.empty()) {
        const size_t comma = arg.find(',');
        const std::string_view item = arg.substr(0, comma);
        if (!item.empty() && f(item)) return true;
        if (comma == std::string_view::npos) break;
        arg.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace fi_ext

#endif
