// The best answer of an identification: the program's answer and the
// extended match, weighed by five rules in order (the FIRule... values):
//
//   1. container    The program named a container (a ZIP archive, a compound
//                   file, an MZ executable: refined.h) and the extended line
//                   recognises what is inside it: what is inside is the more
//                   useful answer, and the streams of a compound file
//                   outweigh its root class identifier (writers store the
//                   wrong class).
//   2. strong       A strong extended match over a weak program answer (the
//                   table kWeak below): a pattern that random bytes pass less
//                   than once in 2^32 beats a guess that such bytes often
//                   pass. Unless both name the same format (the same MIME
//                   type: an XHTML page that detector 1101 takes and the HTML
//                   line confirms): then the guess was right, and the
//                   program's identifier stands.
//   3. informative  A strong extended match over a program answer that has no
//                   MIME type: the program's identifier tells the bytes it
//                   saw, not what the format is, and a strong match says
//                   what it is. So a compound file of no known kind answers
//                   the extended set's compound file (PROBE compound=other)
//                   rather than the all-zero root class's "Graphic" answer,
//                   which Visual Studio macro projects and LibreOffice
//                   galleries carry. The program's answer stays in core.
//   4. program      Otherwise the program's answer, when it has one: it is
//                   exact for the formats it knows.
//   5. extended     Otherwise the extended match, strong or weak; else 1999.
//
// An entry that tests only the file name's extension says nothing about the
// bytes: when the extended set matches the bytes, such an answer counts as
// no answer (rule 5 decides).
//
// The rules look only at facts the build worked out: the entry's (walk.cpp:
// FIEntryFacts: tests only the extension, opens with CLSID), the line's
// (set.cpp: strength, the containers it refines and the kind, markup or
// not, its MIME type's twin) and the program identifiers' MIME twins (twins.h):
// numbers and flags, no text and no byte of the file. Each answer carries
// why (FIAnswer.reason, FIReason... of tavfi.h).
#include "extended/best.h"

#include <algorithm>
#include <iterator>

#include "engine/program.h"
#include "extended/containers/kinds.h"
#include "extended/refined.h"
#include "extended/set.h"
#include "extended/twins.h"

