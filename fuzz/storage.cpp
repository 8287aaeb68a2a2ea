// Fuzz target: the compound-file probe of the I/O layer, and the file
// handle whose cached reads feed it.
//
// The bytes are probed three ways: straight through IOProbeStorage, which
// must never ask for a byte outside the file; through a memory handle; and
// through a descriptor handle over the same bytes in a memory file, whose
// head and tail caches serve the reads. All three must agree on the storage
// flag and the class identifier, and identifying through the two handles
// must give the same answer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "check.h"
#include "input.h"
#include "toolkit/io/storage.h"

namespace {

struct Bytes {
    const uint8_t* data;
    std::size_t size;
};

bool readAt(void* ctx, uint64_t offset, void* buf, uint32_t n) {
    const auto* b = static_cast<const Bytes*>(ctx);
    if (offset > b->size || b->size - offset < n) {
        std::fprintf(stderr, "probe read %u bytes at %llu of a %zu-byte file\n", n,
                     static_cast<unsigned long long>(offset), b->size);
        std::abort();
    }
    std::memcpy(buf, b->data + offset, n);
    return true;
}

int memoryFile() {
    static const int fd = memfd_create("tavfi-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

// The storage flag and class identifier as a handle reports them.
bool probe(IOHandle* h, uint8_t classId[16]) {
    if (h->GetInfo(h, IOInfoIsStorage, nullptr) != 0) return false;
    if (h->GetInfo(h, IOInfoClassId, classId) != 0) std::abort();  // a storage has one
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const uint8_t kNothing = 0;
    Bytes bytes{size != 0 ? data : &kNothing, size};
    uint8_t direct[16] = {};
    const bool isStorage = IOProbeStorage(readAt, &bytes, size, direct);

    IOMemorySpec source{bytes.data, size, "fuzz.bin"};
    IOHandle* memory = nullptr;
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) std::abort();

    const int fd = memoryFile();
    if (ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    IOFdSpec fdSource{fd, "fuzz.bin"};
    IOHandle* file = nullptr;
    if (IOOpen(&file, IOSpecFd, &fdSource, 1) != 0) std::abort();

    uint8_t fromMemory[16] = {}, fromFile[16] = {};
    const FIMatch none{};
    if (probe(memory, fromMemory) != isStorage || probe(file, fromFile) != isStorage)
        fuzz::fail("the handles disagree with the probe on the storage flag", none);
    if (isStorage && (std::memcmp(direct, fromMemory, 16) != 0 || std::memcmp(direct, fromFile, 16) != 0))
        fuzz::fail("the handles disagree with the probe on the class identifier", none);

    FIMatch a{}, b{};
    const uint16_t sa = FIIdHandleExplain(memory, &a);
    const uint16_t sb = FIIdHandleExplain(file, &b);
    fuzz::checkAnswer(sa, a);
    fuzz::noteAnswer(a);
    fuzz::checkAnswer(sb, b);
    if (!fuzz::sameMatch(a, b)) fuzz::fail("memory and descriptor handles answer differently", a);

    memory->Close(memory);
    file->Close(file);
    return 0;
}
