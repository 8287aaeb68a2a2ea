// The extended set, compiled from formats.def at build time, and its
// matcher.
#include "extended/set.h"

#include <cstring>

#include "extended/containers/kinds.h"
#include "extended/probes/leads.h"
#include "extended/probes/text_tables.h"
#include "extended/refined.h"
#include "extended/twins.h"
#include "extended/within.h"

// The probes: their functions, and their names with the argument checks
// that the compiler applies.
#define FI_PROBE(name, function, lead) bool function(const FIProbeInput&, std::string_view);
#include "extended/probes/probes.def"
#undef FI_PROBE

namespace {

using fi_ext::fail;
using fi_ext::STRONG;
using fi_ext::WEAK;

constexpr fi_ext::ProbeName probeName(std::string_view name, bool (*lead)(std::string_view, uint8_t)) {
    if (name == "compound") return {name, &FICompoundArgumentOk, lead};
    if (name == "zip") return {name, &FIZipArgumentOk, lead};
    if (name == "gzip") return {name, &FIGzipArgumentOk, lead};
    if (name == "xml") return {name, &FIXmlArgumentOk, lead};
    if (name == "textkind") return {name, &FITextKindArgumentOk, lead};
    return {name, nullptr, lead};
}

constexpr auto kProbeNames = std::to_array<fi_ext::ProbeName>({
#define FI_PROBE(name, function, lead) probeName(#name, lead),
#include "extended/probes/probes.def"
#undef FI_PROBE
});

constexpr FIProbeFn kProbeFunctions[] = {
#define FI_PROBE(name, function, lead) &function,
#include "extended/probes/probes.def"
#undef FI_PROBE
};

// Each line checked by itself: a malformed line stops the build here, at
// its own line of formats.def.
#define FI_FORMAT(id, strength, name, mime, extensions, test) \
    static_assert(fi_ext::checkRow(fi_ext::Row{id, strength, name, mime, extensions, test}, kProbeNames));
#include "extended/formats.def"
#undef FI_FORMAT

constexpr auto kRows = std::to_array<fi_ext::Row>({
#define FI_FORMAT(id, strength, name, mime, extensions, test) {id, strength, name, mime, extensions, test},
#include "extended/formats.def"
#undef FI_FORMAT
});
constexpr std::size_t kCount = kRows.size();
static_assert(kCount < 0xFFFF, "line numbers are 16-bit");
static_assert(fi_ext::checkSet(kRows));

constexpr fi_ext::Sizes kSizes = fi_ext::sizes(kRows, kProbeNames);
constexpr auto kCompiled =
    fi_ext::compile<kCount, kSizes.steps, kSizes.pool, kSizes.index>(kRows, kProbeNames);

// ---- what the build works out about each line --------------------------------

constexpr const fi_ext::Step* stepsOf(std::size_t i) { return kCompiled.steps.data() + kCompiled.lines[i].firstStep; }
constexpr uint32_t stepCountOf(std::size_t i) { return kCompiled.lines[i].stepCount; }

constexpr bool probeIs(const fi_ext::Step& s, std::string_view name) {
    return s.op == fi_ext::OpProbe && kProbeNames[s.probe].name == name;
}

// The PROBE step's argument is text.
constexpr bool argumentIs(const fi_ext::Step& s, std::string_view text) {
    if (s.len != text.size()) return false;
    for (uint32_t k = 0; k < s.len; ++k)
        if (kCompiled.pool[s.data + k] != static_cast<uint8_t>(text[k])) return false;
    return true;
}

template <std::size_t N>
constexpr uint8_t kindNamed(const fi_ext::Step& s, const std::array<std::string_view, N>& names) {
    for (std::size_t k = 1; k < N; ++k)
        if (argumentIs(s, names[k])) return static_cast<uint8_t>(k);
    return 0;
}

struct Refinement {
    uint8_t refines = 0;  // bit c: the line recognises what is inside container c
    uint8_t kind = 0;     // the kind it names (containers.h), 0 for none
};

// Which containers line i recognises inside, as FIContainers says.
constexpr Refinement refinementOf(std::size_t i) {
    Refinement r;
    const fi_ext::Step* steps = stepsOf(i);
    const uint32_t n = stepCountOf(i);
    const fi_ext::Line& l = kCompiled.lines[i];
    for (const FIContainerRow& c : FIContainers) {
        bool usesProbe = false, names = false;
        for (uint32_t k = 0; k < n && !c.probe.empty(); ++k) {
            if (!probeIs(steps[k], c.probe)) continue;
            usesProbe = true;
            if (steps[k].len == 0 || argumentIs(steps[k], "other")) continue;
            names = true;
            r.kind = c.container == FIContainerZip ? kindNamed(steps[k], FIZipKindNames)
                                                   : kindNamed(steps[k], FICompoundKindNames);
            break;
        }
        bool begins = !usesProbe && l.prefixLength >= c.signatureLength;
        for (uint8_t k = 0; begins && k < c.signatureLength; ++k) begins = l.prefix[k] == c.signature[k];
        if (names || (begins && !(n == 1 && steps[0].len == c.signatureLength)))
            r.refines = static_cast<uint8_t>(r.refines | 1u << c.container);
    }
    return r;
}

// Parents by probe: a line whose first PROBE step calls `probe` has for its
// parent the first line that calls parentProbe with parentArgument (unless
// that is the line itself): the kinds of a container are that container
// (PROBE zip=docx: a ZIP archive), an XML root is XML, the text kinds are
// text; a gzip stream's kinds are gzip, whose line calls no probe: its
// identifier stands in the row. A row marked argued takes only the steps
// that name an argument (PROBE xml=svg is an XML dialect, PROBE xml is XML
// itself); the first row that takes the step decides.
struct ProbeParent {
    std::string_view probe, parentProbe, parentArgument;
    bool argued = false;
    uint16_t parentId = 0;  // the parent by its identifier, when no probe names it
};
constexpr ProbeParent kProbeParents[] = {
    {"zip", "zip", "other"},
    {"compound", "compound", "other"},
    {"gzip", "", "", true, 10300},
    {"xmlroot", "xml", ""},
    {"xml", "xml", "", true},
    {"xml", "text", "short"},
    {"html", "text", "short"},
    {"json", "text", "short"},
    {"text", "text", "short"},
    {"shebang", "text", "short"},
    {"textkind", "text", "short"},
};

// Parents that the lines' tests do not show, by identifier.
struct NamedParent {
    uint16_t id, parent;
};
constexpr NamedParent kNamedParents[] = {
    {10001, 10000},  // an APNG image is a PNG image with animation chunks
    {10228, 10227},  // an Android package is a Java archive
};

constexpr std::size_t lineOfId(uint32_t id) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kRows[i].id == id) return i;
    return kCount;
}

