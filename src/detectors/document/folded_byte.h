// The byte fetch of detector 1003: text in which 0xA0, 0x8D and 0x8A stand
// for a space, a carriage return and a line feed.
#ifndef TAVFI_SRC_DETECTORS_DOCUMENT_FOLDED_BYTE_H
#define TAVFI_SRC_DETECTORS_DOCUMENT_FOLDED_BYTE_H

#include <cstdint>

#include "reader/reader.h"

// One FIReadByte, with 0xA0 given as 0x20, 0x8D as 0x0D and 0x8A as 0x0A;
// every other value, FIEnd included, is returned unchanged.
uint16_t FIReadFoldedByte(FIReader* r);

#endif