namespace {

// ---- weak program answers --------------------------------------------------

// The extended match is an XML or HTML document, or a kind of one (a line
// fact).
constexpr bool matchedMarkup(const FIExtLine& line) { return line.markup; }

enum class By : uint8_t { Detector, Entry };

struct Weak {
    By by;
    uint16_t number;
    uint16_t answer;                      // only this answer of it; 0: any
    bool (*when)(const FIExtLine& line);  // only when the extended match passes this; null: always
    const char* reason;
};

// The program's answers that a strong extended match outweighs, by the
// detector or the entry that gave them, each with its reason.
constexpr Weak kWeak[] = {
    {By::Detector, 1003, 0, nullptr,
     "statistical: letters with the high bit set at word ends, which any text in an 8-bit or UTF-8 "
     "encoding has"},
    {By::Detector, 1023, 0, nullptr,
     "statistical: a stream of function codes among text (1023, 1035), which UTF-8 text, ar "
     "archives and compressed data pass"},
    {By::Detector, 1034, 0, nullptr,
     "statistical: which of three kinds of codes (+ D1/D2/D4, three-byte line breaks, AE commands) "
     "dominates the first 4096 bytes, which pixel data passes (a 24-bit BMP from ImageMagick)"},
    {By::Detector, 1505, 0, nullptr,
     "statistical: run lengths that decode as fax lines, which much binary data (Python bytecode, "
     "shared objects) passes"},
    {By::Detector, 1518, 0, nullptr,
     "run lengths that decode to a 576-line bitmap, which any data that is mostly small values "
     "(ar archives) passes"},
    {By::Detector, 1101, 0, matchedMarkup,
     "a markup test that XML documents pass (with a DOCTYPE or an html element in their first "
     "tags, or a DOCTYPE that names another root: D-Bus configuration files); weak where the "
     "extended set finds markup, and right where that is HTML"},
    {By::Detector, 1201, 1202, nullptr,
     "a dBASE header with any version byte: a date, a field type letter at 43 and a 0D where a "
     "length says, which gzip files with a zero time stamp and XFL 2 pass"},
};

// ---- containers -------------------------------------------------------------

// The program named container c: by one of its identifiers, or (for a
// compound file) by an entry that opens with CLSID or by no answer at all (a
// root class that no entry names).
bool programNamed(const FIContainerRow& c, const FIMatch& m) {
    if (c.byClass) {
        const FIEntryFacts* e = FIEntryFactsOf(m.entry);
        return m.id == FIIdUnknown || (e != nullptr && e->opensWithClass);
    }
    return m.id != 0 && (m.id == c.programIds[0] || m.id == c.programIds[1]);
}

// The container that the program named and whose contents the line
// recognises, or FIContainerCount.
unsigned refined(const FIMatch& m, const FIExtLine& line) {
    for (const FIContainerRow& c : FIContainers)
        if ((line.refines >> c.container & 1) != 0 && programNamed(c, m)) return c.container;
    return FIContainerCount;
}

// Each program identifier's twin (twins.h): the first program identifier
// with its MIME type, 0 for none; ascending by identifier, as names.def.
struct ProgramTwin {
    uint16_t id, twin;
};
struct ProgramTwins {
    ProgramTwin row[std::size(FIProgramMimes)];
    constexpr ProgramTwins() : row{} {
        for (std::size_t i = 0; i < std::size(FIProgramMimes); ++i)
            row[i] = {FIProgramMimes[i].id, FIMimeTwin(FIProgramMimes[i].mime)};
    }
};
constexpr ProgramTwins kProgramTwins;

uint16_t twinOf(uint16_t programId) {
    const ProgramTwin* first = kProgramTwins.row;
    const ProgramTwin* last = first + std::size(kProgramTwins.row);
    const ProgramTwin* at =
        std::lower_bound(first, last, programId, [](const ProgramTwin& r, uint16_t id) { return r.id < id; });
    return at != last && at->id == programId ? at->twin : 0;
}

// The program's answer and the extended line name the same format: both
// have a MIME type, and it is the same (the same twin).
bool sameFormat(uint16_t programId, const FIExtLine& line) {
    return line.twin != 0 && twinOf(programId) == line.twin;
}

constexpr int kNotWeak = -1, kNameOnly = -2;

// The row of kWeak that the program's answer falls under, kNameOnly for an
// entry that tests only the extension, kNotWeak otherwise.
int weakRow(const FIBestFacts& f, const FIExtLine* line) {
    if (f.core.id == FIIdUnknown) return kNotWeak;
    const FIEntryFacts* e = FIEntryFactsOf(f.core.entry);
    if (f.core.detector == 0 && e != nullptr && e->nameOnly) return kNameOnly;
    for (std::size_t i = 0; i < std::size(kWeak); ++i) {
        const Weak& w = kWeak[i];
        const uint16_t n = w.by == By::Detector ? f.core.detector : f.core.entry;
        const bool when = w.when == nullptr || (line != nullptr && w.when(*line));
        if (n == w.number && (w.answer == 0 || w.answer == f.core.id) && when) return static_cast<int>(i);
    }
    return kNotWeak;
}

constexpr char kNameOnlyReason[] = "the entry tests the file name's extension and no byte of the file";

}  // namespace

bool FIBestSameFormat(uint16_t programId, uint16_t extendedId) {
    const FIExtLine* line = FIExtFind(extendedId);
    return line != nullptr && sameFormat(programId, *line);
}

const char* FIContainerRefined(const FIBestFacts& f) {
    const FIExtLine* line = FIExtGetLine(f.line);
    if (line == nullptr) return nullptr;
    const unsigned c = refined(f.core, *line);
    return c < FIContainerCount ? FIContainers[c].what : nullptr;
}

