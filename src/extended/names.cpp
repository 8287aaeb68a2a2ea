// The extended set's names, MIME types, extensions and parents, registered
// with the string layer (LOGetString, LOGetMimeType, LOGetExtensions,
// LOGetParent answer them for the identifiers from FIExtendedFirst up).
#include "extended/set.h"
#include "toolkit/strings/names.h"

namespace {

const char* nameOf(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr ? l->name : nullptr;
}

const char* mimeOf(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr ? l->mime : nullptr;
}

const char* extensionsOf(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr && l->extensions != nullptr && l->extensions[0] != '\0' ? l->extensions : nullptr;
}

uint16_t parentOf(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr ? l->parent : 0;
}

}  // namespace

const LONameSource LOExtendedNames = {nameOf, mimeOf, extensionsOf, parentOf};
