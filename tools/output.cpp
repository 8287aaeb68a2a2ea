// tavfi: the output formats. Everything is appended to caller-owned strings
// that are reused from batch to batch, so formatting a line allocates nothing
// once the buffers have grown.
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iterator>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tool {

namespace {

const char kOctetStream[] = "application/octet-stream";

// The display names of the identifiers that can be answered (the program's,
// FIIdFirst up to FIIdEnd, and the extended ones), each looked up when an
// answer first shows it and kept for the run, whichever thread asks:
// gNames[id] is its name, kNoName when it has none, null until asked. A
// table made in full before the run would cost more than most runs name.
// (Zero-initialized: its pages stay untouched until a name is kept.)
std::atomic<const char*> gNames[65536];
// Recognised by its address, not by its text, so tableName() must store and compare this very
// pointer.
const char kNoName[] = "";

// The digest columns of an item: hashes in kHashNames order, each its
// length in hex.
constexpr std::size_t kHexLength[kHashCount] = {32, 40, 64, 128};

// 24 characters hold the longest value, which has 20 digits, so to_chars cannot run out of room
// and its error code needs no test.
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

// Two lower-case digits per byte: C3 A9 becomes "c3a9". The cast matters where char is signed,
// since a byte of 0x80 or more would otherwise give a negative index.
void appendHex(std::string& out, std::string_view s) {
    static const char kDigits[] = "0123456789abcdef";
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
}

// Takes the file type bits of a mode. reason() passes Item::err here, which holds such a type, not
// an errno, when the failure is Special.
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
// The GNU function returns the message, which need not be in the buffer; the POSIX one returns an
// int and fills the buffer. Overload resolution on that result picks the right version, and
// maybe_unused covers the one that a given platform never calls.
[[maybe_unused]] const char* pickMessage(const char* message, const char*) { return message; }

}  // namespace

uint16_t extensionMismatch(const char* path, uint16_t id, const Options& o) {
    return FIExtensionMismatch(id, path, o.core ? FIMismatchCoreOnly : 0);
}

// Gives the length, 1 to 4, of the well-formed UTF-8 sequence that s starts with, or 0 when s is
// empty, malformed or cut short. E2 82 AC gives 3, and E2 82 alone gives 0.
std::size_t utf8Sequence(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Tests the bound before the byte, so a sequence cut off by the end of s is never read past
    // it.
    auto cont = [&](std::size_t i) { return i < s.size() && (at(i) & 0xC0) == 0x80; };
    // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII characters.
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

// Appends s as a quoted JSON string and returns false when a byte had to be replaced, which means
// the text no longer gives back the original. jsonFormat() relies on that to add path_hex.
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
                // Only one byte is skipped, so that the next gets its own chance: E2 82 followed
                // by 'A' gives two replacement characters and then the 'A'.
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

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". A name with a newline thus remains one field.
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

// With escape set, control bytes become a backslash and three octal digits: ESC (0x1B) prints as
// \033 and DEL as \177, so a file name cannot move the cursor or add a line. Bytes from 0x80 up
// pass through, which keeps UTF-8 names readable.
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
    kInside = 8,   // only with -z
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

    // Getters test this before they read a(), since the answer counts only when nothing failed.
    bool ok() const { return it.fail == Failure::None; }
    const FIAnswer& a() const { return it.answer; }
    void number(bool has, uint64_t n) {
        // Without a value the cell stays as resolve() reset it, which the writers show as null in
        // JSON and an empty field in CSV.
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
        // The text is copied at once, so s may point to a local buffer or to one that the next
        // call overwrites.
        begin() += s;
        end();
    }
    // Text appended to the returned string between begin() and end().
    std::string& begin() {
        v.kind = Value::Text;
        // An offset is kept rather than a pointer, because row.text may move when later members
        // append to it.
        v.at = static_cast<uint32_t>(row.text.size());
        return row.text;
    }
    // The size is whatever was added since begin(), so one cell must be finished before the next
    // one starts.
    void end() { v.size = static_cast<uint32_t>(row.text.size() - v.at); }
};

// The display name of an identifier that can be answered, as a string that
// outlives the run, or null when it has none (or cannot be kept).
static const char* tableName(uint16_t id) {
    // Identifiers outside both ranges have no slot in use; callers fall back to nameOf(), which
    // always gives some text.
    if ((id < FIIdFirst || id >= FIIdEnd) && id < FIExtendedFirst) return nullptr;
    // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
    // sees the characters behind it.
    const char* kept = gNames[id].load(std::memory_order_acquire);
    if (kept == nullptr) {
        char own[256];
        // An identifier without a name is kept as kNoName, so the lookup is not repeated for it.
        const char* made = LOGetString(LONameBase | id, own, sizeof own, 0) == 0 ? strdup(own) : kNoName;
        // Out of memory: nothing is kept, the caller does without the lasting string, and a later
        // call tries again.
        if (made == nullptr) return nullptr;
        // When two threads make the same name, one pointer wins and stays for the run. A failed
        // exchange loads the winner into kept, so both return the same string.
        if (gNames[id].compare_exchange_strong(kept, made, std::memory_order_acq_rel)) {
            kept = made;
        } else if (made != kNoName) {
            std::free(const_cast<char*>(made));  // another thread kept its own first
        }
    }
    return kept != kNoName ? kept : nullptr;
}

// Prefers the kept string, which needs no copy. Otherwise the text goes through a local buffer
// into the row, so an answer still has a name, if only "Unnamed format".
static void name(Cell& c, bool has, uint16_t id) {
    if (!has) return;
    if (const char* known = tableName(id)) {
        c.stable(known);
        return;
    }
    char buf[256];
    c.copy(nameOf(id, buf, sizeof buf));
}

const char* shownName(uint16_t id) { return tableName(id); }

// The digests of an item stand one after another without separators, only those asked for: md5 and
// sha256 together take 32 + 64 = 96 characters.
std::size_t digestsLength(const Options& o) {
    std::size_t n = 0;
    for (int k = 0; k < kHashCount; ++k)
        if ((o.hashes & (1u << k)) != 0) n += kHexLength[k];
    return n;
}

// For places that have room for one digest, the DROID HASH column and the report. First means
// kHashNames order, not command-line order: "--hash=sha1 --hash=md5" gives the md5, which stands
// at the start of the text.
std::string_view firstDigest(const Item& it, const Options& o) {
    if (it.digests == nullptr) return {};
    for (int k = 0; k < kHashCount; ++k)
        if ((o.hashes & (1u << k)) != 0) return {it.digests, kHexLength[k]};
    return {};
}

// The formats the answer is a kind of, nearest first (LOGetParent): a list
// (JSON [a,b], CSV "a b"), empty when it is a kind of none.
static void parents(Cell& c) {
    if (!c.ok()) return;
    std::string& t = c.begin();
    const std::size_t at = t.size();
    uint16_t up = LOGetParent(shownId(c.it, c.o));
    // The cap of 64 steps ends the walk even if the parent links were to form a ring.
    for (int steps = 0; up != 0 && steps < 64; up = LOGetParent(up), ++steps) {
        // The row text already holds earlier members, so "first in the list" is judged from the
        // starting size, not from an empty string.
        if (t.size() != at) t.push_back(' ');
        appendNumber(t, up);
    }
    c.end();
    // Set last because begin() marks the cell as Text. As Numbers, the text "12 7" becomes [12,7]
    // in JSON, and no parents gives [] rather than null.
    c.v.kind = Value::Numbers;
}

// Finds digest k by adding up the lengths of those asked for before it. With md5 and sha256, the
// sha256 starts at 32. It is right only for a digest that was asked for, which shownIn() sees to.
static void digest(Cell& c, int k) {
    if (c.it.digests == nullptr) return;
    std::size_t at = 0;  // the digests asked for, in kHashNames order
    for (int j = 0; j < k; ++j)
        if ((c.o.hashes & (1u << j)) != 0) at += kHexLength[j];
    c.begin().append(c.it.digests + at, kHexLength[k]);
    c.end();
    // Hex digits need no escaping or quoting, so the writers may copy them without a scan.
    c.v.raw = true;
}

// Describes one member: its name, when and where it shows, and how to get its value. get is a
// plain function pointer, so the lambdas in the table cannot capture anything and reach all they
// need through the Cell.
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
    {"container", kInside, kColumns, InLine::No, -1, [](Cell& c) { c.copy(c.it.container); }},
    {"depth", kInside, kColumns, InLine::No, -1, [](Cell& c) { c.number(true, c.it.depth); }},
    {"size", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.it.size >= 0, static_cast<uint64_t>(c.it.size)); }},
    {"id", 0, kColumns, InLine::No, -1, [](Cell& c) { c.number(c.ok(), shownId(c.it, c.o)); }},
    {"name", 0, kColumns, InLine::No, -1, [](Cell& c) { name(c, c.ok(), shownId(c.it, c.o)); }},
    {"mime", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.stable(c.ok() ? LOGetMimeType(shownId(c.it, c.o)) : nullptr); }},
    {"puid", kBest, kColumns, InLine::No, -1, [](Cell& c) { c.stable(c.ok() ? FIGetAnswerPuid(&c.a()) : nullptr); }},
    {"version", kBest, kColumns, InLine::No, -1,
     [](Cell& c) { c.stable(c.ok() ? FIGetAnswerVersion(&c.a()) : nullptr); }},
    {"rule", kBest, kColumns, InLine::No, -1, [](Cell& c) { c.stable(c.ok() ? FIRuleName(c.a().rule) : nullptr); }},
    {"extended_id", kBest, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.ok() && c.a().extendedId != 0, c.a().extendedId); }},
    {"strong", kBest, kColumns, InLine::No, -1,
     [](Cell& c) { c.boolean(c.ok() && c.a().extendedId != 0, c.a().strong != 0); }},
    {"inner", kBest, kColumns, InLine::No, -1, [](Cell& c) { c.number(c.ok() && c.a().inner != 0, c.a().inner); }},
    {"parents", kBest, kColumns, InLine::No, -1, [](Cell& c) { parents(c); }},
    {"core_id", kBest, kColumns, InLine::No, -1, [](Cell& c) { c.number(c.ok(), c.a().core.id); }},
    {"core_name", kBest, kColumns, InLine::No, -1, [](Cell& c) { name(c, c.ok(), c.a().core.id); }},
    {"entry", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.ok() && c.a().core.entry != 0, c.a().core.entry); }},
    {"detector", 0, kColumns, InLine::No, -1,
     [](Cell& c) { c.number(c.ok() && c.a().core.detector != 0, c.a().core.detector); }},
    {"explanation", kExplain, kLine, InLine::Plain, -1,
     [](Cell& c) {
         // Needs no test for a failed item: this member is shown in the line forms alone, and
         // format() returns before resolve() for a failure there.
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
    {"note", kInside, kColumns | kLine, InLine::Text, -1, [](Cell& c) { c.copy(c.ok() ? c.it.note : nullptr); }},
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

// Runs at compile time. digest() and shownIn() use Member::hash both as a bit number and as an
// index into kHashNames, so a swapped, missing or misnamed digest row would print one digest under
// another's name; here it stops the build instead.
static constexpr bool digestsInOrder() {
    int k = 0;
    for (const Member& m : kMembers)
        if (m.hash >= 0 && (m.hash != k++ || std::string_view(m.name) != kHashNames[m.hash])) return false;
    return k == kHashCount;
}
static_assert(digestsInOrder(), "one digest member per kHashNames entry, in its order and under its name");

// Each bit in shows adds a condition, and all of them must hold: line_text needs --explain and no
// --core. form must be a single bit, as kWarn compares it with kLine: a CSV always has the warning
// column, while a text line shows it only with --warn.
static bool shownIn(const Member& m, const Options& o, uint8_t form) {
    if ((m.forms & form) == 0) return false;
    if ((m.shows & kBest) != 0 && o.core) return false;
    if ((m.shows & kExplain) != 0 && !o.explain) return false;
    if ((m.shows & kWarn) != 0 && form == kLine && !o.warn) return false;
    if ((m.shows & kInside) != 0 && !o.inside) return false;
    return m.hash < 0 || (o.hashes & (1u << m.hash)) != 0;
}

static uint8_t formOf(Format f) {
    switch (f) {
        case Format::Json: return kJson;
        case Format::Csv: return kCsv;
        // Droid ends up here as well, without effect on its rows, since droidRow() has its own
        // columns and never looks at shown_.
        default: return kLine;
    }
}


Formatter::Formatter(const Options& o, bool escapeOut, bool escapeErr)
    : o_(o), escapeOut_(escapeOut), escapeErr_(escapeErr) {
    // Made once here for the TooLarge message of reason().
    formatSize(o.stdinLimit, limit_, sizeof limit_);
    steps_[0] = '\0';
    const uint8_t form = formOf(o.format);
    // The pointers lead into a static table, so they stay valid. From here on row_.values[k]
    // belongs to shown_[k], which is why both have the same length.
    for (const Member& m : kMembers)
        if (shownIn(m, o, form)) shown_.push_back(&m);
    row_.values.resize(shown_.size());
    // Only DROID rows show full paths. If the current directory cannot be told, cwd_ stays empty
    // and relative paths are printed as given.
    if (o.format == Format::Droid) {
        char buf[4096];
        if (getcwd(buf, sizeof buf) != nullptr) cwd_ = buf;
    }
}

// Goes through the table anew instead of using shown_, because a form that is neither JSON nor CSV
// is answered with the JSON members.
std::vector<std::string_view> Formatter::memberNames() const {
    std::vector<std::string_view> names;
    const uint8_t form = o_.format == Format::Csv ? kCsv : kJson;
    for (const Member& m : kMembers)
        if (shownIn(m, o_, form)) names.emplace_back(m.name);
    return names;
}

// The columns of DROID's CSV export, in its order; every field is quoted.
static constexpr const char* kDroidColumns[] = {
    "ID",   "PARENT_ID",     "URI",           "FILE_PATH", "NAME",        "METHOD",
    "STATUS", "SIZE",        "TYPE",          "EXT",       "LAST_MODIFIED", "EXTENSION_MISMATCH",
    "HASH", "FORMAT_COUNT",  "PUID",          "MIME_TYPE", "FORMAT_NAME", "FORMAT_VERSION",
};

static void appendQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char ch : s) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

// A path as a file: URI, every byte outside the unreserved set and '/'
// percent-encoded.
static void appendFileUri(std::string& out, std::string_view path) {
    // Upper-case digits, unlike appendHex(): "a b" becomes a%20b. The '!' between an archive and
    // its member is left as it is.
    static const char kDigits[] = "0123456789ABCDEF";
    out += "file:";
    for (const char ch : path) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~' || b == '/' || b == '!') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kDigits[b >> 4]);
            out.push_back(kDigits[b & 15]);
        }
    }
}

