// Text probes: encodings, markup (XML, HTML, XML dialects by their root
// element), JSON, text kinds (text_kinds.def), the empty file. Each looks at
// the head window only (FIExtHeadSize bytes); a multibyte character cut by
// the window's end is accepted when the file goes on past the window.
//
// The probes share one classification of the window (FITextFacts, text.h):
// its byte classes and encoding, its XML root, its JSON reading and its
// text kind, each made on the first probe's asking and kept in the
// identification's cache, so that the lines that follow read it instead of
// scanning the window again.
#include <array>
#include <cstdint>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "extended/probes/probe_util.h"
#include "extended/probes/text.h"
#include "extended/probes/text_tables.h"
#include "reader/reader.h"  // FISkipUnmarked
#include "toolkit/bytes.h"

namespace {

using namespace fi_ext;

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
        const auto marked = [](FIBytes16 v) {
            return (v >= 0x7F) | ((v < 0x20) & ((v < 0x07) | ((v > 0x0D) & (v != 0x1B))));
        };
        for (; n - i >= 64; i += 64) {  // four blocks a test, then block by block
            FIBytes16 a, b, c, d;
            std::memcpy(&a, p + i, 16);
            std::memcpy(&b, p + i + 16, 16);
            std::memcpy(&c, p + i + 32, 16);
            std::memcpy(&d, p + i + 48, 16);
            if (FIAnyByteSet(marked(a) | marked(b) | marked(c) | marked(d))) break;
        }
        i += FISkipUnmarked(p + i, n - i, marked);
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
        uint32_t u = width == 2 ? (big ? fi_ext::be16(p + i) : fi_ext::le16(p + i))
                                : (big ? fi_ext::be32(p + i) : fi_ext::le32(p + i));
        if (width == 2 && u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= n) { if (open) break; return false; }
            const uint32_t v = big ? fi_ext::be16(p + i + 2) : fi_ext::le16(p + i + 2);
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

// ---- The shared classification ----------------------------------------------------

namespace {

// What the window's bytes are, as text.
enum Encoding : uint8_t {
    NotText,   // binary, or text in a wide encoding
    AsciiText,     // ASCII text (the text controls only)
    Utf8Text,      // UTF-8 text with multibyte characters
    Latin1Text,    // 8-bit text whose high bytes are all 0xA0-0xFF (ISO-8859-1 and its kin)
    Cp1252Text,    // 8-bit text with bytes 0x80-0x9F, every one a character of Windows-1252
    Other8Text,    // other 8-bit text (a DOS or Mac code page)
    ControlText,  // text with a few controls that text seldom has, and no NUL
    Iso2022Text,  // 7-bit text that shifts (SO, SI) into a set an escape designates (ISO-2022-KR, -CN)
};

enum Known : uint8_t { KnownBytes = 1, KnownXml = 2, KnownKind = 4, KnownDialect = 8, KnownJson = 16, JsonOk = 32 };

// The facts of this identification: the cache's, or for a caller without
// a cache (a unit test calling one probe) a fresh record of its own.
struct Facts {
    FITextFacts local;
    FITextFacts* f;
    explicit Facts(const FIProbeInput& in) : f(in.containers != nullptr ? &in.containers->text : &local) {}
    FITextFacts* operator->() { return f; }
};

void classifyBytes(const FIProbeInput& in, FITextFacts& f) {
    f.known |= KnownBytes;
    const uint8_t* p = in.head;
    const uint32_t n = in.headLength;
    const Utf8 u = scanUtf8(p, n, !headIsWhole(in));
    if (u != Utf8::Invalid) {
        f.encoding = u == Utf8::Ascii ? AsciiText : Utf8Text;
        f.markup = true;
        return;
    }
    uint32_t bad = 0, nul = 0, high = 0, c1 = 0, undefined1252 = 0, shifts = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b == 0x0E || b == 0x0F) {
            ++shifts;  // SO, SI: ISO-2022's shifts, or controls (below)
        } else if (b >= 0x80) {
            ++high;
            if (b < 0xA0) {
                ++c1;
                if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) ++undefined1252;
            }
        } else if (!asciiText(b)) {
            ++bad;
            if (b == 0) ++nul;
            // Binary for certain (a NUL, or more controls than text with
            // controls has): the rest of the window need not be read.
            if (b == 0 || bad * 16 > n) {
                f.markup = false;
                f.encoding = NotText;
                return;
            }
        }
    }
    if (shifts > 0) {
        // Shifts among 7-bit text after an escape that designates a
        // multibyte set (ESC $ ...): ISO-2022 text. Otherwise they are
        // controls like any other.
        const std::string_view v(reinterpret_cast<const char*>(p), n);
        if (bad == 0 && high == 0 && v.find("\x1B$") != std::string_view::npos) {
            f.markup = false;
            f.encoding = Iso2022Text;
            return;
        }
        bad += shifts;
    }
    f.markup = bad == 0;
    if (bad == 0) {
        f.encoding = c1 == 0 ? Latin1Text : undefined1252 == 0 ? Cp1252Text : Other8Text;
    } else if (nul == 0 && bad * 16 <= n && (n - high - bad) * 4 >= n * 3) {
        // At most one control in 16 bytes, none of them NUL, and three
        // bytes in four ASCII text: text with controls of its own (an Info
        // file's separators, a Vim keymap's CTRL-V). Random bytes have a
        // control in ten and half of them above 0x7F.
        f.encoding = ControlText;
    } else {
        f.encoding = NotText;
    }
}

FITextFacts& bytesOf(const FIProbeInput& in, Facts& facts) {
    if ((facts->known & KnownBytes) == 0) classifyBytes(in, *facts.f);
    return *facts.f;
}

}  // namespace

// text=ascii|utf8|utf8bom|utf16bom|utf32bom|utf16|utf32|latin1|cp1252|extended|controls|iso2022|short:
// the head window is text of that form, at least MinText bytes of it
// (extended: any 8-bit text that is not UTF-8, latin1 and cp1252 among it;
// controls: text with at most one control in 16 bytes, no NUL, and three
// bytes in four ASCII text; iso2022: 7-bit text with SO and SI shifts and an
// escape that designates a multibyte set;
// short: a whole file under MinText bytes of ASCII or UTF-8 text).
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
    Facts facts(in);
    const uint8_t e = bytesOf(in, facts).encoding;
    if (arg == "ascii") return e == AsciiText;
    if (arg == "utf8") return e == Utf8Text;
    if (arg == "utf8bom") return startsWith(in, {0xEF, 0xBB, 0xBF}) && (e == AsciiText || e == Utf8Text);
    if (arg == "latin1") return e == Latin1Text;
    if (arg == "cp1252") return e == Cp1252Text;
    if (arg == "extended") return e == Latin1Text || e == Cp1252Text || e == Other8Text;
    if (arg == "controls") return e == ControlText;
    if (arg == "iso2022") return e == Iso2022Text;
    return false;
}

// empty: a file of no bytes, known to have none (not one whose size cannot
// be had and of which nothing could be read).
bool FIProbeEmpty(const FIProbeInput& in, std::string_view) {
    return in.headLength == 0 && fi_ext::sizeKnown(in) && fi_ext::fileSize(in) == 0;
}

// ---- Markup --------------------------------------------------------------------

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool nameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

using fi_bytes::equalNoCase;
using fi_bytes::startsNoCase;

size_t skipSpace(std::string_view s, size_t i) {
    while (i < s.size() && space(s[i])) ++i;
    return i;
}

size_t skipName(std::string_view s, size_t i) {
    if (i >= s.size() || !nameStart(s[i])) return i;
    while (i < s.size() && nameChar(s[i])) ++i;
    return i;
}

