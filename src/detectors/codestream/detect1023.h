// Helpers of detector 1023 (a byte stream in which bytes below 0xBC are text
// and bytes 0xBC to 0xFF introduce function codes), declared here so that
// they can be tested on their own, and so that the plain reference of the
// detector's scan loop in the tests shares the handling of each code with it
// (only the loop is tuned). FIDetect1023 itself is declared from the registry
// (engine/detectors.h).
#ifndef TAVFI_SRC_DETECTORS_CODESTREAM_DETECT1023_H
#define TAVFI_SRC_DETECTORS_CODESTREAM_DETECT1023_H

#include <cstdint>

#include "reader/reader.h"

constexpr uint32_t FIScan1023Budget = 3072;  // the scan stops once its count is this or more
constexpr int FIScan1023Threshold = 6;       // the score that decides
constexpr uint16_t FIFirstCode1023 = 0xBC;   // bytes from here on are function codes

// Everything one scan keeps.
struct FIScan1023 {
    int score;        // weighted tally of well-formed codes; a penalty can take it below 0
    uint32_t count;   // bytes walked; stays far below any wrap-around (see readE9Run)
    bool flagA;
    bool flagB;
    uint8_t open;     // open-pair bits
};

// Handles the function code c (FIFirstCode1023 or above) just fetched, as
// the code table says; false when the code makes the detector answer 0 at
// once.
bool FIHandleCode1023(FIReader* r, FIScan1023* s, uint16_t c);

// The answer of a finished scan: 1023, 1035 or 0.
uint16_t FIVerdict1023(const FIScan1023& s);

// A length-framed block at the current position: a big-endian 32-bit length L
// with 0 < L < 3072, L bytes of body, and L again (both read with
// FIReadDWordBEFourFetches). True, with the reader just past the second
// length; otherwise false, with the reader put back where it was.
bool FISkipFramedBlock(FIReader* r);

#endif
