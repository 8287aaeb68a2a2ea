// Which files a compiled test passes, compared at compile time: whether
// every file that one test passes also passes another. Used by the set's
// build check (a WEAK line before a STRONG line that passes a subset of its
// files would take them all) and to derive a line's parent format.
//
// What it decides, and what it leaves undecided (then "no"):
//   - Both tests are read as sets of (offset, bytes allowed there) per
//     alternative, from the steps at fixed offsets: literal bytes, ??, MASK,
//     ONEOF and NOCASE, with AT moving the position.
//   - The wider test must not SEARCH: an alternative with a SEARCH passes
//     files that no fixed pattern describes, so it is never taken as wider.
//   - A PROBE of the wider test is met when the narrower alternative calls
//     the same probe with the same argument (a probe looks at the whole
//     file, wherever its step stands, so it passes the same files in both);
//     a wider alternative with a probe that the narrower does not call is
//     never taken as wider.
//   - The narrower test may probe and search: its steps at fixed offsets
//     (those before the first SEARCH) still bound what it passes, and a
//     PROBE only passes fewer files.
// So A within B holds when every alternative of A fixes, at each offset
// where some alternative of B looks, bytes that B allows there (for B's ??,
// a look at that offset or beyond, so that the file is long enough), and
// calls every probe that alternative of B calls.
#ifndef TAVFI_SRC_EXTENDED_WITHIN_H
#define TAVFI_SRC_EXTENDED_WITHIN_H

#include <array>
#include <cstdint>

#include "extended/notation.h"
#include "toolkit/bytes.h"

namespace fi_ext {

using ByteSet = std::array<uint64_t, 4>;

constexpr ByteSet byteSetOf(const Step& s, const uint8_t* pool, uint32_t k) {
    ByteSet set{};
    auto add = [&set](unsigned b) { set[b >> 6] |= uint64_t{1} << (b & 63); };
    switch (s.op) {
        case OpBytes: add(pool[s.data + k]); break;
        case OpAny: set = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}; break;
        case OpMask:
            for (unsigned b = 0; b < 256; ++b)
                if ((b & s.mask) == s.value) add(b);
            break;
        case OpOneOf:
            for (uint32_t i = 0; i < s.len; ++i) add(pool[s.data + i]);
            break;
        case OpNoCase: {
            const uint8_t c = pool[s.data + k];
            add(c);
            if (fi_bytes::upperAscii(c) != c) add(fi_bytes::upperAscii(c));
            break;
        }
        default: break;
    }
    return set;
}

constexpr uint32_t bytesOfStep(const Step& s) {
    return s.op == OpBytes || s.op == OpNoCase ? s.len : s.op == OpAny || s.op == OpMask || s.op == OpOneOf ? 1 : 0;
}

// Calls look(offset, step, k) for each byte that the alternative steps[0..n)
// fixes at a known offset (byte k of step; byteSetOf gives what it allows).
// False when the alternative holds a PROBE or a SEARCH (what it passes is
// then not all told by those looks).
template <class Look>
constexpr bool forEachLook(const Step* steps, uint32_t n, Look look) {
    uint32_t pos = 0;
    bool known = true, whole = true;
    for (uint32_t i = 0; i < n; ++i) {
        const Step& s = steps[i];
        if (s.op == OpAt) {
            pos = s.at, known = true;
        } else if (s.op == OpProbe) {
            whole = false;
        } else if (s.op == OpSearch) {
            whole = false, known = false;
        } else {
            for (uint32_t k = 0; k < bytesOfStep(s); ++k, ++pos)
                if (known) look(pos, s, k);
        }
    }
    return whole;
}

constexpr bool subsetOf(const ByteSet& a, const ByteSet& b) {
    for (unsigned w = 0; w < 4; ++w)
        if ((a[w] & ~b[w]) != 0) return false;
    return true;
}

constexpr bool sameProbe(const Step& a, const Step& b, const uint8_t* pool) {
    if (a.op != OpProbe || b.op != OpProbe || a.probe != b.probe || a.len != b.len) return false;
    for (uint32_t k = 0; k < a.len; ++k)
        if (pool[a.data + k] != pool[b.data + k]) return false;
    return true;
}

// Alternative b SEARCHes not, and every PROBE step of it is one of
// alternative a's too (the probe and its argument).
constexpr bool probesMet(const Step* a, uint32_t na, const Step* b, uint32_t nb, const uint8_t* pool) {
    for (uint32_t i = 0; i < nb; ++i) {
        if (b[i].op == OpSearch) return false;
        if (b[i].op != OpProbe) continue;
        bool met = false;
        for (uint32_t j = 0; j < na && !met; ++j) met = sameProbe(a[j], b[i], pool);
        if (!met) return false;
    }
    return true;
}

// Every file that alternative a passes, alternative b passes too.
constexpr bool alternativeWithin(const Step* a, uint32_t na, const Step* b, uint32_t nb, const uint8_t* pool) {
    bool within = true;
    const bool decidable = probesMet(a, na, b, nb, pool);
    forEachLook(b, nb, [&](uint32_t offset, const Step& sb, uint32_t kb) {
        if (!within) return;
        const bool any = sb.op == OpAny;
        const ByteSet allowed = any ? ByteSet{} : byteSetOf(sb, pool, kb);
        bool covered = false;
        forEachLook(a, na, [&](uint32_t o, const Step& sa, uint32_t ka) {
            if (covered) return;
            if (any)
                covered = o >= offset;
            else if (o == offset)
                covered = subsetOf(byteSetOf(sa, pool, ka), allowed);
        });
        within = covered;
    });
    return decidable && within;
}

// The alternatives of steps[0..n), separated by OpOr: calls each(first, count).
template <class Each>
constexpr void forEachAlternative(const Step* steps, uint32_t n, Each each) {
    uint32_t start = 0;
    for (uint32_t i = 0; i <= n; ++i)
        if (i == n || steps[i].op == OpOr) {
            each(steps + start, i - start);
            start = i + 1;
        }
}

// Every file that test a passes, test b passes too (as far as the rules
// above decide: false when undecided).
constexpr bool testWithin(const Step* a, uint32_t na, const Step* b, uint32_t nb, const uint8_t* pool) {
    bool all = true;
    forEachAlternative(a, na, [&](const Step* altA, uint32_t nA) {
        bool some = false;
        forEachAlternative(b, nb, [&](const Step* altB, uint32_t nB) {
            some = some || alternativeWithin(altA, nA, altB, nB, pool);
        });
        all = all && some;
    });
    return all;
}

}  // namespace fi_ext

#endif
