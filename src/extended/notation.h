// A compile-time compiler for the extended set's notation (see the header of
// formats.def): each line's test becomes a run of plain steps over a shared
// pool of bytes, checked as it is compiled. Any malformed line stops the
// build, with the reason in the compiler's message; formats.def's own
// static_assert per line points at the line.
#ifndef TAVFI_SRC_EXTENDED_NOTATION_H
#define TAVFI_SRC_EXTENDED_NOTATION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/assembler.h"  // fi_asm::fail, hexValue, decValue
#include "toolkit/bytes.h"

namespace fi_ext {

using fi_asm::fail;

enum Strength : uint8_t { WEAK = 0, STRONG = 1 };

// What one step of a test does. Every step but At and Probe looks at the
// bytes at the position and moves past them.
enum Op : uint8_t {
    OpAt,      // position = at
    OpBytes,   // pool[data..data+len) at the position
    OpAny,     // any one byte
    OpMask,    // one byte b with (b & mask) == value
    OpOneOf,   // one byte in pool[data..data+len)
    OpNoCase,  // pool[data..data+len) (lower case) in either case
    OpSearch,  // pool[data..data+len) starting within the next `at` bytes; past it
    OpProbe,   // probe number `probe` with the argument pool[data..data+len)
    OpOr,      // the end of an alternative: the line passes if it got here
};

struct Step {
    uint8_t op = OpAt;
    uint8_t mask = 0, value = 0;
    uint16_t probe = 0;
    uint32_t at = 0;
    uint32_t data = 0, len = 0;
};

// The most bytes that one step compares, and the widest SEARCH: a step never
// needs more than kMaxSpan bytes at once.
constexpr uint32_t kMaxLiteral = 256;
constexpr uint32_t kMaxSearch = 8192;
constexpr uint32_t kMaxSpan = kMaxSearch + kMaxLiteral;
// Offsets beyond this are no format's signature.
constexpr uint32_t kMaxOffset = 1u << 20;
constexpr uint32_t kNoGate = 0xFFFFFFFF;

// One line of formats.def as the FI_FORMAT macro writes it.
struct Row {
    uint32_t id;
    Strength strength;
    const char* name;
    const char* mime;
    const char* extensions;
    std::string_view test;
};

// What the compiler learns about a line besides its steps.
struct LineFacts {
    uint32_t fixedBitsMin = 0;   // the fewest fixed bits of any alternative
    bool everyAltProbed = true;  // every alternative has a PROBE step
    bool everyAltStrong = true;  // every alternative has 32 fixed bits or a PROBE step
    bool anyFirst = false;       // some alternative can start with any byte
    std::array<uint8_t, 32> first{};  // bit b: byte 0 can be b
    // Every alternative begins with these bytes at offset 0 (the longest
    // common literal start, at most 8 bytes), for the container rule.
    std::array<uint8_t, 8> prefix{};
    uint8_t prefixLength = 0;
    bool prefixOpen = true;      // no alternative seen yet
    // When every alternative's first look at a byte is at one fixed offset:
    // that offset and the bytes it may hold (the line cannot pass a file
    // whose byte there is none of them). kNoGate otherwise.
    uint32_t gateOffset = 0xFFFFFFFF;
    std::array<uint8_t, 32> gate{};
    bool gateOpen = true;        // no alternative seen yet
    uint32_t steps = 0, pool = 0;
};

constexpr bool isSpace(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Words of a test: 'quoted text' is one word (with \' and \\ inside).
struct Words {
    std::string_view text;
    std::size_t pos = 0;
    constexpr bool more() {
        while (pos < text.size() && isSpace(text[pos])) ++pos;
        return pos < text.size();
    }
    constexpr std::string_view next() {
        if (!more()) fail("the test ends too early");
        const std::size_t start = pos;
        if (text[pos] == '\'') {
            ++pos;
            while (pos < text.size() && text[pos] != '\'') pos += text[pos] == '\\' ? 2 : 1;
            if (pos >= text.size()) fail("unterminated 'text'");
            ++pos;
        } else {
            while (pos < text.size() && !isSpace(text[pos])) ++pos;
        }
        return text.substr(start, pos - start);
    }
    constexpr std::string_view peek() {
        const std::size_t keep = pos;
        const std::string_view w = more() ? next() : std::string_view{};
        pos = keep;
        return w;
    }
};

constexpr uint32_t number(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return fi_asm::hexValue(s.substr(2), 8);
    const int64_t v = fi_asm::decValue(s);
    if (v < 0) fail("a negative number");
    return static_cast<uint32_t>(v);
}

constexpr bool isHexByte(std::string_view w) {
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    return w.size() == 2 && hex(w[0]) && hex(w[1]);
}

constexpr uint8_t hexByte(std::string_view w) {
    if (!isHexByte(w)) fail("expected a byte of two hexadecimal digits");
    return static_cast<uint8_t>(fi_asm::hexValue(w, 2));
}

using fi_bytes::lowerAscii;

constexpr unsigned popcount(uint32_t v) {
    unsigned n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// ceil(log2(n)) for n >= 1.
constexpr unsigned bitsFor(uint32_t n) {
    unsigned b = 0;
    while ((uint64_t{1} << b) < n) ++b;
    return b;
}

// The probes a line may name, and a check of a probe's argument where the
// probe's arguments are known at compile time (the container kinds).
struct ProbeName {
    std::string_view name;
    bool (*argumentOk)(std::string_view arg);  // null: any argument
    // The first bytes of a file that the probe (with this argument) can
    // pass; null: any. Such a probe never passes an empty file. A line that
    // begins with it is tried only for files that begin with one of them.
    bool (*lead)(std::string_view arg, uint8_t first) = nullptr;
};

// Writes steps and pool bytes (or, with null outputs, only counts them).
struct Out {
    Step* steps = nullptr;
    uint8_t* pool = nullptr;
    uint32_t nSteps = 0, nPool = 0;
    constexpr void step(const Step& s) {
        if (steps != nullptr) steps[nSteps] = s;
        ++nSteps;
    }
    constexpr void byte(uint8_t b) {
        if (pool != nullptr) pool[nPool] = b;
        ++nPool;
    }
};

// The bytes of a 'text' word, with \' and \\ for a quote and a backslash.
template <class Put>
constexpr uint32_t quoted(std::string_view w, Put put) {
    if (w.size() < 3 || w.front() != '\'' || w.back() != '\'') fail("expected non-empty 'text'");
    uint32_t n = 0;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
        char c = w[i];
        if (c == '\\') {
            c = w[++i];
            if (c != '\'' && c != '\\') fail("only \\' and \\\\ may follow a backslash");
        }
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            fail("'text' is printable ASCII (write other bytes in hex)");
        put(static_cast<uint8_t>(c));
        ++n;
    }
    return n;
}

// Compiles one test into out and returns what it learnt. probes lists the
// names PROBE may use.
template <std::size_t NP>
constexpr LineFacts compileTest(std::string_view test, const std::array<ProbeName, NP>& probes, Out& out) {
    LineFacts f;
    f.fixedBitsMin = 0xFFFFFFFF;
    const uint32_t stepsBefore = out.nSteps, poolBefore = out.nPool;
    Words w{trim(test)};
    if (!w.more()) fail("an empty test");

    // The current alternative: its fixed bits, whether it probes, whether a
    // step has looked at a byte yet, the position when it is known, whether
    // byte 0's set is known, and its literal start.
    uint32_t bits = 0;
    bool probed = false, looked = false, firstTaken = false;
    uint32_t pos = 0;
    bool posKnown = true;
    std::array<uint8_t, 8> altPrefix{};
    uint8_t altPrefixLength = 0;
    bool prefixGrowing = true;
    bool stepsInAlternative = false;
    uint32_t altGateOffset = kNoGate;
    std::array<uint8_t, 32> altGate{};

    // A step looks at one byte at the position that passes `can`; `literal`
    // when it is one fixed byte (for the literal start).
    auto lookAt = [&](auto can, bool literal, uint8_t b) {
        if (!looked && posKnown) {
            altGateOffset = pos;
            for (unsigned x = 0; x < 256; ++x)
                if (can(static_cast<uint8_t>(x))) altGate[x >> 3] |= static_cast<uint8_t>(1u << (x & 7));
            if (pos == 0) {
                for (unsigned x = 0; x < 32; ++x) f.first[x] |= altGate[x];
                firstTaken = true;
            }
        }
        if (literal && prefixGrowing && posKnown && pos == altPrefixLength && altPrefixLength < 8)
            altPrefix[altPrefixLength++] = b;
        else
            prefixGrowing = false;
        looked = true;
        if (posKnown) ++pos;
    };
    auto literalByte = [&](uint8_t b) { lookAt([b](uint8_t x) { return x == b; }, true, b); };
    auto endAlternative = [&]() {
        if (bits < f.fixedBitsMin) f.fixedBitsMin = bits;
        if (!probed) f.everyAltProbed = false;
        if (!probed && bits < 32) f.everyAltStrong = false;
        if (!firstTaken) f.anyFirst = true;
        if (f.prefixOpen) {
            f.prefix = altPrefix;
            f.prefixLength = altPrefixLength;
            f.prefixOpen = false;
        } else {
            uint8_t k = 0;
            while (k < f.prefixLength && k < altPrefixLength && f.prefix[k] == altPrefix[k]) ++k;
            f.prefixLength = k;
        }
        if (f.gateOpen) {
            f.gateOffset = altGateOffset;
            f.gate = altGate;
            f.gateOpen = false;
        } else if (f.gateOffset != altGateOffset) {
            f.gateOffset = kNoGate;
        } else {
            for (unsigned x = 0; x < 32; ++x) f.gate[x] |= altGate[x];
        }
        bits = 0, probed = false, looked = false, firstTaken = false, pos = 0, posKnown = true;
        altPrefixLength = 0, prefixGrowing = true, stepsInAlternative = false;
        altGateOffset = kNoGate, altGate = {};
    };

    while (w.more()) {
        const std::string_view word = w.next();
        Step s;
        if (word == "|") {
            if (!stepsInAlternative) fail("an empty alternative");
            endAlternative();
            s.op = OpOr;
            out.step(s);
            continue;
        }
        stepsInAlternative = true;
        if (word == "AT") {
            s.op = OpAt;
            s.at = number(w.next());
            if (s.at > kMaxOffset) fail("AT beyond 1 MiB");
            pos = s.at, posKnown = true;
            out.step(s);
        } else if (word.front() == '\'') {
            s.op = OpBytes;
            s.data = out.nPool;
            s.len = quoted(word, [&](uint8_t b) {
                out.byte(b);
                literalByte(b);
            });
            if (s.len > kMaxLiteral) fail("'text' of more than 256 bytes");
            bits += 8 * s.len;
            out.step(s);
        } else if (isHexByte(word)) {  // a run of hex bytes is one step
            s.op = OpBytes;
            s.data = out.nPool;
            for (std::string_view cur = word;;) {
                const uint8_t b = hexByte(cur);
                out.byte(b);
                literalByte(b);
                ++s.len;
                if (!isHexByte(w.peek()) || s.len == kMaxLiteral) break;
                cur = w.next();
            }
            bits += 8 * s.len;
            out.step(s);
        } else if (word == "??") {
            s.op = OpAny;
            lookAt([](uint8_t) { return true; }, false, 0);
            out.step(s);
        } else if (word == "MASK") {
            s.op = OpMask;
            s.mask = hexByte(w.next());
            s.value = hexByte(w.next());
            if ((s.value & ~s.mask) != 0) fail("MASK: the value has bits outside the mask");
            const uint8_t m = s.mask, v = s.value;
            lookAt([m, v](uint8_t x) { return (x & m) == v; }, false, 0);
            bits += popcount(m);
            out.step(s);
        } else if (word == "ONEOF") {
            s.op = OpOneOf;
            s.data = out.nPool;
            std::array<bool, 256> in{};
            while (isHexByte(w.peek())) {
                const uint8_t b = hexByte(w.next());
                if (in[b]) fail("ONEOF: a byte twice");
                in[b] = true;
                out.byte(b);
                ++s.len;
            }
            if (s.len < 2) fail("ONEOF takes at least two bytes");
            lookAt([&in](uint8_t x) { return in[x]; }, false, 0);
            bits += 8 - bitsFor(s.len);
            out.step(s);
        } else if (word == "NOCASE") {
            s.op = OpNoCase;
            s.data = out.nPool;
            uint32_t letters = 0;
            s.len = quoted(w.next(), [&](uint8_t b) {
                const uint8_t l = static_cast<uint8_t>(lowerAscii(static_cast<char>(b)));
                out.byte(l);
                if (l >= 'a' && l <= 'z') ++letters;
                lookAt([l](uint8_t x) { return static_cast<uint8_t>(lowerAscii(static_cast<char>(x))) == l; }, false, 0);
            });
            if (letters == 0) fail("NOCASE text without a letter");
            if (s.len > kMaxLiteral) fail("NOCASE text of more than 256 bytes");
            bits += 8 * s.len - letters;
            out.step(s);
        } else if (word == "SEARCH") {
            s.op = OpSearch;
            s.at = number(w.next());
            if (s.at < 2 || s.at > kMaxSearch) fail("SEARCH: the window is 2 to 8192 bytes");
            s.data = out.nPool;
            const std::string_view lit = w.next();
            if (lit.front() == '\'') {
                s.len = quoted(lit, [&](uint8_t b) { out.byte(b); });
            } else {
                for (std::string_view cur = lit;;) {
                    out.byte(hexByte(cur));
                    ++s.len;
                    if (!isHexByte(w.peek()) || s.len == kMaxLiteral) break;
                    cur = w.next();
                }
            }
            if (s.len > kMaxLiteral) fail("SEARCH: at most 256 bytes");
            prefixGrowing = false;
            looked = true;
            posKnown = false;
            const uint32_t lost = bitsFor(s.at);
            bits += 8 * s.len > lost ? 8 * s.len - lost : 0;
            out.step(s);
        } else if (word == "PROBE") {
            s.op = OpProbe;
            const std::string_view call = w.next();
            const std::size_t eq = call.find('=');
            const std::string_view name = call.substr(0, eq);
            const std::string_view arg = eq == std::string_view::npos ? std::string_view{} : call.substr(eq + 1);
            if (eq != std::string_view::npos && arg.empty()) fail("PROBE name= without an argument");
            bool found = false;
            for (std::size_t i = 0; i < NP; ++i) {
                if (probes[i].name != name) continue;
                if (probes[i].argumentOk != nullptr && !probes[i].argumentOk(arg))
                    fail("PROBE: an argument that this probe does not know");
                s.probe = static_cast<uint16_t>(i);
                found = true;
            }
            if (!found) fail("PROBE: no probe of that name in probes.def");
            // A probe that looks at the file first, from its start: the bytes
            // it can begin with are this alternative's first look.
            if (const auto lead = probes[s.probe].lead; lead != nullptr && !looked && posKnown && pos == 0) {
                altGateOffset = 0;
                for (unsigned x = 0; x < 256; ++x)
                    if (lead(arg, static_cast<uint8_t>(x))) altGate[x >> 3] |= static_cast<uint8_t>(1u << (x & 7));
                for (unsigned x = 0; x < 32; ++x) f.first[x] |= altGate[x];
                firstTaken = true;
                looked = true;
            }
            s.data = out.nPool;
            s.len = static_cast<uint32_t>(arg.size());
            for (char c : arg) out.byte(static_cast<uint8_t>(c));
            probed = true;
            out.step(s);
        } else {
            fail("an unknown step (expected AT, hh, 'text', ??, MASK, ONEOF, NOCASE, SEARCH, PROBE or |)");
        }
    }
    if (!stepsInAlternative) fail("a test ends with |");
    endAlternative();
    f.steps = out.nSteps - stepsBefore;
    f.pool = out.nPool - poolBefore;
    return f;
}

// Printable ASCII, not empty, and (when allowed is not null) only letters
// and digits in lower case and the characters of allowed.
constexpr bool validText(const char* s, const char* allowed) {
    if (s == nullptr || s[0] == '\0') return false;
    for (const char* p = s; *p != '\0'; ++p) {
        const char c = *p;
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
        if (allowed == nullptr || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
        bool ok = false;
        for (const char* a = allowed; *a != '\0'; ++a) ok = ok || *a == c;
        if (!ok) return false;
    }
    return true;
}

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// Checks one row by itself: its fields and its test. True, or the build stops.
template <std::size_t NP>
constexpr bool checkRow(const Row& r, const std::array<ProbeName, NP>& probes) {
    if (r.id < 10000 || r.id > 0xFFFE) fail("identifiers are 10000 to 65534");
    if (!validText(r.name, nullptr)) fail("a name is printable ASCII, not empty");
    if (r.mime != nullptr && !validText(r.mime, "/+._-")) fail("a MIME type is lower case: type/subtype");
    if (r.extensions != nullptr && r.extensions[0] != '\0' && !validText(r.extensions, " .+_-"))
        fail("extensions are lower case, separated by single spaces");
    Out count;
    const LineFacts f = compileTest(r.test, probes, count);
    if (r.strength == STRONG && !f.everyAltStrong)
        fail("a STRONG line needs 32 fixed bits or a PROBE step in every alternative");
    return true;
}

// Checks the rows together: identifiers and names each once.
template <std::size_t N>
constexpr bool checkSet(const std::array<Row, N>& rows) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].id == rows[j].id) fail("an identifier used twice");
            if (sameText(rows[i].name, rows[j].name)) fail("a name used twice");
        }
    return true;
}