// The attributes of a start tag from s[i] on, to its '>' (or "/>"): calls
// f(name, value) for each. Answers the offset past the tag, or npos when the
// tag is malformed or cut.
template <typename F>
size_t readAttributes(std::string_view s, size_t i, bool* empty, F f) {
    for (;;) {
        const size_t at = skipSpace(s, i);
        if (at >= s.size()) return std::string_view::npos;
        if (s[at] == '>') { *empty = false; return at + 1; }
        if (s[at] == '/') {
            if (at + 1 < s.size() && s[at + 1] == '>') { *empty = true; return at + 2; }
            return std::string_view::npos;
        }
        if (at == i) return std::string_view::npos;  // attributes are apart by white space
        const size_t nameEnd = skipName(s, at);
        if (nameEnd == at) return std::string_view::npos;
        size_t j = skipSpace(s, nameEnd);
        if (j >= s.size() || s[j] != '=') return std::string_view::npos;
        j = skipSpace(s, j + 1);
        if (j >= s.size() || (s[j] != '"' && s[j] != '\'')) return std::string_view::npos;
        const size_t close = s.find(s[j], j + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        const std::string_view value = s.substr(j + 1, close - j - 1);
        if (value.find('<') != std::string_view::npos) return std::string_view::npos;
        f(s.substr(at, nameEnd - at), value);
        i = close + 1;
    }
}

// Markup from the root's start tag at s[at] on is well-formed: tags that
// nest and close in order, quoted attributes, comments, CDATA sections and
// processing instructions closed. Passes when the root's end tag is reached
// and only white space, comments and processing instructions follow it, or
// when the data goes on past the window (open) and at least two elements
// were read without a fault.
bool wellFormed(std::string_view s, size_t at, bool open) {
    constexpr int MaxNesting = 128;
    std::string_view stack[MaxNesting];
    int depth = 0, elements = 0;
    bool rootDone = false;
    size_t i = at;
    for (;;) {
        if (rootDone) {
            i = skipSpace(s, i);
            if (i >= s.size()) return true;
            if (s.substr(i, 4) == "<!--") {
                const size_t end = s.find("-->", i + 4);
                if (end == std::string_view::npos) return open;
                i = end + 3;
                continue;
            }
            if (s.substr(i, 2) == "<?") {
                const size_t end = s.find("?>", i + 2);
                if (end == std::string_view::npos) return open;
                i = end + 2;
                continue;
            }
            return false;
        }
        const size_t lt = s.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= s.size()) return open && elements >= 2;
        i = lt;
        const std::string_view rest = s.substr(i);
        if (rest.substr(0, 4) == "<!--" || rest.substr(0, 9) == "<![CDATA[" || rest.substr(0, 2) == "<?") {
            const std::string_view end = rest[1] == '?' ? "?>" : rest[2] == '-' ? "-->" : "]]>";
            const size_t e = s.find(end, i + 2);
            if (e == std::string_view::npos) return open && elements >= 2;
            i = e + end.size();
            continue;
        }
        if (rest[1] == '/') {
            const size_t nameEnd = skipName(s, i + 2);
            if (nameEnd == i + 2) return false;
            const size_t close = skipSpace(s, nameEnd);
            if (close >= s.size()) return open && elements >= 2;
            if (s[close] != '>' || depth == 0 || stack[depth - 1] != s.substr(i + 2, nameEnd - i - 2)) return false;
            --depth;
            i = close + 1;
            rootDone = depth == 0;
            continue;
        }
        const size_t nameEnd = skipName(s, i + 1);
        if (nameEnd == i + 1) return false;
        bool empty = false;
        const size_t next = readAttributes(s, nameEnd, &empty, [](std::string_view, std::string_view) {});
        if (next == std::string_view::npos) return open && elements >= 2 && s.find('>', i) == std::string_view::npos;
        ++elements;
        if (!empty) {
            if (depth == MaxNesting) return open && elements >= 2;  // deeper than read: no fault seen
            stack[depth++] = s.substr(i + 1, nameEnd - i - 1);
        } else if (depth == 0) {
            rootDone = true;
        }
        i = next;
    }
}

}  // namespace

namespace {

FIXmlRoot readRoot(const uint8_t* bytes, uint32_t n, bool open) {
    FIXmlRoot r;
    std::string_view s(reinterpret_cast<const char*>(bytes), bytes != nullptr ? n : 0);
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    size_t i = 0;
    for (;;) {
        i = skipSpace(s, i);
        if (s.size() - i < 2 || s[i] != '<') return r;
        const std::string_view t = s.substr(i);
        if (t.substr(0, 5) == "<?xml" && t.size() > 5 && space(t[5]) &&
            t.substr(6, 32).find("version") != std::string_view::npos)
            r.declaration = true;
        if (t[1] == '?') {
            const size_t end = t.find("?>");
            if (end == std::string_view::npos) return r;
            i += end + 2;
        } else if (t.substr(0, 4) == "<!--") {
            const size_t end = t.find("-->", 4);
            if (end == std::string_view::npos) return r;
            i += end + 3;
        } else if (startsNoCase(t, "<!DOCTYPE") && t.size() > 9 && space(t[9])) {
            size_t j = skipSpace(t, 9);
            const size_t nameAt = j;
            while (j < t.size() && nameChar(t[j])) ++j;
            r.doctype = t.substr(nameAt, j - nameAt);
            r.sgmlDoctype = t.substr(0, 9) != "<!DOCTYPE";
            // To the closing '>', past an internal subset in brackets and
            // quoted literals.
            int bracket = 0;
            char quote = 0;
            for (; j < t.size(); ++j) {
                const char c = t[j];
                if (quote != 0) { if (c == quote) quote = 0; continue; }
                if (c == '"' || c == '\'') quote = c;
                else if (c == '[') ++bracket;
                else if (c == ']') --bracket;
                else if (c == '>' && bracket <= 0) break;
            }
            if (j >= t.size()) return r;
            r.doctypeText = t.substr(0, j + 1);
            i += j + 1;
        } else if (nameStart(t[1])) {
            size_t j = 1;
            while (j < t.size() && nameChar(t[j])) ++j;
            if (j == t.size()) return r;  // the name runs to the window's end
            if (!space(t[j]) && t[j] != '>' && t[j] != '/') return r;
            r.name = t.substr(1, j - 1);
            const size_t colon = r.name.rfind(':');
            r.localName = colon == std::string_view::npos ? r.name : r.name.substr(colon + 1);
            const std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : r.name.substr(0, colon);
            r.found = true;
            // The start tag's end, past quoted attribute values.
            char quote = 0;
            size_t k = j;
            for (; k < t.size(); ++k) {
                const char c = t[k];
                if (quote != 0) { if (c == quote) quote = 0; continue; }
                if (c == '"' || c == '\'') quote = c;
                else if (c == '<') break;
                else if (c == '>') { r.startTagClosed = true; break; }
            }
            r.startTag = t.substr(0, r.startTagClosed ? k + 1 : k);
            bool empty = false;
            const size_t after = readAttributes(t, j, &empty, [&](std::string_view name, std::string_view value) {
                if (prefix.empty() ? name == "xmlns"
                                   : name.size() == prefix.size() + 6 && name.substr(0, 6) == "xmlns:" &&
                                         name.substr(6) == prefix)
                    r.ns = value;
            });
            if (!r.startTagClosed || r.sgmlDoctype) return r;
            // Markup that only its form shows to be XML must not be a
            // template's: a Jinja or Liquid fragment is well-formed as often.
            const bool templated = s.find("{%") != std::string_view::npos || s.find("{{") != std::string_view::npos;
            r.xml = r.declaration || !r.ns.empty() ||
                    (after != std::string_view::npos && !templated && wellFormed(s, i, open));
            return r;
        } else {
            return r;
        }
    }
}

}  // namespace

FIXmlRoot FIReadXmlRoot(const uint8_t* bytes, uint32_t n, bool open) {
    FIXmlRoot r = readRoot(bytes, n, open);
    if (r.declaration) r.xml = true;
    return r;
}

