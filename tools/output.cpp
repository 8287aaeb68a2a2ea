// tavfi: the output formats. Everything is appended to caller-owned strings
// that are reused from batch to batch, so formatting a line allocates nothing
// once the buffers have grown.
#include "output.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tool {

namespace {

const char kOctetStream[] = "application/octet-stream";

// extension -> the first identifier (in enumeration order) that uses it
std::unordered_map<std::string_view, uint16_t> gExtensionOwner;

// The display names of the identifiers that can be answered, looked up once
// before the run: gNameText holds them NUL-terminated, gNameAt[id] is where
// id's begins, plus one (0: not in the table, looked up when needed).
// gNameAt comes from calloc: its pages are zero until an identifier that is
// named touches them, so that the run does not clear 256 KiB at its start.
std::string gNameText;
struct FreeNames {
    void operator()(uint32_t* p) const { std::free(p); }
};
std::unique_ptr<uint32_t, FreeNames> gNameAt;

void addExtensions(uint16_t id) {
    const char* list = LOGetExtensions(id);
    if (list == nullptr) return;
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        gExtensionOwner.emplace(rest.substr(0, space), id);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
}

bool listHas(const char* list, std::string_view ext) {
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        if (rest.substr(0, space) == ext) return true;
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return false;
}

const char* ruleName(uint16_t rule) {
    switch (rule) {
        case FIRuleNone: return "none";
        case FIRuleContainer: return "container";
        case FIRuleStrong: return "strong";
        case FIRuleProgram: return "program";
        case FIRuleExtended: return "extended";
        default: return nullptr;
    }
}

// The digest columns of an item: hashes in kHashNames order, each its
// length in hex.
constexpr std::size_t kHexLength[kHashCount] = {32, 40, 64, 128};

void appendNumber(std::string& out, uint64_t n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The display name of an identifier, into buf.
const char* nameOf(uint16_t id, char* buf, uint32_t size) {
    if (LOGetString(LONameBase | id, buf, size, 0) != 0) std::snprintf(buf, size, "Unnamed format");
    return buf;
}

void appendHex(std::string& out, std::string_view s) {
    static const char kDigits[] = "0123456789abcdef";
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
}

const char* specialKind(int type) {
    switch (type) {
        case S_IFIFO: return "FIFO (named pipe)";
        case S_IFCHR: return "character device";
        case S_IFBLK: return "block device";
        case S_IFSOCK: return "socket";
        default: return "special file";
    }
}

// strerror_r comes in two shapes; both end up as a message pointer.
[[maybe_unused]] const char* pickMessage(int, const char* buf) { return buf; }
[[maybe_unused]] const char* pickMessage(const char* message, const char*) { return message; }

}  // namespace

void prepareExtensions(const Options& o) {
    gExtensionOwner.clear();
    gNameText.clear();
    gNameAt.reset(static_cast<uint32_t*>(std::calloc(65536, sizeof(uint32_t))));
    uint16_t cursor = 0, id = 0;
    char name[256];
    auto named = [&] {
        if (gNameAt == nullptr) return;  // no table: each name is looked up when it is needed
        char own[256];
        gNameAt.get()[id] = static_cast<uint32_t>(gNameText.size()) + 1;
        gNameText += nameOf(id, own, sizeof own);
        gNameText.push_back('\0');
    };
    for (int more = FIGetFirstId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextId(&cursor, &id, name, sizeof name)) {
        addExtensions(id);
        named();
    }
    // The extended identifiers are named with --core too: an answer's
    // name comes from the table either way.
    for (int more = FIGetFirstExtendedId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextExtendedId(&cursor, &id, name, sizeof name)) {
        if (!o.core) addExtensions(id);
        named();
    }
}

uint16_t extensionMismatch(std::string_view path, uint16_t id) {
    const char* own = LOGetExtensions(id);
    if (own == nullptr) return 0;  // not known to use none but some: no judgement
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 15 || dot + 1 == name.size()) return 0;
    char lower[16];
    const std::size_t n = name.size() - dot - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = name[dot + 1 + i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view ext(lower, n);
    if (listHas(own, ext)) return 0;
    const auto found = gExtensionOwner.find(ext);
    return found != gExtensionOwner.end() ? found->second : 0;
}

std::size_t utf8Sequence(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto cont = [&](std::size_t i) { return i < s.size() && (at(i) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (s.size() < 3 || !cont(1) || !cont(2)) return 0;
        if (b0 == 0xE0 && at(1) < 0xA0) return 0;   // overlong
        if (b0 == 0xED && at(1) > 0x9F) return 0;   // a surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (s.size() < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        if (b0 == 0xF0 && at(1) < 0x90) return 0;   // overlong
        if (b0 == 0xF4 && at(1) > 0x8F) return 0;   // beyond U+10FFFF
        return 4;
    }
    return 0;
}

bool appendJsonString(std::string& out, std::string_view s) {
    static const char kDigits[] = "0123456789abcdef";
    bool exact = true;
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy the longest run that needs no escape in one go.
        std::size_t j = i;
        while (j < s.size()) {
            const auto b = static_cast<unsigned char>(s[j]);
            if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
            ++j;
        }
        out.append(s.data() + i, j - i);
        i = j;
        if (i >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80) {
            const std::size_t n = utf8Sequence(s.substr(i));
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
                exact = false;
                ++i;
            } else {
                out.append(s.data() + i, n);
                i += n;
            }
            continue;
        }
        out.push_back('\\');
        switch (b) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '\b': out.push_back('b'); break;
            case '\f': out.push_back('f'); break;
            case '\n': out.push_back('n'); break;
            case '\r': out.push_back('r'); break;
            case '\t': out.push_back('t'); break;
            default:
                out += "u00";
                out.push_back(kDigits[b >> 4]);
                out.push_back(kDigits[b & 15]);
        }
        ++i;
    }
    out.push_back('"');
    return exact;
}

