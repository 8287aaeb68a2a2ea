// The lookup of CallDetector: the registry's rows placed in a table indexed
// by number, at compile time.
#include <array>

#include "engine/detectors.h"

namespace {

constexpr bool registryIsWellFormed() {
    uint16_t last = 0;
    for (const FIDetectorRow& row : FIDetectors) {
        if (row.number <= last || row.detect == nullptr || row.answers[0] == 0) return false;
        last = row.number;
    }
    return true;
}
static_assert(registryIsWellFormed(),
              "detectors.def: ascending numbers, each once, each with its function and an identifier");

// Numbers from kFirstNumber to kFirstNumber + kDirect - 1 have a slot.
constexpr uint16_t kFirstNumber = 1000;
constexpr unsigned kDirect = 1024;

constexpr bool everyNumberHasASlot() {
    for (const FIDetectorRow& row : FIDetectors)
        if (row.number < kFirstNumber || static_cast<unsigned>(row.number - kFirstNumber) >= kDirect) return false;
    return true;
}
static_assert(everyNumberHasASlot(), "detector numbers lie in 1000..2023");

constexpr std::array<FIDetector, kDirect> kByNumber = [] {
    std::array<FIDetector, kDirect> t{};
    for (const FIDetectorRow& row : FIDetectors) t[row.number - kFirstNumber] = row.detect;
    return t;
}();

}  // namespace

FIDetector FIFindDetector(uint16_t number) {
    const unsigned k = static_cast<unsigned>(number) - kFirstNumber;
    return number >= kFirstNumber && k < kDirect ? kByNumber[k] : nullptr;
}