namespace {

int dialectRow(const FIXmlRoot& r) {
    if (!r.found) return -1;
    for (size_t k = 0; k < std::size(kDialects); ++k) {
        const Dialect& d = kDialects[k];
        if (d.root != "*" && d.root != r.localName) continue;
        if (!d.ns.empty() && r.ns.substr(0, d.ns.size()) != d.ns) continue;
        if (!d.evidence.empty() && r.startTag.find(d.evidence) == std::string_view::npos &&
            r.doctypeText.find(d.evidence) == std::string_view::npos)
            continue;
        return static_cast<int>(k);
    }
    return -1;
}

const FIXmlRoot& xmlOf(const FIProbeInput& in, Facts& facts) {
    if ((facts->known & KnownXml) == 0) {
        facts->known |= KnownXml;
        facts->xml = FIReadXmlRoot(in.head, in.headLength, !headIsWhole(in));
    }
    return facts->xml;
}

bool htmlElement(std::string_view name) {
    for (std::string_view e : {"html", "head", "body", "title", "meta", "link", "script", "style", "table",
                               "div", "p", "h1", "iframe"})
        if (equalNoCase(name, e)) return true;
    return false;
}

// The window is XML: evidence for it (FIXmlRoot::xml), no control that text
// never has (bytes above 0x7F pass: markup in a legacy encoding is still
// markup), and, without a declaration, 32 bytes or more.
bool isXml(const FIProbeInput& in, Facts& facts) {
    const FIXmlRoot& r = xmlOf(in, facts);
    if (!r.xml || (!r.declaration && in.headLength < MinText)) return false;
    return bytesOf(in, facts).markup;
}

}  // namespace

std::string_view FIXmlDialect(const FIXmlRoot& root) {
    const int k = dialectRow(root);
    return k < 0 ? std::string_view{} : kDialects[k].kind;
}

// html: an HTML document: a DOCTYPE html, or a first element that only HTML
// opens with (html, head, body, title, meta, link, script, style, table,
// div, p, h1, iframe), after a byte-order mark, comments or an XML
// declaration; the window is text.
bool FIProbeHtml(const FIProbeInput& in, std::string_view) {
    Facts facts(in);
    const FIXmlRoot& r = xmlOf(in, facts);
    const bool doctype = equalNoCase(r.doctype, "html");
    if (!doctype && !(r.found && htmlElement(r.name))) return false;
    if (!bytesOf(in, facts).markup) return false;
    // A first element other than html itself says less: the window must
    // hold enough text to be told from chance.
    return doctype || equalNoCase(r.name, "html") || in.headLength >= MinText;
}

// xml, xml=KIND: an XML document: an XML declaration, or a root element
// whose start tag declares its namespace, or markup well-formed to the
// root's end tag (or over the whole window, when the file goes on), in a
// window of text at least 32 bytes long (a DOCTYPE in lower case is SGML's,
// not XML's). With KIND: its dialect is KIND (xml_dialects.def).
bool FIProbeXml(const FIProbeInput& in, std::string_view arg) {
    Facts facts(in);
    if (!isXml(in, facts)) return false;
    if (arg.empty()) return true;
    if ((facts->known & KnownDialect) == 0) {
        facts->known |= KnownDialect;
        facts->dialect = static_cast<int16_t>(dialectRow(facts->xml));
    }
    return facts->dialect >= 0 && kDialects[facts->dialect].kind == arg;
}

// xmlroot=NAME[,NAME...]: an XML document (as above) whose first element has
// one of these local names (the prefix is not compared).
bool FIProbeXmlRoot(const FIProbeInput& in, std::string_view arg) {
    Facts facts(in);
    if (!isXml(in, facts)) return false;
    const std::string_view name = facts->xml.localName;
    return fi_ext::anyItem(arg, [&](std::string_view item) { return name == item; });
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

namespace {

// The window read as one JSON document: an object or array, well-formed as
// far as the window goes (cut by the window's end when the file goes on),
// and after it only white space.
bool jsonDocument(const FIProbeInput& in) {
    std::string_view s = fi_ext::headText(in);
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    JsonScan j{s.data(), s.size()};
    j.skipSpace();
    if (j.atEnd() || (s[j.i] != '{' && s[j.i] != '[')) return false;
    const Json r = j.value();
    if (r == Json::Bad) return false;
    if (r == Json::Open) return fi_ext::sizeKnown(in) && !headIsWhole(in);  // known to go on
    j.skipSpace();
    return j.atEnd();
}

bool jsonOf(const FIProbeInput& in, Facts& facts) {
    if ((facts->known & KnownJson) == 0) {
        facts->known |= KnownJson;
        // Only a window that opens with { or [ is read (the first
        // character decides most files at once).
        if (jsonDocument(in)) facts->known |= JsonOk;
    }
    return (facts->known & JsonOk) != 0;
}

// A GeoJSON member "type" whose value is a GeoJSON object's type, in the
// first KiB.
bool geoJsonType(std::string_view s) {
    s = s.substr(0, 1024);
    for (size_t at = s.find("\"type\""); at != std::string_view::npos; at = s.find("\"type\"", at + 6)) {
        size_t i = skipSpace(s, at + 6);
        if (i >= s.size() || s[i] != ':') continue;
        i = skipSpace(s, i + 1);
        const std::string_view v = s.substr(i);
        for (std::string_view t : {"\"FeatureCollection\"", "\"Feature\"", "\"GeometryCollection\""})
            if (v.substr(0, t.size()) == t) return true;
    }
    return false;
}

}  // namespace

// json: a JSON object or array, well-formed as far as the head window goes
// (a document the window cuts is accepted; a syntax error is not), at least
// 32 bytes of it; after the document only white space.
// json=short: the same of a whole file of 2 to 31 bytes.
// json=geo: a JSON document (as json) with a GeoJSON "type" member.
bool FIProbeJson(const FIProbeInput& in, std::string_view arg) {
    const uint32_t n = in.headLength;
    if (n < 2) return false;
    const uint8_t first = in.head[n > 3 && in.head[0] == 0xEF ? 3 : 0];
    if (first != '{' && first != '[' && !space(static_cast<char>(first))) return false;
    Facts facts(in);
    if (arg == "short") return n < MinText && headIsWhole(in) && jsonOf(in, facts);
    if (n < MinText || !jsonOf(in, facts)) return false;
    return arg != "geo" || geoJsonType(fi_ext::headText(in));
}

// ---- Text kinds ------------------------------------------------------------------

namespace {

// The bytes whose lines the text kinds read.
constexpr uint32_t FITextKindWindow = 4096;

using fi_bytes::lowerAscii;

// The clues by the bytes a line must show first (LINE, LINEI, EQ after the
// indentation: group 0; COL0: group 1) or last (END: group 2), lower-cased:
// a clue of one byte by that byte, a longer one by its first (last) two
// bytes, hashed. A line is compared only with the clues its bytes allow.
constexpr uint32_t KeyBuckets = 1024;

constexpr uint32_t key2(char a, char b) {
    return (static_cast<unsigned char>(lowerAscii(a)) * 33u + static_cast<unsigned char>(lowerAscii(b))) % KeyBuckets;
}

struct ClueIndex {
    uint16_t begin1[3][257] = {};         // one-byte clues by the byte
    uint16_t begin2[3][KeyBuckets + 1] = {};  // longer clues by key2 of two bytes
    uint16_t order1[3][kClueCount] = {}, order2[3][kClueCount] = {};
    // Beside each longer clue of order2: its first (END: last) four bytes or
    // fewer, lower-cased, and the mask of the bytes it has, which a line's
    // bytes must show before the clue is compared at all.
    uint32_t key4[3][kClueCount] = {}, mask4[3][kClueCount] = {};
    uint16_t first[kClueCount] = {}, firstCount = 0;    // FIRST clues
    uint16_t structs[kClueCount] = {}, structCount = 0;  // STRUCT clues
};

// Up to four bytes of part, lower-cased, packed from the first byte (atEnd:
// the last four, or fewer, ending at bit 32); absent bytes are 0.
constexpr uint32_t key4Of(std::string_view part, bool atEnd) {
    const size_t n = part.size() < 4 ? part.size() : 4;
    uint32_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(lowerAscii(atEnd ? part[part.size() - n + i] : part[i]));
        k |= static_cast<uint32_t>(b) << (8 * (atEnd ? 4 - n + i : i));
    }
    return k;
}

// key4Of for a part of four bytes or more, by one load: the letters A-Z
// of the word are found by a carry-free add per byte and lowered.
constexpr uint32_t key4At(std::string_view part, bool atEnd) {
    if (part.size() < 4) return key4Of(part, atEnd);
    const char* p = part.data() + (atEnd ? part.size() - 4 : 0);
    const uint32_t x = static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24 |
                       static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 | static_cast<unsigned char>(p[0]);
    const uint32_t a = x & 0x7F7F7F7Fu;
    const uint32_t atLeastA = a + 0x01010101u * (0x80 - 'A');
    const uint32_t aboveZ = a + 0x01010101u * (0x80 - 'Z' - 1);
    const uint32_t upper = (atLeastA ^ aboveZ) & ~x & 0x80808080u;
    return x | upper >> 2;
}

constexpr bool key4AtLowersAsKey4Of() {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char w[5] = {c, 'Q', c, 'q', c};
        for (int at = 0; at < 2; ++at)
            if (key4At(std::string_view(w + at, 4), at == 1) != key4Of(std::string_view(w + at, 4), at == 1)) return false;
    }
    return true;
}
static_assert(key4AtLowersAsKey4Of());

