// The container kinds of kinds.def: their enumerations, their names (each
// enumerator's suffix in lower case, which a line's PROBE compound=KIND,
// zip=KIND and gzip=KIND give), and their rules read into tests at compile
// time. The build stops at a malformed rule, a name given twice, and an
// alternative that an earlier row's alternative always takes first.
#ifndef TAVFI_SRC_EXTENDED_CONTAINERS_KINDS_H
#define TAVFI_SRC_EXTENDED_CONTAINERS_KINDS_H

#include <array>
#include <cstdint>
#include <string_view>

#include "toolkit/bytes.h"

enum FICompoundKind : uint16_t {
#define FI_COMPOUND_KIND(kind, rule) FICompound##kind,
#include "extended/containers/kinds.def"
    FICompoundKindCount
};

enum FIZipKind : uint16_t {
#define FI_ZIP_KIND(kind, rule) FIZip##kind,
#include "extended/containers/kinds.def"
    FIZipKindCount
};

enum FIGzipKind : uint16_t {
#define FI_GZIP_KIND(kind, rule) FIGzip##kind,
#include "extended/containers/kinds.def"
    FIGzipKindCount
};

namespace fi_ext::kinds {

// ---- Names ------------------------------------------------------------------

constexpr std::size_t kMaxName = 32;

struct Name {
    char text[kMaxName] = {};
    std::size_t length = 0;
};

constexpr Name lowerName(std::string_view s) {
    Name n;
    for (char c : s) n.text[n.length++] = fi_bytes::lowerAscii(c);
    return n;
}

template <std::size_t N>
struct Names {
    std::array<Name, N> name;
    constexpr explicit Names(const std::array<std::string_view, N>& kinds) : name{} {
        for (std::size_t i = 0; i < N; ++i) name[i] = lowerName(kinds[i]);
    }
};

template <std::size_t N>
constexpr std::array<std::string_view, N> views(const Names<N>& n) {
    std::array<std::string_view, N> v{};
    for (std::size_t i = 0; i < N; ++i) v[i] = std::string_view(n.name[i].text, n.name[i].length);
    return v;
}

constexpr std::array<std::string_view, FICompoundKindCount> kCompoundKinds = {
#define FI_COMPOUND_KIND(kind, rule) #kind,
#include "extended/containers/kinds.def"
};
constexpr std::array<std::string_view, FIZipKindCount> kZipKinds = {
#define FI_ZIP_KIND(kind, rule) #kind,
#include "extended/containers/kinds.def"
};
constexpr std::array<std::string_view, FIGzipKindCount> kGzipKinds = {
#define FI_GZIP_KIND(kind, rule) #kind,
#include "extended/containers/kinds.def"
};
inline constexpr Names<FICompoundKindCount> kCompoundNames{kCompoundKinds};
inline constexpr Names<FIZipKindCount> kZipNames{kZipKinds};
inline constexpr Names<FIGzipKindCount> kGzipNames{kGzipKinds};

// ---- Rules ------------------------------------------------------------------

constexpr std::array<std::string_view, FICompoundKindCount> kCompoundRules = {
#define FI_COMPOUND_KIND(kind, rule) rule,
#include "extended/containers/kinds.def"
};
constexpr std::array<std::string_view, FIZipKindCount> kZipRules = {
#define FI_ZIP_KIND(kind, rule) rule,
#include "extended/containers/kinds.def"
};
constexpr std::array<std::string_view, FIGzipKindCount> kGzipRules = {
#define FI_GZIP_KIND(kind, rule) rule,
#include "extended/containers/kinds.def"
};

enum class Op : uint8_t {
    None,
    // Compound files: a name in units[0..length).
    Stream,        // a stream of that name
    Storage,       // a storage of that name
    NamePrefix,    // a stream or storage whose name starts so
    RootClass,     // the root's class identifier, 16 bytes as stored
    // ZIP archives: the member name in text.
    Member,        // a member of that name
    MemberPrefix,  // a member whose name starts so
    MemberSuffix,  // ends so
    RootSuffix,    // ends so, and has no '/'
    MemberHolds,   // the member text's first bytes hold `value`
    MediaType,     // the package's media type is value (empty: none)
    MediaPrefix,   // starts with value
    // gzip: the XML document's first element.
    XmlRoot,
};

constexpr std::size_t kMaxUnits = 32;   // a compound-file name, or a class identifier's 16 bytes
constexpr std::size_t kMaxTests = 4;
constexpr std::size_t kMaxAlternatives = 3;

struct Test {
    Op op = Op::None;
    std::string_view text;   // ZIP: the member name; gzip: the element name; compound
                             // files: the name or the class as written
    std::string_view value;  // ZIP: the text a member holds, or the media type
    uint16_t units[kMaxUnits] = {};
    std::size_t length = 0;
};

constexpr bool sameTest(const Test& a, const Test& b) {
    if (a.op != b.op || a.text != b.text || a.value != b.value || a.length != b.length) return false;
    for (std::size_t i = 0; i < a.length; ++i)
        if (a.units[i] != b.units[i]) return false;
    return true;
}

struct Alternative {
    Test test[kMaxTests];
    std::size_t count = 0;
};

struct Rule {
    Alternative alt[kMaxAlternatives];
    std::size_t count = 0;
    bool ok = true;  // false: the rule is malformed
};

enum class Family { Compound, Zip, Gzip };

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A GUID as written (8-4-4-4-12 hex digits) into its 16 bytes as a compound
// file stores it: the first three fields little-endian.
constexpr bool parseGuid(std::string_view s, Test& t) {
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    uint8_t b[16] = {};
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '-') continue;
        const int hi = hexDigit(s[i]), lo = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0 || n == 16) return false;
        b[n++] = static_cast<uint8_t>(hi << 4 | lo);
        ++i;
    }
    if (n != 16) return false;
    constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < 16; ++i) t.units[i] = b[order[i]];
    t.length = 16;
    return true;
}

