#include "test_handles.h"

#include <cerrno>
#include <utility>

namespace fitest {

namespace {

CountingHandle* self(IOHandle* h) { return reinterpret_cast<CountingHandle*>(h); }

int32_t cClose(IOHandle*) { return 0; }
int32_t cRead(IOHandle* h, void* buf, uint32_t size, uint32_t* count) {
    auto* c = self(h);
    ++c->reads;
    if (c->failReads) {
        *count = 0;
        return EIO;
    }
    const int32_t st = c->inner->Read(c->inner, buf, size, count);
    c->bytesRead += *count;
    return st;
}
int32_t cSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    auto* c = self(h);
    ++c->seeks;
    if (c->failSeeks) return EIO;
    return c->inner->Seek(c->inner, origin, offset);
}
int32_t cTell(IOHandle* h, uint64_t* pos) {
    auto* c = self(h);
    ++c->tells;
    if (c->failTells) return EIO;
    return c->inner->Tell(c->inner, pos);
}
int32_t cGetInfo(IOHandle* h, uint32_t selector, void* out) {
    auto* c = self(h);
    ++c->infos;
    if (selector == IOInfoClassId && c->failClassId) return EIO;
    return c->inner->GetInfo(c->inner, selector, out);
}

}  // namespace

CountingHandle::CountingHandle(IOHandle* in)
    : slots{cClose, cRead, nullptr, cSeek, cTell, cGetInfo}, inner(in) {}

MemoryFile::MemoryFile(std::vector<uint8_t> bytes, const char* name) : data(std::move(bytes)) {
    IOMemorySpec spec{data.data(), data.size(), name};
    IOOpen(&memory, IOSpecMemory, &spec, 1);
    counting = new CountingHandle(memory);
}

MemoryFile::~MemoryFile() {
    delete counting;
    if (memory != nullptr) memory->Close(memory);
}

}  // namespace fitest
