#include <cstring>

#include "engine/program.h"
#include "reader/reader.h"
#include "tavfi/tavfi.h"
#include "toolkit/strings/text.h"

namespace {

// The extension: the (up to) three characters after the last '.' of the
// whole name, upper-cased ('a' to 'z' only); 0, 0, 0 when there is no '.'.
void takeExtension(const char* name, uint8_t ext[3]) {
    ext[0] = ext[1] = ext[2] = 0;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return;
    for (int i = 0; i < 3 && dot[1 + i] != '\0'; ++i) {
        uint8_t c = static_cast<uint8_t>(dot[1 + i]);
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        ext[i] = c;
    }
}

uint16_t identify(IOHandle* handle, FIMatch* match) {
    bool isStorage = false;
    uint8_t classId[16] = {};
    if (handle->GetInfo(handle, IOInfoIsStorage, nullptr) == 0 &&
        handle->GetInfo(handle, IOInfoClassId, classId) == 0)
        isStorage = true;

    char name[IONameSize] = {};
    handle->GetInfo(handle, IOInfoFileName, name);  // status not examined
    name[IONameSize - 1] = '\0';  // whatever the handle wrote, the name ends in the buffer

    // The reader (two 2 KiB buffers, neither cleared) lives on this call's
    // stack: an identification allocates nothing.
    FIReader reader;
    FIReaderInit(&reader, handle);
    uint8_t ext[3];
    takeExtension(name, ext);

    const FIWalkResult w = FIWalkProgram(&reader, ext, isStorage, classId);
    *match = w.id != 0 ? FIMatch{w.id, w.entry, w.detector} : FIMatch{FIIdUnknown, 0, 0};

    handle->Seek(handle, IOSeekStart, 0);  // status not examined
    return 0;
}

}  // namespace

extern "C" {

uint16_t FIIdHandleExplain(IOHandle* handle, FIMatch* match) {
    if (match == nullptr) return 0xFFFF;
    *match = {0, 0, 0};
    if (handle == nullptr) return 0xFFFF;
    return identify(handle, match);
}

uint16_t FIIdHandle(IOHandle* handle, uint16_t* id) {
    if (id == nullptr) return 0xFFFF;
    *id = 0;
    if (handle == nullptr) return 0xFFFF;
    FIMatch m;
    const uint16_t st = identify(handle, &m);
    *id = m.id;
    return st;
}

uint16_t FIIdFile(uint32_t specType, const void* source, uint32_t reserved, uint16_t* id) {
    (void)reserved;
    if (id == nullptr) return 0xFFFF;
    *id = 0;
    IOHandle* h = nullptr;
    if (IOOpen(&h, specType, source, 1) != 0) return 0xFFFF;
    const uint16_t st = FIIdHandle(h, id);
    h->Close(h);
    return st;
}

uint16_t FIIdFileEx(uint32_t specType, const void* source, uint32_t reserved, uint16_t* id,
                    char* name, uint16_t nameSize) {
    const uint16_t st = FIIdFile(specType, source, reserved, id);
    if (st == 0 && name != nullptr) LOGetString(LONameBase | *id, name, nameSize, 0);
    return st;
}

uint16_t FIDescribeEntry(uint16_t entry, char* buffer, uint32_t size) {
    const char* text = FIEntrySource(entry);
    if (text == nullptr) return 0xFFFF;
    LOCopyText(text, buffer, size);
    return 0;
}

}  // extern "C"
