// Fuzz target: the container classifiers of the second layer, the
// compound-file directory walk and the ZIP member reading, over the input's
// bytes as a file.
//
// Each classifier runs three times: with the full budget through a memory
// handle; through a handle whose reads deliver a random short count each
// (FIExtRead must gather them: the answer must not change); and with a budget
// one byte short of what the first run read, which must be honoured. Every
// run must answer a known kind and deliver no more than its budget; the kind
// each classifier answered is marked as coverage, so that an input reaching
// a new kind stays in the corpus. Reads of one byte at a time must not change
// an answer either, and the container probes of the extended set, through
// their per-identification cache, must answer the kinds the classifiers do.
#include <cstdio>
#include <cstdlib>

#include "extended/containers/containers.h"
#include "extended/probes.h"
#include "test_handles.h"

namespace {

__attribute__((used, section("__libfuzzer_extra_counters")))
uint8_t kindsReached[FICompoundKindCount + FIZipKindCount];

[[noreturn]] void fail(const char* what, const char* classifier, unsigned kind, uint64_t delivered,
                       uint64_t budget) {
    std::fprintf(stderr, "fuzz check failed: %s (%s, kind %u, %llu bytes of a budget of %llu)\n", what, classifier,
                 kind, static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(budget));
    std::abort();
}

template <typename Kind>
Kind run(Kind (*classify)(FIExtSource*), IOHandle* h, uint64_t budget, unsigned count, const char* name,
         uint64_t* delivered) {
    FIExtSource s = FIExtOpen(h, budget);
    const Kind k = classify(&s);
    if (k >= count) fail("unknown kind", name, k, s.delivered, budget);
    if (s.delivered > budget) fail("read past the budget", name, k, s.delivered, budget);
    if (delivered != nullptr) *delivered = s.delivered;
    return k;
}

template <typename Kind>
void check(Kind (*classify)(FIExtSource*), unsigned count, const char* name, IOHandle* memory, uint8_t* reached) {
    uint64_t delivered = 0;
    const Kind k = run(classify, memory, FIExtBudget, count, name, &delivered);
    reached[k] = 1;

    for (uint32_t limit : {61u, 1u}) {
        fitest::FailurePlan plan;
        plan.shortReads = limit;
        plan.randomShort = limit > 1;
        fitest::FailingHandle shortReads(memory, plan);
        if (run(classify, shortReads.handle(), FIExtBudget, count, name, nullptr) != k)
            fail("short reads change the answer", name, k, delivered, FIExtBudget);
    }

    if (delivered > 0) run(classify, memory, delivered - 1, count, name, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const uint8_t kNothing = 0;
    IOMemorySpec source{size != 0 ? data : &kNothing, size, "fuzz.bin"};
    IOHandle* memory = nullptr;
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) std::abort();
    check(FIClassifyCompound, FICompoundKindCount, "compound", memory, kindsReached);
    check(FIClassifyZip, FIZipKindCount, "zip", memory, kindsReached + FICompoundKindCount);

    // The probes' cached classifications, asked twice, against the classifiers.
    FIExtSource s = FIExtOpen(memory), c = FIExtOpen(memory), z = FIExtOpen(memory);
    const uint32_t headLength = size < FIExtHeadSize ? static_cast<uint32_t>(size) : FIExtHeadSize;
    FIContainerCache cache;
    const FIProbeInput in{&s, size != 0 ? data : &kNothing, headLength, &cache};
    const FICompoundKind compound = FIClassifyCompound(&c);
    const FIZipKind zip = FIClassifyZip(&z);
    for (int k = 0; k < 2; ++k) {
        if (FIProbeCompoundKind(in) != compound) fail("cached compound kind differs", "compound", compound, 0, 0);
        if (FIProbeZipKind(in) != zip) fail("cached zip kind differs", "zip", zip, 0, 0);
    }
    memory->Close(memory);
    return 0;
}