// The PRONOM identifier and the format version of an answer, when known.
// (Not with --core: the PUIDs are the extended formats'.)
static const char* puidOf(const FIAnswer& a, const Options& o) { return o.core ? nullptr : FIGetAnswerPuid(&a); }
static const char* versionOf(const FIAnswer& a, const Options& o) { return o.core ? nullptr : FIGetAnswerVersion(&a); }

// DROID's status of a path that could not be read.
static const char* droidStatus(const Item& it) {
    switch (it.fail) {
        case Failure::None: return "Done";
        case Failure::BrokenLink: return "Not found";
        // ENOTDIR means that a part of the path is not a directory, so the file does not exist
        // either. err is read as an errno in this case alone, since for other failures it may hold
        // something else.
        case Failure::Errno:
            if (it.err == ENOENT || it.err == ENOTDIR) return "Not found";
            if (it.err == EACCES || it.err == EPERM) return "Access denied";
            return "Error";
        default: return "Error";
    }
}

void Formatter::droidRow(std::string_view path, const Item& it, std::string& out) const {
    const bool ok = it.fail == Failure::None;
    const uint16_t shown = shownId(it, o_);
    // Both a failure and an unknown format leave the format columns blank; a failed item still
    // gets its row, with the reason in STATUS.
    const bool known = ok && shown != FIIdUnknown;
    std::string full;  // the path from the root, as DROID gives it
    if (path == "-") {
        full = "-";
    } else {
        std::string_view rest = path;
        // Makes a relative path absolute: in /data, "./a.txt" becomes "/data/a.txt". The slash is
        // added only when missing, so the root directory gives "/a.txt", not "//a.txt".
        if (!rest.empty() && rest.front() != '/' && !cwd_.empty()) {
            while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
            full = cwd_;
            if (full.back() != '/') full.push_back('/');
        }
        full += rest;
    }
    // A member's name is its own last component, after the archive's '!'.
    const std::size_t slash = it.depth > 0 ? full.find_last_of("/!") : full.rfind('/');
    const std::string_view base = slash == std::string::npos ? std::string_view(full) : std::string_view(full).substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none, and "a.tar.gz" has
    // "gz". base and ext are views into full, so full must not change until the row is written.
    const std::string_view ext = dot == std::string_view::npos || dot == 0 ? std::string_view() : base.substr(dot + 1);
    auto number = [](std::string& to, bool has, uint64_t n) {
        if (has) appendNumber(to, n);
    };
    std::string sizeText, uri, modified;
    number(sizeText, it.size >= 0, static_cast<uint64_t>(it.size));
    if (full != "-") appendFileUri(uri, full);
    if (it.mtime != kNoTime) {
        const time_t t = static_cast<time_t>(it.mtime);
        // Local time, without a zone. If the conversion fails, the column stays empty.
        struct tm tm {};
        char when[32];
        if (localtime_r(&t, &tm) != nullptr && std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm) != 0)
            modified = when;
    }
    // Declared at this level because fields keeps only a view of the name, which must last until
    // the loop below has written it.
    char own[256];
    const char* name = known ? tableName(shown) : nullptr;
    if (known && name == nullptr) name = nameOf(shown, own, sizeof own);
    const char* puid = known ? puidOf(it.answer, o_) : nullptr;
    const char* mime = known ? LOGetMimeType(shown) : nullptr;
    const char* version = known ? versionOf(it.answer, o_) : nullptr;
    const std::string_view fields[] = {
        uri,
        full,
        base,
        known ? (it.answer.rule == FIRuleContainer ? "Container" : "Signature") : "",
        droidStatus(it),
        sizeText,
        "File",
        ext,
        modified,
        ok && it.mismatch != 0 ? "true" : "false",
        firstDigest(it, o_),
        known ? "1" : "0",
        puid != nullptr ? puid : "",
        mime != nullptr ? mime : "",
        name != nullptr ? name : "",
        version != nullptr ? version : "",
    };
    // The row starts at URI. ID and PARENT_ID, the first two columns, are not written here;
    // format() notes in kept->slots where each row begins and at what depth.
    static_assert(std::size(fields) + 2 == std::size(kDroidColumns), "one field per DROID column");
    for (std::size_t k = 0; k < std::size(fields); ++k) {
        if (k != 0) out.push_back(',');
        appendQuoted(out, fields[k]);
    }
    out.push_back('\n');
}

