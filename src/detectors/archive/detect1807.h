// Helpers of detector 1807 (a tar archive, told by its first header block),
// declared here so that the header check can be tested on its own.
#ifndef TAVFI_SRC_DETECTORS_ARCHIVE_DETECT1807_H
#define TAVFI_SRC_DETECTORS_ARCHIVE_DETECT1807_H

#include <cstdint>

// Whether the octal field of `width` bytes parses, its value in *value
// either way. Digits 0 to 7 are accumulated (unsigned 32-bit, wrapping); NUL
// and space are passed over wherever they stand; any other byte ends the
// parse (false), the value accumulated so far kept. A width below 1 is a
// valid field of value 0.
bool FIIsOctalField(const uint8_t* field, int16_t width, uint32_t* value);

// Whether the 512-byte block is taken as a tar header.
bool FIIsTarHeader(const uint8_t* block);

#endif
