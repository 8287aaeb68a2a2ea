// The walk over the signature program: it runs the entries in order until
// one answers, and passes over, without running them, the entries whose
// outcome the bytes at hand already decide, leaving the reader exactly as
// running them would have. What each entry tests is worked out once from the
// byte code; what each step does is the interpreter's (engine/interpreter.cpp).
//
// Tuned for speed: bench/agree compares its answers with a base revision's.
#include <array>
#include <cstring>
#include <vector>

#include "engine/detectors.h"
#include "engine/opcodes.h"
#include "engine/program.h"

namespace {

inline int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// One fetch of an entry at a known offset and the bytes that pass it: those
// in lo..hi (or, when `outside`, those not in it) and `also` (256: none).
// Every fetch step but OUTW is one or more of these (a literal byte, FF,
// NE, IN, ONEOF, SKIP); each fails at the end value.
struct Test {
    uint32_t at;
    uint8_t lo, hi;
    bool outside;
    uint16_t also;
    bool passes(uint8_t v) const {
        return ((static_cast<uint8_t>(v - lo) <= static_cast<uint8_t>(hi - lo)) != outside) || v == also;
    }
};

// What an entry does, as far as the walk can tell it from the bytes at hand:
// after an optional first EXT or CLSID, a seek to a known offset (REWIND,
// AT n with n >= 0) and then fetches at known offsets (`tests`), ending in
// an answer or in a step the walk cannot decide (OUTW, CALL, END, a negative
// AT), after which the entry is run. (END is not decided: whether a seek from
// the end succeeds is the handle's, even where the window shows the end.)
struct Plan {
    bool decidable = false;  // the entry seeks before its first fetch
    bool answers = false;    // the tests are followed by => answer
    uint16_t answer = 0;
    uint32_t first = 0, count = 0;  // its tests: EntryTable::tests[first .. first + count)
};

// The entries' starts, found once by FINextEntry, and what lets the walk pass
// over an entry without running it:
//   extension  an entry beginning EXT fails at once, without a read, when
//              the extension differs (an EXT of more than three characters
//              never matches);
//   storage    an entry beginning CLSID fails at once, without a read, when
//              the file is no compound file, and answers or fails by the
//              class identifier when it is one;
//   plan       the fetches at known offsets that the entry makes, which the
//              walk checks on the window's bytes: the first that fails
//              leaves the reader right after its offset, whatever the reader's
//              position was.
struct EntryInfo {
    const uint8_t* start;
    uint8_t extensionLength;  // 0: the entry does not begin EXT
    uint8_t extension[3];
    bool neverExtension;      // EXT of more than three characters
    const uint8_t* classId;   // the class of an entry beginning CLSID, else null
    FIDetector detect;        // an entry that is CALL n alone, n a detector: the detector
    uint16_t detector;        // and its number
    Plan plan;
    FIEntryFacts facts;       // what the entry's steps say, for the best answer
};

// The steps of the entry that starts at e, as FIEntryFacts records them:
// EXT "..." directly followed by => n, a first step CLSID, the first CALL.
FIEntryFacts factsOf(const uint8_t* e) {
    FIEntryFacts f{};
    f.opensWithClass = e[0] == FIOpEscape && e[1] == FIOpClassIdIs;
    if (e[0] == FIOpEscape && e[1] == FIOpExtensionIs) {
        const uint8_t* after = e + 3 + e[2];
        f.nameOnly = after[0] == FIOpEscape && after[1] == FIOpAnswer;
    }
    for (const uint8_t* p = e; !(p[0] == FIOpEscape && (p[1] == FIOpSeparator || p[1] == FIOpEndMarker));) {
        if (p[0] != FIOpEscape) {  // a literal byte
            ++p;
            continue;
        }
        const FIOpcodeRow* row = FIFindOpcode(p[1]);
        if (row == nullptr) break;
        if (row->op == FIOpCallDetector && f.calls == 0) f.calls = static_cast<uint16_t>(p[2] | p[3] << 8);
        p += 2 + FIOperandLength(row->operands, p + 2);
    }
    return f;
}

// The plan of the entry that starts at e; its tests go to the end of `tests`.
Plan planOf(const uint8_t* e, std::vector<Test>& tests) {
    Plan plan;
    plan.first = static_cast<uint32_t>(tests.size());
    const uint8_t* p = e;
    if (p[0] == FIOpEscape && (p[1] == FIOpExtensionIs || p[1] == FIOpClassIdIs)) p += FIStepLength(p);
    int64_t at = -1;  // the offset of the next fetch, -1 while unknown
    const auto add = [&](uint8_t lo, uint8_t hi, bool outside, uint16_t also) {
        tests.push_back({static_cast<uint32_t>(at), lo, hi, outside, also});
        ++at;
    };
    for (;;) {
        if (p[0] != FIOpEscape || p[1] == FIOpLiteralFF) {  // a literal byte
            if (at < 0) break;
            const uint8_t b = p[0] != FIOpEscape ? p[0] : 0xFF;
            add(b, b, false, 256);
            p += p[0] != FIOpEscape ? 1 : 2;
            continue;
        }
        const uint8_t* o = p + 2;
        const FIOp op = static_cast<FIOp>(p[1]);
        if (op == FIOpRewind || op == FIOpSeekStart) {
            const int32_t to = op == FIOpRewind ? 0 : le32(o);
            if (to < 0) break;
            at = to;
            plan.decidable = true;
        } else if (op == FIOpNotEqual || op == FIOpOneOf || op == FIOpByteRange || op == FIOpSkip) {
            if (at < 0 || at > (int64_t{1} << 30)) break;
            if (op == FIOpNotEqual) add(o[0], o[0], true, 256);
            if (op == FIOpOneOf) add(o[0], o[0], false, o[1]);
            for (unsigned k = 0; op == FIOpByteRange && k < o[0]; ++k) {
                if (o[1] <= o[2])
                    add(o[1], o[2], false, 256);
                else
                    add(0x00, 0xFF, true, 256);  // an empty range: no byte passes
            }
            for (unsigned k = 0; op == FIOpSkip && k < o[0]; ++k) add(0x00, 0xFF, false, 256);
        } else if (op == FIOpAnswer) {
            plan.answers = plan.decidable;
            plan.answer = static_cast<uint16_t>(o[0] | o[1] << 8);
            break;
        } else {
            break;  // OUTW, CALL, a second EXT or CLSID, or the entry's end
        }
        p += FIStepLength(p);
    }
    if (!plan.decidable) tests.resize(plan.first);
    plan.count = static_cast<uint32_t>(tests.size()) - plan.first;
    return plan;
}

// Sets of entries, one bit each; the program has at most kMaxEntries.
constexpr std::size_t kMaxEntries = 256;
constexpr std::size_t kWords = kMaxEntries / 64;
static_assert(FIEntryCount <= kMaxEntries, "the entry sets hold every entry");
using EntrySet = std::array<uint64_t, kWords>;

struct EntryTable {
    std::vector<EntryInfo> entry;
    std::vector<Test> tests;
    // byFirst[b]: the entries that may run while the window holds a first
    // byte b (all but those whose first fetch is the first byte, right after
    // a rewind, and fails on b); byFirst[256]: all entries.
    std::array<EntrySet, 257> byFirst{};
    EntrySet notStorage{};  // the entries that may run in a file that is no compound file
    EntrySet firstByte{};   // the entries whose first fetch is the first byte, right after a rewind
    // The entries that begin EXT: the characters they compare, packed (byte
    // i of the name's extension in bits 8i up), and which of them (an EXT of
    // more than three characters never matches: no extension equals its
    // mask's complement bits).
    struct Extension {
        uint16_t entry;
        uint32_t characters, mask;
    };
    std::vector<Extension> extensionEntries;
    std::vector<uint16_t> classEntries;  // the entries that begin CLSID