std::string Formatter::header() const {
    if (o_.format == Format::Droid) {
        std::string h;
        for (const char* c : kDroidColumns) {
            if (!h.empty()) h.push_back(',');
            appendQuoted(h, c);
        }
        h.push_back('\n');
        return h;
    }
    // The other forms have no header row and get an empty string.
    if (o_.format != Format::Csv) return {};
    std::string h;
    // Takes the names from shown_, the list that csvFormat() walks, so titles and values cannot
    // drift apart. The names are plain words and need no quoting.
    for (const Member* m : shown_) {
        if (!h.empty()) h.push_back(',');
        h += m->name;
    }
    h.push_back('\n');
    return h;
}

// Appends the message alone, without path or newline, since it serves the error text, the "error"
// member and the report. What it.err means depends on the failure: an errno for Errno and Spool, a
// file type for Special.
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
        case Failure::Inside: out += it.note != nullptr ? it.note : "cannot be read"; break;
    }
}

// Returns steps_ itself, which the next description overwrites, so the result must be copied
// before another is asked for; Cell::copy does that. A null result leaves the member without a
// value.
const char* Formatter::describeEntry(uint16_t entry) {
    return FIDescribeEntry(entry, steps_, sizeof steps_) == 0 ? steps_ : nullptr;
}