constexpr uint32_t mask4Of(size_t size, bool atEnd) {
    const size_t n = size < 4 ? size : 4;
    const uint32_t m = n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
    return atEnd ? m << (8 * (4 - n)) : m;
}

constexpr int groupOf(Where w) {
    return w == Where::COL0 ? 1 : w == Where::END ? 2 : (w == Where::LINE || w == Where::LINEI || w == Where::EQ) ? 0 : -1;
}

// The bucket of clue c in its group's table (the one-byte or the two-byte).
constexpr uint32_t bucketOf(const Clue& c) {
    const std::string_view t = c.text;
    if (t.size() == 1) return static_cast<unsigned char>(lowerAscii(t[0]));
    return groupOf(c.where) == 2 ? key2(t[t.size() - 2], t[t.size() - 1]) : key2(t[0], t[1]);
}

// A counting sort of the clues into their buckets (linear, so that the
// compiler's step limit for constant evaluation is far).
constexpr ClueIndex buildIndex() {
    ClueIndex x;
    for (int g = 0; g < 3; ++g) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool one = pass == 0;
            uint16_t* begin = one ? x.begin1[g] : x.begin2[g];
            uint16_t* order = one ? x.order1[g] : x.order2[g];
            const uint32_t buckets = one ? 256 : KeyBuckets;
            for (size_t k = 0; k < kClueCount; ++k)
                if (groupOf(kClues[k].where) == g && (kClues[k].text.size() == 1) == one) ++begin[bucketOf(kClues[k]) + 1];
            for (uint32_t b = 0; b < buckets; ++b) begin[b + 1] = static_cast<uint16_t>(begin[b + 1] + begin[b]);
            uint16_t fill[KeyBuckets] = {};
            for (size_t k = 0; k < kClueCount; ++k) {
                if (groupOf(kClues[k].where) != g || (kClues[k].text.size() == 1) != one) continue;
                const uint32_t b = bucketOf(kClues[k]);
                const uint32_t at = begin[b] + fill[b]++;
                order[at] = static_cast<uint16_t>(k);
                if (!one) {
                    x.key4[g][at] = key4Of(kClues[k].text, g == 2);
                    x.mask4[g][at] = mask4Of(kClues[k].text.size(), g == 2);
                }
            }
        }
    }
    for (size_t k = 0; k < kClueCount; ++k) {
        if (kClues[k].where == Where::FIRST) x.first[x.firstCount++] = static_cast<uint16_t>(k);
        if (kClues[k].where == Where::STRUCT) x.structs[x.structCount++] = static_cast<uint16_t>(k);
    }
    return x;
}
constexpr ClueIndex kIndex = buildIndex();

bool blankChar(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && blankChar(s[i])) ++i;
    return s.substr(i);
}

std::string_view trimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && blankChar(s[n - 1])) --n;
    return s.substr(0, n);
}

// The second byte is compared before the rest: most lines that the index
// pairs with a clue by its first (or last) byte differ at once.
bool startsWithText(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && (p.size() < 2 || s[1] == p[1]) && s.substr(0, p.size()) == p;
}
bool endsWithText(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && (p.size() < 2 || s[s.size() - 2] == p[p.size() - 2]) &&
           s.substr(s.size() - p.size()) == p;
}
constexpr bool digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes of an unquoted YAML key as the text kinds read one: letters,
// digits, '_', '-', '.' and '/'.
constexpr auto kYamlKeyChar = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = letter(static_cast<char>(c)) || digit(static_cast<char>(c)) || c == '_' || c == '-' || c == '.' || c == '/';
    return t;
}();

// A table's records: the same number of fields, apart by sep, in every
// record (a quoted field may hold the separator and line ends, in CSV).
struct Columns {
    char sep;
    bool quotes;
    bool inQuote = false, bad = false, ended = false;
    uint32_t fields = 1, want = 0, records = 0;

    void line(std::string_view l) {
        if (bad) return;
        if (!inQuote && trimRight(l).empty()) { ended = records > 0; return; }
        if (ended || (!inQuote && (blankChar(l[0]) || l[0] == sep))) { bad = true; return; }
        for (char c : l) {
            if (quotes && c == '"') inQuote = !inQuote;
            else if (c == sep && !inQuote) ++fields;
        }
        if (inQuote) return;
        if (want == 0) want = fields;
        else if (fields != want) bad = true;
        if (want < 2) bad = true;  // one column: no table (and prose stops here)
        ++records;
        fields = 1;
    }
    bool ok() const { return !bad && want >= 2 && records >= 3 && (want >= 3 || records >= 5); }
};

// The structural tests, fed line by line.
struct Structure {
    uint32_t lineNo = 0;
    // header822: header fields from the first line (after an mbox "From "
    // line) to a blank line or the window's end.
    bool headerOpen = true, headerBad = false;
    uint32_t headers = 0;
    Columns csv{',', true}, tsv{'\t', false};
    // srt: a cue number, then its time line.
    uint8_t srtState = 0;  // 0: before the first cue, 1: number seen, 2: passed, 3: failed
    // yaml: lines of key: value and list items, most of them, and a
    // mapping that nests (a key with no value, the lines under it indented
    // or list items): a flat list of "name: text" lines is as often a
    // credits file or a tool's list as YAML. Some key is a word (a change
    // log's "0.14:" headings over lists of notes are no YAML's).
    // A first line that opens a flow collection ({ or [) is no block
    // mapping's: a Pascal comment's brace, an INI section.
    uint32_t yamlGood = 0, yamlBad = 0, yamlTotal = 0, yamlLowerKeys = 0, yamlItems = 0, yamlNested = 0, yamlWordKeys = 0;
    bool yamlFlowFirst = false;
    size_t yamlOpenIndent = SIZE_MAX;  // the indentation of the last line, a key with no value; SIZE_MAX: none
    // jsonl: a JSON document on every line.
    uint32_t jsonGood = 0, jsonBad = 0;
    // ini: sections and key=value lines only.
    uint32_t iniSections = 0, iniKeys = 0, iniBad = 0;

