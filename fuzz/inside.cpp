// Fuzz target: the walk inside archives (FIInsideHandle) over the input's
// bytes as a file: members read through libarchive, identified, nested
// archives walked in turn. Bombs (nested and flat), archives that hold
// themselves and truncated ones must all end within the limits: every
// record within the depth limit, no member read beyond the read limit, the
// bytes read in all within the expanded-bytes limit, no more records than
// entries allowed, and a valid status. The same walk through a handle whose
// reads come short must give the same records up to the first damaged one
// (libarchive's wording of a fault aside). The status that ended each
// walk is marked as coverage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavfi/inside.h"
#include "test_handles.h"

namespace {

__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t statusesReached[FIInsideBadArgument + 1];

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s (%s)\n", what, detail.c_str());
    std::abort();
}

struct Seen {
    const FIInsideLimits* limits;
    std::vector<std::string> records;
    uint64_t read = 0;
    std::size_t firstDamaged = SIZE_MAX;  // the first record of status FIInsideDamaged
};

int32_t check(const FIInsideRecord* r, void* context) {
    auto& s = *static_cast<Seen*>(context);
    if (r->path == nullptr || r->message == nullptr) fail("a null string", "");
    const std::string detail = std::string(r->path) + " depth " + std::to_string(r->depth);
    if (r->depth > s.limits->depth) fail("a record beyond the depth limit", detail);
    if (r->read > s.limits->memberBytes) fail("a member read beyond the read limit", detail);
    if (r->status > FIInsideBadArgument) fail("an unknown record status", detail);
    if (r->identified == 0 && r->read != 0) fail("bytes read but no answer", detail);
    if (r->identified != 0 && r->answer.id == 0) fail("an answer of identifier 0", detail);
    if (r->size != FIInsideSizeUnknown && r->status == FIInsideOk && r->read != r->size)
        fail("a member read whole whose size differs", detail);
    s.read += r->read;
    if (s.read > s.limits->expandedBytes) fail("more bytes read than the expanded-bytes limit", detail);
    if (r->status == FIInsideDamaged && s.firstDamaged == SIZE_MAX) s.firstDamaged = s.records.size();
    // libarchive's own reasons may word one fault differently as reads
    // come: the message is not compared.
    s.records.push_back(std::string(r->path) + "|" + std::to_string(r->depth) + "|" + std::to_string(r->status) +
                        "|" + std::to_string(r->answer.id) + "|" + std::to_string(r->read));
    // An entry past the member limit is the last of all; each member and
    // each archive's closing record at most once per entry allowed.
    if (s.records.size() > 2 * s.limits->members + 1) fail("more records than entries allowed", detail);
    return 0;
}

uint32_t walk(IOHandle* h, const FIInsideLimits& limits, Seen& seen) {
    const uint32_t status = FIInsideHandle(h, &limits, check, &seen);
    if (status > FIInsideBadArgument || status == FIInsideBadArgument) fail("an unknown walk status", std::to_string(status));
    uint64_t at = 1;
    if (h->Tell(h, &at) != 0 || at != 0) fail("the handle is not left at offset 0", std::to_string(at));
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small limits, so that a bomb ends quickly; the last byte of the input
    // chooses among them, so that the fuzzer meets each limit.
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    FIInsideLimits limits{};
    limits.depth = 1 + (pick & 7);
    limits.flags = (pick & 8) != 0 ? FIInsideDocuments : 0;
    limits.members = (pick & 16) != 0 ? 8 : 256;
    limits.expandedBytes = (pick & 32) != 0 ? 64 * 1024 : 8u << 20;
    limits.memberBytes = (pick & 64) != 0 ? 1000 : 2u << 20;

    IOMemorySpec spec{data, size, nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &spec, 1) != 0) return 0;
    Seen whole{&limits, {}, 0, SIZE_MAX};
    const uint32_t status = walk(h, limits, whole);
    statusesReached[status] = 1;

    if (status != FIInsideNotArchive && status != FIInsideNoLibrary) {
        fitest::FailurePlan plan;
        plan.shortReads = 61;
        plan.randomShort = true;
        fitest::FailingHandle shortReads(h, plan);
        Seen again{&limits, {}, 0, SIZE_MAX};
        const uint32_t second = walk(shortReads.handle(), limits, again);
        // How much of a damaged member comes out before its fault depends
        // on how libarchive's reads come: records are compared up to the
        // first damaged one on either side.
        const std::size_t upTo = std::min(whole.firstDamaged, again.firstDamaged);
        std::size_t k = 0;
        while (k < upTo && k < again.records.size() && k < whole.records.size() && again.records[k] == whole.records[k])
            ++k;
        const bool damaged = upTo != SIZE_MAX;
        if (k < upTo && (k < whole.records.size() || k < again.records.size()))
            fail("short reads change the records",
                 "record " + std::to_string(k) + ": " + (k < whole.records.size() ? whole.records[k] : "none") +
                     " against " + (k < again.records.size() ? again.records[k] : "none"));
        if (!damaged && second != status) fail("short reads change the walk's status", std::to_string(second));
    }
    h->Close(h);
    return 0;
}