// A compound-file name: ASCII, or quoted, with \uXXXX for a unit; into
// t.units, folded to upper case.
constexpr bool parseUnits(std::string_view s, Test& t) {
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (t.length == kMaxUnits - 1) return false;  // 31 units and the NUL
        uint16_t u = static_cast<unsigned char>(s[i]);
        if (s[i] == '\\') {
            if (s.size() - i < 6 || s[i + 1] != 'u') return false;
            u = 0;
            for (std::size_t k = 2; k < 6; ++k) {
                const int d = hexDigit(s[i + k]);
                if (d < 0) return false;
                u = static_cast<uint16_t>(u << 4 | d);
            }
            i += 5;
        } else if (u < 0x20 || u > 0x7E) {
            return false;
        }
        t.units[t.length++] = fi_bytes::upperAscii(u);
    }
    return t.length > 0;
}

constexpr bool parseTest(Family f, std::string_view tok, Test& t) {
    if (tok.empty()) return false;
    if (f == Family::Gzip) {
        if (tok.size() < 2 || tok[0] != '<') return false;
        t.op = Op::XmlRoot;
        t.text = tok.substr(1);
        return true;
    }
    if (f == Family::Compound) {
        constexpr std::string_view cls = "class=";
        if (tok.substr(0, cls.size()) == cls) {
            t.op = Op::RootClass;
            t.text = tok.substr(cls.size());
            return parseGuid(t.text, t);
        }
        t.op = Op::Stream;
        if (tok.back() == '/') t.op = Op::Storage;
        if (tok.back() == '*') t.op = Op::NamePrefix;
        if (t.op != Op::Stream) tok.remove_suffix(1);
        t.text = tok.size() >= 2 && tok.front() == '\'' && tok.back() == '\'' ? tok.substr(1, tok.size() - 2) : tok;
        return parseUnits(tok, t);
    }
    constexpr std::string_view media = "mimetype=";
    if (tok.substr(0, media.size()) == media) {
        t.value = tok.substr(media.size());
        t.op = Op::MediaType;
        if (!t.value.empty() && t.value.back() == '*') {
            t.value.remove_suffix(1);
            t.op = Op::MediaPrefix;
            if (t.value.empty()) return false;
        }
        return t.value.find('*') == std::string_view::npos;
    }
    const std::size_t tilde = tok.find('~');
    if (tilde != std::string_view::npos) {
        t.op = Op::MemberHolds;
        t.text = tok.substr(0, tilde);
        t.value = tok.substr(tilde + 1);
        return !t.text.empty() && !t.value.empty() && t.text.find('*') == std::string_view::npos &&
               t.text.back() != '/';
    }
    if (tok.substr(0, 2) == "/*") {
        t.op = Op::RootSuffix, t.text = tok.substr(2);
    } else if (tok[0] == '*') {
        t.op = Op::MemberSuffix, t.text = tok.substr(1);
    } else if (tok.back() == '/') {
        t.op = Op::MemberPrefix, t.text = tok;
    } else {
        t.op = Op::Member, t.text = tok;
    }
    return !t.text.empty() && t.text.find('*') == std::string_view::npos;
}

