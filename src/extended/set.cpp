// The extended set, compiled from formats.def at build time, and its
// matcher.
#include "extended/set.h"

#include <bit>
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
// FIExtMatch returns i + 1 as a uint16_t and keeps 0 for no match, so the highest line number,
// kCount itself, has to fit in 16 bits.
static_assert(kCount < 0xFFFF, "line numbers are 16-bit");
static_assert(fi_ext::checkSet(kRows));

// A first pass only measures the rows, because the array sizes of the compiled set are template
// arguments and must be known before compile can fill them.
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

// ---- what rules a line out before its test runs --------------------------------

// One byte that an alternative looks at early (forEachEarlyLook): byte k of
// step at offset at; for a PROBE step, the first bytes of its lead.
struct Look {
    uint64_t at;
    const fi_ext::Step* step;
    uint32_t k;
};

constexpr unsigned bitCount(uint64_t v) {
    unsigned n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

constexpr bool isLetter(uint8_t c) { return c >= 'a' && c <= 'z'; }

constexpr fi_ext::ByteSet lookSet(const Look& l) {
    const fi_ext::Step& s = *l.step;
    if (s.op != fi_ext::OpProbe) return fi_ext::byteSetOf(s, kCompiled.pool.data(), l.k);
    char text[fi_ext::kMaxLiteral] = {};
    const uint32_t n = s.len < fi_ext::kMaxLiteral ? s.len : fi_ext::kMaxLiteral;
    for (uint32_t c = 0; c < n; ++c) text[c] = static_cast<char>(kCompiled.pool[s.data + c]);
    fi_ext::ByteSet set{};
    for (unsigned x = 0; x < 256; ++x)
        if (kProbeNames[s.probe].lead(std::string_view(text, n), static_cast<uint8_t>(x)))
            set[x >> 6] |= uint64_t{1} << (x & 63);
    return set;
}

// The number of byte values that the look allows.
constexpr unsigned lookSize(const Look& l) {
    const fi_ext::Step& s = *l.step;
    switch (s.op) {
        case fi_ext::OpBytes: return 1;
        case fi_ext::OpMask: return 1u << (8 - bitCount(s.mask));
        case fi_ext::OpOneOf: return s.len;
        case fi_ext::OpNoCase: return isLetter(kCompiled.pool[s.data + l.k]) ? 2 : 1;
        case fi_ext::OpProbe: {
            const fi_ext::ByteSet set = lookSet(l);
            return bitCount(set[0]) + bitCount(set[1]) + bitCount(set[2]) + bitCount(set[3]);
        }
        default: return 256;
    }
}

// The bits in which all the byte values that the look allows agree (mask),
// and what they are there (value).
constexpr void lookBits(const Look& l, uint8_t& mask, uint8_t& value) {
    const fi_ext::Step& s = *l.step;
    const uint8_t* pool = kCompiled.pool.data();
    mask = value = 0;
    switch (s.op) {
        case fi_ext::OpBytes: mask = 0xFF, value = pool[s.data + l.k]; return;
        case fi_ext::OpMask: mask = s.mask, value = s.value; return;
        case fi_ext::OpNoCase: {
            const uint8_t c = pool[s.data + l.k];  // lower case: a letter either way
            mask = isLetter(c) ? 0xDF : 0xFF, value = static_cast<uint8_t>(c & mask);
            return;
        }
        case fi_ext::OpOneOf: {
            uint8_t differ = 0;
            for (uint32_t m = 1; m < s.len; ++m) differ = static_cast<uint8_t>(differ | (pool[s.data + m] ^ pool[s.data]));
            mask = static_cast<uint8_t>(~differ), value = static_cast<uint8_t>(pool[s.data] & mask);
            return;
        }
        case fi_ext::OpProbe: {
            const fi_ext::ByteSet set = lookSet(l);
            bool first = true;
            for (unsigned x = 0; x < 256; ++x) {
                if ((set[x >> 6] >> (x & 63) & 1) == 0) continue;
                if (first) mask = 0xFF, value = static_cast<uint8_t>(x), first = false;
                else mask = static_cast<uint8_t>(mask & ~(value ^ x));
            }
            value = static_cast<uint8_t>(value & mask);
            return;
        }
        default: return;  // any byte
    }
}

// Calls look(Look) for each byte that the steps [begin, end) of one
// alternative of line i fix, up to the first step that may read past the
// head or has an effect (a PROBE, a SEARCH): a file whose byte at such an
// offset is none that the look allows passes no step of the alternative
// that follows, and its test reads nothing and calls nothing on the way to
// failing. A PROBE with a lead that looks at the file first (at offset 0,
// before any other step does) is a look at its lead's bytes when it is the
// line's only alternative: the first-byte index then takes the line for
// those bytes alone, so that its probe never runs for others.
template <class Visit>
constexpr void forEachEarlyLook(std::size_t i, uint32_t begin, uint32_t end, Visit look) {
    const fi_ext::Step* steps = stepsOf(i);
    const bool alone = begin == 0 && end == stepCountOf(i);
    uint64_t pos = 0;
    bool looked = false;
    for (uint32_t k = begin; k < end; ++k) {
        const fi_ext::Step& s = steps[k];
        if (s.op == fi_ext::OpAt) {
            pos = s.at;
            continue;
        }
        if (s.op == fi_ext::OpProbe) {
            if (kProbeNames[s.probe].lead != nullptr && alone && !looked && pos == 0) look(Look{0, &s, 0});
            return;
        }
        const uint32_t span = fi_ext::bytesOfStep(s);
        if (span == 0 || pos + span > FIExtHeadSize) return;  // a SEARCH, or past the head
        for (uint32_t j = 0; j < span; ++j) look(Look{pos + j, &s, j});
        looked = true;
        pos += span;
    }
}

// Calls alternative(begin, end) for the steps of each alternative of line i.
template <class Alternative>
constexpr void forEachAlternative(std::size_t i, Alternative alternative) {
    const fi_ext::Step* steps = stepsOf(i);
    const uint32_t n = stepCountOf(i);
    for (uint32_t begin = 0; begin < n;) {
        uint32_t end = begin;
        while (end < n && steps[end].op != fi_ext::OpOr) ++end;
        alternative(begin, end);
        begin = end + 1;
    }
}

// Eight bytes at a fixed offset whose bits (mask) every alternative of a
// line fixes (value) in its early looks: FIExtMatch passes the line over,
// without running its test, for a file whose bytes there differ. Byte k of
// the window is bits 8k..8k+7, as le64 reads it.
struct Window {
    uint32_t offset = 0;
    uint64_t mask = 0, value = 0;
};

// What every alternative of line i fixes in the eight bytes at o.
constexpr Window windowAt(std::size_t i, uint32_t o) {
    Window w{o, ~uint64_t{0}, 0};
    bool first = true;
    forEachAlternative(i, [&](uint32_t begin, uint32_t end) {
        uint64_t mask = 0, value = 0;
        forEachEarlyLook(i, begin, end, [&](const Look& l) {
            if (l.at < o || l.at >= uint64_t{o} + 8) return;
            const unsigned shift = static_cast<unsigned>(8 * (l.at - o));
            uint8_t m = 0, v = 0;
            lookBits(l, m, v);
            // Two looks at one byte must both pass: their bits together.
            const uint8_t had = static_cast<uint8_t>(mask >> shift), was = static_cast<uint8_t>(value >> shift);
            if ((had & m & (was ^ v)) != 0) return;  // looks that no byte passes: keep the first
            mask |= uint64_t{m} << shift;
            value |= uint64_t{v} << shift;
        });
        if (first) {
            w.mask = mask, w.value = value, first = false;
        } else {
            w.mask &= mask & ~(w.value ^ value);
            w.value &= w.mask;
        }
    });
    return w;
}

// Line i's window: of those that start at one of the first 16 bytes that
// its first alternative looks at early, the one with the most bits fixed
// (the earliest of equals); no bits when no window has any.
constexpr Window windowOf(std::size_t i) {
    uint32_t end = 0;
    while (end < stepCountOf(i) && stepsOf(i)[end].op != fi_ext::OpOr) ++end;
    Window best;
    unsigned bestBits = 0, tried = 0;
    forEachEarlyLook(i, 0, end, [&](const Look& l) {
        if (tried++ >= 16) return;
        const Window w = windowAt(i, static_cast<uint32_t>(l.at));
        if (bitCount(w.mask) > bestBits) best = w, bestBits = bitCount(w.mask);
    });
    return best;
}

// The keys of a line: for each alternative, of the bytes it looks at early,
// the one that rules out most files (the fewest values allowed, and of one
// value, the rarest: keyCost; the earliest of equals), merged by offset. A file can pass the line only where, at some key's offset, its
// byte is one that the key allows. A line is keyed when every alternative
// has such a byte (that allows fewer than 256 values) and it has at most
// kMaxKeys offsets; the others are always tried.
constexpr std::size_t kMaxKeys = 4;
struct LineKeys {
    bool keyed = false;
    uint8_t count = 0;
    std::array<uint32_t, kMaxKeys> offset{};
    std::array<fi_ext::ByteSet, kMaxKeys> set{};
};

// How often files hold a key's one byte, roughly: zeros are common
// everywhere, 0xFF and white space often, any other byte about as rarely
// as the next.
constexpr unsigned keyCost(const Look& l) {
    uint8_t mask = 0, b = 0;
    lookBits(l, mask, b);
    return b == 0x00 ? 24 : b == 0xFF || b == ' ' || b == '\n' ? 8 : 1;
}

// Line i's keys, of looks at the offsets that allowed(offset) accepts.
template <class Allowed>
constexpr LineKeys keysOf(std::size_t i, Allowed allowed) {
    LineKeys keys;
    keys.keyed = true;
    forEachAlternative(i, [&](uint32_t begin, uint32_t end) {
        if (!keys.keyed) return;
        Look best{};
        unsigned bestCost = ~0u;
        forEachEarlyLook(i, begin, end, [&](const Look& l) {
            const unsigned size = lookSize(l);
            if (size == 256 || !allowed(l.at)) return;
            const unsigned cost = size == 1 ? keyCost(l) : size * 32;
            if (cost < bestCost) best = l, bestCost = cost;
        });
        if (bestCost == ~0u) {
            keys.keyed = false;
            return;
        }
        const fi_ext::ByteSet set = lookSet(best);
        for (std::size_t m = 0; m < keys.count; ++m)
            if (keys.offset[m] == best.at) {
                for (unsigned w = 0; w < 4; ++w) keys.set[m][w] |= set[w];
                return;
            }
        if (keys.count == kMaxKeys) {
            keys.keyed = false;
            return;
        }
        keys.offset[keys.count] = static_cast<uint32_t>(best.at);
        keys.set[keys.count++] = set;
    });
    if (!keys.keyed) keys.count = 0;
    return keys;
}

constexpr struct Windows {
    std::array<Window, kCount> line{};
    constexpr Windows() {
        for (std::size_t i = 0; i < kCount; ++i) line[i] = windowOf(i);
    }
} kWindows;

// Each key offset costs every identification a look at its byte, and an
// unkeyed line one check of its window: an offset that fewer than
// kMinKeyed lines would be keyed at is not used by lines with a window
// (they take keys at the other offsets, or none).
constexpr std::size_t kMinKeyed = 3;
struct AllKeys {
    std::array<LineKeys, kCount> line{};
    constexpr AllKeys() {
        std::array<uint32_t, 256> offset{};
        std::array<std::size_t, 256> lines{};
        std::size_t offsets = 0;
        for (std::size_t i = 0; i < kCount; ++i) {
            const LineKeys keys = keysOf(i, [](uint64_t) { return true; });
            for (std::size_t m = 0; m < keys.count; ++m) {
                std::size_t n = 0;
                while (n < offsets && offset[n] != keys.offset[m]) ++n;
                if (n == offsets) {
                    if (offsets == offset.size()) fail("more than 256 key offsets");
                    offset[offsets++] = keys.offset[m];
                }
                ++lines[n];
            }
        }
        for (std::size_t i = 0; i < kCount; ++i)
            line[i] = keysOf(i, [&](uint64_t at) {
                if (at == 0 || kWindows.line[i].mask == 0) return true;
                for (std::size_t n = 0; n < offsets; ++n)
                    if (offset[n] == at) return lines[n] >= kMinKeyed;
                return false;
            });
    }
};
constexpr AllKeys kLineKeys;

// The key offsets past 0, ascending, and the number of (offset, value,
// line) entries of the key index under them.
struct KeySizes {
    std::array<uint32_t, 256> offsets{};
    std::size_t count = 0, entries = 0;
};
constexpr KeySizes keySizes() {
    KeySizes z;
    for (const LineKeys& keys : kLineKeys.line)
        for (std::size_t m = 0; m < keys.count; ++m) {
            const uint32_t o = keys.offset[m];
            if (o == 0) continue;
            const fi_ext::ByteSet& set = keys.set[m];
            z.entries += bitCount(set[0]) + bitCount(set[1]) + bitCount(set[2]) + bitCount(set[3]);
            bool known = false;
            for (std::size_t n = 0; n < z.count; ++n) known = known || z.offsets[n] == o;
            if (known) continue;
            if (z.count == z.offsets.size()) fail("more than 256 key offsets");
            std::size_t at = z.count++;
            for (; at > 0 && z.offsets[at - 1] > o; --at) z.offsets[at] = z.offsets[at - 1];
            z.offsets[at] = o;
        }
    return z;
}
constexpr KeySizes kKeySizes = keySizes();
static_assert(kKeySizes.entries < 0xFFFF, "key index entries are 16-bit");
constexpr std::size_t kWords = (kCount + 63) / 64;
using LineBits = std::array<uint64_t, kWords>;  // a bit per line

// The key index. By byte 0 (x): byFirst[x], the lines that the first-byte
// index takes for x (byFirst[256]: for an empty file), and atZero[x], the
// lines with a key at offset 0 that allows x, both a bit per line. Past 0:
// the lines (0-based, ascending) whose key at offset offsets[j] allows byte
// x are line[start[j * 256 + x] .. start[j * 256 + x + 1]). always: the
// lines that are not keyed.
struct KeyIndex {
    std::array<LineBits, 257> byFirst{};
    std::array<LineBits, 256> atZero{};
    std::array<uint32_t, kKeySizes.count == 0 ? 1 : kKeySizes.count> offsets{};
    std::array<uint16_t, kKeySizes.entries == 0 ? 1 : kKeySizes.entries> line{};
    std::array<uint16_t, kKeySizes.count * 256 + 1> start{};
    LineBits always{};
    constexpr KeyIndex() {
        for (unsigned x = 0; x <= 256; ++x)
            for (uint32_t k = kCompiled.indexStart[x]; k < kCompiled.indexStart[x + 1]; ++k)
                byFirst[x][kCompiled.index[k] / 64] |= uint64_t{1} << (kCompiled.index[k] % 64);
        for (std::size_t j = 0; j < kKeySizes.count; ++j) offsets[j] = kKeySizes.offsets[j];
        // Each line's entries under each key offset, in line order: counted,
        // then placed.
        std::array<uint16_t, kKeySizes.count * 256 + 1> count{};
        auto each = [&](auto put) {
            for (std::size_t i = 0; i < kCount; ++i) {
                const LineKeys& keys = kLineKeys.line[i];
                for (std::size_t m = 0; m < keys.count; ++m) {
                    if (keys.offset[m] == 0) continue;
                    std::size_t j = 0;
                    while (offsets[j] != keys.offset[m]) ++j;
                    for (unsigned x = 0; x < 256; ++x)
                        if ((keys.set[m][x >> 6] >> (x & 63) & 1) != 0) put(j * 256 + x, i);
                }
            }
        };
        each([&](std::size_t slot, std::size_t) { ++count[slot]; });
        uint16_t at = 0;
        for (std::size_t k = 0; k < count.size(); ++k) start[k] = at, at = static_cast<uint16_t>(at + count[k]);
        std::array<uint16_t, kKeySizes.count * 256 + 1> filled{};
        each([&](std::size_t slot, std::size_t i) { line[start[slot] + filled[slot]++] = static_cast<uint16_t>(i); });
        for (std::size_t i = 0; i < kCount; ++i) {
            const LineKeys& keys = kLineKeys.line[i];
            if (!keys.keyed) always[i / 64] |= uint64_t{1} << (i % 64);
            for (std::size_t m = 0; m < keys.count; ++m)
                if (keys.offset[m] == 0)
                    for (unsigned x = 0; x < 256; ++x)
                        if ((keys.set[m][x >> 6] >> (x & 63) & 1) != 0) atZero[x][i / 64] |= uint64_t{1} << (i % 64);
        }
    }
};

constexpr KeyIndex kKeys;

// Lines that are fixed bytes in the head and then PROBE zip=KIND or PROBE
// compound=KIND, alone: once the identification's cache holds the
// container's kind, such a line passes only for that KIND, and for any
// other its test would compare its bytes and ask the cache, nothing more.
struct CachedKind {
    uint8_t container = FIContainerCount;  // FIContainerZip or FIContainerCompound; Count: none
    uint8_t kind = 0;
};

template <std::size_t N>
constexpr uint8_t onlyKindNamed(const fi_ext::Step& s, const std::array<std::string_view, N>& names) {
    const uint8_t k = kindNamed(s, names);
    for (std::size_t m = k + 1u; k != 0 && m < N; ++m)
        if (argumentIs(s, names[m])) return 0;  // a name two kinds share: not told apart here
    return k;
}

constexpr CachedKind cachedKindOf(std::size_t i) {
    const fi_ext::Step* steps = stepsOf(i);
    const uint32_t n = stepCountOf(i);
    if (n == 0 || steps[n - 1].op != fi_ext::OpProbe || steps[n - 1].len == 0) return {};
    uint64_t pos = 0;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        const fi_ext::Step& s = steps[k];
        if (s.op == fi_ext::OpAt) {
            pos = s.at;
            continue;
        }
        const uint32_t span = fi_ext::bytesOfStep(s);
        if (span == 0 || pos + span > FIExtHeadSize) return {};  // a PROBE, SEARCH or |, or past the head
        pos += span;
    }
    const fi_ext::Step& probe = steps[n - 1];
    if (probeIs(probe, "zip")) return {FIContainerZip, onlyKindNamed(probe, FIZipKindNames)};
    if (probeIs(probe, "compound")) return {FIContainerCompound, onlyKindNamed(probe, FICompoundKindNames)};
    return {};
}