constexpr bool decidable(std::size_t i) {
    for (uint32_t k = 0; k < stepCountOf(i); ++k)
        if (stepsOf(i)[k].op == fi_ext::OpProbe || stepsOf(i)[k].op == fi_ext::OpSearch) return false;
    return true;
}

// The bytes that each line lets a file begin with (from the first-byte
// index), and whether it lets any: what within() looks at first.
struct FirstBytes {
    std::array<fi_ext::ByteSet, kCount> set{};
    constexpr FirstBytes() {
        for (unsigned b = 0; b < 256; ++b)
            for (uint32_t k = kCompiled.indexStart[b]; k < kCompiled.indexStart[b + 1]; ++k)
                set[kCompiled.index[k]][b >> 6] |= uint64_t{1} << (b & 63);
    }
};

// Line i's files are within line j's (within.h), tried only where the first
// bytes, the gates and the literal starts do not already tell them apart.
constexpr bool within(std::size_t i, std::size_t j, const FirstBytes& first) {
    const fi_ext::Line& a = kCompiled.lines[i];
    const fi_ext::Line& b = kCompiled.lines[j];
    if (!b.anyFirst && (a.anyFirst || !fi_ext::subsetOf(first.set[i], first.set[j]))) return false;
    if (a.gateOffset != fi_ext::kNoGate && a.gateOffset == b.gateOffset)
        for (unsigned w = 0; w < 32; ++w)
            if ((a.gate[w] & ~b.gate[w]) != 0) return false;
    const uint8_t common = a.prefixLength < b.prefixLength ? a.prefixLength : b.prefixLength;
    for (uint8_t k = 0; k < common; ++k)
        if (a.prefix[k] != b.prefix[k]) return false;
    return fi_ext::testWithin(stepsOf(i), stepCountOf(i), stepsOf(j), stepCountOf(j), kCompiled.pool.data());
}