const char* Formatter::describeLine(uint16_t line) {
    return FIDescribeLine(line, steps_, sizeof steps_) == 0 ? steps_ : nullptr;
}

void Formatter::explanation(const FIMatch& m, std::string& out) {
    FIDescribeMatch(&m, steps_, sizeof steps_);
    out += steps_;
}

void Formatter::ruleExplanation(const FIAnswer& a, std::string& out) {
    FIDescribeAnswer(&a, steps_, sizeof steps_);
    out += steps_;
}

// "extension mismatch: .tif is used by TIFF image (1501)"
void Formatter::warning(std::string_view path, const Item& it, std::string& out) {
    char name[256];
    // The directory part goes first, so that a dot in it is not taken for an extension:
    // "v1.2/readme" has no dot in its last component and gets the general wording.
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

// Fills row_ for one item, and the writers then read it, so this must run before them. Clearing
// the text and every value keeps the previous item's data from showing through where a getter sets
// nothing.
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

// Stores what the report needs about one item. Texts go into one growing string and the record
// holds their offsets and lengths, which stay right when that string moves. Parts that do not
// apply, such as the error of an identified file, keep the length 0 of the fresh record.
void Formatter::keep(std::string_view path, const Item& it, Kept& kept) {
    Kept::Record r{};
    auto text = [&](uint32_t& at, uint32_t& length, auto&& write) {
        at = static_cast<uint32_t>(kept.text.size());
        write(kept.text);
        length = static_cast<uint32_t>(kept.text.size() - at);
    };
    text(r.path, r.pathLength, [&](std::string& t) { t += path; });
    r.size = it.size;
    if (it.fail == Failure::None) {
        r.id = shownId(it, o_);
        r.puid = puidOf(it.answer, o_);
        if (it.mismatch != 0) text(r.warning, r.warningLength, [&](std::string& t) { warning(path, it, t); });
        text(r.digest, r.digestLength, [&](std::string& t) { t += firstDigest(it, o_); });
    } else {
        text(r.error, r.errorLength, [&](std::string& t) { reason(it, t); });
    }
    kept.records.push_back(r);
}

void Formatter::format(std::string_view path, const Item& it, std::string& out, std::string& err, Kept* kept) {
    // Comes first because the report covers failures and all formats, while the code below returns
    // early for some.
    if (kept != nullptr && o_.report != nullptr) keep(path, it, *kept);
    if (o_.format == Format::Droid && kept != nullptr) {
        // The slot must be added before the row, while out.size() is still the place where the row
        // will start.
        kept->slots.push_back({out.size(), it.depth});
        droidRow(path, it, out);
    }
    // A failure goes to the error text in every format. JSON and CSV then carry on and write a
    // record too, with the reason in its error member, so their output has an entry for each path.
    if (it.fail != Failure::None) {
        err += "tavfi: ";
        appendRaw(err, path, escapeErr_);
        err += ": ";
        reason(it, err);
        err.push_back('\n');
        if (o_.format != Format::Json && o_.format != Format::Csv) return;  // the line forms: nothing on stdout
    }
    if (o_.format == Format::Droid) return;  // written above
    resolve(path, it);
    // Without a default case, a compiler that checks enum switches can point here when a new
    // Format is added.
    switch (o_.format) {
        case Format::Plain:
        case Format::Mime:
        case Format::Puid:
        case Format::Id: lineFormat(it, out); return;
        case Format::Json: jsonFormat(out); return;
        case Format::Csv: csvFormat(out); return;
        case Format::Droid: return;
    }
}

void Formatter::lineFormat(const Item& it, std::string& out) {
    const uint16_t id = shownId(it, o_);
    // --id prints the bare number, with or without --brief.
    if (!o_.brief && o_.format != Format::Id) {
        appendRaw(out, row_.path, escapeOut_);
        out += ": ";
    }
    if (o_.format == Format::Id) {
        appendNumber(out, id);
    } else if (o_.format == Format::Mime) {
        const char* mime = LOGetMimeType(id);
        out += mime != nullptr ? mime : kOctetStream;
    } else if (o_.format == Format::Puid) {
        // --puid: the PRONOM identifier; "none" for a format PRONOM does
        // not have (a PUID always holds a '/').
        const char* puid = puidOf(it.answer, o_);
        out += puid != nullptr ? puid : "none";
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
        // Skips members without a value. Numbers are skipped as well, so a new member for the line
        // forms has to produce text, as all the present ones do.
        if (v.kind != Value::Text) continue;
        out += "; ";
        if (shown_[k]->line == InLine::Named) {
            out += shown_[k]->name;
            out.push_back(' ');
        }
        // Only Text members are escaped here, because notes and warnings can carry characters from
        // file names, which could upset a terminal.
        appendRaw(out, row_.view(v), escapeOut_ && shown_[k]->line == InLine::Text);
    }
    out.push_back(o_.print0 ? '\0' : '\n');
}

void Formatter::jsonFormat(std::string& out) {
    out += "{\"path\":";
    // For a path that is not valid UTF-8 the readable form has lost bytes, so path_hex carries the
    // exact ones beside it.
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
            // A missing value is written as null rather than left out, so that each line has the
            // same keys, path_hex aside.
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
            case Value::Numbers:
                out.push_back('[');
                // The list was stored with blanks between the numbers, so swapping each for a
                // comma is all that JSON needs.
                for (const char ch : row_.view(v)) out.push_back(ch == ' ' ? ',' : ch);
                out.push_back(']');
                break;
        }
    }
    out += "}\n";
}