    EntryTable() {
        for (const uint8_t* e = FISignatureProgram; e != nullptr && entry.size() < kMaxEntries;
             e = FINextEntry(e)) {
            EntryInfo info{e, 0, {0, 0, 0}, false, nullptr, nullptr, 0, planOf(e, tests), factsOf(e)};
            if (e[0] == FIOpEscape && e[1] == FIOpCallDetector && e[4] == FIOpEscape && e[5] == FIOpSeparator) {
                info.detector = static_cast<uint16_t>(e[2] | e[3] << 8);
                info.detect = FIFindDetector(info.detector);
            }
            if (e[0] == FIOpEscape && e[1] == FIOpClassIdIs) {
                info.classId = e + 2;
            } else if (e[0] == FIOpEscape && e[1] == FIOpExtensionIs && e[2] > 0) {
                info.extensionLength = e[2] > 3 ? 3 : e[2];
                info.neverExtension = e[2] > 3;
                for (unsigned i = 0; i < info.extensionLength; ++i) info.extension[i] = e[3 + i];
            }
            entry.push_back(info);
        }
        // The first fetches that want one byte, by that byte, and the others:
        // the sets for each first byte made from them (this runs at the
        // first identification, so cheaply).
        std::array<EntrySet, 256> wants{};
        std::vector<std::size_t> wantsMore;
        for (std::size_t i = 0; i < entry.size(); ++i) {
            const EntryInfo& info = entry[i];
            const uint64_t bit = uint64_t{1} << (i % 64);
            // Only an entry that opens with the rewind: after an EXT or a
            // CLSID the entry may fail without a read.
            const bool opensOnFirstByte = info.extensionLength == 0 && info.classId == nullptr &&
                                          info.plan.count > 0 &&
                                          tests[info.plan.first].at == 0 && info.start[0] == FIOpEscape &&
                                          info.start[1] == FIOpRewind;
            byFirst[256][i / 64] |= bit;
            if (opensOnFirstByte) {
                firstByte[i / 64] |= bit;
                const Test& f = tests[info.plan.first];
                if (!f.outside && f.lo == f.hi && (f.also == 256 || f.also == f.lo))
                    wants[f.lo][i / 64] |= bit;
                else
                    wantsMore.push_back(i);
            }
            if (info.classId == nullptr) notStorage[i / 64] |= bit;
            if (info.classId != nullptr) classEntries.push_back(static_cast<uint16_t>(i));
            if (info.extensionLength != 0) {
                Extension x{static_cast<uint16_t>(i), 0, 0};
                for (unsigned k = 0; k < info.extensionLength; ++k) {
                    x.characters |= static_cast<uint32_t>(info.extension[k]) << (8 * k);
                    x.mask |= uint32_t{0xFF} << (8 * k);
                }
                if (info.neverExtension) x.characters = ~uint32_t{0}, x.mask = ~uint32_t{0};  // bits 24 up are 0
                extensionEntries.push_back(x);
            }
        }
        for (unsigned v = 0; v < 256; ++v) {
            for (std::size_t w = 0; w < kWords; ++w) byFirst[v][w] = (byFirst[256][w] & ~firstByte[w]) | wants[v][w];
            for (std::size_t i : wantsMore)
                if (tests[entry[i].plan.first].passes(static_cast<uint8_t>(v))) byFirst[v][i / 64] |= uint64_t{1} << (i % 64);
        }
    }