// The first line whose PROBE step calls probe with argument, or kCount.
constexpr std::size_t lineCalling(std::string_view probe, std::string_view argument) {
    for (std::size_t j = 0; j < kCount; ++j)
        for (uint32_t m = 0; m < stepCountOf(j); ++m)
            if (probeIs(stepsOf(j)[m], probe) && argumentIs(stepsOf(j)[m], argument)) return j;
    return kCount;
}

// The parent format of line i (its identifier), 0 for none: by the table
// above, else by probe, else the first later line of fixed patterns that
// passes every file line i passes (a CR2 raw image is a TIFF image, an EPS
// file PostScript, a Debian package an ar archive).
constexpr uint16_t parentOf(std::size_t i, const std::array<bool, kCount>& plain, const FirstBytes& first,
                            const std::array<std::size_t, std::size(kProbeParents)>& probeParent) {
    for (const NamedParent& p : kNamedParents)
        if (p.id == kRows[i].id) return p.parent;
    for (uint32_t k = 0; k < stepCountOf(i); ++k) {
        const fi_ext::Step& s = stepsOf(i)[k];
        if (s.op != fi_ext::OpProbe) continue;
        for (std::size_t p = 0; p < std::size(kProbeParents); ++p) {
            if (kProbeNames[s.probe].name != kProbeParents[p].probe) continue;
            if (kProbeParents[p].argued && s.len == 0) continue;
            if (kProbeParents[p].parentId != 0) return kProbeParents[p].parentId;
            const std::size_t j = probeParent[p];
            return j == i || j == kCount ? 0 : static_cast<uint16_t>(kRows[j].id);
        }
        break;  // the first probe decides
    }
    for (std::size_t j = i + 1; j < kCount; ++j)
        if (plain[j] && within(i, j, first)) return static_cast<uint16_t>(kRows[j].id);
    return 0;
}

// What a line's first PROBE step found, in words, for the text kinds and
// the markup probes (the container kinds say theirs in kinds.h): by the
// probe and its argument ("" for any argument).
struct Evidence {
    std::string_view probe, argument;
    const char* text;
};
constexpr Evidence kEvidence[] = {
    {"text", "ascii",
     "32 bytes or more of ASCII text: no byte above 7F and no control but BEL, BS, TAB, LF, VT, FF, CR and ESC"},
    {"text", "utf8", "32 bytes or more of valid UTF-8 with multibyte characters and no control but the text ones"},
    {"text", "utf8bom", "the UTF-8 byte-order mark EF BB BF, then valid UTF-8 text"},
    {"text", "utf16bom", "the UTF-16 byte-order mark FF FE or FE FF, then units that decode to text characters"},
    {"text", "utf32bom",
     "the UTF-32 byte-order mark FF FE 00 00 or 00 00 FE FF, then units that decode to text characters"},
    {"text", "utf16",
     "no byte-order mark; 16-bit units that all decode to text characters, at least 75 of them below U+0100"},
    {"text", "utf32",
     "no byte-order mark; 32-bit units that all decode to text characters, at least 75 of them below U+0100"},
    {"text", "latin1", "8-bit text whose bytes above 7F are all in A0 to FF (ISO-8859-1 and its kin), none in 80 to 9F"},
    {"text", "cp1252", "8-bit text with bytes in 80 to 9F, every one a character of Windows-1252"},
    {"text", "extended", "ASCII text with bytes above 7F that are not UTF-8: an 8-bit encoding"},
    {"text", "controls", "text with a few controls that text seldom holds (CTRL-V and kin in a key map), and no NUL"},
    {"text", "iso2022", "7-bit text that shifts (SO, SI) into a character set an escape sequence designates (ISO-2022)"},
    {"text", "short", "a whole file of ASCII or UTF-8 text, under 32 bytes"},
    {"html", "", "a DOCTYPE html, or a first element that only HTML opens with, in text"},
    {"xml", "*", "an XML document whose first element has the root name (and namespace) that the line gives"},
    {"xml", "", "an XML declaration, or a prolog read to a first element whose start tag closes, in text"},
    {"xmlroot", "", "an XML document whose first element has the root name that the line gives"},
    {"json", "", "a JSON object or array, well formed as far as the first bytes go, 32 bytes or more"},
    {"shebang", "", "a first line #! with an absolute interpreter path, of the interpreter family the line names"},
    {"empty", "", "a file of no bytes"},
};