void appendCsvField(std::string& out, std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(s);
        return;
    }
    out.push_back('"');
    for (const char ch : s) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

void appendRaw(std::string& out, std::string_view s, bool escape) {
    if (!escape) {
        out.append(s);
        return;
    }
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b != 0x7F) {
            out.push_back(ch);
            continue;
        }
        out.push_back('\\');
        out.push_back(static_cast<char>('0' + (b >> 6)));
        out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
        out.push_back(static_cast<char>('0' + (b & 7)));
    }
}

// --- the member table ------------------------------------------------------------------

// When a member is shown (bits; none: always).
enum Shows : uint8_t {
    kBest = 1,     // the best answer's members: not with --core
    kExplain = 2,  // only with --explain
    kWarn = 4,     // in the line forms only with --warn
};

// Which forms show a member (bits).
enum Forms : uint8_t { kJson = 1, kCsv = 2, kLine = 4, kColumns = kJson | kCsv };

// How a member appears in the line forms, after the answer itself.
enum class InLine : uint8_t {
    No,
    Plain,  // "; VALUE"
    Text,   // "; VALUE", control characters escaped on a terminal
    Named,  // "; NAME VALUE"
};

// What a member's getter sees, and how it sets the member's value.
struct Cell {
    Formatter& f;
    const Options& o;
    const Item& it;
    std::string_view path;
    Row& row;
    Value& v;

    bool ok() const { return it.fail == Failure::None; }
    const FIAnswer& a() const { return it.answer; }
    void number(bool has, uint64_t n) {
        if (!has) return;
        v.kind = Value::Number;
        v.number = n;
    }
    void boolean(bool has, bool b) {
        if (!has) return;
        v.kind = Value::Bool;
        v.number = b ? 1 : 0;
    }
    // A string that outlives the run (a name, a MIME type), or null.
    void stable(const char* s) {
        if (s == nullptr) return;
        v.kind = Value::Text;
        v.stable = s;
    }
    // A string that is copied into the row, or null.
    void copy(const char* s) {
        if (s == nullptr) return;
        begin() += s;
        end();
    }
    // Text appended to the returned string between begin() and end().
    std::string& begin() {
        v.kind = Value::Text;
        v.at = static_cast<uint32_t>(row.text.size());
        return row.text;
    }
    void end() { v.size = static_cast<uint32_t>(row.text.size() - v.at); }
};

// The display name of an identifier, as a string that outlives the run, or
// null when it is not in the table.
static const char* tableName(uint16_t id) {
    const uint32_t at = gNameAt != nullptr ? gNameAt.get()[id] : 0;
    return at != 0 ? gNameText.c_str() + at - 1 : nullptr;
}

