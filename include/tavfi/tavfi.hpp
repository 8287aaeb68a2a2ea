// TAVFI for C++: a header-only wrapper over the C API of tavfi.h.
//
//     tavfi::result r = tavfi::identify("old/report.doc");   // throws tavfi::error
//     std::cout << r.name << " (" << r.id << ")\n";            // the best answer
//     std::cout << r.core.name << " (" << r.core.id << ")\n";  // the program's
//
//     std::error_code ec;
//     if (auto r = tavfi::identify(path, ec)) ... else std::cerr << ec.message();
//
//     auto r = tavfi::identify(std::as_bytes(std::span(buffer)), "scan.tif");
//
// Failures are reported as std::error_code values of the generic category
// (the system's error numbers: no_such_file_or_directory, permission_denied,
// is_a_directory, not_enough_memory...), or thrown as tavfi::error, which
// carries the same code and the path.
#ifndef TAVFI_TAVFI_HPP
#define TAVFI_TAVFI_HPP

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "tavfi.hpp needs C++20 (-std=c++20); from C or an older C++, include tavfi/tavfi.h"
#else  // the rest of the header, which would only add errors below C++20

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tavfi/tavfi.h"

namespace tavfi {

// The identifier that stands for "no entry matched".
inline constexpr std::uint16_t unknown_id = FIIdUnknown;

// What answered an identification.
struct explanation {
    std::uint16_t entry = 0;     // signature program entry (1..FIEntryCount); 0 when none matched
    std::uint16_t detector = 0;  // the detector the entry called; 0 when the entry answered itself
    std::string steps;           // the entry's steps in listing notation; empty when none matched

    bool matched() const noexcept { return entry != 0; }

    // "entry 102: REWIND ...", "entry 49, detector 1101: CALL 1101" or
    // "no entry matched" (FIDescribeMatch).
    std::string text() const {
        const FIMatch m{0, entry, detector};
        char buf[1024];
        FIDescribeMatch(&m, buf, sizeof buf);
        return buf;
    }
};

// How the best answer was decided (the FIRule... values of tavfi.h).
enum class rule : std::uint16_t {
    none = FIRuleNone,                // nothing matched: unknown_id
    container = FIRuleContainer,      // what is inside the container that the program named
    strong = FIRuleStrong,            // a strong extended match over a weak program answer
    informative = FIRuleInformative,  // a strong extended match over a program answer with no MIME type
    core = FIRuleCore,                // the program's answer, result::core (printed "program")
    program = core,                   // the older name of core
    extended = FIRuleExtended         // the program answered unknown_id: the extended match
};

// "none", "container", "strong", "informative", "program" or "extended"
// (FIRuleName); "?" for a number that is no rule.
inline const char* rule_name(rule r) noexcept {
    const char* name = FIRuleName(static_cast<std::uint16_t>(r));
    return name != nullptr ? name : "?";
}

// The signature program's own answer, exactly as FIIdHandleExplain gives it.
struct core_answer {
    std::uint16_t id = unknown_id;
    std::string name;
    std::string mime;            // empty when it has no registered one
    std::uint16_t entry = 0;     // 0 when no entry matched
    std::uint16_t detector = 0;  // 0 when the entry answered itself
};

struct result {
    std::uint16_t id = unknown_id;  // the best answer; unknown_id when nothing matched
    std::string name;               // its display name
    std::string mime;               // its MIME type; empty when it has no registered one
    explanation explain;            // what answered in the program (core.entry, core.detector)
    tavfi::rule rule = tavfi::rule::none;  // how the best answer was decided
    std::uint16_t line = 0;         // the extended line that matched (1-based), 0 when none did
    std::uint16_t extended_id = 0;  // that line's format, 0 when none matched
    bool strong = false;            // that line is a strong match
    std::string puid;               // the PRONOM identifier ("fmt/40"), empty when there is none
    std::string version;            // the format version the bytes tell ("1.4"), empty when none
    core_answer core;               // the program's answer
    std::uint16_t reason = 0;       // why the rule decided so (FIReason... of tavfi.h)
    std::vector<std::uint16_t> parents;  // the formats the answer is a kind of, nearest first
    FIAnswer raw{};                 // the C API's record of both answers
    std::uint16_t inner = 0;        // for a compressed stream, the extended identifier of what
                                    // its first bytes inflate to; 0 when unknown