    // The entries that may run for a name's extension and a compound
    // file's class or none: all but those that begin EXT with another
    // extension or CLSID with another class (each fails at once, without a
    // read, leaving the reader as it is).
    EntrySet named(const uint8_t* extension, bool isStorage, const uint8_t* classId) const {
        EntrySet s = byFirst[256];
        if (!isStorage)
            for (std::size_t w = 0; w < kWords; ++w) s[w] &= notStorage[w];
        const uint32_t ext = static_cast<uint32_t>(extension[0] | extension[1] << 8 | extension[2] << 16);
        for (const Extension& e : extensionEntries)
            if ((ext & e.mask) != e.characters) s[e.entry / 64] &= ~(uint64_t{1} << (e.entry % 64));
        if (isStorage)
            for (uint16_t i : classEntries)
                if (std::memcmp(entry[i].classId, classId, 16) != 0) s[i / 64] &= ~(uint64_t{1} << (i % 64));
        return s;
    }

    // Of those, the entries that may run for a first byte (-1: the window
    // does not hold it).
    EntrySet live(const EntrySet& named, int16_t first) const {
        EntrySet s = byFirst[first >= 0 ? static_cast<unsigned>(first) : 256];
        for (std::size_t w = 0; w < kWords; ++w) s[w] &= named[w];
        return s;
    }

};

// The first entry from i (at most kMaxEntries) on in s, or kMaxEntries.
inline std::size_t nextIn(const EntrySet& s, std::size_t i) {
    std::size_t w = i / 64;
    if (w >= kWords) return kMaxEntries;
    uint64_t bits = s[w] & ~uint64_t{0} << (i % 64);
    while (bits == 0) {
        if (++w == kWords) return kMaxEntries;
        bits = s[w];
    }
    return w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
}

const EntryTable& entries() {
    static const EntryTable table;
    return table;
}

// The bytes at hand: the window while it holds the start of the data, and
// the data's length when the window is a lent one that came short (a lent
// window is short only at the end of the data).
struct Head {
    const uint8_t* bytes;
    uint64_t length;
    bool whole;  // the data ends at length
};

inline Head headOf(const FIReader* r) {
    return {r->base, r->windowLength, r->base != r->window && r->windowLength < FIWindowSize};
}

// What checking a plan on the bytes at hand gives.
constexpr int64_t kUndecided = -1;  // the entry must be run
constexpr int64_t kAnswers = -2;    // it answers plan.answer

// The outcome of the entry's plan on the head: one of the above, or the
// offset that the failing fetch leaves the reader at.
inline int64_t decide(const EntryTable& t, const Plan& plan, const Head& h) {
    const Test* test = t.tests.data() + plan.first;
    for (uint32_t k = 0; k < plan.count; ++k) {
        const uint64_t at = test[k].at;
        if (at < h.length) {
            if (!test[k].passes(h.bytes[at])) return static_cast<int64_t>(at + 1);
        } else {
            if (!h.whole) return kUndecided;
            return static_cast<int64_t>(at + 1);  // the end value fails every test
        }
    }
    return plan.answers ? kAnswers : kUndecided;
}

// Puts the reader at offset `at` (not before the start), as the fetches that
// the walk passed over would have left it.
inline void standAt(FIReader* r, int64_t at) {
    if (FIReaderHoldsStart(r) && static_cast<uint64_t>(at) <= r->windowLength) {
        r->count = static_cast<int64_t>(r->windowLength) - at;
        r->cursor = r->base + at;
    } else {
        FIReaderSeek(r, at, 0);
    }
}

}  // namespace