// The evidence of line i: by its first PROBE step (kEvidence, where an
// argument "*" stands for any argument, or the container kind it names).
constexpr const char* evidenceOf(std::size_t i) {
    for (uint32_t k = 0; k < stepCountOf(i); ++k) {
        const fi_ext::Step& s = stepsOf(i)[k];
        if (s.op != fi_ext::OpProbe) continue;
        if (probeIs(s, "zip")) {
            const uint8_t kind = kindNamed(s, FIZipKindNames);
            return kind != 0 ? FIZipKindEvidence[kind].data() : nullptr;
        }
        if (probeIs(s, "compound")) {
            const uint8_t kind = kindNamed(s, FICompoundKindNames);
            return kind != 0 ? FICompoundKindEvidence[kind].data() : nullptr;
        }
        for (const Evidence& e : kEvidence)
            if (probeIs(s, e.probe) &&
                (e.argument.empty() || (e.argument == "*" ? s.len != 0 : argumentIs(s, e.argument))))
                return e.text;
        return nullptr;
    }
    return nullptr;
}

struct Lines {
    FIExtLine line[kCount];
    constexpr Lines() : line{} {
        std::array<bool, kCount> plain{};
        for (std::size_t i = 0; i < kCount; ++i) plain[i] = decidable(i);
        const FirstBytes first;
        std::array<std::size_t, std::size(kProbeParents)> probeParent{};
        for (std::size_t p = 0; p < std::size(kProbeParents); ++p)
            probeParent[p] = lineCalling(kProbeParents[p].parentProbe, kProbeParents[p].parentArgument);
        for (std::size_t i = 0; i < kCount; ++i) {
            const fi_ext::Row& r = kRows[i];
            const Refinement in = refinementOf(i);
            line[i] = FIExtLine{static_cast<uint16_t>(r.id), r.strength == STRONG, r.name, r.mime,
                                r.extensions, r.test.data(), &kCompiled.lines[i], in.refines, in.kind,
                                parentOf(i, plain, first, probeParent), FIMimeTwin(r.mime), false,
                                evidenceOf(i)};
        }
        // The lines of markup: those of PROBE xml and PROBE html and those
        // whose parents reach them (bounded: parentsWellFormed below rejects
        // a cycle).
        const std::size_t xmlLine = lineCalling("xml", ""), htmlLine = lineCalling("html", "");
        for (std::size_t i = 0; i < kCount; ++i)
            for (std::size_t at = i, steps = 0; at < kCount && steps <= kCount; ++steps) {
                if (at == xmlLine || at == htmlLine) {
                    line[i].markup = true;
                    break;
                }
                at = line[at].parent != 0 ? lineOfId(line[at].parent) : kCount;
            }
    }
};
constexpr Lines kLines;

