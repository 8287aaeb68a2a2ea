// Fuzz target: the identification of identify.cpp through a handle whose
// Read, Seek and Tell fail, or whose reads come short, as the input's first
// bytes plan it (see input.h). Besides finishing with a proper answer:
//
// - short reads alone never change the answer: the reader sees the same
//   bytes, only in smaller windows (detectors 1505 and 1807, which take one
//   raw read of their own, may see fewer bytes and are left out);
// - when every read fails, or every seek (no window is ever loaded, and
//   every entry seeks before it reads), no byte of the file is ever seen:
//   the answer is the one of an empty file with the same name and class
//   identifier;
// - the identification's last call on the handle is the seek back to 0;
// - with both layers (FIIdHandleBest) through the same plan, the best answer
//   is one its rule explains, the program's answer in it is the one above,
//   and the last call is the seek back to 0 too; it is no empty file unless
//   the input has no bytes (failed reads and a size that cannot be had, as
//   through a stream, are no end of the data).
#include "check.h"
#include "input.h"

namespace {

bool rawReader(const FIMatch& m) { return m.detector == 1505 || m.detector == 1807; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fitest::FailurePlan plan = fuzz::decodePlan(data, size);
    const std::size_t skip = size < fuzz::kPlanSize ? size : fuzz::kPlanSize;
    const fuzz::Input in = fuzz::decodeInput(data + skip, size - skip);

    uint16_t st = 0;
    fitest::FailingHandle seen(nullptr, {});
    const FIMatch m = fuzz::identifyInput(in, plan, &st, &seen);
    fuzz::checkAnswer(st, m);
    fuzz::noteAnswer(m);
    if (seen.lastSeekOrigin != IOSeekStart || seen.lastSeekOffset != 0)
        fuzz::fail("last seek is not the rewind to 0", m);

    fitest::FailingHandle seenBest(nullptr, {});
    const FIAnswer best = fuzz::bestInput(in, &plan, &st, &seenBest);
    fuzz::checkBest(st, best);
    fuzz::checkEmptyOnlyWhenEmpty(best, in.size);
    if (!fuzz::sameMatch(best.core, m)) fuzz::fail("the program's answer changed beside the best", best.core);
    if (seenBest.lastSeekOrigin != IOSeekStart || seenBest.lastSeekOffset != 0)
        fuzz::fail("best: last seek is not the rewind to 0", best.core);

    const bool noFailures = plan.reads.rate == 0 && plan.reads.at.empty() && plan.seeks.rate == 0 &&
                            plan.seeks.at.empty() && plan.tells.rate == 0 && plan.tells.at.empty() &&
                            !plan.noEnd;
    if (noFailures && seen.shortened != 0) {
        const FIMatch whole = fuzz::identifyInput(in);
        if (!rawReader(m) && !rawReader(whole) && !fuzz::sameMatch(m, whole))
            fuzz::fail("short reads changed the answer", m);
    }
    if (plan.reads.rate >= 256 || plan.seeks.rate >= 256) {
        fuzz::Input empty = in;
        empty.data = nullptr;
        empty.size = 0;
        if (!fuzz::sameMatch(m, fuzz::identifyInput(empty)))
            fuzz::fail("an answer from bytes that were never read", m);
    }
    return 0;
}
