// The string layer: display names, MIME types and extensions compiled in
// from names.def.
#include <cstring>

#include "tavfi/strings.h"
#include "tavfi/tavfi.h"
#include "toolkit/strings/names.h"
#include "toolkit/strings/text.h"

namespace {

// A null extensions field means the identifier has none; an empty string in its place is refused
// at compile time.
struct NameRow {
    uint16_t id;
    const char* name;
    const char* mime;
    const char* extensions;
};

constexpr NameRow kNames[] = {
#define FI_NAME(id, name, mime, extensions) {id, name, mime, extensions},
#include "toolkit/strings/names.def"
#undef FI_NAME
};

// Compares each neighbouring pair with >=, so a repeated identifier fails as well as a misplaced
// one. Both binary searches below rely on this order.
constexpr bool ascending() {
    for (std::size_t i = 1; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
        if (kNames[i - 1].id >= kNames[i].id) return false;
    return true;
}
static_assert(ascending(), "names.def must be in ascending order of identifier, each once");

// Extensions are lower-case letters and digits, single spaces between them.
constexpr bool wellFormedExtensions() {
    for (const NameRow& row : kNames) {
        if (row.extensions == nullptr) continue;
        const char* e = row.extensions;
        if (*e == '\0') return false;
        // Starting prev as a space makes a leading space fail by the same test that catches a
        // double one: "jpg jpeg" passes, while two spaces between the words fail at the second.
        for (char prev = ' '; *e != '\0'; prev = *e++) {
            const bool word = (*e >= 'a' && *e <= 'z') || (*e >= '0' && *e <= '9');
            if (!word && (*e != ' ' || prev == ' ')) return false;
            // A trailing space follows a letter or digit, so the test above lets it through;
            // looking one character ahead catches it.
            if (e[1] == '\0' && *e == ' ') return false;
        }
    }
    return true;
}
static_assert(wellFormedExtensions(), "names.def extensions: lower case, single spaces");

// Binary search over the half-open range [lo, hi); null when no row has the identifier.
const NameRow* find(uint32_t id) {
    std::size_t lo = 0, hi = sizeof(kNames) / sizeof(kNames[0]);
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kNames[mid].id == id) return &kNames[mid];
        if (kNames[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

}  // namespace

// Lower-bound search: lo ends at the first row not below `from`. With rows 10, 20, 30, from 11
// gives 20, 20 gives 20 itself, and 31 runs off the end and gives 0.
uint16_t LONextNamed(uint16_t from) {
    std::size_t lo = 0, hi = sizeof(kNames) / sizeof(kNames[0]);
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kNames[mid].id < from)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < sizeof(kNames) / sizeof(kNames[0]) ? kNames[lo].id : 0;
}
static_assert(kNames[0].id != 0, "LONextNamed answers 0 for none");

extern "C" {

uint32_t LOGetString(uint32_t number, char* buffer, uint32_t size, uint32_t flags) {
    (void)flags;
    // The upper 16 bits must equal LONameBase, so a bare identifier such as 1503 is refused.
    if ((number & ~0xFFFFu) != LONameBase) return 1;
    const uint16_t id = static_cast<uint16_t>(number & 0xFFFF);
    const NameRow* row = find(id);
    // From FIExtendedFirst up the registered source decides alone; whatever find returned is
    // ignored.
    const char* name = id >= FIExtendedFirst ? LOExtendedNames.name(id) : row != nullptr ? row->name : nullptr;
    // Returning before the copy leaves the caller's buffer untouched on failure.
    if (name == nullptr) return 1;
    // A cut name still counts as success: size 4 yields three characters and the NUL.
    LOCopyText(name, buffer, size);
    return 0;
}

// Null stands both for an unknown identifier and for a named one without a MIME type.
const char* LOGetMimeType(uint16_t id) {
    if (id >= FIExtendedFirst) return LOExtendedNames.mime(id);
    const NameRow* row = find(id);
    return row != nullptr ? row->mime : nullptr;
}

}  // extern "C"

extern "C" const char* LOGetExtensions(uint16_t id) {
    if (id >= FIExtendedFirst) return LOExtendedNames.extensions(id);
    const NameRow* row = find(id);
    return row != nullptr ? row->extensions : nullptr;
}

// The program's identifiers name the bytes they were told by, and are kinds
// of nothing here; the extended formats name their parents.
extern "C" uint16_t LOGetParent(uint16_t id) { return id >= FIExtendedFirst ? LOExtendedNames.parent(id) : 0; }
