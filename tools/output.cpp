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

void appendNullable(std::string& out, uint16_t n) {
    if (n == 0)
        out += "null";
    else
        appendNumber(out, n);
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
    return o_.explain ? "path,id,name,mime,entry,detector,steps,error\n"
                      : "path,id,name,mime,entry,detector,error\n";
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
        case Failure::Identify: out += "Identification failed: out of memory"; break;
        case Failure::Loop: out += "Directory loop, not walked again"; break;
    }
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
    if (FIDescribeEntry(m.entry, steps_, sizeof steps_) != 0) steps_[0] = '\0';
    out += steps_;
}

void Formatter::format(std::string_view path, const Item& it, std::string& out, std::string& err) {
    const bool failed = it.fail != Failure::None;
    if (failed) {
        err += "tavfi: ";
        appendRaw(err, path, escapeErr_);
        err += ": ";
        reason(it, err);
        err.push_back('\n');
    }
    const FIMatch& m = it.match;
    char name[256];
    switch (o_.format) {
        case Format::Plain:
        case Format::Mime:
        case Format::Id:
            if (failed) return;
            if (!o_.brief && o_.format != Format::Id) {
                appendRaw(out, path, escapeOut_);
                out += ": ";
            }
            if (o_.format == Format::Id) {
                appendNumber(out, m.id);
            } else if (o_.format == Format::Mime) {
                const char* mime = LOGetMimeType(m.id);
                out += mime != nullptr ? mime : kOctetStream;
            } else {
                out += nameOf(m.id, name, sizeof name);
                out += " (";
                appendNumber(out, m.id);
                out.push_back(')');
            }
            if (o_.explain) {
                out += "; ";
                explanation(m, out);
            }
            out.push_back('\n');
            return;
        case Format::Json: {
            out += "{\"path\":";
            if (!appendJsonString(out, path)) {
                out += ",\"path_hex\":\"";
                appendHex(out, path);
                out.push_back('"');
            }
            if (failed) {
                out += ",\"error\":";
                why_.clear();
                reason(it, why_);
                appendJsonString(out, why_);
                out += "}\n";
                return;
            }
            out += ",\"id\":";
            appendNumber(out, m.id);
            out += ",\"name\":";
            appendJsonString(out, nameOf(m.id, name, sizeof name));
            if (const char* mime = LOGetMimeType(m.id)) {
                out += ",\"mime\":";
                appendJsonString(out, mime);
            }
            out += ",\"entry\":";
            appendNullable(out, m.entry);
            out += ",\"detector\":";
            appendNullable(out, m.detector);
            if (o_.explain) {
                out += ",\"steps\":";
                if (m.entry != 0 && FIDescribeEntry(m.entry, steps_, sizeof steps_) == 0)
                    appendJsonString(out, steps_);
                else
                    out += "null";
            }
            out += "}\n";
            return;
        }
        case Format::Csv: {
            if (escapeOut_) {  // on a terminal, a name's control characters are shown, not sent
                shown_.clear();
                appendRaw(shown_, path, true);
                appendCsvField(out, shown_);
            } else {
                appendCsvField(out, path);
            }
            out.push_back(',');
            if (failed) {
                out += o_.explain ? ",,,,,," : ",,,,,";
                why_.clear();
                reason(it, why_);
                appendCsvField(out, why_);
                out.push_back('\n');
                return;
            }
            appendNumber(out, m.id);
            out.push_back(',');
            appendCsvField(out, nameOf(m.id, name, sizeof name));
            out.push_back(',');
            if (const char* mime = LOGetMimeType(m.id)) appendCsvField(out, mime);
            out.push_back(',');
            if (m.entry != 0) appendNumber(out, m.entry);
            out.push_back(',');
            if (m.detector != 0) appendNumber(out, m.detector);
            out.push_back(',');
            if (o_.explain) {
                if (m.entry != 0 && FIDescribeEntry(m.entry, steps_, sizeof steps_) == 0)
                    appendCsvField(out, steps_);
                out.push_back(',');
            }
            out.push_back('\n');
            return;
        }
    }
}

void Formatter::summary(const std::array<uint64_t, 65536>& counts, uint64_t files,
                        uint64_t errors, bool json, std::string& out) const {
    std::vector<uint16_t> ids;
    uint64_t identified = 0, widest = 0;
    for (std::size_t id = 0; id < counts.size(); ++id)
        if (counts[id] != 0) {
            ids.push_back(static_cast<uint16_t>(id));
            identified += counts[id];
        }
    widest = std::max(identified, errors);
    std::stable_sort(ids.begin(), ids.end(),
                     [&](uint16_t a, uint16_t b) { return counts[a] > counts[b]; });
    char name[256];
    if (json) {
        out += "{\"summary\":{\"files\":";
        appendNumber(out, files);
        out += ",\"identified\":";
        appendNumber(out, identified);
        out += ",\"errors\":";
        appendNumber(out, errors);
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
    for (uint64_t n = widest; n >= 100000; n /= 10) ++width;
    char line[400];
    std::snprintf(line, sizeof line, "%*s  %4s  %s\n", width, "count", "id", "name");
    out += line;
    for (const uint16_t id : ids) {
        std::snprintf(line, sizeof line, "%*llu  %4u  %s\n", width,
                      static_cast<unsigned long long>(counts[id]), id,
                      nameOf(id, name, sizeof name));
        out += line;
    }
    std::snprintf(line, sizeof line, "%*llu  %4s  %s\n", width,
                  static_cast<unsigned long long>(identified), "", "identified");
    out += line;
    std::snprintf(line, sizeof line, "%*llu  %4s  %s\n", width,
                  static_cast<unsigned long long>(errors), "", "errors");
    out += line;
}

void Formatter::list(std::string& out) const {
    uint16_t cursor = 0, id = 0;
    char name[256];
    if (o_.format == Format::Csv) out += "id,name,mime\n";
    for (int more = FIGetFirstId(&cursor, &id, name, sizeof name); more != 0;
         more = FIGetNextId(&cursor, &id, name, sizeof name)) {
        const char* mime = LOGetMimeType(id);
        switch (o_.format) {
            case Format::Json:
                out += "{\"id\":";
                appendNumber(out, id);
                out += ",\"name\":";
                appendJsonString(out, name);
                if (mime != nullptr) {
                    out += ",\"mime\":";
                    appendJsonString(out, mime);
                }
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
    }
}

}  // namespace tool
