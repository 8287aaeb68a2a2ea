// tavfi: the output formats. Everything is appended to caller-owned strings
// that are reused from batch to batch, so formatting a line allocates nothing
// once the buffers have grown.
#include "output.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tool {

namespace {

const char kOctetStream[] = "application/octet-stream";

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

Formatter::Formatter(const Options& o, bool escapeOut, bool escapeErr)
    : o_(o), escapeOut_(escapeOut), escapeErr_(escapeErr) {
    formatSize(o.stdinLimit, limit_, sizeof limit_);
    steps_[0] = '\0';
}

std::string Formatter::header() const {
    if (o_.format != Format::Csv) return {};
    std::string h = o_.core ? "path,size,id,name,mime,entry,detector"
                            : "path,size,id,name,mime,rule,line,core_id,core_name,entry,detector";
    if (o_.explain) h += o_.core ? ",steps" : ",steps,line_text";
    for (int k = 0; k < kHashCount; ++k)
        if ((o_.hashes & (1u << k)) != 0) {
            h.push_back(',');
            h += kHashNames[k];
        }
    h += ",warning,error\n";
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
        case Failure::IsDirectory: out += "Is a directory (-r walks it)"; break;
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

void Formatter::format(std::string_view path, const Item& it, std::string& out, std::string& err) {
    if (it.fail != Failure::None) {
        err += "tavfi: ";
        appendRaw(err, path, escapeErr_);
        err += ": ";
        reason(it, err);
        err.push_back('\n');
    }
    switch (o_.format) {
        case Format::Plain:
        case Format::Mime:
        case Format::Id: lineFormat(path, it, out); return;
        case Format::Json: jsonFormat(path, it, out); return;
        case Format::Csv: csvFormat(path, it, out); return;
    }
}
void Formatter::lineFormat(std::string_view path, const Item& it, std::string& out) {
    if (it.fail != Failure::None) return;
    const uint16_t id = shownId(it, o_);
    char name[256];
    if (!o_.brief && o_.format != Format::Id) {
        appendRaw(out, path, escapeOut_);
        out += ": ";
    }
    if (o_.format == Format::Id) {
        appendNumber(out, id);
    } else if (o_.format == Format::Mime) {
        const char* mime = LOGetMimeType(id);
        out += mime != nullptr ? mime : kOctetStream;
    } else {
        out += nameOf(id, name, sizeof name);
        out += " (";
        appendNumber(out, id);
        out.push_back(')');
    }
    if (o_.explain) {
        out += "; ";
        if (o_.core)
            explanation(it.answer.core, out);
        else
            ruleExplanation(it.answer, out);
    }
    if (it.digests != nullptr) {
        const char* hex = it.digests;
        for (int k = 0; k < kHashCount; ++k) {
            if ((o_.hashes & (1u << k)) == 0) continue;
            out += "; ";
            out += kHashNames[k];
            out.push_back(' ');
            out.append(hex, kHexLength[k]);
            hex += kHexLength[k];
        }
    }
    if (o_.warn && it.mismatch != 0) {
        out += "; ";
        why_.clear();
        warning(path, it, why_);
        appendRaw(out, why_, escapeOut_);
    }
    out.push_back(o_.print0 ? '\0' : '\n');
}

void Formatter::jsonFormat(std::string_view path, const Item& it, std::string& out) {
    const bool ok = it.fail == Failure::None;
    const FIAnswer& a = it.answer;
    const uint16_t id = shownId(it, o_);
    char name[256];
    auto key = [&](const char* k) {
        out += ",\"";
        out += k;
        out += "\":";
    };
    auto number = [&](bool has, uint64_t n) {
        if (has)
            appendNumber(out, n);
        else
            out += "null";
    };
    auto text = [&](const char* t) {
        if (t != nullptr)
            appendJsonString(out, t);
        else
            out += "null";
    };
    out += "{\"path\":";
    if (!appendJsonString(out, path)) {
        out += ",\"path_hex\":\"";
        appendHex(out, path);
        out.push_back('"');
    }
    key("size");
    number(it.size >= 0, static_cast<uint64_t>(it.size));
    key("id");
    number(ok, id);
    key("name");
    text(ok ? nameOf(id, name, sizeof name) : nullptr);
    key("mime");
    text(ok ? LOGetMimeType(id) : nullptr);
    if (!o_.core) {
        key("rule");
        text(ok ? FIRuleName(a.rule) : nullptr);
        key("line");
        number(ok && a.line != 0, a.line);
        key("core_id");
        number(ok, a.core.id);
        key("core_name");
        text(ok ? nameOf(a.core.id, name, sizeof name) : nullptr);
    }
    key("entry");
    number(ok && a.core.entry != 0, a.core.entry);
    key("detector");
    number(ok && a.core.detector != 0, a.core.detector);
    if (o_.explain) {
        key("steps");
        text(ok && a.core.entry != 0 && FIDescribeEntry(a.core.entry, steps_, sizeof steps_) == 0 ? steps_ : nullptr);
        if (!o_.core) {
            key("line_text");
            text(ok && a.line != 0 && FIDescribeLine(a.line, steps_, sizeof steps_) == 0 ? steps_ : nullptr);
        }
    }
    const char* hex = it.digests;
    for (int k = 0; k < kHashCount; ++k) {
        if ((o_.hashes & (1u << k)) == 0) continue;
        key(kHashNames[k]);
        if (hex != nullptr) {
            out.push_back('"');
            out.append(hex, kHexLength[k]);
            out.push_back('"');
            hex += kHexLength[k];
        } else {
            out += "null";
        }
    }
    key("warning");
    if (ok && it.mismatch != 0) {
        why_.clear();
        warning(path, it, why_);
        appendJsonString(out, why_);
    } else {
        out += "null";
    }
    key("error");
    if (ok) {
        out += "null";
    } else {
        why_.clear();
        reason(it, why_);
        appendJsonString(out, why_);
    }
    out += "}\n";
}

void Formatter::csvFormat(std::string_view path, const Item& it, std::string& out) {
    const bool ok = it.fail == Failure::None;
    const FIAnswer& a = it.answer;
    const uint16_t id = shownId(it, o_);
    char name[256];
    auto number = [&](bool has, uint64_t n) {
        out.push_back(',');
        if (has) appendNumber(out, n);
    };
    auto text = [&](const char* t) {
        out.push_back(',');
        if (t != nullptr) appendCsvField(out, t);
    };
    appendCsvField(out, path);
    number(it.size >= 0, static_cast<uint64_t>(it.size));
    number(ok, id);
    text(ok ? nameOf(id, name, sizeof name) : nullptr);
    text(ok ? LOGetMimeType(id) : nullptr);
    if (!o_.core) {
        text(ok ? FIRuleName(a.rule) : nullptr);
        number(ok && a.line != 0, a.line);
        number(ok, a.core.id);
        text(ok ? nameOf(a.core.id, name, sizeof name) : nullptr);
    }
    number(ok && a.core.entry != 0, a.core.entry);
    number(ok && a.core.detector != 0, a.core.detector);
    if (o_.explain) {
        text(ok && a.core.entry != 0 && FIDescribeEntry(a.core.entry, steps_, sizeof steps_) == 0 ? steps_ : nullptr);
        if (!o_.core)
            text(ok && a.line != 0 && FIDescribeLine(a.line, steps_, sizeof steps_) == 0 ? steps_ : nullptr);
    }
    const char* hex = it.digests;
    for (int k = 0; k < kHashCount; ++k) {
        if ((o_.hashes & (1u << k)) == 0) continue;
        out.push_back(',');
        if (hex != nullptr) {
            out.append(hex, kHexLength[k]);
            hex += kHexLength[k];
        }
    }
    out.push_back(',');
    if (ok && it.mismatch != 0) {
        why_.clear();
        warning(path, it, why_);
        appendCsvField(out, why_);
    }
    out.push_back(',');
    if (!ok) {
        why_.clear();
        reason(it, why_);
        appendCsvField(out, why_);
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