// The compiled set: steps and pool bytes of every line, what each line is,
// the lines in order of identifier, and the first-byte index.
struct Line {
    uint16_t id;
    bool strong;
    bool anyFirst;
    uint8_t prefixLength;
    std::array<uint8_t, 8> prefix;
    uint32_t firstStep, stepCount;
    uint32_t gateOffset;          // kNoGate, or the offset whose byte must be in gate
    std::array<uint8_t, 32> gate;
};

struct Sizes {
    uint32_t steps = 0, pool = 0, index = 0;
};

template <std::size_t N, std::size_t NP>
constexpr Sizes sizes(const std::array<Row, N>& rows, const std::array<ProbeName, NP>& probes) {
    Sizes z;
    Out count;
    for (const Row& r : rows) {
        const LineFacts f = compileTest(r.test, probes, count);
        for (unsigned b = 0; b < 256; ++b)
            if (f.anyFirst || (f.first[b >> 3] >> (b & 7) & 1) != 0) ++z.index;
        if (f.anyFirst) ++z.index;  // the list for an empty file
    }
    z.steps = count.nSteps;
    z.pool = count.nPool;
    return z;
}

template <std::size_t N, uint32_t S, uint32_t P, uint32_t I>
struct Compiled {
    std::array<Line, N> lines{};
    std::array<Step, S> steps{};
    std::array<uint8_t, P == 0 ? 1 : P> pool{};
    // The lines (0-based, in order) that a file whose byte 0 is b can pass:
    // index[indexStart[b] .. indexStart[b + 1]); entry 256 is for an empty file.
    std::array<uint16_t, I == 0 ? 1 : I> index{};
    std::array<uint32_t, 258> indexStart{};
    // Line numbers (0-based) in ascending order of identifier.
    std::array<uint16_t, N> byId{};
};

