// The best answer of an identification, from the program's answer and the
// extended set. (The extended set is empty so far: the best answer is the
// program's.)
#include "tavfi/tavfi.h"

extern "C" {

uint16_t FIIdHandleBest(IOHandle* handle, FIAnswer* answer) {
    if (answer == nullptr) return 0xFFFF;
    *answer = {};
    if (handle == nullptr) return 0xFFFF;
    FIMatch m;
    if (FIIdHandleExplain(handle, &m) != 0) return 0xFFFF;
    answer->core = m;
    answer->id = m.id;
    answer->rule = m.id == FIIdUnknown ? FIRuleNone : FIRuleProgram;
    return 0;
}

uint16_t FIIdFileBest(uint32_t specType, const void* source, FIAnswer* answer) {
    if (answer == nullptr) return 0xFFFF;
    *answer = {};
    IOHandle* h = nullptr;
    if (IOOpen(&h, specType, source, 1) != 0) return 0xFFFF;
    const uint16_t st = FIIdHandleBest(h, answer);
    h->Close(h);
    return st;
}

int32_t FIGetFirstExtendedId(uint16_t* cursor, uint16_t* id, char*, uint16_t) {
    if (cursor == nullptr || id == nullptr) return 0;
    *cursor = FIExtendedEnd;
    return 0;
}

int32_t FIGetNextExtendedId(uint16_t* cursor, uint16_t* id, char*, uint16_t) {
    if (cursor == nullptr || id == nullptr) return 0;
    *cursor = FIExtendedEnd;
    return 0;
}

uint16_t FIDescribeLine(uint16_t, char*, uint32_t) { return 0xFFFF; }

}  // extern "C"