// Every parent is a format of the set, and following parents ends.
constexpr bool parentsWellFormed() {
    for (std::size_t i = 0; i < kCount; ++i) {
        std::size_t at = i;
        for (std::size_t steps = 0; kLines.line[at].parent != 0; ++steps) {
            at = lineOfId(kLines.line[at].parent);
            if (at == kCount) fail("a parent that is no format of the set");
            if (steps > kCount) fail("a line is its own parent's parent");
        }
    }
    return true;
}
static_assert(parentsWellFormed());

// No WEAK line comes before a STRONG line that passes only files the WEAK
// line passes too: the WEAK line would take every file meant for the STRONG
// one. "Passes only files the WEAK line passes" is within() over the two
// compiled tests (within.h): every alternative of the STRONG line fixes, at
// each offset where the WEAK line looks, bytes that the WEAK line allows
// there, and calls each probe that the WEAK line calls with the same
// argument (the same fixed prefix, the same probe). A WEAK line that
// SEARCHes is not judged. Put the STRONG line first.
constexpr bool weakBeforeStrongWithin() {
    const FirstBytes first;
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kRows[i].strength != WEAK) continue;
        for (std::size_t j = i + 1; j < kCount; ++j)
            if (kRows[j].strength == STRONG && within(j, i, first))
                fail("a WEAK line comes before a STRONG line whose files it passes all");
    }
    return true;
}
static_assert(weakBeforeStrongWithin());

}  // namespace

uint16_t FIExtLineCount() { return static_cast<uint16_t>(kCount); }

const FIExtLine* FIExtGetLine(uint32_t line) {
    return line >= 1 && line <= kCount ? &kLines.line[line - 1] : nullptr;
}


uint16_t FIExtIdAbove(uint16_t id) {
    std::size_t lo = 0, hi = kCount;  // the first line, by identifier, above id
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kLines.line[kCompiled.byId[mid]].id <= id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kCount ? kLines.line[kCompiled.byId[lo]].id : 0;
}

