// Detector 1023: a document that is a byte stream of text
// (bytes below 0xBC) interleaved with function codes 0xBC to 0xFF. The detector
// walks the start of the file, checks the framing of every code it meets
// against the code table below, scores the well-formed codes and notes which
// of two variants they belong to: 1023 for the first, 1035 for the second, 0
// when the file is no such stream or mixes the two.
//
// Variant marks: flag A is set by the short form of a two-form code, by 0xD8,
// by the 42-byte form of 0xC9, by a closed pair, by a delimited run and by a
// deciding byte 0x00 in an 0xEA run. Flag B is set by the long form of a
// two-form code, by an accepted length-framed block, by 0xF4, 0xF7, 0xF8,
// 0xF9, 0xFB and by a deciding byte 0xFF in an 0xEA run.
//
// Positions are counted from the code byte c, which is position 0. Wherever a
// code reads a position whose value does not matter, it fetches the byte and
// the end value answers 0; a run of such positions is the same as a skip of
// that many bytes, which fails at the first end value.
//
// Tuned for speed: tests/reference/plain1023.cpp is its plain reference, which
// it must answer as; bench/agree compares its answers with a base revision's.
#include "detectors/codestream/detect1023.h"

#include <cstddef>
#include <iterator>

#include "engine/detectors.h"