    static bool headerField(std::string_view l) {
        size_t i = 0;
        while (i < l.size() && l[i] > ' ' && l[i] < 0x7F && l[i] != ':') ++i;
        return i > 0 && i < l.size() && l[i] == ':' && (i + 1 == l.size() || l[i + 1] == ' ' || l[i + 1] == '\t');
    }

    static bool iniSectionName(std::string_view n) {
        if (n.empty() || n.find(',') != std::string_view::npos) return false;
        for (char c : n)
            if (!digit(c)) return true;
        return false;
    }

    static bool timeStamp(std::string_view s, size_t* at) {
        // h:mm:ss,mmm (or hh, and a '.' before the milliseconds)
        size_t i = *at, d = 0;
        while (i < s.size() && digit(s[i]) && d < 3) ++i, ++d;
        if (d == 0 || i + 9 > s.size() || s[i] != ':' || !digit(s[i + 1]) || !digit(s[i + 2]) || s[i + 3] != ':' ||
            !digit(s[i + 4]) || !digit(s[i + 5]) || (s[i + 6] != ',' && s[i + 6] != '.') || !digit(s[i + 7]) ||
            !digit(s[i + 8]))
            return false;
        *at = i + 9;
        while (*at < s.size() && digit(s[*at])) ++*at;
        return true;
    }

    // l: the line; t: after its indentation; tr: and its trailing blanks.
    void feed(std::string_view l, std::string_view t, std::string_view tr) {
        const bool blank = tr.empty();
        // header822
        if (headerOpen && !(lineNo == 0 && startsWithText(l, "From "))) {
            if (blank) headerOpen = false;
            else if (headerField(l)) ++headers;
            else if (!(blankChar(l[0]) && headers > 0)) headerOpen = false, headerBad = true;
        }
        csv.line(l);
        tsv.line(l);
        // srt
        if (srtState < 2 && !blank) {
            if (srtState == 0) {
                bool number = true;
                for (char c : tr) number = number && digit(c);
                srtState = number ? 1 : 3;
            } else {
                size_t at = 0;
                srtState = timeStamp(tr, &at) && tr.substr(at, 5) == " --> " && (at += 5, timeStamp(tr, &at)) ? 2 : 3;
            }
        }
        // yaml
        if (!blank && t[0] != '#' && tr != "---" && tr != "...") {
            if (yamlTotal == 0) yamlFlowFirst = t[0] == '{' || t[0] == '[';
            ++yamlTotal;
            const size_t indent = l.size() - t.size();
            const size_t openIndent = yamlOpenIndent;
            yamlOpenIndent = SIZE_MAX;
            if (t[0] == '-' && (t.size() == 1 || t[1] == ' ')) {
                ++yamlGood, ++yamlItems;
                if (openIndent != SIZE_MAX && indent >= openIndent) ++yamlNested;
            } else {
                size_t i = 0;
                if (t[0] == '"' || t[0] == '\'') {
                    const size_t close = t.find(t[0], 1);
                    i = close == std::string_view::npos ? t.size() : close + 1;
                } else {
                    // An unquoted key of one word: "class Name:" and
                    // "Abstract note:" are code and prose.
                    while (i < t.size() && kYamlKeyChar[static_cast<unsigned char>(t[i])]) ++i;
                }
                if (i > 0 && i < t.size() && t[i] == ':' && (i + 1 == t.size() || t[i + 1] == ' ')) {
                    ++yamlGood;
                    if (letter(t[0]) || t[0] == '"' || t[0] == '\'') ++yamlWordKeys;
                    if (l.size() == t.size() && !(t[0] >= 'A' && t[0] <= 'Z')) ++yamlLowerKeys;
                    if (openIndent != SIZE_MAX && indent > openIndent) ++yamlNested;
                    const std::string_view value = trimLeft(tr.substr(i + 1));
                    if (value.empty() || value == "|" || value == ">" || value == "|-" || value == ">-")
                        yamlOpenIndent = indent;
                } else if (l.size() == t.size() || tr.back() == ';' || tr.back() == '{') {
                    ++yamlBad;
                }
            }
        }
        // jsonl
        if (!blank && jsonBad == 0) {  // one bad line fails the test for good
            bool good = false;
            if (tr[0] == '{' || tr[0] == '[') {
                JsonScan j{tr.data(), tr.size()};
                good = j.value() == Json::Done && (j.skipSpace(), j.atEnd());
            }
            ++(good ? jsonGood : jsonBad);
        }
        // ini
        if (!blank && iniBad == 0 && t[0] != ';' && t[0] != '#') {  // as jsonl
            // A section's name is no list of numbers (an array's row
            // "[6, 30]" is none).
            if (t[0] == '[' && tr.back() == ']' && iniSectionName(trimRight(trimLeft(tr.substr(1, tr.size() - 2)))))
                ++iniSections;
            else if (const size_t eq = t.find('='); eq != std::string_view::npos && eq > 0 && t[0] != '=') ++iniKeys;
            else if (l.size() == t.size() || iniKeys == 0) ++iniBad;  // an indented line continues a value
        }
        ++lineNo;
    }

    bool passed(int s) const {
        switch (s) {
            case Header822: return !headerBad && headers >= 3;
            case Csv: return csv.ok();
            case Tsv: return tsv.ok();
            case Srt: return srtState == 2;
            case Yaml:
                return !yamlFlowFirst && yamlGood >= 3 && yamlBad * 10 <= yamlTotal && yamlGood * 2 >= yamlTotal &&
                       (yamlLowerKeys > 0 || yamlItems > 0) && yamlNested > 0 && yamlWordKeys > 0;
            case JsonLines: return jsonGood >= 2 && jsonBad == 0;
            case Ini: return iniSections >= 1 && iniKeys >= 2 && iniBad == 0;
            default: return false;
        }
    }
};

bool clueSeen(const Clue& c, std::string_view l, std::string_view t, std::string_view tr) {
    switch (c.where) {
        case Where::LINE: return startsWithText(t, c.text);
        case Where::LINEI: return t.size() >= c.text.size() && equalNoCase(t.substr(0, c.text.size()), c.text);
        case Where::EQ: return tr == c.text;
        case Where::COL0: return startsWithText(l, c.text);
        case Where::END: return endsWithText(tr, c.text);
        default: return false;
    }
}

// The quoted regions of a text: code or prose that a document quotes, a
// program's string or comment, tells nothing of the file's own kind, so no
// clue is looked for in its lines. A Markdown fence (a line opening with
// ``` or ~~~ after its indentation) runs to the next fence line; a Python
// triple-quoted string from a run of three quotes (exactly three: a longer
// run is a rule of quotes, a Vim comment line) to the next such run of the
// same quote; a C block comment from a line opening with "/*" that does not
// close it to the line that does; POD from a line "=word" in the first
// column to "=cut"; a here-document (<<WORD, <<'WORD', <<-WORD) to the line
// WORD; a troff example (.nf or .EX) to its end (.fi, .EE); a CMake
// bracket comment (#[[ or #[=[ ...) to the line that opens with #]; an
// AsciiDoc listing block (a rule of four or more dashes after a
// blank line) to the next rule; a reST literal block (after a line ending
// "::"), a directive's content (after ".. name::"), a YAML block scalar
// (after "key: |" or "key: >") or a Vim help example (after a line ">" or
// ending " >") over the lines indented deeper than its first line, and the
// blank lines.
// The lines that open and close a region are read; their clues (the fence,
// the string's quotes, the comment's opener) stand for the region.
// An AsciiDoc listing block and a Vim help example quote code in a
// document only: their openers (a rule of dashes, a line ending ">") are
// also a comment's rule and a line of code, so their lines count as the
// indented blocks do (below).
enum class Quote : uint8_t { Read, Quoted, InDocument };

