// Plain references of the detectors tuned for speed: each written straight
// from the detector's rules, one byte at a time through FIReadByte, with no
// look at the reader's window. They live with the tests, not in the library;
// tuned_test.cpp holds every tuned detector to its reference.
#ifndef TAVFI_TESTS_REFERENCE_PLAIN_H
#define TAVFI_TESTS_REFERENCE_PLAIN_H

#include <cstdint>

#include "engine/detectors.h"

namespace fiplain {

uint16_t detect1003(FIReader* r);
uint16_t detect1023(FIReader* r);
uint16_t detect1034(FIReader* r);
uint16_t detect1505(FIReader* r);
uint16_t detect1544(FIReader* r);
uint16_t detect1807(FIReader* r);

// Detector 1807's header check, plain.
bool isTarHeader(const uint8_t* block);

// Every tuned detector beside its plain reference (tuned.def).
struct Pair {
    uint16_t number;
    FIDetector tuned;
    FIDetector plain;
};
inline constexpr Pair kTuned[] = {
#define TUNED(n) {n, FIDetect##n, detect##n},
#include "reference/tuned.def"
#undef TUNED
};

}  // namespace fiplain

#endif
