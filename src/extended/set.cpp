// The extended set, compiled from formats.def at build time, and its
// matcher.
#include "extended/set.h"

#include <cstring>

#include "extended/kinds.h"
#include "extended/names.h"
#include "extended/probes/leads.h"

// The probes: their functions, and their names with the argument checks
// that the compiler applies.
#define FI_PROBE(name, function, lead) bool function(const FIProbeInput&, std::string_view);
#include "extended/probes.def"
#undef FI_PROBE

namespace {

using fi_ext::STRONG;
using fi_ext::WEAK;

constexpr fi_ext::ProbeName probeName(std::string_view name, bool (*lead)(std::string_view, uint8_t)) {
    if (name == "compound") return {name, &FICompoundArgumentOk, lead};
    if (name == "zip") return {name, &FIZipArgumentOk, lead};
    return {name, nullptr, lead};
}

constexpr auto kProbeNames = std::to_array<fi_ext::ProbeName>({
#define FI_PROBE(name, function, lead) probeName(#name, lead),
#include "extended/probes.def"
#undef FI_PROBE
});

constexpr FIProbeFn kProbeFunctions[] = {
#define FI_PROBE(name, function, lead) &function,
#include "extended/probes.def"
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

struct Lines {
    FIExtLine line[kCount];
    constexpr Lines() : line{} {
        for (std::size_t i = 0; i < kCount; ++i) {
            const fi_ext::Row& r = kRows[i];
            line[i] = FIExtLine{static_cast<uint16_t>(r.id), r.strength == STRONG, r.name, r.mime,
                                r.extensions, r.test.data(), &kCompiled.lines[i]};
        }
    }
};
constexpr Lines kLines;

}  // namespace

uint16_t FIExtLineCount() { return static_cast<uint16_t>(kCount); }

const FIExtLine* FIExtGetLine(uint32_t line) {
    return line >= 1 && line <= kCount ? &kLines.line[line - 1] : nullptr;
}

uint16_t FIExtIdAt(uint32_t n) { return n < kCount ? kLines.line[kCompiled.byId[n]].id : 0; }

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
                    ok = static_cast<uint8_t>(fi_ext::lower(static_cast<char>(b[k]))) == pool[s.data + k];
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

const char* FIExtendedName(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr ? l->name : nullptr;
}

const char* FIExtendedMime(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr ? l->mime : nullptr;
}

const char* FIExtendedExtensions(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr && l->extensions != nullptr && l->extensions[0] != '\0' ? l->extensions : nullptr;
}
