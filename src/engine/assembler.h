// A compile-time assembler for the signature program: it turns entries
// written in the listing notation into the byte code that the interpreter
// runs. The notation's words, their operands and their byte code are those of
// the opcode table (engine/opcodes.def). Any malformed entry stops the build:
// the compiler's message names the entry (in the instantiation of
// fi_asm::kEntrySize<n>, n counted from 1) and the reason (the fail() call
// it stopped at).
#ifndef TAVFI_SRC_ENGINE_ASSEMBLER_H
#define TAVFI_SRC_ENGINE_ASSEMBLER_H

#include <array>
#include <stdexcept>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/opcodes.h"

namespace fi_asm {

struct Emitter {
    uint8_t* out = nullptr;  // null: only count
    std::size_t n = 0;
    constexpr void put(uint8_t b) {
        if (out != nullptr) out[n] = b;
        ++n;
    }
    constexpr void put16(uint32_t v) {
        put(static_cast<uint8_t>(v & 0xFF));
        put(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    constexpr void put32(uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    }
    constexpr void op(uint8_t code) {
        put(FIOpEscape);
        put(code);
    }
};

// Not constexpr: reaching it while the program is assembled at compile time
// is not a constant expression, which stops the build with its reason.
inline void fail(const char* why) { throw why; }

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    fail("bad hexadecimal digit");
    return 0;
}

constexpr uint32_t hexValue(std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) fail("bad hexadecimal number");
    uint32_t v = 0;
    for (char c : s) v = v * 16 + static_cast<uint32_t>(hexDigit(c));
    return v;
}

constexpr int64_t decValue(std::string_view s) {
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    if (s.empty()) fail("bad decimal number");
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') fail("bad decimal number");
        v = v * 10 + (c - '0');
        if (v > 0x7FFFFFFF) fail("number out of range");
    }
    return neg ? -v : v;
}

constexpr uint8_t byteHex(std::string_view s) {
    if (s.size() != 2) fail("a byte is two hexadecimal digits");
    return static_cast<uint8_t>(hexValue(s, 2));
}

constexpr uint8_t byteDec(std::string_view s) {
    const int64_t v = decValue(s);
    if (v < 0 || v > 255) fail("count out of range");
    return static_cast<uint8_t>(v);
}

struct Tokens {
    std::string_view text;
    std::size_t pos = 0;
    constexpr bool more() {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        return pos < text.size();
    }
    constexpr std::string_view next() {
        if (!more()) fail("entry ends too early");
        const std::size_t start = pos;
        if (text[pos] == '"') {  // a quoted run: up to the closing quote
            ++pos;
            while (pos < text.size() && text[pos] != '"') ++pos;
            if (pos == text.size()) fail("unterminated string");
            ++pos;
        } else {
            while (pos < text.size() && text[pos] != ' ') ++pos;
        }
        return text.substr(start, pos - start);
    }
};

constexpr std::string_view unquote(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') fail("expected a quoted string");
    return s.substr(1, s.size() - 2);
}

// lo-hi with hexadecimal bounds of at most `digits` digits each.
constexpr std::array<uint32_t, 2> range(std::string_view s, std::size_t digits) {
    const std::size_t dash = s.find('-');
    if (dash == std::string_view::npos) fail("expected lo-hi");
    return {hexValue(s.substr(0, dash), digits), hexValue(s.substr(dash + 1), digits)};
}

// {00020900-0000-0000-C000-000000000046}: the first group as a 32-bit and the
// next two as 16-bit little-endian numbers, the last two byte by byte.
constexpr void clsid(std::string_view s, Emitter& e) {
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
        s[19] != '-' || s[24] != '-')
        fail("bad class identifier");
    e.put32(hexValue(s.substr(1, 8), 8));
    e.put16(hexValue(s.substr(10, 4), 4));
    e.put16(hexValue(s.substr(15, 4), 4));
    for (std::size_t i = 20; i < 24; i += 2) e.put(byteHex(s.substr(i, 2)));
    for (std::size_t i = 25; i < 37; i += 2) e.put(byteHex(s.substr(i, 2)));
}

constexpr void literal(uint8_t b, Emitter& e) {
    if (b == 0xFF)
        e.op(FIOpLiteralFF);
    else
        e.put(b);
}

