// Fuzz target: identifies arbitrary bytes with both layers (FIIdHandleBest),
// with the file name and the storage class identifier taken from the input
// (see input.h), and checks that:
//
// - the identification finishes with a best answer that its rule explains;
// - the program's answer in it is exactly FIIdHandleExplain's;
// - the whole identification, both layers, delivered at most 192 KiB;
// - the handle is left at offset 0;
// - bytes lent in place by the memory handle and bytes copied through Read
//   give the same best answer (when the memory handle reports the same name,
//   storage flag and class identifier as the input);
// - through a stream (a handle whose seek to the end fails) the same holds
//   but the answer itself: a finished identification its rule explains,
//   the program's answer FIIdHandleExplain's through the same stream, at
//   most 192 KiB delivered, and no empty file unless the input has no bytes.
// - a version in the answer is one that puids.def names, and the answer's
//   PUID is well formed;
// - every version reader (those of formats without a line too) reads the
//   bytes within their bounds.
#include <algorithm>
#include <cstring>
#include <string>

#include "check.h"
#include "extended/pronom/pronom.h"
#include "extended/source.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::decodeInput(data, size);
    uint16_t st = 0;
    uint64_t delivered = 0;
    const FIAnswer a = fuzz::bestInput(in, nullptr, &st, nullptr, &delivered);
    fuzz::checkBest(st, a);
    fuzz::checkEmptyOnlyWhenEmpty(a, in.size);
    fuzz::noteAnswer(a.core);
    if (delivered > fuzz::kBestDeliveredLimit) fuzz::fail("more than 192 KiB delivered", a.core);
    if (!fuzz::sameMatch(a.core, fuzz::identifyInput(in))) fuzz::fail("the program's answer changed", a.core);

    const std::string name = in.name.substr(0, std::min(in.name.find('\0'), std::size_t{255}));
    IOMemorySpec source{in.size != 0 ? in.data : data, in.size, name.c_str()};
    IOHandle* memory = nullptr;
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) std::abort();
    uint8_t classId[16] = {};
    const bool isStorage = memory->GetInfo(memory, IOInfoIsStorage, nullptr) == 0 &&
                           memory->GetInfo(memory, IOInfoClassId, classId) == 0;
    const bool asInput = in.isStorage && in.classIdDelivered;
    if (name == in.name && isStorage == asInput && (!isStorage || std::memcmp(classId, in.classId, 16) == 0)) {
        FIAnswer lent{};
        fuzz::checkBest(FIIdHandleBest(memory, &lent), lent);
        if (!fuzz::sameBest(a, lent)) fuzz::fail("lent and copied bytes give different best answers", lent.core);
        uint64_t pos = 1;
        if (memory->Tell(memory, &pos) != 0 || pos != 0) fuzz::fail("handle not left at offset 0", lent.core);
    }
    memory->Close(memory);

    fitest::FailurePlan stream;
    stream.noEnd = true;
    const FIAnswer streamed = fuzz::bestInput(in, &stream, &st, nullptr, &delivered);
    fuzz::checkBest(st, streamed);
    fuzz::checkEmptyOnlyWhenEmpty(streamed, in.size);
    if (delivered > fuzz::kBestDeliveredLimit) fuzz::fail("stream: more than 192 KiB delivered", streamed.core);
    if (!fuzz::sameMatch(streamed.core, fuzz::identifyInput(in, stream)))
        fuzz::fail("stream: the program's answer changed beside the best", streamed.core);
    // The version is that of the format whose PUID the answer carries: the
    // line's, or its nearest parent's that PRONOM has.
    if (a.version != 0 && LOGetVersion(FIPuidOwner(a.extendedId), a.version) == nullptr)
        fuzz::fail("a version that puids.def does not name", a.core);
    if (const char* puid = FIGetAnswerPuid(&a)) {
        const std::string_view p(puid);
        if (!p.starts_with("fmt/") && !p.starts_with("x-fmt/")) fuzz::fail("a malformed PUID", a.core);
    }
    IOMemorySpec raw{in.size != 0 ? in.data : data, in.size, nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &raw, 1) != 0) std::abort();
    FIExtSource s = FIExtOpen(h);
    const FIProbeInput probe{&s, static_cast<const uint8_t*>(raw.data),
                             static_cast<uint32_t>(std::min<std::size_t>(in.size, FIExtHeadSize)), nullptr};
    char version[32];
    for (std::size_t i = 0; const char* reader = FIPronomReaderName(i); ++i) {
        const std::size_t n = FIPronomReadName(reader, probe, version, sizeof version);
        if (n >= sizeof version || (n != 0 && std::strlen(version) != n)) fuzz::fail("a version name out of bounds", a.core);
    }
    h->Close(h);
    return 0;
}
