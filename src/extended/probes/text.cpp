// Text probes: encodings, markup (XML, HTML, an XML document by its root
// element), JSON, the empty file. Each looks at the head window only
// (FIExtHeadSize bytes); a multibyte character cut by the window's end is
// accepted when the file goes on past the window.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "extended/probes/probe_util.h"
#include "reader/reader.h"  // FISkipUnmarked

namespace {

using fiprobe::headIsWhole;

// The least text a window must hold to be told from chance as text: 32
// text characters leave a file of random bytes about one chance in 2^40.
constexpr uint32_t MinText = 32;

// Controls allowed in text: BEL, BS, TAB, LF, VT, FF, CR and ESC.
bool textControl(uint32_t c) { return (c >= 0x07 && c <= 0x0D) || c == 0x1B; }

bool asciiText(uint8_t c) { return textControl(c) || (c >= 0x20 && c < 0x7F); }

// A code point that text holds: no other C0 or C1 control, no surrogate, no
// noncharacter U+FFFE/U+FFFF, at most U+10FFFF.
bool textCodePoint(uint32_t c) {
    if (c < 0x80) return asciiText(static_cast<uint8_t>(c));
    if (c < 0xA0) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if ((c & 0xFFFE) == 0xFFFE) return false;
    return c <= 0x10FFFF;
}

enum class Utf8 { Invalid, Ascii, Multibyte };

// Decodes p[0..n) as UTF-8 text. `open` says the data goes on past n, so a
// sequence cut at the end is no fault.
Utf8 scanUtf8(const uint8_t* p, uint32_t n, bool open) {
    bool multi = false;
    uint32_t i = 0;
    while (i < n) {
        // Whole blocks of 16 bytes of ASCII text at once: no byte of 0x7F or
        // more, none below 0x20 but the text controls.
        i += FISkipUnmarked(p + i, n - i, [](FIBytes16 v) {
            return (v >= 0x7F) | ((v < 0x20) & ((v < 0x07) | ((v > 0x0D) & (v != 0x1B))));
        });
        if (i >= n) break;
        const uint8_t b = p[i];
        if (b < 0x80) {
            if (!asciiText(b)) return Utf8::Invalid;
            ++i;
            continue;
        }
        uint32_t need, cp;
        if ((b & 0xE0) == 0xC0) { need = 1; cp = b & 0x1Fu; }
        else if ((b & 0xF0) == 0xE0) { need = 2; cp = b & 0x0Fu; }
        else if ((b & 0xF8) == 0xF0) { need = 3; cp = b & 0x07u; }
        else return Utf8::Invalid;
        if (n - i - 1 < need) {
            // Cut by the window's end: what is there must continue it.
            if (!open) return Utf8::Invalid;
            for (uint32_t k = i + 1; k < n; ++k)
                if ((p[k] & 0xC0) != 0x80) return Utf8::Invalid;
            return Utf8::Multibyte;
        }
        for (uint32_t k = 1; k <= need; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return Utf8::Invalid;
            cp = cp << 6 | (p[i + k] & 0x3Fu);
        }
        static constexpr uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        // C1 controls pass here: UTF-8 text carries NEL and its kin, and an
        // encoded one is still a valid sequence that binary data seldom has.
        if (cp < least[need] || (cp >= 0xA0 && !textCodePoint(cp))) return Utf8::Invalid;
        multi = true;
        i += need + 1;
    }
    return multi ? Utf8::Multibyte : Utf8::Ascii;
}

// UTF-16 or UTF-32 text in one byte order: every unit decodes to a text code
// point. latinShare counts the code points below U+0100 (for text without a
// byte-order mark, which must be mostly of them to be told from binary).
bool scanWide(const uint8_t* p, uint32_t n, bool open, uint32_t width, bool big, uint32_t* latin) {
    if (!open && n % width != 0) return false;
    n -= n % width;
    uint32_t count = 0, low = 0;
    for (uint32_t i = 0; i < n; i += width) {
        uint32_t u = width == 2 ? (big ? fiprobe::be16(p + i) : fiprobe::le16(p + i))
                                : (big ? fiprobe::be32(p + i) : fiprobe::le32(p + i));
        if (width == 2 && u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= n) { if (open) break; return false; }
            const uint32_t v = big ? fiprobe::be16(p + i + 2) : fiprobe::le16(p + i + 2);
            if (v < 0xDC00 || v > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            i += 2;
        }
        if (u == 0xFEFF && i == 0) continue;
        if (!textCodePoint(u)) return false;
        ++count;
        if (u < 0x100) ++low;
    }
    if (latin != nullptr) *latin = count == 0 ? 0 : low * 100 / count;
    return count > 0;
}

bool startsWith(const FIProbeInput& in, std::initializer_list<uint8_t> bom) {
    if (in.headLength < bom.size()) return false;
    uint32_t i = 0;
    for (uint8_t b : bom) if (in.head[i++] != b) return false;
    return true;
}

}  // namespace