namespace {

constexpr uint32_t kBudget = FIScan1023Budget;
constexpr int kThreshold = FIScan1023Threshold;
constexpr uint16_t kFirstCode = FIFirstCode1023;
constexpr uint32_t kFramedLimit = 3072;   // a framed block's length lies below this
constexpr int kDecisiveScore = 10;        // an accepted framed block or a closed pair
constexpr int kBudgetPenalty = 2;         // a delimited run that the budget closed
constexpr unsigned kSearchLimit = 16;     // bytes searched for 0xFF in an 0xE2 body

// Flags a form sets.
constexpr uint8_t kSetA = 0x01;
constexpr uint8_t kSetB = 0x02;

// Open-pair bits.
constexpr uint8_t kOpenD2 = 0x01;
constexpr uint8_t kOpenE2 = 0x02;
constexpr uint8_t kOpenD1 = 0x04;
constexpr uint8_t kOpenF2 = 0x08;

using ScanState = FIScan1023;

void setFlags(ScanState* s, uint8_t sets) {
    if (sets & kSetA) s->flagA = true;
    if (sets & kSetB) s->flagB = true;
}

void acceptFramedBlock(ScanState* s) {
    s->score += kDecisiveScore;
    s->flagB = true;
}

// --- Codes closed by their own code byte ------------------------------------
//
// One row per line of the code table: the byte at shortAt must equal c. A
// two-form code also accepts c at longAt when the byte at shortAt is not c;
// the nearer closing is its short form, the farther its long form.

enum class Guard : uint8_t {
    None,
    NotAfterA,   // flag A set: answer 0 before anything is read
    NotAfterB,   // flag B set: answer 0 before anything is read
};

enum class Bonus : uint8_t {
    None,
    Below4,      // the byte at bonusAt is below 4
    NotCode,     // the byte at bonusAt differs from c
};

struct ClosingRow {
    uint8_t codes[8];     // the codes of the row; unused slots 0
    Guard guard;
    bool framedFirst;     // a length-framed block at position 1 accepts the code first
    uint8_t shortAt;      // closing position (of the short form, for a two-form code)
    uint8_t longAt;       // closing position of the long form; 0 for a one-form code
    uint8_t scan;         // added to the scan count on acceptance
    uint8_t score;        // added to the score on acceptance
    Bonus bonus;          // when the bonus test holds, bonusScore more
    uint8_t bonusAt;
    uint8_t bonusScore;
    uint8_t shortSets;    // flags set by the short (or only) form
    uint8_t longSets;     // flags set by the long form
};

constexpr Guard G0 = Guard::None;
constexpr Bonus B0 = Bonus::None;

// clang-format off
constexpr ClosingRow kClosingRows[] = {
    // codes                                           guard             framed short long scan score bonus        at pts  short  long
    {{0xC0, 0xC5},                                     G0,               false,  5,    9,   6,   2,  B0,             0, 0, kSetA, kSetB},
    {{0xC1, 0xC6, 0xD3, 0xD4, 0xD5, 0xD9, 0xDB, 0xE0}, G0,               false,  3,    0,   4,   0,  B0,             0, 0, 0,     0},
    {{0xC2, 0xCA},                                     G0,               false,  2,    3,   3,   1,  B0,             0, 0, kSetA, kSetB},
    {{0xC3},                                           G0,               false,  4,    6,   7,   2,  Bonus::Below4,  1, 2, kSetA, kSetB},
    {{0xC7, 0xCB, 0xD0, 0xD6, 0xF0},                   G0,               false,  5,    0,   6,   1,  B0,             0, 0, 0,     0},
    {{0xC8},                                           G0,               false,  7,    0,   8,   1,  B0,             0, 0, 0,     0},
    {{0xC9},                                           G0,               true,  41,    0,  42,   5,  B0,             0, 0, kSetA, 0},
    {{0xCC, 0xCE, 0xDE},                               G0,               false,  3,    5,   4,   2,  B0,             0, 0, kSetA, kSetB},
    {{0xCD, 0xCF, 0xE1, 0xE7, 0xE8},                   G0,               false,  2,    0,   3,   0,  Bonus::NotCode, 1, 1, 0,     0},
    {{0xD8},                                           Guard::NotAfterB, false,  3,    0,   4,   1,  B0,             0, 0, kSetA, 0},
    {{0xDA},                                           G0,               false,  3,    0,   4,   0,  Bonus::Below4,  2, 1, 0,     0},
    {{0xDD},                                           G0,               false, 23,    0,  24,   1,  B0,             0, 0, 0,     0},
    {{0xE3},                                           G0,               false, 149,   0, 150,   1,  B0,             0, 0, 0,     0},
    {{0xE4},                                           G0,               false,  5,    6,   6,   1,  B0,             0, 0, kSetA, kSetB},
    {{0xE5},                                           G0,               false, 22,    0,  23,   1,  B0,             0, 0, 0,     0},
    {{0xE6},                                           G0,               false, 10,    0,  11,   1,  B0,             0, 0, 0,     0},
    {{0xEB},                                           G0,               false, 31,    0,  32,   1,  B0,             0, 0, 0,     0},
    {{0xEC},                                           G0,               false,  3,    4,   4,   1,  B0,             0, 0, kSetA, kSetB},
    {{0xEE},                                           G0,               false, 43,    0,  44,   1,  B0,             0, 0, 0,     0},
    {{0xEF},                                           G0,               false, 17,    0,  18,   1,  B0,             0, 0, 0,     0},
    {{0xF1},                                           G0,               false, 105,   0, 106,   1,  B0,             0, 0, 0,     0},
    {{0xF3},                                           G0,               false, 99,  195, 100,   1,  B0,             0, 0, kSetA, kSetB},
    {{0xF4, 0xF7, 0xF8, 0xFB},                         Guard::NotAfterA, false,  3,    0,   4,   1,  B0,             0, 0, kSetB, 0},
    {{0xF9},                                           G0,               false,  7,    0,   8,   1,  B0,             0, 0, kSetB, 0},
};
// clang-format on

// 0xC4 once position 1 is below 0x80 (or the end value): positions 2 and 3 are
// skipped, then it closes as 0xC3 does, at position 4 or 6.
constexpr ClosingRow kC4Forms = {{0xC4}, G0, false, 4, 6, 7, 2, B0, 0, 0, kSetA, kSetB};

// --- Delimited runs ----------------------------------------------------------
//
// Bytes are read from position 1 until one equals the code; the run length is
// the number of bytes read, the closing one included. Every run answers 0 while
// flag B is set (after the framed block, for 0xDF), adds run length - 1 to the
// scan count, loses kBudgetPenalty when the budget closed it, and sets flag A.

struct RunRow {
    uint8_t code;
    bool framedFirst;     // a length-framed block at position 1 accepts the code first
    uint8_t shortest;     // shortest run length accepted
    uint8_t score;        // added on acceptance
    bool followingByte;   // the byte after the run is examined (0xDC)
};

constexpr RunRow kRunRows[] = {
    // code  framed shortest score following
    {0xD7,   false, 7,       2,    false},
    {0xDC,   false, 7,       2,    true},
    {0xDF,   true,  1,       0,    false},
    {0xED,   false, 1,       0,    false},
};

// --- Paired codes 0xD2 and 0xF2 ---------------------------------------------
//
// Both answer 0 while flag B is set. With the code's open-pair bit set this is
// the closing occurrence: the bit is cleared, nothing is read, the score gains
// kDecisiveScore and flag A is set. Otherwise this is the opening occurrence:
// the bit is set and positions 1 to last are read, the one at mustAt having to
// be mustBe. Neither occurrence uses any of the budget.

struct PairRow {
    uint8_t code;
    uint8_t bit;
    uint8_t mustAt;
    uint8_t mustBe;
    uint8_t last;
};

constexpr PairRow kPairRows[] = {
    // code  bit      mustAt mustBe last
    {0xD2,   kOpenD2, 3,     0xFF,  5},
    {0xF2,   kOpenF2, 4,     0x00,  4},
};

// --- Codes of a shape of their own --------------------------------------------

enum class Kind : uint8_t {
    Unset,
    Closing,     // kClosingRows
    Run,         // kRunRows
    Pair,        // kPairRows
    PairedByte,  // 0xBC, 0xBD: one point when position 2 repeats the code
    Bare,        // 0xBE, 0xBF: nothing is read
    C4,          // two paths chosen by position 1
    D1,          // framed block, or an opening closed by a later 0xFF
    E2,          // closing occurrence, framed block, or the body rule
    E9,          // six skipped bytes, then the 0xE9 run
    EA,          // the 0xEA run and its deciding byte
    FramedOnly,  // 0xF5, 0xFA, 0xFE: a framed block or answer 0
    Refused,     // 0xF6, 0xFC, 0xFD: answer 0 at once
    FF,          // closing occurrence of 0xD1, or the end of the scan
};

struct OtherRow {
    uint8_t codes[3];
    Kind kind;
};

constexpr OtherRow kOtherRows[] = {
    {{0xBC, 0xBD}, Kind::PairedByte},
    {{0xBE, 0xBF}, Kind::Bare},
    {{0xC4}, Kind::C4},
    {{0xD1}, Kind::D1},
    {{0xE2}, Kind::E2},
    {{0xE9}, Kind::E9},
    {{0xEA}, Kind::EA},
    {{0xF5, 0xFA, 0xFE}, Kind::FramedOnly},
    {{0xF6, 0xFC, 0xFD}, Kind::Refused},
    {{0xFF}, Kind::FF},
};

// --- Code map: code byte -> its row, checked complete at compile time ---------

constexpr unsigned kCodeCount = 0x100 - kFirstCode;

struct Slot {
    Kind kind;
    uint8_t row;
};

struct CodeMap {
    Slot slots[kCodeCount];
    bool sound;   // every code 0xBC..0xFF has exactly one row, and every row is well formed
};

constexpr void place(CodeMap& m, uint8_t code, Kind kind, std::size_t row) {
    if (code == 0) return;  // an unused slot of a row's code list
    if (code < kFirstCode) { m.sound = false; return; }
    Slot& slot = m.slots[code - kFirstCode];
    if (slot.kind != Kind::Unset) m.sound = false;
    slot = {kind, static_cast<uint8_t>(row)};
}

constexpr CodeMap buildCodeMap() {
    CodeMap m{};
    m.sound = true;
    for (std::size_t i = 0; i < std::size(kClosingRows); ++i) {
        const ClosingRow& row = kClosingRows[i];
        for (uint8_t code : row.codes) place(m, code, Kind::Closing, i);
        // A value-dependent position lies before the first closing position,
        // and the long form's closing lies beyond the short form's.
        if (row.bonus != Bonus::None && (row.bonusAt == 0 || row.bonusAt >= row.shortAt)) m.sound = false;
        if (row.longAt != 0 && row.longAt <= row.shortAt) m.sound = false;
    }
    for (std::size_t i = 0; i < std::size(kRunRows); ++i) place(m, kRunRows[i].code, Kind::Run, i);
    for (std::size_t i = 0; i < std::size(kPairRows); ++i) place(m, kPairRows[i].code, Kind::Pair, i);
    for (std::size_t i = 0; i < std::size(kOtherRows); ++i)
        for (uint8_t code : kOtherRows[i].codes) place(m, code, kOtherRows[i].kind, i);
    for (const Slot& slot : m.slots)
        if (slot.kind == Kind::Unset) m.sound = false;
    return m;
}

constexpr CodeMap kCodeMap = buildCodeMap();
static_assert(kCodeMap.sound, "every code 0xBC..0xFF must have exactly one well-formed row");

// --- Handlers: each returns false when the code answers 0 at once -------------

// Reads a closing-byte code from position `from` on (the code byte and any
// positions before `from` already read).
bool readClosingForms(FIReader* r, ScanState* s, const ClosingRow& row, uint16_t c, unsigned from) {
    uint16_t marked = 0;  // the byte at row.bonusAt
    for (unsigned pos = from; pos < row.shortAt; ++pos) {
        const uint16_t b = FIReadByte(r);
        if (b == FIEnd) return false;
        if (pos == row.bonusAt) marked = b;
    }
    uint8_t sets = row.shortSets;
    if (FIReadByte(r) != c) {
        if (row.longAt == 0) return false;
        for (unsigned pos = row.shortAt + 1u; pos < row.longAt; ++pos)
            if (FIReadByte(r) == FIEnd) return false;
        if (FIReadByte(r) != c) return false;
        sets = row.longSets;
    }
    s->count += row.scan;
    s->score += row.score;
    if ((row.bonus == Bonus::Below4 && marked < 4) || (row.bonus == Bonus::NotCode && marked != c))
        s->score += row.bonusScore;
    setFlags(s, sets);
    return true;
}

bool handleClosing(FIReader* r, ScanState* s, const ClosingRow& row, uint16_t c) {
    if (row.guard == Guard::NotAfterA && s->flagA) return false;
    if (row.guard == Guard::NotAfterB && s->flagB) return false;
    if (row.framedFirst && FISkipFramedBlock(r)) {
        acceptFramedBlock(s);
        return true;
    }
    return readClosingForms(r, s, row, c, 1);
}

bool handleRun(FIReader* r, ScanState* s, const RunRow& row) {
    if (row.framedFirst && FISkipFramedBlock(r)) {
        acceptFramedBlock(s);
        return true;
    }
    if (s->flagB) return false;

    uint32_t length = 1;
    bool budgetClosed = false;
    uint16_t b = FIReadByte(r);
    while (b != row.code) {
        if (b == FIEnd) return false;
        b = FIReadByte(r);
        ++length;
        ++s->count;
        if (s->count > kBudget) {  // this byte closes the run, whatever its value
            budgetClosed = true;
            break;
        }
    }
    if (length < row.shortest) return false;
    if (budgetClosed) s->score -= kBudgetPenalty;

    if (row.followingByte) {
        const uint16_t f = FIReadByte(r);
        if (f == FIEnd) s->count = kBudget;
        if (f == 0x0B || f == 0x0C || f == 0xAF || f == 0xB0)
            s->score += 2;
        else if (f != FIEnd && f >= kFirstCode)
            FIReaderSeek(r, -1, 1);  // f is read next as a code; the result is not examined
    }
    s->score += row.score;
    s->flagA = true;
    return true;
}

bool handlePair(FIReader* r, ScanState* s, const PairRow& row) {
    if (s->flagB) return false;
    if (s->open & row.bit) {
        s->open = static_cast<uint8_t>(s->open & ~row.bit);
        s->score += kDecisiveScore;
        s->flagA = true;
        return true;
    }
    s->open = static_cast<uint8_t>(s->open | row.bit);
    for (unsigned pos = 1; pos <= row.last; ++pos) {
        const uint16_t b = FIReadByte(r);
        if (pos == row.mustAt ? b != row.mustBe : b == FIEnd) return false;
    }
    return true;
}

bool handlePairedByte(FIReader* r, ScanState* s, uint16_t c) {
    if (FIReadByte(r) == FIEnd) {  // position 1
        s->count = kBudget;
        return true;
    }
    if (FIReadByte(r) == c) s->score += 1;  // position 2, any value
    return true;
}

bool handleC4(FIReader* r, ScanState* s, uint16_t c) {
    const uint16_t first = FIReadByte(r);
    if (first != FIEnd && first >= 0x80) return FISkipBytes(3, r) == 0;  // nothing added, no closing
    return readClosingForms(r, s, kC4Forms, c, 2);
}

bool handleD1(FIReader* r, ScanState* s) {
    if (FISkipFramedBlock(r)) {
        acceptFramedBlock(s);
        return true;
    }
    s->open = static_cast<uint8_t>(s->open | kOpenD1);
    for (unsigned pos = 1; pos <= 2; ++pos)
        if (FIReadByte(r) == FIEnd) return false;
    for (unsigned pos = 3; pos <= 4; ++pos)
        if (FIReadByte(r) != 0xFF) return false;
    const uint16_t fifth = FIReadByte(r);
    if (fifth == FIEnd || FIReadByte(r) == FIEnd) return false;
    if (fifth == 0xFF) {  // closed within the code itself
        if (FIReadByte(r) == FIEnd) return false;
        if (FIReadByte(r) != 0xD1) return false;
        s->open = static_cast<uint8_t>(s->open & ~kOpenD1);
    }
    return true;
}

// The body of an opening 0xE2 that carries no framed block. It changes neither
// the score nor the flags.
bool readE2Body(FIReader* r, ScanState* s) {
    uint16_t b = 0;
    for (unsigned pos = 1; pos <= 7; ++pos) {
        b = FIReadByte(r);
        if (b == FIEnd) return false;
    }
    if (b != 0xFF) {  // search for 0xFF
        for (unsigned i = 1; i <= kSearchLimit; ++i) {
            const uint16_t x = FIReadByte(r);
            if (x == FIEnd) return false;
            ++s->count;
            if (s->count > kBudget || i == kSearchLimit) {
                s->count = kBudget;
                break;
            }
            if (x == 0xFF) break;
        }
    }
    if (s->count >= kBudget) return true;  // the code ends here, and with it the scan
    const uint16_t p = FIReadByte(r);
    if (p == FIEnd) return false;
    const uint16_t q = FIReadByte(r);
    if (q == FIEnd || q < p) return false;
    s->count += 3;
    return true;
}

bool handleE2(FIReader* r, ScanState* s) {
    if (s->open & kOpenE2) {
        s->open = static_cast<uint8_t>(s->open & ~kOpenE2);
        s->score += kDecisiveScore;
        s->flagA = true;
        return true;
    }
    if (FISkipFramedBlock(r)) {
        acceptFramedBlock(s);
        return true;
    }
    s->open = static_cast<uint8_t>(s->open | kOpenE2);
    return readE2Body(r, s);
}

// Six skipped bytes, then position 7: 0xE9 there ends the code with 2 points.
// Otherwise bytes are read until one is 0xE9, each adding 1 to the scan count;
// the budget does not close this run. Such a run adds no score, and the score
// is below the threshold whenever a code starts, so once the count that the
// run will leave has passed the budget the scan is certain to end below the
// threshold: the answer is 0 there, without reading on to the closing byte or
// the end of the data. This also keeps the count far from wrapping around.
bool readE9Run(FIReader* r, ScanState* s) {
    if (FISkipBytes(6, r) != 0) return false;
    uint16_t b = FIReadByte(r);  // position 7
    if (b == 0xE9) {
        s->count += 8;
        s->score += 2;
        return true;
    }
    uint32_t after = 0;  // bytes read after position 7
    while (b != 0xE9) {
        if (b == FIEnd) return false;
        b = FIReadByte(r);
        ++after;
        if (s->count + 8 + after > kBudget) return false;
    }
    s->count += 8 + after;
    return true;
}

bool readEARun(FIReader* r, ScanState* s) {
    bool decided = false;
    for (;;) {
        const uint16_t b = FIReadByte(r);
        if (b == 0xEA) return true;
        if (!decided && b == 0x00) {
            s->flagA = true;
            decided = true;
        } else if (!decided && b == 0xFF) {
            s->flagB = true;
            s->score += 2;
            decided = true;
        }
        if (b == FIEnd) return false;
        ++s->count;
        if (s->count > kBudget) return true;  // ends here, without penalty
    }
}

bool handleFF(FIReader* r, ScanState* s) {
    if (!(s->open & kOpenD1)) {  // no 0xD1 open: the scan ends
        s->count = kBudget;
        return true;
    }
    s->open = static_cast<uint8_t>(s->open & ~kOpenD1);
    for (unsigned pos = 1; pos <= 2; ++pos)
        if (FIReadByte(r) == FIEnd) return false;
    if (FIReadByte(r) != 0xD1) return false;
    s->score += kDecisiveScore;
    s->flagA = true;
    return true;
}

}  // namespace