// A compound-file name's quotes may hold spaces: tokens end at a space
// outside quotes.
constexpr Rule parseRule(Family f, std::string_view s) {
    Rule r;
    if (s.empty()) return r;
    r.count = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        bool quoted = false;
        while (j < s.size() && (quoted || s[j] != ' ')) {
            if (s[j] == '\'') quoted = !quoted;
            ++j;
        }
        const std::string_view tok = s.substr(i, j - i);
        i = j;
        if (tok == "|") {
            if (r.alt[r.count - 1].count == 0 || r.count == kMaxAlternatives) r.ok = false;
            else ++r.count;
            continue;
        }
        Alternative& a = r.alt[r.count - 1];
        if (quoted || a.count == kMaxTests || !parseTest(f, tok, a.test[a.count])) {
            r.ok = false;
            return r;
        }
        ++a.count;
    }
    if (r.alt[r.count - 1].count == 0) r.ok = false;
    return r;
}

template <std::size_t N>
struct Rules {
    std::array<Rule, N> rule;
    constexpr Rules(Family f, const std::array<std::string_view, N>& text) : rule{} {
        for (std::size_t i = 0; i < N; ++i) rule[i] = parseRule(f, text[i]);
    }
};

inline constexpr Rules<FICompoundKindCount> kCompound{Family::Compound, kCompoundRules};
inline constexpr Rules<FIZipKindCount> kZip{Family::Zip, kZipRules};
inline constexpr Rules<FIGzipKindCount> kGzip{Family::Gzip, kGzipRules};

// ---- Evidence -----------------------------------------------------------------
// What tells each kind, in words (the best answer's reasons say it): the
// kinds decided in code by a phrase each, the others by their rule.

constexpr std::size_t kMaxEvidence = 400;

struct Evidence {
    char text[kMaxEvidence] = {};
    std::size_t length = 0;
    bool fits = true;
    constexpr Evidence& add(std::string_view s) {
        for (char c : s) {
            if (length + 1 == kMaxEvidence) {
                fits = false;
                return *this;
            }
            text[length++] = c;
        }
        return *this;
    }
};

constexpr void describe(const Test& t, Evidence& e) {
    switch (t.op) {
        case Op::Stream: e.add("a \"").add(t.text).add("\" stream"); break;
        case Op::Storage: e.add("a \"").add(t.text).add("\" storage"); break;
        case Op::NamePrefix: e.add("a stream or storage named \"").add(t.text).add("...\""); break;
        case Op::RootClass: e.add("the root class {").add(t.text).add("}"); break;
        case Op::Member: e.add(t.text); break;
        case Op::MemberPrefix: e.add(t.text).add(" parts"); break;
        case Op::MemberSuffix: e.add("a ").add(t.text).add(" member"); break;
        case Op::RootSuffix: e.add("a ").add(t.text).add(" member at the root"); break;
        case Op::MemberHolds: e.add(t.text).add(" holding ").add(t.value); break;
        case Op::MediaType:
            if (t.value.empty()) e.add("no media type that can be read");
            else e.add("the media type ").add(t.value);
            break;
        case Op::MediaPrefix: e.add("a media type ").add(t.value).add("..."); break;
        case Op::XmlRoot: e.add("the first element ").add(t.text); break;
        case Op::None: break;
    }
}

