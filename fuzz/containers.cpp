// Fuzz target: the container classifiers of the second layer, the
// compound-file directory walk, the ZIP member reading and inflation, and the
// gzip head, over the input's bytes as a file; and the inflater itself over
// the bytes as raw deflate data.
//
// Each classifier runs three times: with the full budget through a memory
// handle; through a handle whose reads deliver a random short count each
// (FIExtRead must gather them: the answer must not change); and with a budget
// one byte short of what the first run read, which must be honoured. Every
// run must answer a known kind and deliver no more than its budget; the kind
// each classifier answered is marked as coverage, so that an input reaching
// a new kind stays in the corpus. Reads of one byte at a time must not change
// an answer either, and the container probes of the extended set, through
// their per-identification cache, must answer the kinds the classifiers do;
// the format inside a gzip stream is no identifier or an extended one. The
// inflater must write no more than its output limit and read no more than
// its input limit. A main stream's first bytes are read only from a
// compound file, within the budget.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extended/containers/containers.h"
#include "extended/containers/inflate.h"
#include "extended/probes/probes.h"
#include "extended/set.h"
#include "test_handles.h"

namespace {

__attribute__((used, section("__libfuzzer_extra_counters")))
uint8_t kindsReached[FICompoundKindCount + FIZipKindCount + FIGzipKindCount];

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

// The gzip classifier as the others are called; its head must hold no more
// than its room.
FIGzipKind classifyGzip(FIExtSource* s) {
    uint8_t head[FIGzipHeadSize];
    uint32_t length = 0;
    const FIGzipKind k = FIClassifyGzip(s, head, &length);
    if (length > FIGzipHeadSize) fail("gzip head past its room", "gzip", k, length, FIGzipHeadSize);
    if ((k == FIGzipNone) != (length == 0)) fail("gzip head and kind disagree", "gzip", k, length, 0);
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const uint8_t kNothing = 0;
    IOMemorySpec source{size != 0 ? data : &kNothing, size, "fuzz.bin"};
    IOHandle* memory = nullptr;
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) std::abort();
    check(FIClassifyCompound, FICompoundKindCount, "compound", memory, kindsReached);
    check(FIClassifyZip, FIZipKindCount, "zip", memory, kindsReached + FICompoundKindCount);
    check(classifyGzip, FIGzipKindCount, "gzip", memory, kindsReached + FICompoundKindCount + FIZipKindCount);

    // The inflater over the bytes as raw deflate data, with limits of the
    // input's choosing.
    if (size > 0) {
        static uint8_t out[64 * 1024];
        const uint32_t outputLimit = 1u + data[0] * 256u;
        const uint64_t inputLimit = size / 2 + 1;
        FIExtSource raw = FIExtOpen(memory);
        const uint32_t n = FIInflate(&raw, 1, inputLimit, FIStream::Deflate, out, outputLimit);
        if (n > outputLimit) fail("inflated past the output limit", "inflate", 0, n, outputLimit);
        if (raw.delivered > inputLimit) fail("read past the input limit", "inflate", 0, raw.delivered, inputLimit);
    }

    // The probes' cached classifications, asked twice, against the classifiers.
    FIExtSource s = FIExtOpen(memory), c = FIExtOpen(memory), z = FIExtOpen(memory);
    const uint32_t headLength = size < FIExtHeadSize ? static_cast<uint32_t>(size) : FIExtHeadSize;
    FIContainerCache cache;
    const FIProbeInput in{&s, size != 0 ? data : &kNothing, headLength, &cache};
    const FICompoundKind compound = FIClassifyCompound(&c);
    const FIZipKind zip = FIClassifyZip(&z);
    FIExtSource g = FIExtOpen(memory);
    const FIGzipKind gzip = classifyGzip(&g);
    for (int k = 0; k < 2; ++k) {
        if (FIProbeCompoundKind(in) != compound) fail("cached compound kind differs", "compound", compound, 0, 0);
        if (FIProbeZipKind(in) != zip) fail("cached zip kind differs", "zip", zip, 0, 0);
        if (FIProbeGzipKind(in) != gzip) fail("cached gzip kind differs", "gzip", gzip, 0, 0);
    }
    // A main stream's first bytes: found only in a compound file, within the
    // budget, and the stream's presence agreeing with the classification.
    for (const char* name : {"WordDocument", "Workbook", "Book"}) {
        FIExtSource t = FIExtOpen(memory);
        uint8_t start[8];
        const FICompoundStream got = FICompoundStreamStart(&t, name, start, sizeof start);
        if (got != FICompoundStreamAbsent && compound == FICompoundNone)
            fail("a stream in no compound file", "compound", compound, 0, 0);
        if (got != FICompoundStreamAbsent && std::strcmp(name, "WordDocument") == 0 &&
            compound != FICompoundWord97 && compound != FICompoundWord6)
            fail("a WordDocument stream that the classification did not see", "compound", compound, 0, 0);
        if (t.delivered > FIExtBudget) fail("a stream's start read past the budget", "compound", compound, 0, 0);
    }
    const uint16_t inner = FIProbeInner(in);
    if (inner != 0 && FIExtFind(inner) == nullptr) fail("inner format no extended identifier", "gzip", inner, 0, 0);
    memory->Close(memory);
    return 0;
}