class Quoting {
public:
    // Whether line l (t: after its indentation, tr: and its trailing
    // blanks; afterBlank: the line before it is blank or there is none) is
    // inside a region; a line outside may open one.
    Quote quoted(std::string_view l, std::string_view t, std::string_view tr, bool afterBlank) {
        const Quote q = quotedLine(l, t, tr, afterBlank);
        if (q == Quote::Quoted && (open_ == Open::Listing || open_ == Open::Example)) return Quote::InDocument;
        return q;
    }

private:
    // The quoting bytes a line holds, in one pass over it sixteen bytes at
    // a time: most lines hold none, and need no look for strings nor
    // here-documents.
    enum : uint8_t { HasDouble = 1, HasSingle = 2, HasLess = 4 };
    static uint8_t marksOf(std::string_view l) {
        const auto* p = reinterpret_cast<const uint8_t*>(l.data());
        const size_t n = l.size();
        // Each kind of mark is gathered over blocks of sixteen bytes: the
        // whole blocks, then the last sixteen bytes (over again where they
        // overlap), or a shorter line padded with NULs, which mark nothing.
        using Lanes = decltype(FIBytes16{} == FIBytes16{});
        Lanes dq{}, sq{}, lt{};
        const auto gather = [&](FIBytes16 v) {
            dq |= v == '"';
            sq |= v == '\'';
            lt |= v == '<';
        };
        FIBytes16 v{};
        if (n < 16) {
            std::memcpy(&v, p, n);
            gather(v);
        } else {
            for (size_t i = 0; n - i >= 16; i += 16) {
                std::memcpy(&v, p + i, 16);
                gather(v);
            }
            std::memcpy(&v, p + n - 16, 16);
            gather(v);
        }
        return static_cast<uint8_t>((FIAnyByteSet(dq) ? HasDouble : 0) | (FIAnyByteSet(sq) ? HasSingle : 0) |
                                    (FIAnyByteSet(lt) ? HasLess : 0));
    }

    Quote quotedLine(std::string_view l, std::string_view t, std::string_view tr, bool afterBlank) {
        constexpr Quote Quoted = Quote::Quoted, Read = Quote::Read;
        const size_t indent = l.size() - t.size();
        const uint8_t marks = marksOf(l);
        switch (open_) {
            case Open::Fence:
                if (!fenceLine(t, fence_)) return Quoted;
                open_ = Open::None;
                return Read;
            case Open::String:
                if ((marks & (quote_ == '"' ? HasDouble : HasSingle)) == 0 || leftOpen(l, quote_, true)) return Quoted;
                open_ = Open::None;
                return Read;
            case Open::Comment:
                if (t.find("*/") == std::string_view::npos) return Quoted;
                open_ = Open::None;
                return Read;
            case Open::Pod:
                // Its command paragraphs (=head1, =item) are read.
                if (l[0] == '=' && l.substr(0, 4) != "=cut" && l.substr(0, 4) != "=end") return Read;
                if (l.substr(0, 4) != "=cut" && l.substr(0, 4) != "=end") return Quoted;
                open_ = Open::None;
                return Read;
            case Open::Heredoc:
                if (tr != word_) return Quoted;
                open_ = Open::None;
                return Read;
            case Open::NoFill:
                if (tr != ".fi" && tr != ".EE") return Quoted;
                open_ = Open::None;
                return Read;
            case Open::Listing:
                if (!dashRule(tr)) return Quoted;
                open_ = Open::None;
                return Read;
            case Open::Bracket:
                if (t.substr(0, 2) != "#]") return Quoted;
                open_ = Open::None;
                return Read;
            case Open::Literal:
            case Open::Example:
                if (tr.empty() || indent > indent_) return Quoted;
                open_ = Open::None;
                break;
            case Open::DString:
                if ((marks & HasDouble) == 0 || !oddQuotes(t)) return Quoted;
                open_ = Open::None;
                return Read;
            case Open::PascalComment:
                if (t.find(pascalClose_) == std::string_view::npos) return Quoted;
                open_ = Open::None;
                return Read;
            case Open::None: break;
        }
        if (fenceLine(t, '`') || fenceLine(t, '~')) {
            open_ = Open::Fence, fence_ = t[0];
        } else if ((marks & HasDouble) != 0 && leftOpen(l, '"', false)) {
            open_ = Open::String, quote_ = '"';
        } else if ((marks & HasSingle) != 0 && leftOpen(l, '\'', false)) {
            open_ = Open::String, quote_ = '\'';
        } else if (t.size() >= 2 && t[0] == '/' && t[1] == '*' && t.find("*/", 2) == std::string_view::npos) {
            open_ = Open::Comment;
        } else if (pascalComment(t, &pascalClose_)) {
            open_ = Open::PascalComment;
        } else if (l.size() > 1 && l[0] == '=' && l[1] >= 'a' && l[1] <= 'z' && l.substr(0, 4) != "=cut") {
            open_ = Open::Pod;
        } else if (l == ".nf" || l == ".EX") {
            open_ = Open::NoFill;
        } else if (bracketOpener(t)) {
            open_ = Open::Bracket;
        } else if (afterBlank && dashRule(tr)) {
            open_ = Open::Listing;
        } else if ((marks & HasLess) != 0 && heredoc(tr, &word_)) {
            open_ = Open::Heredoc;
        } else if ((tr.size() >= 2 && tr.substr(tr.size() - 2) == "::") ||
                   (t.substr(0, 3) == ".. " && t.find("::") != std::string_view::npos) || blockScalar(tr)) {
            open_ = Open::Literal, indent_ = indent;
        } else if (tr.back() == '>' && (tr.size() == 1 || tr[tr.size() - 2] == ' ')) {
            open_ = Open::Example, indent_ = indent;
        } else if ((marks & HasDouble) != 0 && stringOpener(t, tr)) {
            open_ = Open::DString;
        }
        return Read;
    }

private:
    enum class Open : uint8_t {
        None, Fence, String, Comment, PascalComment, Pod, Heredoc, NoFill, Listing, Bracket, Literal, Example, DString
    };
    Open open_ = Open::None;
    char fence_ = 0, quote_ = 0;
    size_t indent_ = 0;
    std::string_view word_;  // a here-document's closing word
    std::string_view pascalClose_;  // "}" or "*)"

