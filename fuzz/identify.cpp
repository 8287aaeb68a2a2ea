// Fuzz target: identifies arbitrary bytes through a memory handle, with the
// file name and the storage class identifier taken from the input too (see
// input.h), and checks that the identification finishes with a proper
// answer and leaves the handle at offset 0.
//
// The input's GetInfo comes from a wrapper handle, whose reads the reader
// copies through Read. The same bytes go through the memory handle itself
// too, which lends the reader its bytes in place: whenever the memory handle
// reports the same name, storage flag and class identifier, both answers
// must be the same.
#include <algorithm>
#include <cstring>
#include <string>

#include "check.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::decodeInput(data, size);
    // The name as a handle can report it: up to its first NUL, at most 255 bytes.
    const std::string name = in.name.substr(0, std::min(in.name.find('\0'), std::size_t{255}));

    IOMemorySpec source{in.size != 0 ? in.data : data, in.size, name.c_str()};
    IOHandle* memory = nullptr;
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) std::abort();
    fitest::InfoHandle info(memory);
    info.name = in.name;
    info.isStorage = in.isStorage;
    info.classIdDelivered = in.classIdDelivered;
    std::memcpy(info.classId, in.classId, 16);

    FIMatch m{};
    const uint16_t st = FIIdHandleExplain(info.handle(), &m);
    fuzz::checkAnswer(st, m);
    fuzz::noteAnswer(m);
    uint64_t pos = 1;
    if (memory->Tell(memory, &pos) != 0 || pos != 0) fuzz::fail("handle not left at offset 0", m);

    uint8_t classId[16] = {};
    const bool isStorage = memory->GetInfo(memory, IOInfoIsStorage, nullptr) == 0 &&
                           memory->GetInfo(memory, IOInfoClassId, classId) == 0;
    const bool asInput = in.isStorage && in.classIdDelivered;
    if (isStorage == asInput && (!isStorage || std::memcmp(classId, in.classId, 16) == 0)) {
        FIMatch lent{};
        fuzz::checkAnswer(FIIdHandleExplain(memory, &lent), lent);
        if (!fuzz::sameMatch(m, lent)) fuzz::fail("lent and copied bytes answer differently", lent);
    }
    memory->Close(memory);
    return 0;
}
