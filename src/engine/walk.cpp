// The walk over the signature program: it runs the entries in order until
// one answers, and passes over, without running them, the entries that cannot
// match, leaving the reader exactly as running them would have. Which entries
// can be passed over is worked out once from the byte code; what each step
// does is the interpreter's (engine/interpreter.cpp).
//
// Tuned for speed: bench/agree compares its answers with a base revision's.
#include <array>
#include <cstring>
#include <vector>

#include "engine/opcodes.h"
#include "engine/program.h"

namespace {

// The entries' starts, found once by FINextEntry, and what lets the walk pass
// over an entry without running it, leaving the reader as the entry would
// (the walk looks for the next entry that may run in sets of entries):
//   lead       the byte that an entry beginning REWIND and a literal byte
//              compares first (-1 for any other entry): when the window
//              holds a first byte that differs, the entry would rewind
//              inside the window, fetch that byte, fail, and leave the
//              reader right after it, whatever the reader's position was;
//   storage    an entry beginning CLSID fails at once, without a read, when
//              the file is no compound file;
//   extension  an entry beginning EXT fails at once, without a read, when
//              the extension differs (an EXT of more than three characters
//              never matches).
struct EntryInfo {
    const uint8_t* start;
    uint8_t extensionLength;  // 0: the entry does not begin EXT
    uint8_t extension[3];
    bool neverExtension;      // EXT of more than three characters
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

// Sets of entries, one bit each; the program has at most kMaxEntries.
constexpr std::size_t kMaxEntries = 256;
constexpr std::size_t kWords = kMaxEntries / 64;
static_assert(FIEntryCount <= kMaxEntries, "the entry sets hold every entry");
using EntrySet = std::array<uint64_t, kWords>;

struct EntryTable {
    std::vector<EntryInfo> entry;
    // byLead[b]: the entries that may run while the window holds a first
    // byte b (those with no lead, or lead b); byLead[256]: all entries.
    std::array<EntrySet, 257> byLead{};
    EntrySet notStorage{};  // the entries that may run in a file that is no compound file
    EntrySet leads{};       // the entries that have a lead

    EntryTable() {
        std::vector<int16_t> lead;
        std::vector<bool> storage;
        for (const uint8_t* e = FISignatureProgram; e != nullptr && entry.size() < kMaxEntries;
             e = FINextEntry(e)) {
            EntryInfo info{e, 0, {0, 0, 0}, false, factsOf(e)};
            int16_t b = -1;
            bool clsid = false;
            if (e[0] == FIOpEscape && e[1] == FIOpRewind) {
                if (e[2] != FIOpEscape)
                    b = e[2];
                else if (e[3] == FIOpLiteralFF)
                    b = 0xFF;
            } else if (e[0] == FIOpEscape && e[1] == FIOpClassIdIs) {
                clsid = true;
            } else if (e[0] == FIOpEscape && e[1] == FIOpExtensionIs && e[2] > 0) {
                info.extensionLength = e[2] > 3 ? 3 : e[2];
                info.neverExtension = e[2] > 3;
                for (unsigned i = 0; i < info.extensionLength; ++i) info.extension[i] = e[3 + i];
            }
            entry.push_back(info);
            lead.push_back(b);
            storage.push_back(clsid);
        }
        for (std::size_t i = 0; i < entry.size(); ++i) {
            const uint64_t bit = uint64_t{1} << (i % 64);
            if (lead[i] >= 0) leads[i / 64] |= bit;
            for (unsigned v = 0; v < 257; ++v)
                if (lead[i] < 0 || static_cast<unsigned>(lead[i]) == v || v == 256) byLead[v][i / 64] |= bit;
            if (!storage[i]) notStorage[i / 64] |= bit;
        }
    }

    // The entries that may run for a first byte (-1: the window does not
    // hold it) in a compound file or not.
    EntrySet live(int16_t first, bool isStorage) const {
        EntrySet s = byLead[first >= 0 ? static_cast<unsigned>(first) : 256];
        if (!isStorage)
            for (std::size_t w = 0; w < kWords; ++w) s[w] &= notStorage[w];
        return s;
    }

    // Whether any entry from i to j - 1 has a lead.
    bool anyLead(std::size_t i, std::size_t j) const {
        if (j > entry.size()) j = entry.size();
        for (std::size_t w = i / 64; w * 64 < j; ++w) {
            uint64_t bits = leads[w];
            if (w == i / 64) bits &= ~uint64_t{0} << (i % 64);
            if (j - w * 64 < 64) bits &= (uint64_t{1} << (j - w * 64)) - 1;
            if (bits != 0) return true;
        }
        return false;
    }
};

// The first entry from i on in s, or kMaxEntries.
inline std::size_t nextIn(const EntrySet& s, std::size_t i) {
    for (std::size_t w = i / 64; w < kWords; ++w) {
        uint64_t bits = s[w];
        if (w == i / 64) bits &= ~uint64_t{0} << (i % 64);
        if (bits != 0) return w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    }
    return kMaxEntries;
}

const EntryTable& entries() {
    static const EntryTable table;
    return table;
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
    const std::size_t n = t.entry.size();
    // first: the first byte while the window holds it, else -1. An entry
    // passed over for its lead leaves the reader right after that byte;
    // passing over any other leaves the reader as it is.
    int16_t first = FIReaderHoldsStart(r) ? r->base[0] : -1;
    EntrySet live = t.live(first, isStorage);
    for (std::size_t i = 0;;) {
        const std::size_t j = nextIn(live, i);
        if (first >= 0 && j > i && !FIReaderAfterFirstByte(r) && t.anyLead(i, j))
            FIReaderStandAfterFirstByte(r);
        if (j >= n) break;
        i = j + 1;
        const EntryInfo& e = t.entry[j];
        if (e.extensionLength != 0 &&
            (e.neverExtension || std::memcmp(e.extension, extension, e.extensionLength) != 0))
            continue;
        uint16_t detector = 0;
        const uint16_t id = FIRunEntryEx(e.start, r, extension, isStorage, classId, &detector);
        if (id != 0) return {id, static_cast<uint16_t>(j + 1), detector};
        const int16_t now = FIReaderHoldsStart(r) ? r->base[0] : -1;
        if (now != first) {
            first = now;
            live = t.live(first, isStorage);
        }
    }
    return {0, 0, 0};
}