const FIExtLine* FIExtFind(uint16_t id) {
    std::size_t lo = 0, hi = kCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const FIExtLine& l = kLines.line[kCompiled.byId[mid]];
        if (l.id == id) return &l;
        if (l.id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

const fi_ext::Step* FIExtSteps(const FIExtLine* line) { return kCompiled.steps.data() + line->compiled->firstStep; }
const uint8_t* FIExtPool() { return kCompiled.pool.data(); }
const FIProbeFn* FIExtProbes() { return kProbeFunctions; }
std::string_view FIExtProbeName(uint16_t probe) {
    return probe < kProbeNames.size() ? kProbeNames[probe].name : std::string_view{};
}

namespace {

// The bytes [pos, pos + n) of the file, or as many of them as the file (and
// the read budget) has: from the head when they lie in it, else read into
// scratch. *got receives their number.
const uint8_t* bytesAt(const FIProbeInput& in, uint64_t pos, uint32_t n, uint8_t* scratch, uint32_t* got) {
    const uint64_t size = in.source != nullptr ? FIExtSize(in.source) : in.headLength;
    if (pos + n <= in.headLength || (pos < in.headLength && size <= in.headLength)) {
        *got = static_cast<uint32_t>(pos + n <= in.headLength ? n : in.headLength - pos);
        return in.head + pos;
    }
    *got = 0;
    if (in.source == nullptr || pos >= size) return nullptr;
    *got = FIExtRead(in.source, pos, scratch, n);
    return scratch;
}

bool search(const uint8_t* text, uint32_t got, uint32_t window, const uint8_t* lit, uint32_t len,
            uint32_t* at) {
    if (got < len) return false;
    const uint32_t last = got - len < window - 1 ? got - len : window - 1;
    for (uint32_t i = 0; i <= last; ++i) {
        const void* p = std::memchr(text + i, lit[0], last - i + 1);
        if (p == nullptr) return false;
        i = static_cast<uint32_t>(static_cast<const uint8_t*>(p) - text);
        if (std::memcmp(text + i, lit, len) == 0) {
            *at = i;
            return true;
        }
    }
    return false;
}

}  // namespace

bool FIExtRunTest(const fi_ext::Step* steps, uint32_t count, const uint8_t* pool, const FIProbeFn* probes,
                  const FIProbeInput& in) {
    uint8_t scratch[fi_ext::kMaxSpan];
    uint64_t pos = 0;
    bool ok = true;  // the current alternative so far
    for (uint32_t i = 0; i < count; ++i) {
        const fi_ext::Step& s = steps[i];
        if (s.op == fi_ext::OpOr) {
            if (ok) return true;
            ok = true, pos = 0;
            continue;
        }
        if (!ok) continue;  // on to the next alternative
        uint32_t got = 0;
        switch (s.op) {
            case fi_ext::OpAt:
                pos = s.at;
                break;
            case fi_ext::OpBytes: {
                const uint8_t* b = bytesAt(in, pos, s.len, scratch, &got);
                ok = got == s.len && b[0] == pool[s.data] && std::memcmp(b, pool + s.data, s.len) == 0;
                pos += s.len;
                break;
            }
            case fi_ext::OpAny:
                bytesAt(in, pos, 1, scratch, &got);
                ok = got == 1;
                ++pos;
                break;
            case fi_ext::OpMask: {
                const uint8_t* b = bytesAt(in, pos, 1, scratch, &got);
                ok = got == 1 && (b[0] & s.mask) == s.value;
                ++pos;
                break;
            }
            case fi_ext::OpOneOf: {
                const uint8_t* b = bytesAt(in, pos, 1, scratch, &got);
                ok = got == 1 && std::memchr(pool + s.data, b[0], s.len) != nullptr;
                ++pos;
                break;
            }
            case fi_ext::OpNoCase: {
                const uint8_t* b = bytesAt(in, pos, s.len, scratch, &got);
                ok = got == s.len;
                for (uint32_t k = 0; ok && k < s.len; ++k)
                    ok = static_cast<uint8_t>(fi_bytes::lowerAscii(static_cast<char>(b[k]))) == pool[s.data + k];
                pos += s.len;
                break;
            }
            case fi_ext::OpSearch: {
                const uint8_t* b = bytesAt(in, pos, s.at + s.len - 1, scratch, &got);
                uint32_t at = 0;
                ok = b != nullptr && search(b, got, s.at, pool + s.data, s.len, &at);
                pos += at + s.len;
                break;
            }
            case fi_ext::OpProbe:
                ok = probes[s.probe](in, std::string_view(reinterpret_cast<const char*>(pool + s.data), s.len));
                break;
            default:
                ok = false;
        }
    }
    return ok;
}

uint16_t FIExtMatch(const FIProbeInput& in) {
    const unsigned b = in.headLength > 0 ? in.head[0] : 256;
    const uint64_t size = in.source != nullptr ? FIExtSize(in.source) : in.headLength;
    for (uint32_t k = kCompiled.indexStart[b]; k < kCompiled.indexStart[b + 1]; ++k) {
        const std::size_t i = kCompiled.index[k];
        const fi_ext::Line& l = kCompiled.lines[i];
        // The gate: a line whose every alternative first looks at one offset
        // cannot pass when the byte there is none it accepts, or missing.
        if (l.gateOffset != fi_ext::kNoGate) {
            if (l.gateOffset < in.headLength) {
                const uint8_t g = in.head[l.gateOffset];
                if ((l.gate[g >> 3] >> (g & 7) & 1) == 0) continue;
            } else if (l.gateOffset >= size) {
                continue;
            }
        }
        if (FIExtRunTest(kCompiled.steps.data() + l.firstStep, l.stepCount, kCompiled.pool.data(), kProbeFunctions,
                         in))
            return static_cast<uint16_t>(i + 1);
    }
    return 0;
}