// The row whose mnemonic is w, or null.
constexpr const FIOpcodeRow* byMnemonic(std::string_view w) {
    for (const FIOpcodeRow& row : FIOpcodes)
        if (!row.mnemonic.empty() && row.mnemonic == w) return &row;
    return nullptr;
}

// What the operands of one entry have used so far.
struct EntryState {
    std::size_t extensionCharacters = 0;
};

// Reads the operands of one step from the notation and emits them as the
// layout says.
constexpr void operands(FIOperands layout, Tokens& t, Emitter& e, EntryState& s) {
    switch (layout) {
        case FIOperands::None:
            return;
        case FIOperands::Offset:
            e.put32(static_cast<uint32_t>(decValue(t.next())));
            return;
        case FIOperands::Byte:
            e.put(byteHex(t.next()));
            return;
        case FIOperands::Count:
            e.put(byteDec(t.next()));
            return;
        case FIOperands::ByteRange: {
            e.put(byteDec(t.next()));
            const auto lh = range(t.next(), 2);
            e.put(static_cast<uint8_t>(lh[0]));
            e.put(static_cast<uint8_t>(lh[1]));
            return;
        }
        case FIOperands::WordRange: {
            e.put(byteDec(t.next()));
            const auto lh = range(t.next(), 4);
            e.put16(lh[0]);
            e.put16(lh[1]);
            return;
        }
        case FIOperands::TwoBytes:
            e.put(byteHex(t.next()));
            e.put(byteHex(t.next()));
            return;
        case FIOperands::Characters: {
            const std::string_view chars = unquote(t.next());
            s.extensionCharacters += chars.size();
            if (chars.empty() || s.extensionCharacters > 3)
                fail("an entry compares at most three extension characters");
            e.put(static_cast<uint8_t>(chars.size()));
            for (char c : chars) {
                if (c >= 'a' && c <= 'z') fail("extension characters are upper case");
                e.put(static_cast<uint8_t>(c));
            }
            return;
        }
        case FIOperands::ClassId:
            clsid(t.next(), e);
            return;
        case FIOperands::Identifier: {
            const int64_t id = decValue(t.next());
            if (id <= 0 || id > 0xFFFF) fail("identifier out of range");
            e.put16(static_cast<uint32_t>(id));
            if (t.more()) fail("steps after the last step");
            return;
        }
    }
}

// Assembles one entry, without its separator; its last step must be an
// answer or a detector call (the steps whose operand is an Identifier).
constexpr void entry(std::string_view text, Emitter& e) {
    Tokens t{text};
    EntryState s;
    while (t.more()) {
        const std::string_view w = t.next();
        if (w.front() == '"') {
            for (char c : unquote(w)) literal(static_cast<uint8_t>(c), e);
        } else if (const FIOpcodeRow* row = byMnemonic(w)) {
            e.op(row->op);
            operands(row->operands, t, e, s);
            if (row->operands == FIOperands::Identifier) return;
        } else {
            literal(byteHex(w), e);
        }
    }
    fail("an entry must end with => or CALL");
}

// The bytes of one entry with its separator.
constexpr std::size_t entrySize(std::string_view text) {
    Emitter e;
    entry(text, e);
    e.op(FIOpSeparator);
    return e.n;
}

// The size of the program whose entries are `Entries` (an array of
// std::string_view), each entry assembled in a constant of its own so that
// an error names it: kEntrySize<Entries, n> is the size of entry n.
template <const auto& Entries, std::size_t Entry>
constexpr std::size_t kEntrySize = entrySize(Entries[Entry - 1]);

template <const auto& Entries, std::size_t... I>
constexpr std::size_t sumOfEntrySizes(std::index_sequence<I...>) {
    return (kEntrySize<Entries, I + 1> + ... + 0);
}

template <const auto& Entries>
constexpr std::size_t programSize() {
    return sumOfEntrySizes<Entries>(std::make_index_sequence<std::size(Entries)>()) + 2;  // + the end marker
}

template <const auto& Entries>
constexpr std::array<uint8_t, programSize<Entries>()> assemble() {
    std::array<uint8_t, programSize<Entries>()> bytes{};
    Emitter e{bytes.data()};
    for (std::string_view text : Entries) {
        entry(text, e);
        e.op(FIOpSeparator);
    }
    e.op(FIOpEndMarker);
    if (e.n != bytes.size()) fail("size mismatch");
    return bytes;
}

}  // namespace fi_asm

#endif
