// The containers whose contents the best answer prefers to the program's
// name for them (the container rule of best.cpp): one row each, the one
// place where the program's identifiers for them and their signatures are
// written. The set works out at build time which of them each line
// recognises inside (FIExtLine.refines); best.cpp asks which the program
// named.
#ifndef TAVFI_SRC_EXTENDED_REFINED_H
#define TAVFI_SRC_EXTENDED_REFINED_H

#include <array>
#include <cstdint>
#include <string_view>

#include "toolkit/io/storage.h"

enum FIContainer : uint8_t { FIContainerZip, FIContainerCompound, FIContainerMz, FIContainerCount };

struct FIContainerRow {
    FIContainer container;
    const char* what;                  // how the reasons name it
    std::string_view probe;            // the probe whose argument names its kinds ("": none)
    std::array<uint8_t, 8> signature;  // the bytes it begins with
    uint8_t signatureLength;
    std::array<uint16_t, 2> programIds;  // the program's answers that name it (0: none)
    bool byClass;  // the program names it by an entry that opens with CLSID, or by no
                   // answer at all (a root class that no entry names)
};

// A line recognises what is inside container c when it names one of c's
// kinds (PROBE zip=docx; not a bare PROBE zip or "other", which say only that
// the file is one), or, using no such probe, begins with c's signature and
// tests more than it (an MZ executable's PE header).
inline constexpr FIContainerRow FIContainers[FIContainerCount] = {
    {FIContainerZip, "ZIP archive", "zip", {0x50, 0x4B, 0x03, 0x04}, 4, {1802, 1803}, false},
    {FIContainerCompound, "compound file", "compound",
     {IOCompoundSignature[0], IOCompoundSignature[1], IOCompoundSignature[2], IOCompoundSignature[3],
      IOCompoundSignature[4], IOCompoundSignature[5], IOCompoundSignature[6], IOCompoundSignature[7]},
     8, {0, 0}, true},
    {FIContainerMz, "MZ executable", "", {0x4D, 0x5A}, 2, {1800, 0}, false},
};

constexpr bool FIContainersInOrder() {
    for (unsigned i = 0; i < FIContainerCount; ++i)
        if (FIContainers[i].container != i) return false;
    return true;
}
static_assert(FIContainersInOrder(), "FIContainers: one row per container, in the enum's order");

#endif
