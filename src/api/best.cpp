// The exported functions of the second layer: both layers' identification
// (the rules are extended/best.cpp's), the extended enumeration, the texts
// that say what answered and why, the rule names, and the extension check.
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "engine/program.h"
#include "extended/best.h"
#include "extended/probes/probes.h"
#include "extended/pronom/pronom.h"
#include "extended/set.h"
#include "tavfi/strings.h"
#include "tavfi/tavfi.h"
#include "toolkit/bytes.h"
#include "toolkit/io/lend.h"
#include "toolkit/strings/text.h"

namespace {

// The extended layer's look at the file behind handle, after the program's:
// its first bytes (lent by the handle when it can, which IOOpen's handles
// already hold from the program's reads), then the lines, then the version
// of the matched line's format and what a gzip stream holds (*inner).
uint16_t matchExtended(IOHandle* handle, uint8_t* headBuffer, uint16_t* version, uint16_t* inner) {
    FIExtSource source = FIExtOpen(handle);
    const uint32_t want = source.size < FIExtHeadSize ? static_cast<uint32_t>(source.size) : FIExtHeadSize;
    const uint8_t* head = headBuffer;
    uint32_t headLength = 0;
    if (want > 0 && IOLend(handle, 0, want, &head) == static_cast<int64_t>(want)) {
        headLength = want;
        source.delivered += want;  // counted as a read would be, so that answers do not depend on lending
    } else {
        head = headBuffer;
        headLength = want > 0 ? FIExtRead(&source, 0, headBuffer, want) : 0;
    }
    FIContainerCache cache;
    const FIProbeInput in{&source, head, headLength, &cache};
    const uint16_t line = FIExtMatch(in);
    // The version of the format whose PUID the file carries (the line's, or
    // its nearest parent's with one), where its bytes tell one
    // (pronom/versions.cpp).
    const FIExtLine* matched = FIExtGetLine(line);
    *version = matched != nullptr ? FIPronomReadVersion(FIPuidOwner(matched->id), in) : 0;
    *inner = FIProbeInner(in);
    return line;
}

// "entry 102: REWIND ...", "entry 49, detector 1101: CALL 1101", "no entry matched".
void describeMatch(const FIMatch& m, LOText& out) {
    if (m.entry == 0) {
        out.add("no entry matched");
        return;
    }
    out.add("entry ").number(m.entry);
    if (m.detector != 0) out.add(", detector ").number(m.detector);
    out.add(": ");
    if (const char* steps = FIEntrySource(m.entry)) out.add(steps);
}

// The reason of the answer (FIAppendReason), then, when the answer is the
// extended line's by a rule other than the container rule (whose reason
// says what is inside), what the line's probe found.
void describeReason(const FIAnswer& a, LOText& out) {
    const bool reason = (a.reason & FIReasonKind) != FIReasonNone;
    if (reason) FIAppendReason(a.reason, out);
    const FIExtLine* line = FIExtGetLine(a.line);
    const bool tookLine = line != nullptr && a.id == line->id && a.rule != FIRuleContainer;
    if (tookLine && line->evidence != nullptr) out.add(reason ? "; the line's probe found " : "the line's probe found ").add(line->evidence);
}

// extension -> the first identifier, in the order of the enumerations, whose
// format uses it: over every identifier, and over the program's alone.
struct ExtensionOwners {
    std::unordered_map<std::string_view, uint16_t> all, program;