// text=ascii|utf8|utf8bom|utf16bom|utf32bom|utf16|utf32|extended|short: the
// head window is text of that form, at least MinText bytes of it (short: a
// whole file under MinText bytes of ASCII or UTF-8 text).
bool FIProbeText(const FIProbeInput& in, std::string_view arg) {
    const bool open = !headIsWhole(in);
    const uint8_t* p = in.head;
    const uint32_t n = in.headLength;
    if (arg == "short") {
        if (n == 0 || n >= MinText || open) return false;
        const uint32_t skip = startsWith(in, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
        return n > skip && scanUtf8(p + skip, n - skip, false) != Utf8::Invalid;
    }
    if (n < MinText) return false;
    if (arg == "ascii") return scanUtf8(p, n, open) == Utf8::Ascii;
    if (arg == "utf8") return scanUtf8(p, n, open) == Utf8::Multibyte;
    if (arg == "utf8bom")
        return startsWith(in, {0xEF, 0xBB, 0xBF}) && scanUtf8(p + 3, n - 3, open) != Utf8::Invalid;
    if (arg == "utf32bom") {
        if (startsWith(in, {0xFF, 0xFE, 0x00, 0x00})) return scanWide(p + 4, n - 4, open, 4, false, nullptr);
        if (startsWith(in, {0x00, 0x00, 0xFE, 0xFF})) return scanWide(p + 4, n - 4, open, 4, true, nullptr);
        return false;
    }
    if (arg == "utf16bom") {
        if (startsWith(in, {0xFF, 0xFE})) return scanWide(p + 2, n - 2, open, 2, false, nullptr);
        if (startsWith(in, {0xFE, 0xFF})) return scanWide(p + 2, n - 2, open, 2, true, nullptr);
        return false;
    }
    if (arg == "utf16" || arg == "utf32") {
        // Without a mark: mostly code points below U+0100, so that most
        // units carry a zero byte where binary data seldom has a pattern.
        const uint32_t width = arg == "utf16" ? 2 : 4;
        uint32_t latin = 0;
        for (bool big : {false, true})
            if (scanWide(p, n, open, width, big, &latin) && latin >= 75) return true;
        return false;
    }
    if (arg == "extended") {
        // 8-bit text: ASCII text with bytes above 0x7F, not valid UTF-8.
        bool high = false;
        for (uint32_t i = 0; i < n; ++i) {
            if (p[i] >= 0x80) high = true;
            else if (!asciiText(p[i])) return false;
        }
        return high && scanUtf8(p, n, open) == Utf8::Invalid;
    }
    return false;
}

// empty: a file of no bytes.
bool FIProbeEmpty(const FIProbeInput& in, std::string_view) {
    return in.headLength == 0 && fiprobe::fileSize(in) == 0;
}

// ---- Markup --------------------------------------------------------------------

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool nameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

// What stands before a document's first element.
struct Prolog {
    bool declaration = false;     // an XML declaration "<?xml version..."
    std::string_view doctype;     // the DOCTYPE's name, when there is one
    bool sgmlDoctype = false;     // written other than "<!DOCTYPE": SGML or HTML, never XML
    std::string_view root;        // the first element's name (prefix included)
    bool rootClosed = false;      // its start tag ends within the window
    bool complete = false;        // the prolog was read to the first element
};

// Reads the prolog of the head window: a UTF-8 byte-order mark, white space,
// the XML declaration, processing instructions, comments and a DOCTYPE (with
// an internal subset), up to the first element's name. Stops, incomplete, at
// anything else or at the window's end.
Prolog readProlog(std::string_view s) {
    Prolog p;
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    for (;;) {
        size_t i = 0;
        while (i < s.size() && space(s[i])) ++i;
        s.remove_prefix(i);
        if (s.size() < 2 || s[0] != '<') return p;
        if (s.substr(0, 5) == "<?xml" && s.size() > 5 && space(s[5])) {
            const std::string_view rest = s.substr(6, 32);
            if (rest.find("version") != std::string_view::npos) p.declaration = true;
        }
        if (s[1] == '?') {
            const size_t end = s.find("?>");
            if (end == std::string_view::npos) return p;
            s.remove_prefix(end + 2);
        } else if (s.substr(0, 4) == "<!--") {
            const size_t end = s.find("-->", 4);
            if (end == std::string_view::npos) return p;
            s.remove_prefix(end + 3);
        } else if (startsNoCase(s, "<!DOCTYPE") && s.size() > 9 && space(s[9])) {
            size_t j = 9;
            while (j < s.size() && space(s[j])) ++j;
            const size_t nameAt = j;
            while (j < s.size() && nameChar(s[j])) ++j;
            p.doctype = s.substr(nameAt, j - nameAt);
            p.sgmlDoctype = s.substr(0, 9) != "<!DOCTYPE";
            // To the closing '>', past an internal subset in brackets and
            // quoted literals.
            int bracket = 0;
            char quote = 0;
            for (; j < s.size(); ++j) {
                const char c = s[j];
                if (quote != 0) { if (c == quote) quote = 0; continue; }
                if (c == '"' || c == '\'') quote = c;
                else if (c == '[') ++bracket;
                else if (c == ']') --bracket;
                else if (c == '>' && bracket <= 0) break;
            }
            if (j >= s.size()) return p;
            s.remove_prefix(j + 1);
        } else if (nameStart(s[1])) {
            size_t j = 1;
            while (j < s.size() && nameChar(s[j])) ++j;
            if (j == s.size()) return p;  // the name runs to the window's end
            if (!space(s[j]) && s[j] != '>' && s[j] != '/') return p;
            p.root = s.substr(1, j - 1);
            p.complete = true;
            // The start tag's end, past quoted attribute values.
            char quote = 0;
            for (; j < s.size(); ++j) {
                const char c = s[j];
                if (quote != 0) { if (c == quote) quote = 0; continue; }
                if (c == '"' || c == '\'') quote = c;
                else if (c == '<') return p;
                else if (c == '>') { p.rootClosed = true; break; }
            }
            return p;
        } else {
            return p;
        }
    }
}

std::string_view localName(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool htmlElement(std::string_view name) {
    for (std::string_view e : {"html", "head", "body", "title", "meta", "link", "script", "style", "table",
                               "div", "p", "h1", "iframe"})
        if (equalNoCase(name, e)) return true;
    return false;
}

bool htmlProlog(const Prolog& p) {
    if (equalNoCase(p.doctype, "html")) return true;
    return p.complete && htmlElement(p.root);
}

// The window holds no NUL and no other control that text never has (bytes
// above 0x7F pass: markup in a legacy encoding is still markup), so that
// binary data with a '<' early is not taken.
bool markupText(const FIProbeInput& in) {
    if (in.containers != nullptr && in.containers->markupText >= 0) return in.containers->markupText != 0;
    bool text = true;
    for (uint32_t i = 0; i < in.headLength && text; ++i)
        if (in.head[i] < 0x80 && !asciiText(in.head[i])) text = false;
    if (in.containers != nullptr) in.containers->markupText = text ? 1 : 0;
    return text;
}

}  // namespace

// html: an HTML document: a DOCTYPE html, or a first element that only HTML
// opens with (html, head, body, title, meta, link, script, style, table,
// div, p, h1, iframe), after a byte-order mark, comments or an XML
// declaration; the window is text.
bool FIProbeHtml(const FIProbeInput& in, std::string_view) {
    const Prolog p = readProlog(fiprobe::headText(in));
    if (!htmlProlog(p) || !markupText(in)) return false;
    // A first element other than html itself says less: the window must
    // hold enough text to be told from chance.
    return equalNoCase(p.doctype, "html") || equalNoCase(p.root, "html") || in.headLength >= MinText;
}

// xml: an XML document: an XML declaration, or a prolog read to a first
// element whose start tag closes, in a window of text at least 32 bytes long
// (a DOCTYPE in lower case is SGML's, not XML's).
bool FIProbeXml(const FIProbeInput& in, std::string_view) {
    const Prolog p = readProlog(fiprobe::headText(in));
    if (p.declaration) return markupText(in);
    if (!p.complete || !p.rootClosed || p.sgmlDoctype || in.headLength < MinText) return false;
    return markupText(in);
}

// xmlroot=NAME[,NAME...]: an XML document (as above) whose first element has
// one of these local names (the prefix is not compared).
bool FIProbeXmlRoot(const FIProbeInput& in, std::string_view arg) {
    const Prolog p = readProlog(fiprobe::headText(in));
    if (!p.complete || !markupText(in)) return false;
    if (!p.declaration && (!p.rootClosed || p.sgmlDoctype || in.headLength < MinText)) return false;
    const std::string_view name = localName(p.root);
    return fiprobe::anyItem(arg, [&](std::string_view item) { return name == item; });
}

// ---- JSON ----------------------------------------------------------------------

namespace {

constexpr int MaxDepth = 256;

enum class Json { Bad, Done, Open };  // Open: the window ended inside the document

struct JsonScan {
    const char* p;
    size_t n;
    size_t i = 0;

    void skipSpace() { while (i < n && space(p[i])) ++i; }
    bool atEnd() const { return i >= n; }

    Json literal(std::string_view word) {
        for (char c : word) {
            if (atEnd()) return Json::Open;
            if (p[i++] != c) return Json::Bad;
        }
        return Json::Done;
    }

    Json string() {
        ++i;  // the opening quote
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(p[i++]);
            if (c == '"') return Json::Done;
            if (c < 0x20) return Json::Bad;
            if (c == '\\') {
                if (atEnd()) return Json::Open;
                const char e = p[i++];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k) {
                        if (atEnd()) return Json::Open;
                        const char h = p[i++];
                        if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
                            return Json::Bad;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return Json::Bad;
                }
            }
        }
        return Json::Open;
    }

    Json number() {
        const size_t start = i;
        if (p[i] == '-') ++i;
        if (atEnd()) return Json::Open;
        if (p[i] == '0') ++i;
        else if (p[i] >= '1' && p[i] <= '9') while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
        else return Json::Bad;
        if (i < n && p[i] == '.') {
            ++i;
            if (atEnd()) return Json::Open;
            if (p[i] < '0' || p[i] > '9') return Json::Bad;
            while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
        }
        if (i < n && (p[i] == 'e' || p[i] == 'E')) {
            ++i;
            if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
            if (atEnd()) return Json::Open;
            if (p[i] < '0' || p[i] > '9') return Json::Bad;
            while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
        }
        return i > start ? Json::Done : Json::Bad;
    }

    // One value; containers are walked with an explicit stack, so the depth
    // is bounded without recursion.
    Json value() {
        char stack[MaxDepth];
        int depth = 0;
        enum { Value, AfterValue, Key } want = Value;
        for (;;) {
            if (want == AfterValue && depth == 0) return Json::Done;
            skipSpace();
            if (atEnd()) return Json::Open;
            const char c = p[i];
            if (want == Key) {
                if (c != '"') return Json::Bad;  // "}" here follows a trailing comma
                const Json k = string();
                if (k != Json::Done) return k;
                skipSpace();
                if (atEnd()) return Json::Open;
                if (p[i++] != ':') return Json::Bad;
                want = Value;
                continue;
            }
            if (want == AfterValue) {
                if (c == ',') {
                    ++i;
                    want = stack[depth - 1] == '{' ? Key : Value;
                    continue;
                }
                if ((c == '}' && stack[depth - 1] == '{') || (c == ']' && stack[depth - 1] == '[')) {
                    ++i;
                    --depth;
                    want = AfterValue;
                    continue;
                }
                return Json::Bad;
            }
            // A value.
            Json r;
            if (c == '{' || c == '[') {
                if (depth == MaxDepth) return Json::Bad;
                stack[depth++] = c;
                ++i;
                skipSpace();
                if (atEnd()) return Json::Open;
                if ((c == '{' && p[i] == '}') || (c == '[' && p[i] == ']')) {
                    ++i;
                    --depth;
                    want = AfterValue;
                    continue;
                }
                want = c == '{' ? Key : Value;
                continue;
            }
            if (c == '"') r = string();
            else if (c == 't') r = literal("true");
            else if (c == 'f') r = literal("false");
            else if (c == 'n') r = literal("null");
            else if (c == '-' || (c >= '0' && c <= '9')) r = number();
            else return Json::Bad;
            if (r != Json::Done) return r;
            want = AfterValue;
        }
    }
};

}  // namespace