constexpr Evidence evidenceOf(const Rule& r, std::string_view inCode) {
    Evidence e;
    if (r.count == 0) return e.add(inCode), e;
    for (std::size_t a = 0; a < r.count; ++a) {
        if (a > 0) e.add("; or ");
        for (std::size_t k = 0; k < r.alt[a].count; ++k) {
            if (k > 0) e.add(k + 1 == r.alt[a].count ? " and " : ", ");
            describe(r.alt[a].test[k], e);
        }
    }
    return e;
}

template <std::size_t N, std::size_t C>
struct Evidences {
    std::array<Evidence, N> kind;
    constexpr Evidences(const Rules<N>& rules, const std::array<std::string_view, C>& inCode) : kind{} {
        for (std::size_t i = 0; i < N; ++i) kind[i] = evidenceOf(rules.rule[i], i < C ? inCode[i] : "");
    }
    constexpr bool fit() const {
        for (const Evidence& e : kind)
            if (!e.fits || e.length == 0) return false;
        return true;
    }
};

inline constexpr Evidences<FICompoundKindCount, 2> kCompoundEvidence{
    kCompound, {"no readable directory", "a readable directory with the streams of none of the kinds"}};
inline constexpr Evidences<FIZipKindCount, 3> kZipEvidence{
    kZip, {"no readable local header or directory", "readable members of none of the kinds", "an end record and no member"}};
inline constexpr Evidences<FIGzipKindCount, 2> kGzipEvidence{
    kGzip, {"no gzip stream whose first bytes inflate", "first bytes that inflate to none of the documents"}};

template <std::size_t N, std::size_t C>
constexpr std::array<std::string_view, N> views(const Evidences<N, C>& e) {
    std::array<std::string_view, N> v{};
    for (std::size_t i = 0; i < N; ++i) v[i] = std::string_view(e.kind[i].text, e.kind[i].length);
    return v;
}

// ---- Checks -------------------------------------------------------------------

template <std::size_t N>
constexpr bool rulesWellFormed(const Rules<N>& r) {
    for (const Rule& x : r.rule)
        if (!x.ok) return false;
    return true;
}

// Every test of a is in b: whatever passes b passes a.
constexpr bool implies(const Alternative& b, const Alternative& a) {
    for (std::size_t i = 0; i < a.count; ++i) {
        bool found = false;
        for (std::size_t j = 0; j < b.count && !found; ++j) found = sameTest(a.test[i], b.test[j]);
        if (!found) return false;
    }
    return true;
}

// No alternative can ever decide when an earlier one (of an earlier row, or
// of its own row before it) takes every file it would: its row is in the
// wrong place.
template <std::size_t N>
constexpr bool noShadowedAlternative(const Rules<N>& r) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t a = 0; a < r.rule[i].count; ++a)
            for (std::size_t j = 0; j <= i; ++j)
                for (std::size_t b = 0; b < (j == i ? a : r.rule[j].count); ++b)
                    if (implies(r.rule[i].alt[a], r.rule[j].alt[b])) return false;
    return true;
}

template <std::size_t N>
constexpr bool namesUnique(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (names[i] == names[j]) return false;
    return true;
}

template <std::size_t N>
constexpr bool namesFit(const std::array<std::string_view, N>& names) {
    for (std::string_view n : names)
        if (n.size() >= kMaxName) return false;
    return true;
}

