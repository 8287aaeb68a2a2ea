// The string layer's names of the identifiers it does not hold itself: those
// from FIExtendedFirst up belong to the layer above, which registers them by
// defining LOExtendedNames (src/extended/names.cpp), once, constant. This
// library includes nothing of that layer.
#ifndef TAVFI_SRC_TOOLKIT_STRINGS_NAMES_H
#define TAVFI_SRC_TOOLKIT_STRINGS_NAMES_H

#include <cstdint>

struct LONameSource {
    // Each answers null (0 for parent) for an identifier it does not know, or
    // (for the MIME type, the extensions and the parent) one that has none.
    const char* (*name)(uint16_t id);
    const char* (*mime)(uint16_t id);
    const char* (*extensions)(uint16_t id);
    uint16_t (*parent)(uint16_t id);
};

extern const LONameSource LOExtendedNames;

// The least identifier at or above `from` that names.def names, or 0 when
// there is none (names.def holds no identifier 0).
uint16_t LONextNamed(uint16_t from);

#endif