constexpr struct CachedKinds {
    std::array<CachedKind, kCount> line{};
    constexpr CachedKinds() {
        for (std::size_t i = 0; i < kCount; ++i) {
            line[i] = cachedKindOf(i);
            if (line[i].kind == 0) line[i] = {};
        }
    }
} kCachedKinds;

// Line i cannot pass: the cache already holds its container's kind, and
// that is not the one it names.
bool otherKindCached(std::size_t i, const FIProbeInput& in) {
    const CachedKind& c = kCachedKinds.line[i];
    if (c.container == FIContainerCount || in.containers == nullptr) return false;
    const FIContainerCache& cache = *in.containers;
    if (c.container == FIContainerZip) return cache.zipKnown && cache.zip != c.kind;
    return cache.compoundKnown && cache.compound != c.kind;
}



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
    // Binary search over the half-open range [lo, hi) of byId, which must list the rows by
    // ascending id. An unknown id shrinks the range until lo equals hi, and the result is null.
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

// The line must be non-null and come from this set, since its firstStep is an offset into
// kCompiled.steps.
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
    // Without a source the head counts as the whole file.
    const uint64_t size = in.source != nullptr ? FIExtSize(in.source) : in.headLength;
    // The second case serves a range that starts in the head of a file with nothing beyond it:
    // with 100 bytes in all, pos 98 and n 4 give *got = 2 and no read.
    if (pos + n <= in.headLength || (pos < in.headLength && size <= in.headLength)) {
        *got = static_cast<uint32_t>(pos + n <= in.headLength ? n : in.headLength - pos);
        return in.head + pos;
    }
    *got = 0;
    // The null result always comes with *got = 0, so callers must test the count or the pointer
    // before they look at a byte. When a read does happen, scratch must have room for n bytes.
    if (in.source == nullptr || pos >= size) return nullptr;
    *got = FIExtRead(in.source, pos, scratch, n);
    return scratch;
}