// json: a JSON object or array, well-formed as far as the head window goes
// (a document the window cuts is accepted; a syntax error is not), at least
// 32 bytes of it; after the document only white space.
bool FIProbeJson(const FIProbeInput& in, std::string_view) {
    std::string_view s = fiprobe::headText(in);
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    JsonScan j{s.data(), s.size()};
    j.skipSpace();
    if (j.atEnd() || (s[j.i] != '{' && s[j.i] != '[')) return false;
    if (in.headLength < MinText) return false;
    const Json r = j.value();
    if (r == Json::Bad) return false;
    if (r == Json::Open) return !headIsWhole(in);
    j.skipSpace();
    return j.atEnd();
}

// ---- Scripts -------------------------------------------------------------------

namespace {

// The interpreter a "#!" line names: the last component of its path, or for
// env the first word after it that is not an option or a variable setting.
std::string_view interpreter(std::string_view line) {
    size_t i = 2;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '/') return {};
    auto word = [&](size_t& at) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        return line.substr(start, at - start);
    };
    std::string_view path = word(i);
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name == "env") {
        for (;;) {
            const std::string_view w = word(i);
            if (w.empty()) return {};
            if (w[0] == '-' || w.find('=') != std::string_view::npos) continue;
            return w.substr(w.rfind('/') + 1);
        }
    }
    return name;
}