template <std::size_t N, uint32_t S, uint32_t P, uint32_t I, std::size_t NP>
constexpr Compiled<N, S, P, I> compile(const std::array<Row, N>& rows, const std::array<ProbeName, NP>& probes) {
    Compiled<N, S, P, I> c;
    Out out{c.steps.data(), c.pool.data()};
    std::array<LineFacts, N> facts{};
    for (std::size_t i = 0; i < N; ++i) {
        const uint32_t first = out.nSteps;
        facts[i] = compileTest(rows[i].test, probes, out);
        c.lines[i] = Line{static_cast<uint16_t>(rows[i].id), rows[i].strength == STRONG, facts[i].anyFirst,
                          facts[i].prefixLength, facts[i].prefix, first, out.nSteps - first,
                          facts[i].gateOffset, facts[i].gate};
    }
    if (out.nSteps != S || out.nPool != P) fail("size mismatch");
    uint32_t k = 0;
    for (unsigned b = 0; b <= 256; ++b) {
        c.indexStart[b] = k;
        for (std::size_t i = 0; i < N; ++i) {
            const bool can = facts[i].anyFirst || (b < 256 && (facts[i].first[b >> 3] >> (b & 7) & 1) != 0);
            if (can) c.index[k++] = static_cast<uint16_t>(i);
        }
    }
    c.indexStart[257] = k;
    if (k != I) fail("index size mismatch");
    for (std::size_t i = 0; i < N; ++i) c.byId[i] = static_cast<uint16_t>(i);
    for (std::size_t i = 1; i < N; ++i)  // insertion sort: a few hundred lines, at compile time
        for (std::size_t j = i; j > 0 && rows[c.byId[j - 1]].id > rows[c.byId[j]].id; --j) {
            const uint16_t t = c.byId[j];
            c.byId[j] = c.byId[j - 1];
            c.byId[j - 1] = t;
        }
    return c;
}

}  // namespace fi_ext

#endif