    // A Pascal comment that its line does not close: "(*", or "{" before
    // text ("{ Copyright", "{#include"), not a directive "{$" nor a block's
    // brace alone.
    static bool pascalComment(std::string_view t, std::string_view* close) {
        if (t.size() >= 2 && t[0] == '(' && t[1] == '*') {
            *close = "*)";
            return t.find("*)", 2) == std::string_view::npos;
        }
        if (t.size() < 2 || t[0] != '{' || t[1] == '$' || t.find('}') != std::string_view::npos) return false;
        const std::string_view after = trimLeft(t.substr(1));
        if (after.empty() || !(letter(after[0]) || after[0] == '#' || after[0] == '*' || after[0] == '-')) return false;
        *close = "}";
        return true;
    }
    // Whether t holds an odd number of double quotes that open or close a
    // string (not escaped, not the character literal '"', not in a run of
    // two or of three and more: an empty string, a triple-quoted one).
    static bool oddQuotes(std::string_view t) {
        bool odd = false;
        size_t scanned = 0;  // the backslashes before a quote are counted back to here
        for (size_t i = t.find('"'); i != std::string_view::npos; i = t.find('"', i)) {
            size_t k = i;
            while (k > scanned && t[k - 1] == '\\') --k;
            size_t j = i;
            while (j < t.size() && t[j] == '"') ++j;
            scanned = j;
            size_t run = j - i;
            if ((i - k) % 2 == 1) --run;  // the first is escaped
            const bool literal = i > 0 && t[i - 1] == '\'' && j < t.size() && t[j] == '\'';
            if (run == 1 && !literal) odd = !odd;
            i = j;
        }
        return odd;
    }
    // A line of code that leaves a double-quoted string open at its end:
    // not a comment line (a Vim comment opens with a quote), no triple
    // quotes on it, an odd number of quotes, the last of them where a
    // string opens, and after it nothing that closes an expression (a quote
    // in a regular expression's class, "[\\"]", leaves one open that is
    // none).
    static bool stringOpener(std::string_view t, std::string_view tr) {
        const char c = t[0];
        if (c == '"' || c == '#' || c == '*' || c == ';' || c == '%' || (c == '/' && t.size() > 1 && t[1] == '/') ||
            (c == '-' && t.size() > 1 && t[1] == '-'))
            return false;
        if (t.find("\"\"\"") != std::string_view::npos || !oddQuotes(t)) return false;
        // The last quote opens (after a blank, a bracket, an operator), not
        // closes prose's quotation (after a word: 2000").
        const size_t q = tr.rfind('"');
        if (q > 0 && (letter(tr[q - 1]) || digit(tr[q - 1]) || tr[q - 1] == '.' || tr[q - 1] == '!' || tr[q - 1] == '?'))
            return false;
        const char e = tr.back();
        return e == '"' || !(e == ')' || e == ';' || e == ',' || e == ']' || e == '}' || e == '\'');
    }
    static bool fenceLine(std::string_view t, char c) {
        return t.size() >= 3 && t[0] == c && t[1] == c && t[2] == c;
    }
    static bool dashRule(std::string_view tr) {
        if (tr.size() < 4) return false;
        for (char c : tr)
            if (c != '-') return false;
        return true;
    }
    // A line that ends with a here-document's operator and word (after
    // which only a redirection, a pipe or, right after the word, a
    // semicolon may come): <<WORD, << WORD, <<-WORD, <<~WORD, <<'WORD',
    // <<"WORD". The word is in capitals and the line no preprocessor's nor
    // assignment's: "1 << SHIFT" and C++'s out << "TEXT"; are shifts.
    static bool heredoc(std::string_view tr, std::string_view* word) {
        if (tr[0] == '#') return false;
        size_t at = tr.find("<<");  // the last "<<" (find is the faster: it skips to a '<')
        if (at == std::string_view::npos) return false;
        for (size_t next = tr.find("<<", at + 1); next != std::string_view::npos; next = tr.find("<<", next + 1))
            at = next;
        if (at > 0 && tr[at - 1] == '<') return false;  // <<< is a here-string
        if (tr.substr(0, at).find('=') != std::string_view::npos) return false;
        size_t i = at + 2;
        if (i < tr.size() && (tr[i] == '-' || tr[i] == '~')) ++i;
        bool spaced = false;
        while (i < tr.size() && tr[i] == ' ') ++i, spaced = true;
        const auto wordByte = [](char c) { return (c >= 'A' && c <= 'Z') || digit(c) || c == '_' || c == '!'; };
        char q = 0;
        if (i < tr.size() && (tr[i] == '\'' || tr[i] == '"')) q = tr[i++];
        const size_t w = i;
        if (i >= tr.size() || !((tr[i] >= 'A' && tr[i] <= 'Z') || tr[i] == '_')) return false;
        while (i < tr.size() && wordByte(tr[i])) ++i;
        *word = tr.substr(w, i - w);
        if (q != 0) {
            if (i >= tr.size() || tr[i] != q) return false;
            ++i;
        }
        const std::string_view rest = tr.substr(i);
        if (rest.empty()) return true;
        if (rest.size() >= 2 && rest[0] == ' ' && (rest[1] == '>' || rest[1] == '|')) return true;
        // Perl's print <<'EOT', $x; goes on to its semicolon.
        return !spaced && rest.back() == ';' && (q != 0 || rest.size() == 1 || rest == ");");
    }
    // Whether the runs of q in l leave a triple-quoted string open (open:
    // whether one was open before the line). A run of three to six quotes
    // opens (and a run of six closes at once) or closes one; a longer run
    // is a rule of quotes.
    // Lines are searched for the quote with memchr: most lines hold none.
    static bool leftOpen(std::string_view l, char q, bool open) {
        const char* const end = l.data() + l.size();
        for (const char* p = l.data(); p != end;) {
            p = static_cast<const char*>(std::memchr(p, q, static_cast<size_t>(end - p)));
            if (p == nullptr) break;
            const char* j = p;
            while (j != end && *j == q) ++j;
            const size_t run = static_cast<size_t>(j - p);
            if (run >= 3 && run <= 6) open = open ? run >= 6 : run < 6;
            p = j;
        }
        return open;
    }
    // A YAML key whose value is a block scalar (key: | or key: >, with a
    // chomping indicator or none).
    static bool blockScalar(std::string_view tr) {
        if (tr.empty() || (tr.back() != '|' && tr.back() != '>' && tr.back() != '-' && tr.back() != '+')) return false;
        for (std::string_view end : {": |", ": >", ": |-", ": >-", ": |+", ": >+"})
            if (tr.size() > end.size() && tr.substr(tr.size() - end.size()) == end) return true;
        return false;
    }
    // #[[ or #[=...=[ opening a bracket comment that its line does not close.
    static bool bracketOpener(std::string_view t) {
        if (t.substr(0, 2) != "#[") return false;
        size_t i = 2;
        while (i < t.size() && t[i] == '=') ++i;
        if (i >= t.size() || t[i] != '[') return false;
        const size_t level = i - 2;
        for (size_t at = t.find(']', i + 1); at != std::string_view::npos; at = t.find(']', at + 1)) {
            size_t j = at + 1;
            while (j < t.size() && t[j] == '=') ++j;
            if (j - at - 1 == level && j < t.size() && t[j] == ']') return false;
        }
        return true;
    }
};

// A kind with a parent counts only when its own clues weigh this much: one
// weak clue of its own ("class " for C++) must not turn the parent's
// evidence (the braces and semicolons that C shares with JavaScript) into
// the child's.
constexpr int MinOwnWeight = 3;

// A line of prose: in the first column (or a list item's text), six words
// or more, of letters and blanks nearly all, and none of the characters
// that code is made of (; { } = $ < > \ |). Sixteen bytes at a time: prose
// is most of a document's bytes.
bool proseLine(std::string_view l) {
    if (l.size() > 2 && (l[0] == '*' || l[0] == '-') && l[1] == ' ') l.remove_prefix(2);
    if (l.size() < 11 || !letter(l[0])) return false;  // six words take eleven bytes
    const auto* p = reinterpret_cast<const uint8_t*>(l.data());
    const size_t n = l.size();
    const auto lanes = [](FIBytes16 m) {  // the lanes set in a comparison's mask
        uint64_t lo, hi;
        __builtin_memcpy(&lo, &m, 8);
        __builtin_memcpy(&hi, reinterpret_cast<const uint8_t*>(&m) + 8, 8);
        constexpr uint64_t ones = 0x0101010101010101ull;  // a lane's low bit each, summed by the multiply
        return static_cast<uint32_t>((((lo & ones) + (hi & ones)) * ones) >> 56);
    };
    uint32_t words = 1, plain = 0;
    size_t i = 0;
    for (; i + 17 <= n; i += 16) {
        FIBytes16 v, next;
        __builtin_memcpy(&v, p + i, 16);
        __builtin_memcpy(&next, p + i + 1, 16);
        const FIBytes16 code = (v == ';') | (v == '{') | (v == '}') | (v == '=') | (v == '$') | (v == '<') |
                               (v == '>') | (v == '\\') | (v == '|');
        if (FIAnyByteSet(code)) return false;
        const FIBytes16 space = v == ' ';
        const FIBytes16 lower = v | 0x20;
        const FIBytes16 alpha = (lower >= 'a') & (lower <= 'z');
        plain += lanes(space | alpha);
        words += lanes(space & (next != ' '));
    }
    for (; i < n; ++i) {
        const char c = l[i];
        if (c == ';' || c == '{' || c == '}' || c == '=' || c == '$' || c == '<' || c == '>' || c == '\\' || c == '|')
            return false;
        if (c == ' ') {
            ++plain;
            if (i + 1 < n && l[i + 1] != ' ') ++words;
        } else if (letter(c)) {
            ++plain;
        }
    }
    return words >= 6 && plain * 10 >= n * 8;
}

