#include "tavfi/strings.h"
#include "tavfi/tavfi.h"
#include "toolkit/strings/names.h"

extern "C" {

int32_t FIGetNextId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize) {
    if (cursor == nullptr || id == nullptr) return 0;
    // The identifiers after the cursor (16-bit: after 65535 comes 0) are
    // tried in turn, up to the end mark, for the first that has a name below
    // FIExtendedFirst (the extended identifiers have names too, but are
    // enumerated apart): found by a search of names.def, not one by one.
    const auto named = [](uint16_t from) -> uint16_t {
        const uint16_t n = LONextNamed(from);
        return n != 0 && n < FIExtendedFirst ? n : 0;
    };
    const uint16_t from = static_cast<uint16_t>(*cursor + 1);
    uint16_t next = named(from);
    if (from <= FIIdEnd) {
        if (next == 0 || next > FIIdEnd) next = FIIdEnd;  // the end mark comes first
    } else {
        if (next == 0) next = named(0);  // past 65535 the walk wraps to 0
        if (next == 0 || next > FIIdEnd) next = FIIdEnd;
    }
    *cursor = *id = next;
    LOGetString(LONameBase | next, name, nameSize, 0);  // writes nothing for an unnamed end mark
    return next != FIIdEnd ? 1 : 0;
}

int32_t FIGetFirstId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize) {
    if (cursor == nullptr) return 0;
    *cursor = FIIdFirst - 1;
    return FIGetNextId(cursor, id, name, nameSize);
}

}  // extern "C"