bool FIHandleCode1023(FIReader* r, FIScan1023* s, uint16_t c) {
    const Slot slot = kCodeMap.slots[c - kFirstCode];
    switch (slot.kind) {
        case Kind::Closing: return handleClosing(r, s, kClosingRows[slot.row], c);
        case Kind::Run: return handleRun(r, s, kRunRows[slot.row]);
        case Kind::Pair: return handlePair(r, s, kPairRows[slot.row]);
        case Kind::PairedByte: return handlePairedByte(r, s, c);
        case Kind::Bare: return true;
        case Kind::C4: return handleC4(r, s, c);
        case Kind::D1: return handleD1(r, s);
        case Kind::E2: return handleE2(r, s);
        case Kind::E9: return readE9Run(r, s);
        case Kind::EA: return readEARun(r, s);
        case Kind::FramedOnly:
            if (!FISkipFramedBlock(r)) return false;
            acceptFramedBlock(s);
            return true;
        case Kind::FF: return handleFF(r, s);
        case Kind::Refused:
        case Kind::Unset: break;
    }
    return false;
}


bool FISkipFramedBlock(FIReader* r) {
    const uint64_t p = FIReaderTell(r);
    const uint32_t length = FIReadDWordBEFourFetches(r);
    if (length != 0 && length < kFramedLimit && FIReaderSeek(r, static_cast<int64_t>(length), 1) == 0 &&
        FIReadDWordBEFourFetches(r) == length)
        return true;
    FIReaderSeek(r, static_cast<int64_t>(p), 0);  // back to where the block was looked for
    return false;
}

uint16_t FIDetect1023(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;
    ScanState s{};
    do {
        // A run of text bytes in the window at once: each adds one to the
        // count, as long as the budget lasts.
        uint32_t n = 0;
        const uint8_t* text = FIReaderSpan(r, &n);
        const uint32_t room = kBudget - s.count;
        const uint32_t limit = n < room ? n : room;
        uint32_t k = FISkipUnmarked(text, limit, [](FIBytes16 b) { return b >= kFirstCode; });
        while (k < limit && text[k] < kFirstCode) ++k;
        if (k > 0) {
            FIReaderPass(r, k);
            s.count += k;
            continue;
        }
        uint16_t b = FIReadByte(r);
        if (b == FIEnd) {
            s.count = kBudget;
            b = 0;
        }
        if (b < kFirstCode) {
            ++s.count;
        } else {
            if (!FIHandleCode1023(r, &s, b)) return 0;
            if (s.score >= kThreshold) s.count = kBudget;
        }
    } while (s.count < kBudget);

    return FIVerdict1023(s);
}

uint16_t FIVerdict1023(const FIScan1023& s) {
    if (s.score < kThreshold) return 0;
    if (!s.flagB) return 1023;
    if (s.flagA) return 0;
    return 1035;
}
