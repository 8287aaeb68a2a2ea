// The best answer of an identification: the program's answer and the
// extended match, weighed by four rules in order (the FIRule... values):
//
//   1. container  The program named a container (a ZIP archive, a compound
//                 file, an MZ executable) and the extended line recognises
//                 what is inside it: what is inside is the more useful
//                 answer, and the streams of a compound file outweigh its
//                 root class identifier (writers store the wrong class).
//   2. strong     A strong extended match over a weak program answer (the
//                 table kWeak below): a pattern that random bytes pass less
//                 than once in 2^32 beats a guess that such bytes often pass.
//                 Unless both name the same format (the same MIME type: an
//                 XHTML page that detector 1101 takes and the HTML line
//                 confirms): then the guess was right, and the program's
//                 identifier stands.
//   3. program    Otherwise the program's answer, when it has one: it is
//                 exact for the formats it knows.
//   4. extended   Otherwise the extended match, strong or weak; else 1999.
//
// An entry that tests only the file name's extension says nothing about the
// bytes: when the extended set matches the bytes, such an answer counts as
// no answer (rule 4 decides).
#include "extended/best.h"

#include <cstring>
#include <string_view>

#include "engine/program.h"
#include "extended/probes.h"
#include "extended/set.h"
#include "tavfi/strings.h"
#include "toolkit/io/lend.h"

namespace {

// ---- weak program answers --------------------------------------------------

// The file opens as an XML document, or as markup that declares a document
// type other than HTML: after an optional UTF-8 byte-order mark and white
// space, "<?xml", or "<!DOCTYPE" and a root name that is not "html" (in
// either case).
bool opensAsOtherMarkup(const FIBestFacts& f) {
    const uint8_t* p = f.head;
    uint32_t n = f.headLength, i = 0;
    auto space = [&](uint32_t k) { return k < n && (p[k] == ' ' || p[k] == '\t' || p[k] == '\r' || p[k] == '\n'); };
    auto startsNoCase = [&](uint32_t k, const char* text) {
        for (; *text != '\0'; ++text, ++k)
            if (k >= n || (p[k] | 0x20) != (*text | 0x20)) return false;
        return true;
    };
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
    while (space(i)) ++i;
    if (n - i >= 5 && std::memcmp(p + i, "<?xml", 5) == 0) return true;
    if (!startsNoCase(i, "<!doctype")) return false;
    i += 9;
    if (!space(i)) return false;
    while (space(i)) ++i;
    const bool html = startsNoCase(i, "html") && (i + 4 >= n || space(i + 4) || p[i + 4] == '>' || p[i + 4] == '[');
    return i < n && p[i] != '>' && !html;
}

enum class By : uint8_t { Detector, Entry };

struct Weak {
    By by;
    uint16_t number;
    uint16_t answer;                   // only this answer of it; 0: any
    bool (*when)(const FIBestFacts&);  // null: always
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
    {By::Detector, 1101, 0, opensAsOtherMarkup,
     "a markup test that XML documents pass (with a DOCTYPE or an html element in their first "
     "tags), and documents whose DOCTYPE names another root (D-Bus configuration files)"},
    {By::Detector, 1201, 1202, nullptr,
     "a dBASE header with any version byte: a date, a field type letter at 43 and a 0D where a "
     "length says, which gzip files with a zero time stamp and XFL 2 pass"},
};

// An entry whose only step before its answer is EXT "...".
bool testsNameOnly(uint16_t entry) {
    const char* text = FIEntrySource(entry);
    if (text == nullptr) return false;
    const std::string_view s(text);
    if (s.rfind("EXT \"", 0) != 0) return false;
    const std::size_t close = s.find('"', 5);
    return close != std::string_view::npos && s.substr(close + 1).rfind(" => ", 0) == 0;
}

// ---- containers -------------------------------------------------------------

bool saidZip(const FIMatch& m) { return m.id == 1802 || m.id == 1803; }

// A compound file: an entry that tests the root class identifier, the
// all-zero class's answer 1538, or no answer at all (a class no entry names).
bool saidCompound(const FIMatch& m) {
    const char* text = FIEntrySource(m.entry);
    return m.id == FIIdUnknown || m.id == 1538 || (text != nullptr && std::strncmp(text, "CLSID ", 6) == 0);
}

bool saidMz(const FIMatch& m) { return m.id == 1800; }

struct Container {
    const char* what;
    bool (*said)(const FIMatch&);
    std::string_view probe;       // the probe that names its kinds ("" for none)
    uint8_t signature[8];         // the bytes it begins with
    uint8_t signatureLength;
};

constexpr Container kContainers[] = {
    {"ZIP archive", saidZip, "zip", {0x50, 0x4B, 0x03, 0x04}, 4},
    {"compound file", saidCompound, "compound", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, 8},
    {"MZ executable", saidMz, "", {0x4D, 0x5A}, 2},
};

// The line recognises what is inside container c: it names one of the
// container's kinds (PROBE zip=docx; not a bare PROBE zip or "other", which
// say only that it is one), or, using no such probe, it begins with the
// container's signature and tests more than it.
bool recognisesInside(const FIExtLine& line, const Container& c) {
    const fi_ext::Step* steps = FIExtSteps(&line);
    const uint32_t n = line.compiled->stepCount;
    const uint8_t* pool = FIExtPool();
    bool usesProbe = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (steps[i].op != fi_ext::OpProbe || c.probe.empty() || FIExtProbeName(steps[i].probe) != c.probe)
            continue;
        usesProbe = true;
        const std::string_view arg(reinterpret_cast<const char*>(pool + steps[i].data), steps[i].len);
        if (!arg.empty() && arg != "other") return true;
    }
    if (usesProbe) return false;
    const fi_ext::Line& l = *line.compiled;
    if (l.prefixLength < c.signatureLength || std::memcmp(l.prefix.data(), c.signature, c.signatureLength) != 0)
        return false;
    return !(n == 1 && steps[0].len == c.signatureLength);
}