void Formatter::csvFormat(std::string& out) {
    appendCsvField(out, row_.path);
    for (std::size_t k = 1; k < shown_.size(); ++k) {  // 0 is the path
        const Value& v = row_.values[k];
        // The comma comes even when the value is missing, which keeps the later fields under their
        // headings.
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
            // Digits and blanks only, so there is nothing to quote.
            case Value::Numbers: out += row_.view(v); break;
        }
    }
    out.push_back('\n');
}

// Writes the totals of a run and the count of each identifier that occurred, as one JSON object or
// as an aligned table. counts is indexed by identifier; errors are not in it and come from totals.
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
    // Unknown answers are counted among the answered ones and are taken out here: 10 answers with
    // 2 unknown leave 8 identified.
    const uint64_t identified = answered - unknown;
    // ids is in ascending order at this point, and a stable sort keeps it so among equals: with
    // counts of 3, 5 and 3 for 10, 11 and 12 the order is 11, 10, 12.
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
    // Adds a column for each digit beyond five: 1234567 files give a width of 7. It is a minimum,
    // so a longer number still prints in full.
    for (uint64_t n = std::max(totals.files, uint64_t{1}); n >= 100000; n /= 10) ++width;
    // Has room for the longest row: a 20-digit count, the identifier, the blanks and a name of at
    // most 255 characters.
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
        // The empty string fills the id column, so that the labels line up with the names above.
        std::snprintf(line, sizeof line, "%*llu  %4s  %s\n", width, static_cast<unsigned long long>(n), "", what);
        out += line;
    }
}

// Walks the identifiers with a cursor. Each call refills id and name, and row() sees the new
// values because it captures them by reference.
void Formatter::list(std::string& out) const {
    uint16_t cursor = 0, id = 0;
    char name[256];
    if (o_.format == Format::Csv) out += "id,name,mime\n";
    auto row = [&] {
        // A format without a MIME type shows as null in JSON, as an empty field in CSV and as
        // application/octet-stream in the tab-separated form.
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
                // --list --mime has the format Mime, which comes through this default case; the
                // option adds a third column here instead of replacing the name.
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
    // With --core the extended identifiers cannot be answers, so the list ends before them.
    if (o_.core) return;
    for (int more = FIGetFirstExtendedId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextExtendedId(&cursor, &id, name, sizeof name))
        row();
}

}  // namespace tool