// The kinds decided in code come first and have no rule; every other kind
// has one.
template <std::size_t N>
constexpr bool onlyLeadingKindsDecidedInCode(const Rules<N>& r, std::size_t inCode) {
    for (std::size_t i = 0; i < N; ++i)
        if ((r.rule[i].count == 0) != (i < inCode)) return false;
    return true;
}

static_assert(namesFit(kCompoundKinds) && namesFit(kZipKinds) && namesFit(kGzipKinds));
static_assert(namesUnique(kCompoundKinds) && namesUnique(kZipKinds) && namesUnique(kGzipKinds));
static_assert(kCompoundKinds[0] == "None" && kCompoundKinds[1] == "Other");
static_assert(kZipKinds[0] == "None" && kZipKinds[1] == "Other" && kZipKinds[2] == "Empty");
static_assert(kGzipKinds[0] == "None" && kGzipKinds[1] == "Other");
static_assert(rulesWellFormed(kCompound), "a compound-file rule in kinds.def is malformed");
static_assert(rulesWellFormed(kZip), "a ZIP rule in kinds.def is malformed");
static_assert(rulesWellFormed(kGzip), "a gzip rule in kinds.def is malformed");
static_assert(onlyLeadingKindsDecidedInCode(kCompound, 2) && onlyLeadingKindsDecidedInCode(kZip, 3) &&
              onlyLeadingKindsDecidedInCode(kGzip, 2));
static_assert(noShadowedAlternative(kCompound), "a compound-file kind in kinds.def comes after one that takes its files");
static_assert(noShadowedAlternative(kZip), "a ZIP kind in kinds.def comes after one that takes its files");
static_assert(noShadowedAlternative(kGzip), "a gzip kind in kinds.def comes after one that takes its files");
static_assert(kCompoundEvidence.fit() && kZipEvidence.fit() && kGzipEvidence.fit(),
              "a kind's evidence in words is empty or longer than kMaxEvidence");

}  // namespace fi_ext::kinds

// The names by which lines name the kinds.
inline constexpr std::array<std::string_view, FICompoundKindCount> FICompoundKindNames =
    fi_ext::kinds::views(fi_ext::kinds::kCompoundNames);
inline constexpr std::array<std::string_view, FIZipKindCount> FIZipKindNames = fi_ext::kinds::views(fi_ext::kinds::kZipNames);
inline constexpr std::array<std::string_view, FIGzipKindCount> FIGzipKindNames =
    fi_ext::kinds::views(fi_ext::kinds::kGzipNames);

// What tells each kind, in words, NUL-terminated.
inline constexpr std::array<std::string_view, FICompoundKindCount> FICompoundKindEvidence =
    fi_ext::kinds::views(fi_ext::kinds::kCompoundEvidence);
inline constexpr std::array<std::string_view, FIZipKindCount> FIZipKindEvidence = fi_ext::kinds::views(fi_ext::kinds::kZipEvidence);
inline constexpr std::array<std::string_view, FIGzipKindCount> FIGzipKindEvidence =
    fi_ext::kinds::views(fi_ext::kinds::kGzipEvidence);

// The kind that a name stands for, or -1. "none" is no argument a line may
// give (a line that passes for no container would be no format).
template <std::size_t N>
constexpr int FIKindNamed(const std::array<std::string_view, N>& names, std::string_view arg) {
    for (std::size_t i = 1; i < N; ++i)
        if (names[i] == arg) return static_cast<int>(i);
    return -1;
}

// PROBE compound, zip and gzip without an argument: any readable container
// of that sort (a kind other than none).
constexpr bool FICompoundArgumentOk(std::string_view arg) {
    return arg.empty() || FIKindNamed(FICompoundKindNames, arg) > 0;
}
constexpr bool FIZipArgumentOk(std::string_view arg) {
    return arg.empty() || FIKindNamed(FIZipKindNames, arg) > 0;
}
constexpr bool FIGzipArgumentOk(std::string_view arg) {
    return arg.empty() || FIKindNamed(FIGzipKindNames, arg) > 0;
}

#endif
