// Fuzz target: identifies arbitrary bytes through a memory handle, with the
// file name and the storage class identifier taken from the input too (see
// input.h), and checks that the identification finishes with a proper
// answer and leaves the handle at offset 0.
#include <cstring>

#include "check.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::decodeInput(data, size);

    IOMemorySpec source{in.size != 0 ? in.data : data, in.size, nullptr};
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
    memory->Close(memory);
    return 0;
}