static void name(Cell& c, bool has, uint16_t id) {
    if (!has) return;
    if (const char* known = tableName(id)) {
        c.stable(known);
        return;
    }
    char buf[256];
    c.copy(nameOf(id, buf, sizeof buf));
}

static void digest(Cell& c, int k) {
    if (c.it.digests == nullptr) return;
    std::size_t at = 0;  // the digests asked for, in kHashNames order
    for (int j = 0; j < k; ++j)
        if ((c.o.hashes & (1u << j)) != 0) at += kHexLength[j];
    c.begin().append(c.it.digests + at, kHexLength[k]);
    c.end();
    c.v.raw = true;
}

struct Member {
    const char* name;  // JSON key and CSV column
    uint8_t shows;     // Shows bits
    uint8_t forms;     // Forms bits
    InLine line;
    int8_t hash;       // a digest: its place in kHashNames (shown when --hash asks for it); else -1
    void (*get)(Cell&);
};

// Every output member, in output order. A new member is one row here.
static constexpr Member kMembers[] = {
    {"path", 0, kColumns, InLine::No, -1, [](Cell&) {}},  // the writers write the path themselves
    {"size", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.it.size >= 0, static_cast<uint64_t>(c.it.size)); }},
    {"id", 0, kColumns, InLine::No, -1, [](Cell& c) { c.number(c.ok(), shownId(c.it, c.o)); }},
    {"name", 0, kColumns, InLine::No, -1, [](Cell& c) { name(c, c.ok(), shownId(c.it, c.o)); }},
    {"mime", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.stable(c.ok() ? LOGetMimeType(shownId(c.it, c.o)) : nullptr); }},
    {"rule", kBest, kColumns, InLine::No, -1, [](Cell& c) { c.stable(c.ok() ? ruleName(c.a().rule) : nullptr); }},
    {"extended_id", kBest, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.ok() && c.a().extendedId != 0, c.a().extendedId); }},
    {"strong", kBest, kColumns, InLine::No, -1,
     [](Cell& c) { c.boolean(c.ok() && c.a().extendedId != 0, c.a().strong != 0); }},
    {"core_id", kBest, kColumns, InLine::No, -1, [](Cell& c) { c.number(c.ok(), c.a().core.id); }},
    {"core_name", kBest, kColumns, InLine::No, -1, [](Cell& c) { name(c, c.ok(), c.a().core.id); }},
    {"entry", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.ok() && c.a().core.entry != 0, c.a().core.entry); }},
    {"detector", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.ok() && c.a().core.detector != 0, c.a().core.detector); }},
    {"explanation", kExplain, kLine, InLine::Plain, -1,
     [](Cell& c) {
         if (c.o.core)
             c.f.explanation(c.a().core, c.begin());
         else
             c.f.ruleExplanation(c.a(), c.begin());
         c.end();
     }},
    {"steps", kExplain, kColumns, InLine::No, -1,
     [](Cell& c) { c.copy(c.ok() && c.a().core.entry != 0 ? c.f.describeEntry(c.a().core.entry) : nullptr); }},
    {"line_text", kExplain | kBest, kColumns, InLine::No, -1,
     [](Cell& c) { c.copy(c.ok() && c.a().line != 0 ? c.f.describeLine(c.a().line) : nullptr); }},
    {"md5", 0, kColumns | kLine, InLine::Named, 0, [](Cell& c) { digest(c, 0); }},
    {"sha1", 0, kColumns | kLine, InLine::Named, 1, [](Cell& c) { digest(c, 1); }},
    {"sha256", 0, kColumns | kLine, InLine::Named, 2, [](Cell& c) { digest(c, 2); }},
    {"sha512", 0, kColumns | kLine, InLine::Named, 3, [](Cell& c) { digest(c, 3); }},
    {"warning", kWarn, kColumns | kLine, InLine::Text, -1,
     [](Cell& c) {
         if (!c.ok() || c.it.mismatch == 0) return;
         c.f.warning(c.path, c.it, c.begin());
         c.end();
     }},
    {"error", 0, kColumns, InLine::No, -1,
     [](Cell& c) {
         if (c.ok()) return;
         c.f.reason(c.it, c.begin());
         c.end();
     }},
};