// The name is the family's, with a version after it (python3.11) and
// perhaps a platform after a dash (perl5.36-x86_64-linux-gnu).
bool prefixedBy(std::string_view name, std::string_view family) {
    if (name.substr(0, family.size()) != family) return false;
    for (char c : name.substr(family.size())) {
        if (c == '-') return true;
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    }
    return true;
}

}  // namespace

// shebang=sh|bash|python|perl|ruby|node|other: a first line "#!" with an
// absolute interpreter path, printable and ended within 256 bytes, whose
// interpreter is of that family (python3.11 is python; other: any other).
bool FIProbeShebang(const FIProbeInput& in, std::string_view arg) {
    const std::string_view s = fiprobe::headText(in);
    if (s.size() < 4 || s[0] != '#' || s[1] != '!') return false;
    const size_t eol = s.substr(0, 256).find('\n');
    if (eol == std::string_view::npos) return false;
    std::string_view line = s.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    const std::string_view name = interpreter(line);
    if (name.empty()) return false;
    static constexpr struct { std::string_view family; std::string_view names[4]; } families[] = {
        {"sh", {"sh", "dash", "ash", "ksh"}},
        {"bash", {"bash", "", "", ""}},
        {"python", {"python", "pypy", "pypy3", ""}},
        {"perl", {"perl", "", "", ""}},
        {"ruby", {"ruby", "", "", ""}},
        {"node", {"node", "nodejs", "", ""}},
    };
    const auto familyOf = [&]() -> std::string_view {
        for (const auto& f : families)
            for (std::string_view n : f.names)
                if (!n.empty() && prefixedBy(name, n)) return f.family;
        return "other";
    };
    return familyOf() == arg;
}