const uint8_t* FINextEntry(const uint8_t* entry) {
    const uint8_t* const end = FISignatureProgram + FISignatureProgramSize;
    const uint8_t* p = entry;
    for (;;) {
        p = static_cast<const uint8_t*>(std::memchr(p, FIOpEscape, static_cast<std::size_t>(end - p)));
        if (p == nullptr || p + 1 >= end) return nullptr;
        if (p[1] == FIOpEndMarker) return nullptr;
        if (p[1] == FIOpSeparator) {
            const uint8_t* next = p + 2;
            if (next + 1 < end && next[0] == 0xFF && next[1] == FIOpEndMarker) return nullptr;
            return next;
        }
        ++p;
    }
}

const FIEntryFacts* FIEntryFactsOf(unsigned entry) {
    const EntryTable& t = entries();
    return entry >= 1 && entry <= t.entry.size() ? &t.entry[entry - 1].facts : nullptr;
}

FIWalkResult FIWalkProgram(FIReader* r, const uint8_t* extension, bool isStorage,
                           const uint8_t* classId) {
    const EntryTable& t = entries();
    const EntrySet named = t.named(extension, isStorage, classId);
    // first: the first byte while the window holds it, else -1; head: the
    // window's bytes then. The entries passed over since the last one run
    // leave the reader at `pending` (-1: as it is), as decided by the last of
    // them that moves it (`moved`), unless an entry after that one was ruled
    // out by the first byte, which leaves the reader right after that byte.
    // They are decided on the window's bytes, so the window stays as it is
    // until an entry runs.
    int16_t first = -1;
    Head head{};
    EntrySet live{}, ruledOut{};
    const auto look = [&] {
        first = FIReaderHoldsStart(r) ? r->base[0] : -1;
        head = headOf(r);
        live = t.live(named, first);
        for (std::size_t w = 0; w < kWords; ++w) ruledOut[w] = first >= 0 ? t.firstByte[w] & ~live[w] : 0;
    };
    look();
    int64_t pending = -1;
    std::size_t moved = 0;  // entries before it are settled
    const auto settle = [&](std::size_t j) {
        if (nextIn(ruledOut, moved) < j) pending = 1;
        if (pending >= 0) standAt(r, pending);
        pending = -1;
    };
    for (std::size_t w = 0; w < kWords; ++w) {
        for (uint64_t bits = live[w]; bits != 0;) {
            const std::size_t j = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            const EntryInfo& e = t.entry[j];
            if (e.plan.decidable && first >= 0) {
                const int64_t outcome = decide(t, e.plan, head);
                if (outcome >= 0) {
                    pending = outcome;
                    moved = j + 1;
                    continue;
                }
                if (outcome == kAnswers) {
                    settle(j);
                    uint16_t detector = 0;  // the entry runs as decided, within the window
                    const uint16_t id = FIRunEntryEx(e.start, r, extension, isStorage, classId, &detector);
                    return {id, static_cast<uint16_t>(j + 1), detector};
                }
            }
            settle(j);
            moved = j + 1;
            uint16_t detector = 0;
            uint16_t id;
            if (e.detect != nullptr) {  // as CallDetector runs it
                id = e.detect(r);
                detector = id != 0 ? e.detector : 0;
            } else {
                id = FIRunEntryEx(e.start, r, extension, isStorage, classId, &detector);
            }
            if (id != 0) return {id, static_cast<uint16_t>(j + 1), detector};
            const int16_t now = FIReaderHoldsStart(r) ? r->base[0] : -1;
            if (now != first || (now >= 0 && (head.bytes != r->base || head.length != r->windowLength))) {
                look();  // the entries after j in the new live set
                bits = j % 64 == 63 ? 0 : live[w] & ~uint64_t{0} << (j % 64 + 1);
            }
        }
    }
    settle(t.entry.size());
    return {0, 0, 0};
}
