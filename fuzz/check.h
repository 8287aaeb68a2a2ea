// What every fuzz target demands of an answer, whatever the input.
#ifndef TAVFI_FUZZ_CHECK_H
#define TAVFI_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/detectors.h"
#include "engine/program.h"
#include "tavfi/tavfi.h"

namespace fuzz {

// Stops the run with a message; libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, const FIMatch& m) {
    std::fprintf(stderr, "fuzz check failed: %s (answer %u, entry %u, detector %u)\n", what,
                 m.id, m.entry, m.detector);
    std::abort();
}

// Whether entry `entry`'s last step is `word` n (=> n, CALL n).
inline bool endsWith(unsigned entry, std::string_view word, unsigned n) {
    const char* text = FIEntrySource(entry);
    if (text == nullptr) return false;
    const std::string_view s = text;
    const std::size_t space = s.rfind(' ');
    if (space == std::string_view::npos || space < word.size() || s.substr(space - word.size(), word.size()) != word)
        return false;
    unsigned v = 0;
    for (char c : s.substr(space + 1)) v = v * 10 + static_cast<unsigned>(c - '0');
    return v == n;
}

// A finished identification: status 0, an identifier, and an entry that
// answered it (or none for 1999): an entry that answers it itself, or one
// that calls a registered detector that can answer it.
inline void checkAnswer(uint16_t status, const FIMatch& m) {
    if (status != 0) fail("identification failed", m);
    if (m.id == 0) fail("identifier 0 reported", m);
    if (m.id == FIIdUnknown) {
        if (m.entry != 0 || m.detector != 0) fail("answer and entry disagree", m);
        return;
    }
    if (m.entry < 1 || m.entry > FIEntryCount) fail("answer and entry disagree", m);
    if (m.detector == 0 ? !endsWith(m.entry, "=>", m.id) : !endsWith(m.entry, "CALL", m.detector))
        fail("the entry does not give that answer", m);
    if (m.detector != 0 && !FIDetectorCanAnswer(m.detector, m.id))
        fail("the detector's row in the registry does not list the answer", m);
}

inline bool sameMatch(const FIMatch& a, const FIMatch& b) {
    return a.id == b.id && a.entry == b.entry && a.detector == b.detector;
}

// The bytes that one identification with both layers may have delivered.
constexpr uint64_t kBestDeliveredLimit = 192 * 1024;

// A finished identification with both layers: the program's answer as
// checkAnswer demands, and a best answer that its rule explains (the
// program's for FIRuleCore, the matched line's for the rules that take
// the extended match, 1999 for none), with a line of the set or none.
inline void checkBest(uint16_t status, const FIAnswer& a) {
    checkAnswer(status, a.core);
    uint16_t lineId = 0;
    if (a.line != 0) {
        char text[8];
        if (FIDescribeLine(a.line, text, sizeof text) != 0) fail("best answer names no line of the set", a.core);
        uint16_t cursor = 0, id = 0;
        // The line's identifier, by its name: every extended identifier has one.
        for (int32_t more = FIGetFirstExtendedId(&cursor, &id, nullptr, 0); more != 0 && lineId == 0;
             more = FIGetNextExtendedId(&cursor, &id, nullptr, 0))
            if (id == a.id) lineId = id;
    }
    if (a.strong > 1 || (a.line == 0 && a.strong != 0)) fail("best answer: strong without a line", a.core);
    if ((a.line == 0) != (a.extendedId == 0)) fail("best answer: the line's identifier without a line", a.core);
    // The texts of why: whole, and cut short, always ended within their room.
    for (uint32_t size : {1u, 17u, 4096u}) {
        char why[4096];
        std::memset(why, 'x', sizeof why);
        if (FIDescribeAnswer(&a, why, size) != 0 || std::memchr(why, '\0', size) == nullptr)
            fail("best answer: no ended text of why", a.core);
        std::memset(why, 'x', sizeof why);
        if (FIDescribeReason(&a, why, size) != 0 || std::memchr(why, '\0', size) == nullptr)
            fail("best answer: no ended reason", a.core);
    }
    switch (a.rule) {
        case FIRuleNone:
            if (a.id != FIIdUnknown || a.core.id != FIIdUnknown || a.line != 0) fail("rule none with an answer", a.core);
            break;
        case FIRuleCore:
            if (a.id != a.core.id || a.id == FIIdUnknown) fail("rule program, another answer", a.core);
            break;
        case FIRuleContainer:
        case FIRuleStrong:
        case FIRuleInformative:
        case FIRuleExtended:
            if (a.line == 0 || a.id < FIExtendedFirst || lineId != a.id || a.extendedId != a.id)
                fail("extended rule, no such line", a.core);
            if ((a.rule == FIRuleStrong || a.rule == FIRuleInformative) && a.strong != 1)
                fail("rule strong or informative for a weak line", a.core);
            break;
        default:
            fail("best answer: unknown rule", a.core);
    }
}

inline bool sameBest(const FIAnswer& a, const FIAnswer& b) {
    return sameMatch(a.core, b.core) && a.id == b.id && a.rule == b.rule && a.line == b.line &&
           a.strong == b.strong;
}

}  // namespace fuzz

#endif