// A Markdown heading: "#" to "######", a blank, a word.
bool headingLine(std::string_view tr) {
    size_t i = 0;
    while (i < tr.size() && i < 6 && tr[i] == '#') ++i;
    return i > 0 && i + 1 < tr.size() && tr[i] == ' ' && letter(tr[i + 1]);
}

// The best kind of the text in p[0..n) (cut: the data goes on past n), or
// -1.
//
// A document (three lines of prose at least, on a quarter of its lines or
// under two Markdown headings) quotes code
// in blocks indented four columns or more after a blank line, as Markdown
// does; their clues count only in a text that is no document. The best
// kind must stand clear of the others: a kind of another family that comes
// within three quarters of its score makes the text plain (Ada and Pascal
// share their words, Vim script and JavaScript theirs).
int bestKind(const uint8_t* bytes, uint32_t n, bool cut) {
    std::string_view s(reinterpret_cast<const char*>(bytes), n);
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    if (s.size() > FITextKindWindow) s = s.substr(0, FITextKindWindow), cut = true;
    if (cut) {
        const size_t last = s.rfind('\n');
        s = last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
    }
    bool hit[kClueCount] = {}, hitOut[kClueCount] = {};
    Structure st;
    Quoting quoting;
    bool first = true, afterBlank = true, indentedBlock = false;
    uint32_t lines = 0, prose = 0, headings = 0;
    while (!s.empty()) {
        const size_t eol = s.find('\n');
        std::string_view l = s.substr(0, eol);
        s.remove_prefix(eol == std::string_view::npos ? s.size() : eol + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        const std::string_view t = trimLeft(l);
        const std::string_view tr = trimRight(t);
        st.feed(l, t, tr);
        if (tr.empty()) {
            afterBlank = true;
            continue;
        }
        if (first) {
            first = false;
            for (uint16_t k = 0; k < kIndex.firstCount; ++k) {
                const uint16_t c = kIndex.first[k];
                if (startsWithText(l, kClues[c].text)) hit[c] = hitOut[c] = true;
            }
        }
        const bool blankBefore = afterBlank;
        afterBlank = false;
        const Quote q = quoting.quoted(l, t, tr, blankBefore);
        if (q == Quote::Quoted) continue;
        // A block indented four columns (a tab is as many) after a blank
        // line, and the lines indented as deep that follow it.
        const bool deep = l[0] == '\t' || l.size() - t.size() >= 4;
        indentedBlock = deep && (indentedBlock || blankBefore);
        const bool indented = indentedBlock || q == Quote::InDocument;
        if (!indented) {
            ++lines;
            if (l.size() == t.size() && proseLine(tr)) ++prose;
            if (headingLine(tr)) ++headings;
        }
        const auto look = [&](int g, std::string_view part, bool atEnd) {
            const auto b = static_cast<unsigned char>(lowerAscii(atEnd ? part.back() : part.front()));
            for (uint16_t k = kIndex.begin1[g][b]; k < kIndex.begin1[g][b + 1]; ++k) {
                const uint16_t c = kIndex.order1[g][k];
                if (!hitOut[c] && clueSeen(kClues[c], l, t, tr)) hit[c] = true, hitOut[c] = !indented;
            }
            if (part.size() < 2) return;
            const uint32_t h = atEnd ? key2(part[part.size() - 2], part.back()) : key2(part[0], part[1]);
            const uint32_t key = key4At(part, atEnd);
            for (uint16_t k = kIndex.begin2[g][h]; k < kIndex.begin2[g][h + 1]; ++k) {
                if ((key & kIndex.mask4[g][k]) != kIndex.key4[g][k]) continue;
                const uint16_t c = kIndex.order2[g][k];
                if (!hitOut[c] && clueSeen(kClues[c], l, t, tr)) hit[c] = true, hitOut[c] = !indented;
            }
        };
        look(0, t, false);
        look(1, l, false);
        look(2, tr, true);
    }
    for (uint16_t k = 0; k < kIndex.structCount; ++k) {
        const uint16_t c = kIndex.structs[k];
        hit[c] = hitOut[c] = st.passed(structOf(kClues[c].text));
    }
    const bool document = prose >= 3 && (prose * 4 >= lines || headings >= 2);
    const bool* seen = document ? hitOut : hit;
    int own[KindCount] = {};
    bool ownSeen[KindCount] = {};
    for (size_t c = 0; c < kClueCount; ++c)
        if (seen[c]) own[kClues[c].kind] += kClues[c].weight, ownSeen[kClues[c].kind] = true;
    int score[KindCount] = {};
    int best = -1;
    for (int k = 0; k < KindCount; ++k) {
        if (!ownSeen[k] || (kKinds[k].parent != K_none && own[k] < MinOwnWeight)) continue;
        score[k] = own[k] + (kKinds[k].parent != K_none ? own[kKinds[k].parent] : 0);
        if (score[k] < kKinds[k].need) score[k] = 0;
        else if (best < 0 || score[k] > score[best]) best = k;
    }
    if (best < 0) return -1;
    // A kind told by the window's structure (YAML, INI, a table: every line
    // is one of its own) has the other kinds' clues in its values, and wins.
    const auto family = [](int k) { return kKinds[k].parent != K_none ? kKinds[k].parent : k; };
    int structural = -1;
    for (uint16_t i = 0; i < kIndex.structCount; ++i) {  // the STRUCT clues, in the table's order
        const uint16_t c = kIndex.structs[i];
        if (!seen[c]) continue;
        for (int k = 0; k < KindCount; ++k)
            if (score[k] > 0 && family(k) == kClues[c].kind && (structural < 0 || score[k] > score[structural]))
                structural = k;
    }
    if (structural >= 0) return structural;
    for (int k = 0; k < KindCount; ++k)
        if (score[k] > 0 && family(k) != family(best) && score[k] * 4 >= score[best] * 3) return -1;
    return best;
}

}  // namespace

// textkind=KIND: the window is ASCII or UTF-8 text (FIProbeText's ascii,
// utf8 or utf8bom, at least MinText bytes) whose best kind (text_kinds.def)
// is KIND.
bool FIProbeTextKind(const FIProbeInput& in, std::string_view arg) {
    if (in.headLength < MinText) return false;
    Facts facts(in);
    const uint8_t e = bytesOf(in, facts).encoding;
    if (e != AsciiText && e != Utf8Text) return false;
    if ((facts->known & KnownKind) == 0) {
        facts->known |= KnownKind;
        facts->kind = static_cast<int16_t>(bestKind(in.head, in.headLength, !headIsWhole(in)));
    }
    return facts->kind >= 0 && kKinds[facts->kind].name == arg;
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

// shebang=sh|bash|csh|python|perl|ruby|node|awk|other: a first line "#!" with an
// absolute interpreter path, printable and ended within 256 bytes, whose
// interpreter is of that family (python3.11 is python; other: any other).
bool FIProbeShebang(const FIProbeInput& in, std::string_view arg) {
    const std::string_view s = fi_ext::headText(in);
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
        {"csh", {"csh", "tcsh", "", ""}},
        {"python", {"python", "pypy", "pypy3", ""}},
        {"perl", {"perl", "", "", ""}},
        {"ruby", {"ruby", "", "", ""}},
        {"node", {"node", "nodejs", "", ""}},
        {"awk", {"awk", "gawk", "mawk", "nawk"}},
    };
    const auto familyOf = [&]() -> std::string_view {
        for (const auto& f : families)
            for (std::string_view n : f.names)
                if (!n.empty() && prefixedBy(name, n)) return f.family;
        return "other";
    };
    return familyOf() == arg;
}
