// What every fuzz target demands of an answer, whatever the input.
#ifndef TAVFI_FUZZ_CHECK_H
#define TAVFI_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#include "tavfi/tavfi.h"

namespace fuzz {

// Stops the run with a message; libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, const FIMatch& m) {
    std::fprintf(stderr, "fuzz check failed: %s (answer %u, entry %u, detector %u)\n", what,
                 m.id, m.entry, m.detector);
    std::abort();
}

// A finished identification: status 0, an identifier, and an entry that
// answered it (or none for 1999).
inline void checkAnswer(uint16_t status, const FIMatch& m) {
    if (status != 0) fail("identification failed", m);
    if (m.id == 0) fail("identifier 0 reported", m);
    if (m.id == FIIdUnknown ? (m.entry != 0 || m.detector != 0) : (m.entry < 1 || m.entry > FIEntryCount))
        fail("answer and entry disagree", m);
}

inline bool sameMatch(const FIMatch& a, const FIMatch& b) {
    return a.id == b.id && a.entry == b.entry && a.detector == b.detector;
}

}  // namespace fuzz

#endif
