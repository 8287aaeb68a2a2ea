// The program's MIME types (names.def) as the build sees them: the first
// program identifier of each MIME type stands for the format that both
// layers name by it. A line's twin (FIExtLine.twin) and a program
// identifier's (best.cpp) are worked out from this at build time, so that
// the best answer compares two numbers where the MIME types are the same.
#ifndef TAVFI_SRC_EXTENDED_TWINS_H
#define TAVFI_SRC_EXTENDED_TWINS_H

#include <cstdint>

struct FIProgramMimeRow {
    uint16_t id;
    const char* mime;  // null when none
};

inline constexpr FIProgramMimeRow FIProgramMimes[] = {
#define FI_NAME(id, name, mime, extensions) {id, mime},
#include "toolkit/strings/names.def"
#undef FI_NAME
};

constexpr bool FISameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The first program identifier whose MIME type is `mime`; 0 for none or a
// null mime.
constexpr uint16_t FIMimeTwin(const char* mime) {
    if (mime == nullptr) return 0;
    for (const FIProgramMimeRow& row : FIProgramMimes)
        if (row.mime != nullptr && FISameText(row.mime, mime)) return row.id;
    return 0;
}

#endif
