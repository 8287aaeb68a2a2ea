#include "tavfi/tavfi.h"

extern "C" {

int32_t FIGetNextId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize) {
    if (cursor == nullptr || id == nullptr) return 0;
    ++*cursor;  // 16-bit: after 65535 comes 0
    // The extended identifiers have names too, but are enumerated apart.
    while (*cursor >= FIExtendedFirst || LOGetString(LONameBase | *cursor, name, nameSize, 0) != 0) {
        if (*cursor == FIIdEnd) break;
        ++*cursor;
    }
    *id = *cursor;
    return *cursor != FIIdEnd ? 1 : 0;
}

int32_t FIGetFirstId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize) {
    if (cursor == nullptr) return 0;
    *cursor = FIIdFirst - 1;
    return FIGetNextId(cursor, id, name, nameSize);
}

}  // extern "C"