static constexpr bool digestsInOrder() {
    int k = 0;
    for (const Member& m : kMembers)
        if (m.hash >= 0 && (m.hash != k++ || std::string_view(m.name) != kHashNames[m.hash])) return false;
    return k == kHashCount;
}
static_assert(digestsInOrder(), "one digest member per kHashNames entry, in its order and under its name");

static bool shownIn(const Member& m, const Options& o, uint8_t form) {
    if ((m.forms & form) == 0) return false;
    if ((m.shows & kBest) != 0 && o.core) return false;
    if ((m.shows & kExplain) != 0 && !o.explain) return false;
    if ((m.shows & kWarn) != 0 && form == kLine && !o.warn) return false;
    return m.hash < 0 || (o.hashes & (1u << m.hash)) != 0;
}

static uint8_t formOf(Format f) {
    switch (f) {
        case Format::Json: return kJson;
        case Format::Csv: return kCsv;
        default: return kLine;
    }
}


Formatter::Formatter(const Options& o, bool escapeOut, bool escapeErr)
    : o_(o), escapeOut_(escapeOut), escapeErr_(escapeErr) {
    formatSize(o.stdinLimit, limit_, sizeof limit_);
    steps_[0] = '\0';
    const uint8_t form = formOf(o.format);
    for (const Member& m : kMembers)
        if (shownIn(m, o, form)) shown_.push_back(&m);
    row_.values.resize(shown_.size());
}

std::vector<std::string_view> Formatter::memberNames() const {
    std::vector<std::string_view> names;
    const uint8_t form = o_.format == Format::Csv ? kCsv : kJson;
    for (const Member& m : kMembers)
        if (shownIn(m, o_, form)) names.emplace_back(m.name);
    return names;
}

std::string Formatter::header() const {
    if (o_.format != Format::Csv) return {};
    std::string h;
    for (const Member* m : shown_) {
        if (!h.empty()) h.push_back(',');
        h += m->name;
    }
    h.push_back('\n');
    return h;
}

void Formatter::reason(const Item& it, std::string& out) const {
    switch (it.fail) {
        case Failure::None: break;
        case Failure::Errno: {
            char buf[128];
            out += pickMessage(strerror_r(it.err, buf, sizeof buf), buf);
            break;
        }
        case Failure::BrokenLink: out += "Broken symbolic link"; break;
        case Failure::IsDirectory:
            // Under -r a directory is walked: this one was not one yet when
            // it was listed.
            out += o_.recursive ? "Is a directory (it was not one when it was listed)" : "Is a directory (-r walks it)";
            break;
        case Failure::Special:
            out += specialKind(it.err);
            out += ", not opened without --special";
            break;
        case Failure::TooLarge:
            out += "Larger than the --stdin-limit of ";
            out += limit_;
            break;
        case Failure::Spool: {
            char buf[128];
            out += "Cannot spool it to a temporary file ($TMPDIR): ";
            out += pickMessage(strerror_r(it.err, buf, sizeof buf), buf);
            break;
        }
        case Failure::Identify: out += "Identification failed: out of memory"; break;
        case Failure::Loop: out += "Directory loop, not walked again"; break;
    }
}

const char* Formatter::describeEntry(uint16_t entry) {
    return FIDescribeEntry(entry, steps_, sizeof steps_) == 0 ? steps_ : nullptr;
}

const char* Formatter::describeLine(uint16_t line) {
    return FIDescribeLine(line, steps_, sizeof steps_) == 0 ? steps_ : nullptr;
}

void Formatter::explanation(const FIMatch& m, std::string& out) {
    if (m.entry == 0) {
        out += "no entry matched";
        return;
    }
    out += "entry ";
    appendNumber(out, m.entry);
    if (m.detector != 0) {
        out += ", detector ";
        appendNumber(out, m.detector);
    }
    out += ": ";
    const char* steps = describeEntry(m.entry);
    if (steps != nullptr) out += steps;
}

