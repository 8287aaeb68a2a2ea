// Helpers of detector 1023 (a byte stream in which bytes below 0xBC are text
// and bytes 0xBC to 0xFF introduce function codes), declared here so that
// they can be tested on their own. FIDetect1023 itself is declared from the
// registry (engine/detectors.h).
#ifndef TAVFI_SRC_DETECTORS_CODESTREAM_DETECT1023_H
#define TAVFI_SRC_DETECTORS_CODESTREAM_DETECT1023_H

#include <cstdint>

#include "reader/reader.h"

// A length-framed block at the current position: a big-endian 32-bit length L
// with 0 < L < 3072, L bytes of body, and L again (both read with
// FIReadDWordBEFourFetches). True, with the reader just past the second
// length; otherwise false, with the reader put back where it was.
bool FISkipFramedBlock(FIReader* r);

#endif
