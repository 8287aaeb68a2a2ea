// The text probes' tables, compiled from text_kinds.def and
// xml_dialects.def and checked at build time; the argument checks of
// PROBE textkind=KIND and PROBE xml=KIND read them.
#ifndef TAVFI_SRC_EXTENDED_PROBES_TEXT_TABLES_H
#define TAVFI_SRC_EXTENDED_PROBES_TEXT_TABLES_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace fi_ext {

// ---- XML dialects ---------------------------------------------------------------

struct Dialect {
    std::string_view kind, root, ns, evidence;
};

constexpr Dialect kDialects[] = {
#define FI_XML_DIALECT(kind, root, ns, evidence) {#kind, root, ns, evidence},
#include "extended/probes/xml_dialects.def"
#undef FI_XML_DIALECT
};

constexpr bool dialectsOk() {
    for (const Dialect& d : kDialects)
        if (d.kind.empty() || d.root.empty() || (d.root == "*" && d.ns.empty() && d.evidence.empty())) return false;
    return true;
}
static_assert(dialectsOk(), "an XML dialect row names no root, or takes any root with no other evidence");

// ---- Text kinds -------------------------------------------------------------------

enum class Where : uint8_t { FIRST, LINE, LINEI, COL0, EQ, END, STRUCT };

enum KindId : int16_t {
#define FI_TEXT_KIND(kind, parent, need) K_##kind,
#define FI_TEXT_CLUE(kind, where, weight, text)
#include "extended/probes/text_kinds.def"
#undef FI_TEXT_KIND
#undef FI_TEXT_CLUE
    KindCount
};
constexpr int16_t K_none = -1;

struct KindRow {
    std::string_view name;
    int16_t parent;
    int16_t need;
};

constexpr KindRow kKinds[] = {
#define FI_TEXT_KIND(kind, parent, need) {#kind, K_##parent, need},
#define FI_TEXT_CLUE(kind, where, weight, text)
#include "extended/probes/text_kinds.def"
#undef FI_TEXT_KIND
#undef FI_TEXT_CLUE
};

struct Clue {
    int16_t kind;
    Where where;
    int16_t weight;
    std::string_view text;
};

constexpr Clue kClues[] = {
#define FI_TEXT_KIND(kind, parent, need)
#define FI_TEXT_CLUE(kind, where, weight, text) {K_##kind, Where::where, weight, text},
#include "extended/probes/text_kinds.def"
#undef FI_TEXT_KIND
#undef FI_TEXT_CLUE
};
constexpr size_t kClueCount = std::size(kClues);

// The structural tests a STRUCT clue may name.
enum Struct : uint8_t { Header822, Csv, Tsv, Srt, Yaml, JsonLines, Ini, StructCount };
constexpr std::string_view kStructNames[StructCount] = {"header822", "csv", "tsv", "srt", "yaml", "jsonl", "ini"};

constexpr int structOf(std::string_view name) {
    for (int k = 0; k < StructCount; ++k)
        if (kStructNames[k] == name) return k;
    return -1;
}

// The table's rules: every clue's text non-empty and short, its weight
// positive, a STRUCT clue names a test; every kind has a clue of its own and
// a need; a parent is a kind without a parent, written after its child.
constexpr bool kindsOk() {
    for (const Clue& c : kClues) {
        if (c.text.empty() || c.text.size() > 64 || c.weight <= 0 || c.weight > 20) return false;
        if (c.where == Where::STRUCT && structOf(c.text) < 0) return false;
    }
    for (int k = 0; k < KindCount; ++k) {
        const KindRow& r = kKinds[k];
        if (r.need <= 0) return false;
        bool own = false;
        for (const Clue& c : kClues) own = own || c.kind == k;
        if (!own) return false;
        if (r.parent != K_none && (r.parent <= k || kKinds[r.parent].parent != K_none)) return false;
    }
    return KindCount < 128 && kClueCount < 1024;
}
static_assert(kindsOk(), "text_kinds.def breaks a rule of its header");

}  // namespace fi_ext

constexpr bool FIXmlArgumentOk(std::string_view arg) {
    if (arg.empty()) return true;
    for (const fi_ext::Dialect& d : fi_ext::kDialects)
        if (d.kind == arg) return true;
    return false;
}

constexpr bool FITextKindArgumentOk(std::string_view arg) {
    for (const fi_ext::KindRow& k : fi_ext::kKinds)
        if (k.name == arg) return true;
    return false;
}

#endif