// The program's answer and the extended line name the same format: both
// have a MIME type, and it is the same.
bool sameFormat(uint16_t programId, uint16_t extendedId) {
    const char* a = LOGetMimeType(programId);
    const char* b = LOGetMimeType(extendedId);
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

const char* FIContainerRefined(const FIBestFacts& f) {
    const FIExtLine* line = FIExtGetLine(f.line);
    if (line == nullptr) return nullptr;
    for (const Container& c : kContainers)
        if (c.said(f.core) && recognisesInside(*line, c)) return c.what;
    return nullptr;
}

const char* FIWeakProgramAnswer(const FIBestFacts& f, bool* nameOnly) {
    *nameOnly = false;
    if (f.core.id == FIIdUnknown) return nullptr;
    if (f.core.detector == 0 && testsNameOnly(f.core.entry)) {
        *nameOnly = true;
        return "the entry tests the file name's extension and no byte of the file";
    }
    for (const Weak& w : kWeak) {
        const uint16_t n = w.by == By::Detector ? f.core.detector : f.core.entry;
        if (n == w.number && (w.answer == 0 || w.answer == f.core.id) && (w.when == nullptr || w.when(f)))
            return w.reason;
    }
    return nullptr;
}

FIAnswer FIDecideBest(const FIBestFacts& f) {
    FIAnswer a{};
    a.core = f.core;
    const FIExtLine* line = FIExtGetLine(f.line);
    a.line = line != nullptr ? f.line : 0;
    a.strong = line != nullptr && line->strong ? 1 : 0;
    a.extendedId = line != nullptr ? line->id : 0;
    bool nameOnly = false;
    const bool weak = FIWeakProgramAnswer(f, &nameOnly) != nullptr &&
                      !(line != nullptr && sameFormat(f.core.id, line->id));
    if (line != nullptr && FIContainerRefined(f) != nullptr) {
        a.id = line->id, a.rule = FIRuleContainer;
    } else if (line != nullptr && line->strong && weak && !nameOnly) {
        a.id = line->id, a.rule = FIRuleStrong;
    } else if (f.core.id != FIIdUnknown && !(nameOnly && line != nullptr)) {
        a.id = f.core.id, a.rule = FIRuleProgram;
    } else if (line != nullptr) {
        a.id = line->id, a.rule = FIRuleExtended;
    } else {
        a.id = FIIdUnknown, a.rule = FIRuleNone;
    }
    return a;
}

namespace {

// The extended layer's look at the file behind handle, after the program's:
// its first bytes (lent by the handle when it can, which IOOpen's handles
// already hold from the program's reads), then the lines, then what a gzip
// stream holds (*inner).
uint16_t matchExtended(IOHandle* handle, uint8_t* headBuffer, FIBestFacts& f, uint16_t* inner) {
    FIExtSource source = FIExtOpen(handle);
    const uint32_t want = source.size < FIExtHeadSize ? static_cast<uint32_t>(source.size) : FIExtHeadSize;
    const uint8_t* lent = nullptr;
    if (want > 0 && IOLend(handle, 0, want, &lent) == static_cast<int64_t>(want)) {
        f.head = lent;
        f.headLength = want;
        source.delivered += want;  // counted as a read would be, so that answers do not depend on lending
    } else {
        f.head = headBuffer;
        f.headLength = want > 0 ? FIExtRead(&source, 0, headBuffer, want) : 0;
    }
    FIContainerCache cache;
    const FIProbeInput in{&source, f.head, f.headLength, &cache};
    const uint16_t line = FIExtMatch(in);
    *inner = FIProbeInner(in);
    return line;
}

void copyText(const char* text, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    std::size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" {

uint16_t FIIdHandleBest(IOHandle* handle, FIAnswer* answer) {
    if (answer == nullptr) return 0xFFFF;
    *answer = {};
    if (handle == nullptr) return 0xFFFF;
    FIBestFacts f{};
    if (FIIdHandleExplain(handle, &f.core) != 0) return 0xFFFF;
    uint8_t headBuffer[FIExtHeadSize];
    uint16_t inner = 0;
    f.line = matchExtended(handle, headBuffer, f, &inner);
    *answer = FIDecideBest(f);
    answer->inner = inner;
    handle->Seek(handle, IOSeekStart, 0);  // status not examined, as FIIdHandle
    return 0;
}

uint16_t FIIdFileBest(uint32_t specType, const void* source, FIAnswer* answer) {
    if (answer == nullptr) return 0xFFFF;
    *answer = {};
    IOHandle* h = nullptr;
    if (IOOpen(&h, specType, source, 1) != 0) return 0xFFFF;
    const uint16_t st = FIIdHandleBest(h, answer);
    h->Close(h);
    return st;
}

int32_t FIGetNextExtendedId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize) {
    if (cursor == nullptr || id == nullptr) return 0;
    // The first identifier above the cursor, by a walk in ascending order.
    for (uint32_t n = 0;; ++n) {
        const uint16_t next = FIExtIdAt(n);
        if (next == 0) break;
        if (next > *cursor && *cursor != FIExtendedEnd) {
            *cursor = *id = next;
            copyText(FIExtFind(next)->name, name, nameSize);
            return 1;
        }
    }
    *cursor = *id = FIExtendedEnd;
    return 0;
}

int32_t FIGetFirstExtendedId(uint16_t* cursor, uint16_t* id, char* name, uint16_t nameSize) {
    if (cursor == nullptr) return 0;
    *cursor = FIExtendedFirst - 1;
    return FIGetNextExtendedId(cursor, id, name, nameSize);
}

uint16_t FIDescribeLine(uint16_t line, char* buffer, uint32_t size) {
    const FIExtLine* l = FIExtGetLine(line);
    if (l == nullptr) return 0xFFFF;
    copyText(l->test, buffer, size);
    return 0;
}

}  // extern "C"
