// Fuzz target: the tavfi tool's own parsing and path handling.
//
// The input, cut at its NUL bytes, is a command line (after "tavfi") for
// parseOptions. When the line is accepted, each path on it is formatted as
// the options say, with answers and failures of every kind, and the output
// is checked: a JSON line is one valid JSON object whose "path" (or
// "path_hex") gives back the path's bytes exactly, a CSV row has as many
// fields as the header and its first field gives back the path (when not
// escaped for a terminal), and with escaping each answer is one line. Every
// JSON record has the same members in the same order, whatever it holds,
// and the CSV header names them; a line answer ends with a newline, or with
// NUL under --print0.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "output.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// --- a small JSON reader, just strict enough for one line of output --------

struct Json {
    std::string_view s;
    std::size_t i = 0;
    std::string path, pathHex;
    bool sawPath = false, sawPathHex = false;
    std::vector<std::string> keys;  // the top-level members but path_hex, in order

    bool at(char c) const { return i < s.size() && s[i] == c; }
    void expect(char c) {
        if (!at(c)) fail("JSON: unexpected character", s);
        ++i;
    }
    static void putUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    // A string, decoded; its raw bytes must be valid UTF-8 with no control
    // character.
    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (i >= s.size()) fail("JSON: unterminated string", s);
            const auto b = static_cast<unsigned char>(s[i]);
            if (b == '"') break;
            if (b < 0x20) fail("JSON: control character in a string", s);
            if (b == '\\') {
                if (++i >= s.size()) fail("JSON: bad escape", s);
                const char e = s[i++];
                switch (e) {
                    case '"': case '\\': case '/': out.push_back(e); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        if (s.size() - i < 4) fail("JSON: bad \\u escape", s);
                        uint32_t cp = 0;
                        for (int k = 0; k < 4; ++k) {
                            const char h = s[i++];
                            const int v = h >= '0' && h <= '9'   ? h - '0'
                                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                                 : -1;
                            if (v < 0) fail("JSON: bad \\u escape", s);
                            cp = cp * 16 + static_cast<uint32_t>(v);
                        }
                        if (cp >= 0xD800 && cp <= 0xDFFF) fail("JSON: lone surrogate escape", s);
                        putUtf8(out, cp);
                        break;
                    }
                    default: fail("JSON: bad escape", s);
                }
                continue;
            }
            std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                         : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            if (n == 0 || s.size() - i < n) fail("JSON: not UTF-8", s);
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) fail("JSON: not UTF-8", s);
            const auto b1 = static_cast<unsigned char>(n > 1 ? s[i + 1] : 0);
            if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) ||
                (b == 0xF4 && b1 > 0x8F))
                fail("JSON: not UTF-8", s);
            out.append(s.data() + i, n);
            i += n;
        }
        ++i;
        return out;
    }
    void value() {
        if (at('"')) {
            string();
        } else if (at('{')) {
            object(false);
        } else if (at('[')) {
            ++i;
            if (!at(']'))
                for (value(); at(','); ++i) value();
            expect(']');
        } else if (s.substr(i, 4) == "null" || s.substr(i, 4) == "true") {
            i += 4;
        } else if (s.substr(i, 5) == "false") {
            i += 5;
        } else {
            const std::size_t from = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            if (i == from) fail("JSON: bad value", s);
        }
    }
    void object(bool top) {
        expect('{');
        if (!at('}')) {
            for (;;) {
                const std::string key = string();
                expect(':');
                if (top && key != "path_hex") keys.push_back(key);
                if (top && key == "path") {
                    path = string();
                    sawPath = true;
                } else if (top && key == "path_hex") {
                    pathHex = string();
                    sawPathHex = true;
                } else {
                    value();
                }
                if (!at(',')) break;
                ++i;
            }
        }
        expect('}');
    }
};

std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(static_cast<char>(std::strtoul(hex.substr(k, 2).c_str(), nullptr, 16)));
    return out;
}

// The members of every record, as the options make them: the tool's own
// list, which the JSON records and the CSV header must both follow.
std::vector<std::string> recordKeys(const tool::Options& o) {
    std::vector<std::string> k;
    for (const std::string_view name : tool::Formatter(o, false, false).memberNames()) k.emplace_back(name);
    if (k.size() < 3 || k.front() != "path" || k.back() != "error") fail("the member list does not run from path to error");
    return k;
}

void checkJson(std::string_view line, std::string_view path, const tool::Options& o) {
    Json j;
    j.s = line;
    j.object(true);
    if (j.i != line.size()) fail("JSON: text after the object", line);
    if (j.keys != recordKeys(o)) fail("JSON: not the members of every record", line);
    if (!j.sawPath) fail("JSON: no path", line);
    const std::string back = j.sawPathHex ? fromHex(j.pathHex) : j.path;
    if (back != path) fail("JSON: the path does not come back", line);
}

// --- CSV --------------------------------------------------------------------

// Splits one record off the front of text; false at the end.
bool csvRecord(std::string_view& text, std::vector<std::string>& fields) {
    fields.clear();
    if (text.empty()) return false;
    std::string field;
    std::size_t i = 0;
    for (;;) {
        if (i < text.size() && text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) fail("CSV: unterminated quote", text);
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(text[i++]);
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\n') {
                if (text[i] == '"' || text[i] == '\r') fail("CSV: quote or CR in a bare field", text);
                field.push_back(text[i++]);
            }
        }
        fields.push_back(field);
        field.clear();
        if (i >= text.size()) fail("CSV: record without its newline", text);
        if (text[i] == '\n') break;
        if (text[i] != ',') fail("CSV: junk after a quoted field", text);
        ++i;
    }
    text.remove_prefix(i + 1);
    return true;
}

