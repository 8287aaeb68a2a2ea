// The display names, MIME types and extensions of the extended identifiers,
// for the string layer (LOGetString, LOGetMimeType, LOGetExtensions).
#ifndef TAVFI_SRC_EXTENDED_NAMES_H
#define TAVFI_SRC_EXTENDED_NAMES_H

#include <cstdint>

// Null when id is no extended identifier (or, for the MIME type and the
// extensions, when the format has none).
const char* FIExtendedName(uint16_t id);
const char* FIExtendedMime(uint16_t id);
const char* FIExtendedExtensions(uint16_t id);

#endif
