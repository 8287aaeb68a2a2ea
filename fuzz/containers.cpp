// Fuzz target: the container classifiers (the compound-file directory walk
// and the ZIP member reading) over arbitrary bytes, through the extended
// layer's bounded source. Checks that:
//
// - each classification answers a kind of its enumeration;
// - the source never delivered more than its budget, with the full budget
//   and with a small one taken from the input's first byte;
// - the same bytes through a handle whose reads come short (one byte, or a
//   random count, at a time) give the same kinds: the source reads on until
//   it has what it asked for;
// - the container probes of the extended set answer as the kinds say.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "extended/containers.h"
#include "extended/kinds.h"
#include "extended/probes.h"
#include "test_handles.h"

namespace {

[[noreturn]] void fail(const char* what, unsigned compound, unsigned zip) {
    std::fprintf(stderr, "fuzz check failed: %s (compound kind %u, zip kind %u)\n", what, compound, zip);
    std::abort();
}

struct Kinds {
    FICompoundKind compound;
    FIZipKind zip;
};

Kinds classify(IOHandle* h, uint64_t budget) {
    FIExtSource s = FIExtOpen(h, budget);
    const FICompoundKind c = FIClassifyCompound(&s);
    if (s.delivered > budget) fail("compound: more delivered than the budget", c, 0);
    FIExtSource z = FIExtOpen(h, budget);
    const FIZipKind k = FIClassifyZip(&z);
    if (z.delivered > budget) fail("zip: more delivered than the budget", c, k);
    if (c >= FICompoundKindCount || k >= FIZipKindCount) fail("a kind outside its enumeration", c, k);
    return {c, k};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const uint8_t kNothing = 0;
    IOMemorySpec source{size != 0 ? data : &kNothing, size, "fuzz.bin"};
    IOHandle* memory = nullptr;
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) std::abort();

    const Kinds whole = classify(memory, FIExtBudget);
    const uint64_t small = size > 0 ? uint64_t{data[0]} * 64 : 0;
    classify(memory, small);

    for (bool random : {false, true}) {
        fitest::FailurePlan plan;
        plan.shortReads = random ? 700 : 1;
        plan.randomShort = random;
        fitest::FailingHandle shortReads(memory, plan);
        const Kinds k = classify(shortReads.handle(), FIExtBudget);
        if (k.compound != whole.compound || k.zip != whole.zip) fail("short reads changed a kind", k.compound, k.zip);
    }

    // The probes over the same classifications, cached and not.
    FIExtSource s = FIExtOpen(memory);
    const uint8_t* head = size != 0 ? data : &kNothing;
    const uint32_t headLength = size < FIExtHeadSize ? static_cast<uint32_t>(size) : FIExtHeadSize;
    FIContainerCache cache;
    const FIProbeInput in{&s, head, headLength, &cache};
    if (FIProbeZipKind(in) != whole.zip || FIProbeZipKind(in) != whole.zip) fail("cached zip kind", 0, whole.zip);
    if (FIProbeCompoundKind(in) != whole.compound) fail("cached compound kind", whole.compound, 0);
    memory->Close(memory);
    return 0;
}