// "rule program: entry 102: ..." when the program answered (and "; extended
// line N not taken: TEXT" when a line matched too); otherwise "rule strong,
// extended line N: TEXT; program: NAME (ID), entry ...".
void Formatter::ruleExplanation(const FIAnswer& a, std::string& out) {
    const char* rule = ruleName(a.rule);
    out += "rule ";
    out += rule != nullptr ? rule : "?";
    auto line = [&](const char* before, const char* after) {
        out += before;
        appendNumber(out, a.line);
        out += after;
        const char* text = describeLine(a.line);
        if (text != nullptr) out += text;
    };
    char name[256];
    if (a.rule == FIRuleProgram || a.rule == FIRuleNone) {
        out += ": ";
        explanation(a.core, out);
        if (a.line != 0) line("; extended line ", " not taken: ");
        return;
    }
    if (a.line != 0) line(", extended line ", ": ");
    out += "; program: ";
    const char* known = tableName(a.core.id);
    out += known != nullptr ? known : nameOf(a.core.id, name, sizeof name);
    out += " (";
    appendNumber(out, a.core.id);
    out += "), ";
    explanation(a.core, out);
}

// "extension mismatch: .tif is used by TIFF image (1501)"
void Formatter::warning(std::string_view path, const Item& it, std::string& out) {
    char name[256];
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    out += "extension mismatch: ";
    if (dot != std::string_view::npos) {
        out += base.substr(dot);
        out += " is used by ";
    } else {
        out += "the name's extension is used by ";
    }
    out += nameOf(it.mismatch, name, sizeof name);
    out += " (";
    appendNumber(out, it.mismatch);
    out.push_back(')');
}

void Formatter::resolve(std::string_view path, const Item& it) {
    row_.path = path;
    row_.text.clear();
    for (std::size_t k = 0; k < shown_.size(); ++k) {
        Value& v = row_.values[k];
        v = Value{};
        Cell c{*this, o_, it, path, row_, v};
        shown_[k]->get(c);
    }
}

void Formatter::format(std::string_view path, const Item& it, std::string& out, std::string& err) {
    if (it.fail != Failure::None) {
        err += "tavfi: ";
        appendRaw(err, path, escapeErr_);
        err += ": ";
        reason(it, err);
        err.push_back('\n');
        if (o_.format != Format::Json && o_.format != Format::Csv) return;  // the line forms: nothing on stdout
    }
    resolve(path, it);
    switch (o_.format) {
        case Format::Plain:
        case Format::Mime:
        case Format::Id: lineFormat(it, out); return;
        case Format::Json: jsonFormat(out); return;
        case Format::Csv: csvFormat(out); return;
    }
}

void Formatter::lineFormat(const Item& it, std::string& out) {
    const uint16_t id = shownId(it, o_);
    if (!o_.brief && o_.format != Format::Id) {
        appendRaw(out, row_.path, escapeOut_);
        out += ": ";
    }
    if (o_.format == Format::Id) {
        appendNumber(out, id);
    } else if (o_.format == Format::Mime) {
        const char* mime = LOGetMimeType(id);
        out += mime != nullptr ? mime : kOctetStream;
    } else {
        const char* known = tableName(id);
        char name[256];
        out += known != nullptr ? known : nameOf(id, name, sizeof name);
        out += " (";
        appendNumber(out, id);
        out.push_back(')');
    }
    for (std::size_t k = 0; k < shown_.size(); ++k) {
        const Value& v = row_.values[k];
        if (v.kind != Value::Text) continue;
        out += "; ";
        if (shown_[k]->line == InLine::Named) {
            out += shown_[k]->name;
            out.push_back(' ');
        }
        appendRaw(out, row_.view(v), escapeOut_ && shown_[k]->line == InLine::Text);
    }
    out.push_back(o_.print0 ? '\0' : '\n');
}

void Formatter::jsonFormat(std::string& out) {
    out += "{\"path\":";
    if (!appendJsonString(out, row_.path)) {
        out += ",\"path_hex\":\"";
        appendHex(out, row_.path);
        out.push_back('"');
    }
    for (std::size_t k = 1; k < shown_.size(); ++k) {  // 0 is the path
        const Value& v = row_.values[k];
        out += ",\"";
        out += shown_[k]->name;
        out += "\":";
        switch (v.kind) {
            case Value::Null: out += "null"; break;
            case Value::Number: appendNumber(out, v.number); break;
            case Value::Bool: out += v.number != 0 ? "true" : "false"; break;
            case Value::Text:
                if (v.raw) {
                    out.push_back('"');
                    out += row_.view(v);
                    out.push_back('"');
                } else {
                    appendJsonString(out, row_.view(v));
                }
                break;
        }
    }
    out += "}\n";
}