    static void add(std::unordered_map<std::string_view, uint16_t>& owners, uint16_t id) {
        const char* list = LOGetExtensions(id);
        for (std::string_view rest = list != nullptr ? list : ""; !rest.empty();) {
            const std::size_t space = rest.find(' ');
            owners.emplace(rest.substr(0, space), id);  // the first owner stays
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
    }

    ExtensionOwners() {
        uint16_t cursor = 0, id = 0;
        for (int more = FIGetFirstId(&cursor, &id, nullptr, 0); more != 0;
             more = FIGetNextId(&cursor, &id, nullptr, 0)) {
            add(all, id);
            add(program, id);
        }
        // A weak line's extensions are those of a guess (a text kind's
        // .conf, .inc or .1): they make no other format's file a mismatch.
        for (int more = FIGetFirstExtendedId(&cursor, &id, nullptr, 0); more != 0;
             more = FIGetNextExtendedId(&cursor, &id, nullptr, 0)) {
            const FIExtLine* line = FIExtFind(id);
            if (line != nullptr && line->strong) add(all, id);
        }
    }
};

const ExtensionOwners& extensionOwners() {
    static const ExtensionOwners owners;  // built once, constant after
    return owners;
}

bool listHas(const char* list, std::string_view word) {
    for (std::string_view rest = list; !rest.empty();) {
        const std::size_t space = rest.find(' ');
        if (rest.substr(0, space) == word) return true;
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return false;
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
    uint16_t version = 0, inner = 0;
    f.line = matchExtended(handle, headBuffer, &version, &inner);
    *answer = FIDecideBest(f);
    answer->version = version;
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
    // The first identifier above the cursor.
    const uint16_t next = *cursor != FIExtendedEnd ? FIExtIdAbove(*cursor) : 0;
    if (next != 0) {
        *cursor = *id = next;
        LOCopyText(FIExtFind(next)->name, name, nameSize);
        return 1;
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
    LOCopyText(l->test, buffer, size);
    return 0;
}

const char* FIRuleName(uint16_t rule) {
    switch (rule) {
        case FIRuleNone: return "none";
        case FIRuleContainer: return "container";
        case FIRuleStrong: return "strong";
        case FIRuleInformative: return "informative";
        case FIRuleCore: return "program";
        case FIRuleExtended: return "extended";
        default: return nullptr;
    }
}

uint16_t FIDescribeMatch(const FIMatch* match, char* buffer, uint32_t size) {
    if (match == nullptr) return 0xFFFF;
    LOText out(buffer, size);
    describeMatch(*match, out);
    return 0;
}

// "rule program: entry 102: ...; extended line N not taken: TEXT" when the
// program's answer stands; otherwise "rule strong, extended line N: TEXT;
// program: NAME (ID), entry ..."; then "; because REASON" when there is one.
uint16_t FIDescribeAnswer(const FIAnswer* a, char* buffer, uint32_t size) {
    if (a == nullptr) return 0xFFFF;
    LOText out(buffer, size);
    const char* rule = FIRuleName(a->rule);
    out.add("rule ").add(rule != nullptr ? rule : "?");
    const FIExtLine* line = FIExtGetLine(a->line);
    if (a->rule == FIRuleCore || a->rule == FIRuleNone) {
        out.add(": ");
        describeMatch(a->core, out);
        if (line != nullptr) out.add("; extended line ").number(a->line).add(" not taken: ").add(line->test);
    } else {
        if (line != nullptr) out.add(", extended line ").number(a->line).add(": ").add(line->test);
        char name[256];
        if (LOGetString(LONameBase | a->core.id, name, sizeof name, 0) != 0) LOCopyText("Unnamed format", name, sizeof name);
        out.add("; program: ").add(name).add(" (").number(a->core.id).add("), ");
        describeMatch(a->core, out);
    }
    char why[1024];
    LOText reason(why, sizeof why);
    describeReason(*a, reason);
    if (why[0] != '\0') out.add("; because ").add(why);
    return 0;
}

uint16_t FIDescribeReason(const FIAnswer* a, char* buffer, uint32_t size) {
    if (a == nullptr) return 0xFFFF;
    LOText out(buffer, size);
    describeReason(*a, out);
    return 0;
}

uint16_t FIExtensionMismatch(uint16_t id, const char* fileName, uint32_t flags) {
    if (fileName == nullptr) return 0;
    const char* own = LOGetExtensions(id);
    if (own == nullptr) return 0;  // not known to use none but some: no judgement
    const std::string_view path(fileName);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot - 1 > 15) return 0;
    char lower[16];
    const std::size_t n = name.size() - dot - 1;
    for (std::size_t i = 0; i < n; ++i) lower[i] = fi_bytes::lowerAscii(name[dot + 1 + i]);
    const std::string_view ext(lower, n);
    if (listHas(own, ext)) return 0;
    // Digits alone say little (libx.so.1, a page of section 1): no judgement.
    bool digits = true;
    for (const char c : ext) digits = digits && c >= '0' && c <= '9';
    if (digits) return 0;
    // A format's extensions are its kinds' too: an XML dialect's file named
    // .xml, a text file named after the text kind it is not told as.
    uint16_t family[64];
    std::size_t members = 0;
    for (uint16_t up = id; up != 0 && members < std::size(family); up = LOGetParent(up)) {
        family[members++] = up;
        const char* theirs = up != id ? LOGetExtensions(up) : nullptr;
        if (theirs != nullptr && listHas(theirs, ext)) return 0;
    }
    const ExtensionOwners& owners = extensionOwners();
    const auto& table = (flags & FIMismatchCoreOnly) != 0 ? owners.program : owners.all;
    const auto found = table.find(ext);
    if (found == table.end()) return 0;
    // Nor is a file a mismatch for the extension of a format of its own
    // family (one with a parent in common: ASCII text named .py, XML named
    // .conf).
    std::size_t steps = 0;
    for (uint16_t up = found->second; up != 0 && steps < std::size(family); up = LOGetParent(up), ++steps)
        for (std::size_t k = 0; k < members; ++k)
            if (family[k] == up) return 0;
    return found->second;
}

}  // extern "C"