bool search(const uint8_t* text, uint32_t got, uint32_t window, const uint8_t* lit, uint32_t len,
            uint32_t* at) {
    if (got < len) return false;
    // The last start to try: the literal must fit in the bytes present and begin within the
    // window. With got 10, len 4 and window 20 that is min(6, 19) = 6. The window must be at least
    // 1, or the subtraction wraps.
    const uint32_t last = got - len < window - 1 ? got - len : window - 1;
    for (uint32_t i = 0; i <= last; ++i) {
        // memchr looks only at permitted starts, so the memcmp below never runs past text + got.
        // After a failed compare the loop goes on one byte behind this candidate.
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

namespace {

// The eight bytes at offset of the head, those past its end as 0.
uint64_t windowBytes(const FIProbeInput& in, uint32_t offset) {
    if (uint64_t{offset} + 8 <= in.headLength) return fi_bytes::le64(in.head + offset);
    uint8_t bytes[8] = {};
    if (offset < in.headLength) std::memcpy(bytes, in.head + offset, in.headLength - offset);
    return fi_bytes::le64(bytes);
}

// Line i by its gate, then its test: a line whose every alternative first
// looks at one offset cannot pass when the byte there is none it accepts,
// or missing.
bool passes(std::size_t i, const FIProbeInput& in, uint64_t size) {
    const fi_ext::Line& l = kCompiled.lines[i];
    if (l.gateOffset != fi_ext::kNoGate) {
        if (l.gateOffset < in.headLength) {
            const uint8_t g = in.head[l.gateOffset];
            if ((l.gate[g >> 3] >> (g & 7) & 1) == 0) return false;
        } else if (l.gateOffset >= size) {
            return false;
        }
    }
    return FIExtRunTest(kCompiled.steps.data() + l.firstStep, l.stepCount, kCompiled.pool.data(), kProbeFunctions,
                        in);
}

}  // namespace

uint16_t FIExtMatch(const FIProbeInput& in) {
    const unsigned b = in.headLength > 0 ? in.head[0] : 256;
    const uint64_t size = in.source != nullptr ? FIExtSize(in.source) : in.headLength;
    // Where the head does not hold all the bytes that a key or a window
    // looks at (a short read), every line of the first byte is tried.
    if (in.headLength != FIExtHeadSize && size > in.headLength) {
        for (uint32_t k = kCompiled.indexStart[b]; k < kCompiled.indexStart[b + 1]; ++k)
            if (passes(kCompiled.index[k], in, size)) return static_cast<uint16_t>(kCompiled.index[k] + 1);
        return 0;
    }
    // The head holds the file's first FIExtHeadSize bytes, or the whole file
    // (where a key's byte is past its end, no alternative keyed there
    // passes; a window's bytes past it read as 0 and fail any look there).
    // The lines that the key index allows, in order, and of those the lines
    // of the first byte whose windows pass.
    LineBits can = kKeys.always;
    if (in.headLength > 0)
        for (std::size_t w = 0; w < kWords; ++w) can[w] |= kKeys.atZero[b][w];
    for (std::size_t j = 0; j < kKeySizes.count && kKeys.offsets[j] < in.headLength; ++j) {
        const std::size_t slot = j * 256 + in.head[kKeys.offsets[j]];
        for (uint32_t e = kKeys.start[slot]; e < kKeys.start[slot + 1]; ++e)
            can[kKeys.line[e] / 64] |= uint64_t{1} << (kKeys.line[e] % 64);
    }
    for (std::size_t word = 0; word < kWords; ++word)
        for (uint64_t bits = can[word] & kKeys.byFirst[b][word]; bits != 0; bits &= bits - 1) {
            const std::size_t i = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            const Window& w = kWindows.line[i];
            if (w.mask != 0 && (windowBytes(in, w.offset) & w.mask) != w.value) continue;
            if (otherKindCached(i, in)) continue;
            if (passes(i, in, size)) return static_cast<uint16_t>(i + 1);
        }
    return 0;
}
