// Function-code stream detector 1023: a byte
// stream in which bytes below 0xBC are text and bytes 0xBC to 0xFF introduce
// function codes. FIDetect1023 itself is declared with the other detectors in
// engine/detectors.h; these are its two reading helpers.
#ifndef TAVFI_SRC_DETECTORS_CODESTREAM_DETECT1023_H
#define TAVFI_SRC_DETECTORS_CODESTREAM_DETECT1023_H

#include <cstdint>

#include "reader/reader.h"

// Four bytes, the first the most significant. All four are fetched; when any
// of them is the end value the result is 0xFFFFFFFF.
uint32_t FIReadDWordBE(FIReader* r);

// A length-framed block at the current position: a big-endian 32-bit length L
// with 0 < L < 3072, L bytes of body, and L again. Returns 1 and leaves the
// reader just past the second length; otherwise returns 0 with the reader put
// back where it was.
int FISkipFramedBlock(FIReader* r);

#endif