const char* FIWeakProgramAnswer(const FIBestFacts& f, bool* nameOnly) {
    const int row = weakRow(f, FIExtGetLine(f.line));
    *nameOnly = row == kNameOnly;
    return row == kNameOnly ? kNameOnlyReason : row >= 0 ? kWeak[row].reason : nullptr;
}

FIAnswer FIDecideBest(const FIBestFacts& f) {
    FIAnswer a{};
    a.core = f.core;
    const FIExtLine* line = FIExtGetLine(f.line);
    a.line = line != nullptr ? f.line : 0;
    a.strong = line != nullptr && line->strong ? 1 : 0;
    a.extendedId = line != nullptr ? line->id : 0;
    const int row = weakRow(f, line);
    const bool nameOnly = row == kNameOnly;
    const bool confirmed = row >= 0 && line != nullptr && sameFormat(f.core.id, *line);
    const unsigned container = line != nullptr ? refined(f.core, *line) : unsigned{FIContainerCount};
    const bool program = f.core.id != FIIdUnknown && !(nameOnly && line != nullptr);
    if (container < FIContainerCount) {
        a.id = line->id, a.rule = FIRuleContainer;
        a.reason = static_cast<uint16_t>(FIReasonContainer | container << 8 | line->kind);
    } else if (line != nullptr && line->strong && row >= 0 && !confirmed) {
        a.id = line->id, a.rule = FIRuleStrong;
        a.reason = static_cast<uint16_t>(FIReasonWeak | (row + 1));
    } else if (line != nullptr && line->strong && program && twinOf(f.core.id) == 0) {
        a.id = line->id, a.rule = FIRuleInformative, a.reason = FIReasonNoMime;
    } else if (program) {
        a.id = f.core.id, a.rule = FIRuleCore;
        a.reason = confirmed && line->strong ? FIReasonConfirmed : FIReasonNone;
    } else if (line != nullptr) {
        a.id = line->id, a.rule = FIRuleExtended;
        a.reason = nameOnly ? FIReasonNameOnly : FIReasonNone;
    } else {
        a.id = FIIdUnknown, a.rule = FIRuleNone;
    }
    return a;
}

void FIAppendReason(uint16_t reason, LOText& out) {
    const unsigned detail = reason & FIReasonDetail;
    switch (reason & FIReasonKind) {
        case FIReasonWeak:
            if (detail >= 1 && detail <= std::size(kWeak)) {
                const Weak& w = kWeak[detail - 1];
                out.add("the program's answer is weak (").add(w.by == By::Detector ? "detector " : "entry ");
                out.number(w.number).add("): ").add(w.reason);
            }
            break;
        case FIReasonNameOnly: out.add("the program's answer is none: ").add(kNameOnlyReason); break;
        case FIReasonContainer: {
            const unsigned c = detail >> 8, kind = detail & 0xFF;
            if (c >= FIContainerCount) break;
            if (FIContainers[c].byClass)
                out.add("the program tells a ").add(FIContainers[c].what).add(" only by its root class, and ");
            else
                out.add("the program named a ").add(FIContainers[c].what).add(" and ");
            out.add("the extended line recognises ");
            if (c == FIContainerZip && kind > 0 && kind < FIZipKindNames.size())
                out.add("its members as kind ").add(FIZipKindNames[kind]).add(", by ").add(FIZipKindEvidence[kind]);
            else if (c == FIContainerCompound && kind > 0 && kind < FICompoundKindNames.size())
                out.add("its streams as kind ")
                    .add(FICompoundKindNames[kind])
                    .add(", by ")
                    .add(FICompoundKindEvidence[kind]);
            else
                out.add("what follows its signature");
            break;
        }
        case FIReasonNoMime:
            out.add("the program's answer has no MIME type and the strong extended match says what the format is");
            break;
        case FIReasonConfirmed:
            out.add("the program's weak answer names the format that the strong extended match names (the same MIME type)");
            break;
        default: break;
    }
}