std::size_t count(std::string_view s, char c) {
    std::size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

// An answer or a failure for the k-th path: program answers, best answers
// by every rule (and a rule number that is none), extended lines that exist
// and that do not, mismatches, sizes and digests, or their absence.
tool::Item itemFor(unsigned k) {
    static const FIMatch kMatches[] = {{1503, 102, 0}, {1999, 0, 0}, {1035, 222, 1023}, {1, 0, 0}};
    static const uint16_t kBest[] = {1503, 1999, 10000, 65535, 1802};
    static const std::string kHex(32 + 40 + 64 + 128, 'a');
    tool::Item it{};
    it.fail = static_cast<tool::Failure>(k % 9);
    it.err = k % 3 == 0 ? ENOENT : k % 3 == 1 ? EACCES : 0x1000;  // and a number with no message
    it.hint = tool::Hint::Unknown;
    it.answer.core = kMatches[(k / 9) % 4];
    it.answer.id = kBest[(k / 5) % 5];
    it.answer.rule = static_cast<uint16_t>(k % 6);
    it.answer.line = static_cast<uint16_t>(k % 7 == 0 ? 0 : k % 7 == 1 ? 65535 : k);
    it.answer.extendedId = static_cast<uint16_t>(k % 7 == 0 ? 0 : 10000 + k % 400);
    it.answer.strong = static_cast<uint16_t>(k % 3);
    it.mismatch = k % 4 == 0 ? 0 : k % 4 == 1 ? 1501 : static_cast<uint16_t>(k * 7919);
    it.size = k % 5 == 0 ? -1 : static_cast<int64_t>(k) << (k % 40);
    it.digests = k % 3 == 2 ? nullptr : kHex.c_str();
    return it;
}

FILE* devNull() {
    static FILE* f = std::fopen("/dev/null", "w");
    if (f == nullptr) std::abort();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The command line: "tavfi", then the input cut at its NULs.
    std::vector<std::string> args{"tavfi"};
    std::string arg;
    for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (!arg.empty() && args.size() < 64) args.push_back(arg);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Messages and --help go nowhere; the fuzzer's own output is untouched.
    FILE* const out = stdout;
    FILE* const err = stderr;
    stdout = stderr = devNull();
    optind = 0;  // getopt starts afresh
    tool::Options o;
    const int status = tool::parseOptions(static_cast<int>(args.size()), argv.data(), o);
    stdout = out;
    stderr = err;

    if (status != -1 && status != 0 && status != 2) fail("parseOptions: status outside -1, 0, 2");
    if (status != -1) return 0;
    if (!o.list && o.sources.empty()) fail("parseOptions: a run with nothing to identify");
    if (o.stdinLimit == 0) fail("parseOptions: a limit of 0 bytes");
    if (o.hashes > 15) fail("parseOptions: a digest that does not exist");
    if (!o.list && o.print0 && (o.format == tool::Format::Json || o.format == tool::Format::Csv))
        fail("parseOptions: --print0 with --json or --csv");
    bool lists = false;
    for (const tool::Source& s : o.sources) lists = lists || s.kind == tool::Source::List;
    if (!o.list && o.nul && !lists) fail("parseOptions: -0 without a list");
    for (const tool::Source& s : o.sources) {
        bool inside = false;
        for (const std::string& a : args)
            inside = inside || (s.text >= a.data() && s.text <= a.data() + a.size());
        if (!inside) fail("parseOptions: a source outside the command line");
    }

    const bool escapeOut = size % 2 == 1, escapeErr = size % 3 == 1;
    tool::Formatter f(o, escapeOut, escapeErr);
    std::string lines, errors;
    if (o.list) {
        f.list(lines);
        return 0;
    }
    const std::string header = f.header();
    std::vector<std::string> fields;
    std::size_t headerFields = 0;
    std::vector<std::string> headerNames;
    if (!header.empty()) {
        std::string_view h = header;
        csvRecord(h, fields);
        headerFields = fields.size();
        headerNames = fields;
    }
    unsigned k = 0;
    for (const tool::Source& s : o.sources) {
        if (s.kind != tool::Source::Path) continue;
        const std::string_view path = s.text;
        const tool::Item it = itemFor(k++);
        const bool failed = it.fail != tool::Failure::None;
        const char end = o.print0 ? '\0' : '\n';
        lines.clear();
        errors.clear();
        f.format(path, it, lines, errors);
        if (failed != !errors.empty()) fail("a failure without its message, or a message without failure");
        if (escapeErr && count(errors, '\n') != (failed ? 1u : 0u)) fail("an escaped message is not one line", errors);
        switch (o.format) {
            case tool::Format::Json:
                if (lines.empty() || lines.back() != '\n') fail("JSON: no line", lines);
                checkJson(std::string_view(lines).substr(0, lines.size() - 1), path, o);
                break;
            case tool::Format::Csv: {
                std::string_view rest = lines;
                if (!csvRecord(rest, fields) || !rest.empty()) fail("CSV: not one record", lines);
                if (fields.size() != headerFields) fail("CSV: fields and header differ", lines);
                if (headerNames != recordKeys(o)) fail("CSV: the header is not the record's members", header);
                if (!escapeOut && fields[0] != path) fail("CSV: the path does not come back", lines);
                break;
            }
            default:
                if (failed ? !lines.empty() : lines.empty() || lines.back() != end)
                    fail("a plain answer missing, or one for a failure", lines);
                if (escapeOut && count(lines, end) != (failed ? 0u : 1u))
                    fail("an escaped answer is not one line", lines);
        }
    }
    return 0;
}