    bool known() const noexcept { return id != unknown_id; }
    // Why the answer is what it is: the rule, the line, the program's answer
    // and the reason (FIDescribeAnswer).
    std::string describe() const {
        char buf[2048];
        FIDescribeAnswer(&raw, buf, sizeof buf);
        return buf;
    }
    // Why, without the rule and the answers: the reason in words and what
    // the extended line's probe found (FIDescribeReason); empty when the
    // rule says it all.
    std::string reason_text() const {
        char buf[2048];
        FIDescribeReason(&raw, buf, sizeof buf);
        return buf;
    }
    // The extension check for file name `name` (a path will do): the
    // format whose extension it is when the answer's is not, else 0
    // (FIExtensionMismatch).
    std::uint16_t extension_mismatch(const char* name) const noexcept {
        return FIExtensionMismatch(id, name, 0);
    }
    // Whether the answer is format `ancestor` or a kind of it.
    bool is_a(std::uint16_t ancestor) const noexcept {
        if (id == ancestor) return true;
        for (std::uint16_t p : parents)
            if (p == ancestor) return true;
        return false;
    }
    // The MIME type, or application/octet-stream when the format has none.
    std::string_view mime_or_default() const noexcept {
        return mime.empty() ? std::string_view("application/octet-stream") : std::string_view(mime);
    }
};

// An identification that failed: the reason as an error code, and the path
// (for data in memory, the name it was given).
class error : public std::system_error {
public:
    error(std::error_code ec, std::string path)
        : std::system_error(ec, path.empty() ? std::string("tavfi") : "tavfi: " + path),
          path_(std::move(path)) {}
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// The display name of an identifier; empty when there is none.
inline std::string name_of(std::uint16_t id) {
    char buf[256];
    if (LOGetString(LONameBase | id, buf, sizeof buf, 0) != 0) return {};
    return buf;
}

// The MIME type of an identifier; empty when it has no registered one.
inline std::string mime_of(std::uint16_t id) {
    const char* m = LOGetMimeType(id);
    return m != nullptr ? std::string(m) : std::string();
}

// The formats that format `id` is a kind of, nearest first (LOGetParent
// followed to its end): {10321} for a DOCX document, a ZIP archive.
inline std::vector<std::uint16_t> parents_of(std::uint16_t id) {
    std::vector<std::uint16_t> chain;
    for (std::uint16_t p = LOGetParent(id); p != 0 && chain.size() < 64; p = LOGetParent(p)) chain.push_back(p);
    return chain;
}

// The test of extended line `line` as formats.def writes it; empty for a
// line number outside the set.
inline std::string describe_line(std::uint16_t line) {
    char buf[1024];
    if (FIDescribeLine(line, buf, sizeof buf) != 0) return {};
    return buf;
}

// The steps of signature program entry `entry` in listing notation; empty
// for an entry number outside the program.
inline std::string describe_entry(std::uint16_t entry) {
    char buf[1024];
    if (FIDescribeEntry(entry, buf, sizeof buf) != 0) return {};
    return buf;
}

namespace detail {

inline std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

// Identifies an open handle and closes it.
inline std::optional<result> run(IOHandle* h, std::error_code& ec) {
    FIAnswer a{};
    const std::uint16_t st = FIIdHandleBest(h, &a);
    h->Close(h);
    if (st != 0) {
        ec = std::make_error_code(std::errc::not_enough_memory);  // the only cause
        return std::nullopt;
    }
    ec.clear();
    result r;
    r.id = a.id;
    r.name = name_of(a.id);
    r.mime = mime_of(a.id);
    r.rule = static_cast<tavfi::rule>(a.rule);
    r.line = a.line;
    r.extended_id = a.extendedId;
    r.strong = a.strong != 0;
    r.inner = a.inner;
    if (const char* p = FIGetAnswerPuid(&a)) r.puid = p;
    if (const char* v = FIGetAnswerVersion(&a)) r.version = v;
    r.core.id = a.core.id;
    r.core.name = name_of(a.core.id);
    r.core.mime = mime_of(a.core.id);
    r.core.entry = a.core.entry;
    r.core.detector = a.core.detector;
    r.reason = a.reason;
    r.parents = parents_of(a.id);
    r.raw = a;
    r.explain.entry = a.core.entry;
    r.explain.detector = a.core.detector;
    if (a.core.entry != 0) r.explain.steps = describe_entry(a.core.entry);
    return r;
}

}  // namespace detail

// Identifies the file at path, opened as IOOpen(IOSpecPath) opens it. The
// extension is taken from the file's own name (the path's last component).
// Sets ec and returns nothing on failure.
inline std::optional<result> identify(const std::filesystem::path& path, std::error_code& ec) {
    IOHandle* h = nullptr;
    if (const std::uint16_t st = IOOpen(&h, IOSpecPath, path.c_str(), 1); st != 0) {
        ec = detail::errno_code(st);
        return std::nullopt;
    }
    return detail::run(h, ec);
}

// Identifies bytes in memory; name (optional) lends its extension.
inline std::optional<result> identify(std::span<const std::byte> data, std::string_view name,
                                      std::error_code& ec) {
    const std::string n(name);  // the C API wants it NUL-terminated
    const IOMemorySpec source{data.data(), data.size(), n.empty() ? nullptr : n.c_str()};
    IOHandle* h = nullptr;
    if (const std::uint16_t st = IOOpen(&h, IOSpecMemory, &source, 1); st != 0) {
        ec = detail::errno_code(st);
        return std::nullopt;
    }
    return detail::run(h, ec);
}

// As above, throwing tavfi::error on failure.
inline result identify(const std::filesystem::path& path) {
    std::error_code ec;
    if (auto r = identify(path, ec)) return *std::move(r);
    throw error(ec, path.string());
}

inline result identify(std::span<const std::byte> data, std::string_view name = {}) {
    std::error_code ec;
    if (auto r = identify(data, name, ec)) return *std::move(r);
    throw error(ec, std::string(name));
}

}  // namespace tavfi

#endif  // C++20
#endif
