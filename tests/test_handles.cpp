/*
 * Implements three wrapping handles, each a record whose first member is a table of functions. A
 * call through the table receives the address of that member, casts it back to the whole record
 * and then counts, fails, shortens, answers or forwards the call to the inner handle. The
 * wrappers' Close functions return 0 and leave the inner handle open, so whoever opened it must
 * close it after the last use of the wrapper. MemoryFile does both: it opens a memory handle and
 * puts a counting one over it.
 */
#include "test_handles.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace fitest {

namespace {

// The cast holds only for a pointer that came from CountingHandle::handle(), because slots is the
// record's first member.
CountingHandle* self(IOHandle* h) { return reinterpret_cast<CountingHandle*>(h); }

int32_t cClose(IOHandle*) { return 0; }
int32_t cRead(IOHandle* h, void* buf, uint32_t size, uint32_t* count) {
    auto* c = self(h);
    ++c->reads;
    // The counter has already gone up, so a call failed by its switch is counted like one passed
    // on.
    if (c->failReads) {
        *count = 0;
        return EIO;
    }
    const int32_t st = c->inner->Read(c->inner, buf, size, count);
    // Added whatever the status, so bytes delivered before an inner error count too.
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
    // Points into the member, since the parameter has been moved from.
    IOMemorySpec source{data.data(), data.size(), name};
    IOOpen(&memory, IOSpecMemory, &source, 1);
    counting = new CountingHandle(memory);
}

MemoryFile::~MemoryFile() {
    // The counting handle refers to memory, so it goes first; data is destroyed after this body,
    // once memory is closed.
    delete counting;
    if (memory != nullptr) memory->Close(memory);
}

}  // namespace fitest

// --- failing handle -----------------------------------------------------------

namespace fitest {

namespace {

FailingHandle* failing(IOHandle* h) { return reinterpret_cast<FailingHandle*>(h); }

int32_t fClose(IOHandle*) { return 0; }

int32_t fRead(IOHandle* h, void* buf, uint32_t size, uint32_t* count) {
    auto* f = failing(h);
    // The increment comes first, so the first call is number 1, as the plan's lists expect.
    if (f->fails(f->plan.reads, ++f->reads)) {
        ++f->failedReads;
        *count = 0;
        return EIO;
    }
    uint32_t n = size;
    if (f->plan.shortReads != 0 && n > f->plan.shortReads) n = f->plan.shortReads;
    // With size 100 and shortReads 16, n is 16 here and ends between 1 and 16. Sizes 0 and 1 pass
    // unchanged.
    if (f->plan.randomShort && n > 1) n = 1 + static_cast<uint32_t>(f->next() % n);
    if (n < size) ++f->shortened;
    return f->inner->Read(f->inner, buf, n, count);
}

int32_t fSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    auto* f = failing(h);
    f->lastSeekOrigin = origin;
    f->lastSeekOffset = offset;
    f->seekCalls.emplace_back(origin, offset);
    // Tested ahead of fails(), so a refused seek to the end is counted but draws no random number.
    if (f->plan.noEnd && origin == IOSeekEnd) {
        ++f->seeks;
        ++f->failedSeeks;
        return ESPIPE;
    }
    if (f->fails(f->plan.seeks, ++f->seeks)) {
        ++f->failedSeeks;
        return EIO;
    }
    return f->inner->Seek(f->inner, origin, offset);
}

int32_t fTell(IOHandle* h, uint64_t* pos) {
    auto* f = failing(h);
    if (f->fails(f->plan.tells, ++f->tells)) {
        ++f->failedTells;
        *pos = 0x5A5A5A5A5A5Au;  // whatever a failing handle left there
        return EIO;
    }
    return f->inner->Tell(f->inner, pos);
}

int32_t fGetInfo(IOHandle* h, uint32_t selector, void* out) {
    auto* f = failing(h);
    return f->inner->GetInfo(f->inner, selector, out);
}

}  // namespace

FailingHandle::FailingHandle(IOHandle* in, FailurePlan p)
    : slots{fClose, fRead, nullptr, fSeek, fTell, fGetInfo}, inner(in), plan(std::move(p)) {}

// Advances the state kept in the plan. A state of 0 would stay 0 through these shifts, hence the
// 1.
uint64_t FailingHandle::next() {
    // xorshift64*: small, and the same state gives the same run.
    uint64_t x = plan.random != 0 ? plan.random : 1;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    plan.random = x;
    return x * 0x2545F4914F6CDD1Du;
}

bool FailingHandle::fails(const FailurePlan::Calls& c, unsigned n) {
    for (unsigned k : c.at)
        if (k == n) return true;
    if (c.rate >= 256) return true;
    // The top eight bits give 0 to 255, so a rate of 64 fails about one call in four.
    return c.rate != 0 && (next() >> 56) < c.rate;
}

// --- info handle --------------------------------------------------------------

namespace {

InfoHandle* info(IOHandle* h) { return reinterpret_cast<InfoHandle*>(h); }

int32_t iClose(IOHandle*) { return 0; }
int32_t iRead(IOHandle* h, void* buf, uint32_t size, uint32_t* count) {
    IOHandle* in = info(h)->inner;
    return in->Read(in, buf, size, count);
}
int32_t iSeek(IOHandle* h, uint32_t origin, int64_t offset) {
    IOHandle* in = info(h)->inner;
    return in->Seek(in, origin, offset);
}
int32_t iTell(IOHandle* h, uint64_t* pos) {
    IOHandle* in = info(h)->inner;
    return in->Tell(in, pos);
}
int32_t iGetInfo(IOHandle* h, uint32_t selector, void* out) {
    const InfoHandle* i = info(h);
    switch (selector) {
        case IOInfoFileName: {
            if (out == nullptr) return EINVAL;
            std::size_t n = i->name.size();
            // Leaves room for the terminator; longer names are cut.
            if (n > IONameSize - 1) n = IONameSize - 1;
            std::memcpy(out, i->name.data(), n);
            static_cast<char*>(out)[n] = '\0';
            return n != 0 ? 0 : ENOENT;
        }
        case IOInfoIsStorage:
            return i->isStorage ? 0 : ENOENT;
        case IOInfoClassId:
            // A handle that is no storage reports ENOENT even when out is null.
            if (!i->isStorage || !i->classIdDelivered) return ENOENT;
            if (out == nullptr) return EINVAL;
            std::memcpy(out, i->classId, 16);
            return 0;
        default:
            return EINVAL;
    }
}

}  // namespace

InfoHandle::InfoHandle(IOHandle* in) : slots{iClose, iRead, nullptr, iSeek, iTell, iGetInfo}, inner(in) {}

}  // namespace fitest