void Formatter::csvFormat(std::string& out) {
    appendCsvField(out, row_.path);
    for (std::size_t k = 1; k < shown_.size(); ++k) {  // 0 is the path
        const Value& v = row_.values[k];
        out.push_back(',');
        switch (v.kind) {
            case Value::Null: break;
            case Value::Number: appendNumber(out, v.number); break;
            case Value::Bool: out += v.number != 0 ? "true" : "false"; break;
            case Value::Text:
                if (v.raw)
                    out += row_.view(v);
                else
                    appendCsvField(out, row_.view(v));
                break;
        }
    }
    out.push_back('\n');
}

void Formatter::summary(const std::array<uint64_t, 65536>& counts, const Totals& totals, bool json,
                        std::string& out) const {
    std::vector<uint16_t> ids;
    uint64_t answered = 0;
    for (std::size_t id = 0; id < counts.size(); ++id)
        if (counts[id] != 0) {
            ids.push_back(static_cast<uint16_t>(id));
            answered += counts[id];
        }
    const uint64_t unknown = counts[FIIdUnknown];
    const uint64_t identified = answered - unknown;
    std::stable_sort(ids.begin(), ids.end(),
                     [&](uint16_t a, uint16_t b) { return counts[a] > counts[b]; });
    char name[256];
    if (json) {
        out += "{\"summary\":{\"files\":";
        appendNumber(out, totals.files);
        out += ",\"identified\":";
        appendNumber(out, identified);
        out += ",\"unknown\":";
        appendNumber(out, unknown);
        out += ",\"errors\":";
        appendNumber(out, totals.errors);
        out += ",\"extension_mismatches\":";
        appendNumber(out, totals.mismatches);
        out += ",\"counts\":[";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i > 0) out.push_back(',');
            out += "{\"id\":";
            appendNumber(out, ids[i]);
            out += ",\"name\":";
            appendJsonString(out, nameOf(ids[i], name, sizeof name));
            out += ",\"count\":";
            appendNumber(out, counts[ids[i]]);
            out.push_back('}');
        }
        out += "]}}\n";
        return;
    }
    int width = 5;  // "count"
    for (uint64_t n = std::max(totals.files, uint64_t{1}); n >= 100000; n /= 10) ++width;
    char line[400];
    std::snprintf(line, sizeof line, "%*s  %4s  %s\n", width, "count", "id", "name");
    out += line;
    for (const uint16_t id : ids) {
        std::snprintf(line, sizeof line, "%*llu  %4u  %s\n", width,
                      static_cast<unsigned long long>(counts[id]), id,
                      nameOf(id, name, sizeof name));
        out += line;
    }
    const std::pair<uint64_t, const char*> totalLines[] = {
        {identified, "identified"},
        {unknown, "unknown (1999)"},
        {totals.errors, "errors"},
        {totals.mismatches, "extension mismatches"},
    };
    for (const auto& [n, what] : totalLines) {
        std::snprintf(line, sizeof line, "%*llu  %4s  %s\n", width, static_cast<unsigned long long>(n), "", what);
        out += line;
    }
}

void Formatter::list(std::string& out) const {
    uint16_t cursor = 0, id = 0;
    char name[256];
    if (o_.format == Format::Csv) out += "id,name,mime\n";
    auto row = [&] {
        const char* mime = LOGetMimeType(id);
        switch (o_.format) {
            case Format::Json:
                out += "{\"id\":";
                appendNumber(out, id);
                out += ",\"name\":";
                appendJsonString(out, name);
                out += ",\"mime\":";
                if (mime != nullptr)
                    appendJsonString(out, mime);
                else
                    out += "null";
                out += "}\n";
                break;
            case Format::Csv:
                appendNumber(out, id);
                out.push_back(',');
                appendCsvField(out, name);
                out.push_back(',');
                if (mime != nullptr) appendCsvField(out, mime);
                out.push_back('\n');
                break;
            default:
                appendNumber(out, id);
                out.push_back('\t');
                out += name;
                if (o_.mime) {
                    out.push_back('\t');
                    out += mime != nullptr ? mime : kOctetStream;
                }
                out.push_back('\n');
        }
    };
    for (int more = FIGetFirstId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextId(&cursor, &id, name, sizeof name))
        row();
    if (o_.core) return;
    for (int more = FIGetFirstExtendedId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextExtendedId(&cursor, &id, name, sizeof name))
        row();
}

}  // namespace tool
