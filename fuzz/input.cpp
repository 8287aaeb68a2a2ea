/*
 * Turns fuzz bytes into an Input or a failure plan and back, and runs the identification over the
 * result. The decoders fetch each header byte through one bounds check, and the encoders write the
 * same offsets. Both identifyInput overloads and bestInput go through withHandle, which stacks the
 * test handles over the bytes and hands the top one to a callback; the callback leaves status and
 * answer in the caller's locals. noteAnswer stands apart and only sets static counters.
 */
#include "input.h"

#include <cstring>
#include <utility>

#include "engine/detectors.h"
#include "engine/program.h"

namespace fuzz {

namespace {

// kName is also the size of the fixed header: encodeInput starts with that many zero bytes and
// appends name and data behind them.
constexpr std::size_t kFlags = 0, kClassId = 1, kNameLength = 17, kName = 18;

// The index is checked before p is touched, so p is not read at all when n is 0.
uint8_t at(const uint8_t* p, std::size_t n, std::size_t i) { return i < n ? p[i] : 0; }

// A byte cannot hold 256, so 255 stands for it. A rate of exactly 255 therefore does not survive
// encoding: it is written as 255 and read back as 256, while 254 stays 254.
unsigned rateOf(uint8_t b) { return b == 255 ? 256u : b; }
uint8_t byteOfRate(unsigned rate) { return rate >= 255 ? 255 : static_cast<uint8_t>(rate); }

fitest::FailurePlan::Calls calls(uint8_t rate, uint8_t one) {
    fitest::FailurePlan::Calls c;
    c.rate = rateOf(rate);
    if (one != 0) c.at.push_back(one);
    return c;
}

// The format has room for one call number of one byte. Further entries of the list are dropped,
// and a first entry of 256 or more becomes 0, which decodes as no call.
uint8_t firstCall(const fitest::FailurePlan::Calls& c) {
    return !c.at.empty() && c.at[0] < 256 ? static_cast<uint8_t>(c.at[0]) : 0;
}

}  // namespace

// The name is copied, but data points into p: the buffer must outlive the returned Input.
Input decodeInput(const uint8_t* p, std::size_t n) {
    Input in;
    const uint8_t flags = at(p, n, kFlags);
    in.isStorage = (flags & 1) != 0;
    in.classIdDelivered = (flags & 2) == 0;
    for (std::size_t i = 0; i < 16; ++i) in.classId[i] = at(p, n, kClassId + i);
    // A name length reaching past the input is cut to what is there. With n = 20 and a length byte
    // of 10, nameEnd falls from 28 to 20: the name gets 2 bytes and no data is left. With n at
    // most 18 it becomes kName, and both conditions below fail.
    std::size_t nameEnd = kName + at(p, n, kNameLength);
    if (nameEnd > n) nameEnd = n > kName ? n : kName;
    if (n > kName) in.name.assign(reinterpret_cast<const char*>(p + kName), nameEnd - kName);
    if (n > nameEnd) {
        in.data = p + nameEnd;
        in.size = n - nameEnd;
    }
    return in;
}

std::vector<uint8_t> encodeInput(const Input& in) {
    std::vector<uint8_t> out(kName, 0);
    // Bit 1 is stored inverted, so that a zero flags byte means the class identifier is delivered.
    out[kFlags] = static_cast<uint8_t>((in.isStorage ? 1 : 0) | (in.classIdDelivered ? 0 : 2));
    std::memcpy(out.data() + kClassId, in.classId, 16);
    // The length must fit in one byte, so a longer name loses everything after its first 255
    // bytes.
    const std::size_t n = in.name.size() < 255 ? in.name.size() : 255;
    out[kNameLength] = static_cast<uint8_t>(n);
    out.insert(out.end(), in.name.begin(), in.name.begin() + static_cast<std::ptrdiff_t>(n));
    if (in.size != 0) out.insert(out.end(), in.data, in.data + in.size);
    return out;
}

fitest::FailurePlan decodePlan(const uint8_t* p, std::size_t n) {
    fitest::FailurePlan plan;
    plan.reads = calls(at(p, n, 0), at(p, n, 3));
    plan.seeks = calls(at(p, n, 1), at(p, n, 4));
    plan.tells = calls(at(p, n, 2), at(p, n, 5));
    // For example, bytes 0x0A and 0x80 give 0x800A: a cap of 10, randomShort set and noEnd clear.
    const uint32_t cut = at(p, n, 6) | static_cast<uint32_t>(at(p, n, 7)) << 8;
    plan.shortReads = cut & 0x3FFF;
    plan.noEnd = (cut & 0x4000) != 0;
    plan.randomShort = (cut & 0x8000) != 0;
    uint64_t state = 0;
    for (std::size_t i = 0; i < 4; ++i) state |= static_cast<uint64_t>(at(p, n, 8 + i)) << (8 * i);
    // The multiplier is odd, so different states give different values; state 0 gives 1.
    plan.random = state * 0x9E3779B97F4A7C15u + 1;
    return plan;
}

std::vector<uint8_t> encodePlan(const fitest::FailurePlan& plan) {
    std::vector<uint8_t> out(kPlanSize, 0);
    out[0] = byteOfRate(plan.reads.rate);
    out[1] = byteOfRate(plan.seeks.rate);
    out[2] = byteOfRate(plan.tells.rate);
    out[3] = firstCall(plan.reads);
    out[4] = firstCall(plan.seeks);
    out[5] = firstCall(plan.tells);
    // Without the mask, a cap of 0x4000 or more would spill into the two flag bits. With it, only
    // the low 14 bits of the cap are kept, so 0x4000 itself turns into no cap.
    const uint32_t cut = (plan.shortReads & 0x3FFF) | (plan.noEnd ? 0x4000 : 0) | (plan.randomShort ? 0x8000 : 0);
    out[6] = static_cast<uint8_t>(cut);
    out[7] = static_cast<uint8_t>(cut >> 8);
    return out;  // the random state's bytes stay 0
}

namespace {

// libFuzzer reads every counter of this section as coverage; outside a fuzz
// target nothing reads them.
__attribute__((used, section("__libfuzzer_extra_counters")))
uint8_t answered[FIEntryCount + 1 + FIDetectorCount + 256];

}  // namespace

void noteAnswer(const FIMatch& m) {
    // Entry 0, an answer without an entry, has a counter too, hence the + 1 in the offsets that
    // follow.
    if (m.entry <= FIEntryCount) answered[m.entry] = 1;
    // A detector's counter is its row's position in FIDetectors, not its number.
    for (unsigned i = 0; i < FIDetectorCount; ++i)
        if (FIDetectors[i].number == m.detector) answered[FIEntryCount + 1 + i] = 1;
    // The identifier too (detectors answer several), hashed into 256 counters.
    answered[FIEntryCount + 1 + FIDetectorCount + ((m.id * 2654435761u) >> 24 & 0xFF)] = 1;
}

namespace {

// Calls fn on a memory handle over the input's bytes whose GetInfo answers
// as the input says; with a plan, through a failing handle on top of that;
// and at the top a counting handle (whose count of delivered bytes goes to
// *delivered when it is not null).
template <class Fn>
void withHandle(const Input& in, const fitest::FailurePlan* plan, fitest::FailingHandle* seen,
                uint64_t* delivered, Fn fn) {
    IOMemorySpec source{in.data, in.size, nullptr};
    IOHandle* memory = nullptr;
    static const uint8_t kNothing = 0;
    if (source.data == nullptr) source.data = &kNothing;
    // fn is not called then, so the callers return their zeroed answer and status 0.
    if (IOOpen(&memory, IOSpecMemory, &source, 1) != 0) return;
    fitest::InfoHandle info(memory);
    info.name = in.name;
    info.isStorage = in.isStorage;
    info.classIdDelivered = in.classIdDelivered;
    std::memcpy(info.classId, in.classId, 16);
    if (plan != nullptr) {
        fitest::FailingHandle failing(info.handle(), *plan);
        fitest::CountingHandle counting(failing.handle());
        fn(counting.handle());
        if (delivered != nullptr) *delivered = counting.bytesRead;
        // The record of calls is handed out because failing ends with this block. It may be moved
        // only after fn has returned, since counting reads through it until then.
        if (seen != nullptr) *seen = std::move(failing);
    } else {
        // Without a plan there is no failing handle, and *seen keeps what the caller put there.
        fitest::CountingHandle counting(info.handle());
        fn(counting.handle());
        if (delivered != nullptr) *delivered = counting.bytesRead;
    }
    memory->Close(memory);
}

FIMatch run(const Input& in, const fitest::FailurePlan* plan, uint16_t* status,
            fitest::FailingHandle* seen) {
    FIMatch m{};
    uint16_t st = 0;
    withHandle(in, plan, seen, nullptr, [&](IOHandle* h) { st = FIIdHandleExplain(h, &m); });
    if (status != nullptr) *status = st;
    return m;
}

}  // namespace

FIMatch identifyInput(const Input& in, uint16_t* status) { return run(in, nullptr, status, nullptr); }

FIMatch identifyInput(const Input& in, const fitest::FailurePlan& plan, uint16_t* status,
                      fitest::FailingHandle* seen) {
    return run(in, &plan, status, seen);
}

// Unlike the identifyInput overload, this takes the plan by pointer, and null means a handle that
// fails no call on purpose.
FIAnswer bestInput(const Input& in, const fitest::FailurePlan* plan, uint16_t* status,
                   fitest::FailingHandle* seen, uint64_t* delivered) {
    FIAnswer a{};
    uint16_t st = 0;
    withHandle(in, plan, seen, delivered, [&](IOHandle* h) { st = FIIdHandleBest(h, &a); });
    if (status != nullptr) *status = st;
    return a;
}

}  // namespace fuzz
