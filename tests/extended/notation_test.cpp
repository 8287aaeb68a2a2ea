// The extended set's notation: what each step matches, what the compiler
// learns of a line (its first bytes, its literal start, its fixed bits), and
// the lines it refuses. The same compiler and matcher as formats.def's, over
// small sets of the tests' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extended/containers/kinds.h"
#include "extended/notation.h"
#include "extended/within.h"
#include "extended/set.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::text;

// A probe for the tests: passes when its argument is "yes".
bool probeYes(const FIProbeInput&, std::string_view arg) { return arg == "yes"; }
// One whose rules fix the first byte: 'L', or with the argument "wide", 'L' or 'W'.
constexpr bool leadL(std::string_view arg, uint8_t c) { return c == 'L' || (arg == "wide" && c == 'W'); }

constexpr std::array<fi_ext::ProbeName, 2> kProbes = {{{"yes", nullptr}, {"lead", nullptr, &leadL}}};
const FIProbeFn kProbeFns[] = {&probeYes, &probeYes};

// One test compiled at run time (the compiler is the constexpr one).
struct Compiled {
    std::vector<fi_ext::Step> steps;
    // Literal bytes that the steps refer to. The matcher gets bare pointers into both vectors, so
    // a Compiled has to outlive the run.
    std::vector<uint8_t> pool;
    fi_ext::LineFacts facts;
};

// Compiles the test twice: the first pass has no arrays to write to and only counts steps and pool
// bytes, the second fills arrays sized from those counts. Both passes must see the same test and
// probe names, or the arrays would not fit.
Compiled compileOne(std::string_view test) {
    fi_ext::Out count;
    fi_ext::compileTest(test, kProbes, count);
    Compiled c;
    c.steps.resize(count.nSteps);
    // The extra byte gives data() real storage even when a test puts nothing in the pool; an empty
    // vector may answer null.
    c.pool.resize(count.nPool + 1);
    fi_ext::Out out{c.steps.data(), c.pool.data()};
    c.facts = fi_ext::compileTest(test, kProbes, out);
    return c;
}

// Runs a test over data held as a file of its own through a memory handle
// with a head of headLength bytes (the rest read through the source).
bool passes(std::string_view test, const Bytes& data, uint32_t headLength = FIExtHeadSize) {
    const Compiled c = compileOne(test);
    IOMemorySpec memory{data.data(), data.size(), nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &memory, 1) != 0) return false;
    FIExtSource source = FIExtOpen(h);
    // The head must not claim more bytes than data holds. With 40000 bytes and a headLength of
    // 100, n is 100, and offsets from 100 on have to come through the source.
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(data.size(), headLength));
    const FIProbeInput in{&source, data.data(), n, nullptr};
    const bool ok = FIExtRunTest(c.steps.data(), static_cast<uint32_t>(c.steps.size()), c.pool.data(), kProbeFns, in);
    // The source reads through h, so the handle can be closed only once the matcher has answered.
    h->Close(h);
    return ok;
}

// Returns the reason that checkRow throws, or an empty string if the row is accepted. The other
// fields are acceptable ones, so a refusal comes from the test or its strength.
std::string refusal(std::string_view test, fi_ext::Strength strength = fi_ext::WEAK) {
    try {
        fi_ext::checkRow(fi_ext::Row{10001, strength, "Name", nullptr, "ext", test}, kProbes);
    } catch (const char* why) {
        return why;
    }
    return "";
}

TEST(ExtendedNotation, EachStepMatchesWhatItSays) {
    // ABC lies at 0 to 2, def at 3 to 5, 89 at 6 and PNG at 7 to 9, so offset 10 is already past
    // the end. A SEARCH window counts starting positions, and AT is absolute, so it can go back
    // after a search.
    const Bytes abc = text("ABCdef\x89PNG");
    const struct {
        const char* test;
        bool pass;
    } cases[] = {
        {"41 42 43", true},
        {"41 42 44", false},
        {"'ABC' 'def'", true},
        {"AT 3 'def' 89", true},
        {"AT 3 'deF'", false},
        {"?? ?? 43", true},
        {"MASK F0 40 MASK DF 42", true},   // 'A' is 0x41: high nibble 4; 'B' & DF
        {"MASK F0 50", false},
        {"ONEOF 40 41 ONEOF 42 43", true},
        {"ONEOF 40 42", false},
        {"NOCASE 'abcDEF'", true},
        {"NOCASE 'abd'", false},
        {"SEARCH 16 'PNG'", true},         // found at 7, within 16
        {"SEARCH 7 'PNG'", false},         // would have to start at 7: the window is 0..6
        {"SEARCH 8 'PNG'", true},
        {"SEARCH 8 'PNG' AT 0 'A'", true},
        {"SEARCH 16 'def' 89", true},      // the position moves past what was found
        {"SEARCH 16 'def' 'P'", false},
        {"SEARCH 16 50 4E 47", true},
        {"'X' | 'ABC'", true},
        {"'ABC' | 'X'", true},
        {"'X' | 'Y'", false},
        {"PROBE yes=yes", true},
        {"PROBE yes=no", false},
        {"'ABC' PROBE yes=no | 'AB' PROBE yes=yes", true},
        {"AT 9 'G'", true},
        {"AT 9 'G' ??", false},            // past the end of the data
        {"AT 100 ??", false},
        {"AT 0x3 'def'", true},
    };
    for (const auto& c : cases) EXPECT_EQ(passes(c.test, abc), c.pass) << c.test;
}

TEST(ExtendedNotation, QuotesAndBackslashesInText) {
    // C++ halves the backslashes first: the notation read here is 'it\'s \\', which matches it's,
    // a space and one backslash.
    EXPECT_TRUE(passes("'it\\'s \\\\'", text("it's \\")));
    EXPECT_FALSE(passes("'it\\'s'", text("its")));
}

TEST(ExtendedNotation, BytesBeyondTheHeadAreReadFromTheFile) {
    Bytes data(40000, 0);
    fitest::putBytes(data, 32769, {'C', 'D', '0', '0', '1'});
    fitest::putBytes(data, 100, {'x', 'y'});
    EXPECT_TRUE(passes("AT 32769 'CD001'", data));
    // Differs from the line above in the last byte only, so a match that ignored the bytes read
    // from the file would show.
    EXPECT_FALSE(passes("AT 32769 'CD002'", data));
    // A literal and a search that straddle the end of the head.
    EXPECT_TRUE(passes("AT 99 00 'xy'", data, 100));
    // The search may start at 90 to 109. The match at 100 lies wholly behind the 95-byte head,
    // though the search begins inside it.
    EXPECT_TRUE(passes("AT 90 SEARCH 20 'xy'", data, 95));
    // Offset 39999 is the last byte and is zero; the second 00 would fall at 40000, past the end.
    EXPECT_FALSE(passes("AT 39999 00 00", data));
}

TEST(ExtendedNotation, FirstBytesOfALine) {
    auto firsts = [](std::string_view test) {
        const fi_ext::LineFacts f = compileOne(test).facts;
        std::string out;
        if (f.anyFirst) return std::string("any");
        for (unsigned b = 0; b < 256; ++b)
            if ((f.first[b >> 3] >> (b & 7) & 1) != 0) out += std::to_string(b) + " ";
        return out;
    };
    EXPECT_EQ(firsts("89 'PNG'"), "137 ");
    EXPECT_EQ(firsts("AT 0 'B' | ONEOF 01 02"), "1 2 66 ");
    EXPECT_EQ(firsts("NOCASE 'h'"), "72 104 ");
    EXPECT_EQ(firsts("MASK FC 40"), "64 65 66 67 ");
    EXPECT_EQ(firsts("PROBE yes=yes 'A'"), "65 ");   // a probe looks at no byte
    EXPECT_EQ(firsts("AT 4 'ftyp'"), "any");
    EXPECT_EQ(firsts("'A' | AT 4 'B'"), "any");      // one alternative can start anywhere
    EXPECT_EQ(firsts("SEARCH 10 'A'"), "any");
    EXPECT_EQ(firsts("PROBE yes"), "any");
    EXPECT_EQ(firsts("?? 'A'"), firsts("MASK 00 00 'A'"));  // every byte, but not an empty file
    // A probe whose first bytes are known is the line's first look when
    // nothing looked before it, from offset 0; after another look, or
    // elsewhere, it adds nothing.
    EXPECT_EQ(firsts("PROBE lead"), "76 ");
    EXPECT_EQ(firsts("PROBE lead=wide"), "76 87 ");
    EXPECT_EQ(firsts("PROBE lead | 'A'"), "65 76 ");
    EXPECT_EQ(firsts("'A' PROBE lead"), "65 ");
    EXPECT_EQ(firsts("AT 4 PROBE lead"), "any");
    EXPECT_EQ(firsts("PROBE lead | AT 4 'x'"), "any");
}

TEST(ExtendedNotation, GateOfALine) {
    // The one offset that every alternative looks at first, and its bytes.
    auto gate = [](std::string_view test) {
        const fi_ext::LineFacts f = compileOne(test).facts;
        if (f.gateOffset == fi_ext::kNoGate) return std::string("none");
        std::string out = std::to_string(f.gateOffset) + ":";
        for (unsigned b = 0; b < 256; ++b)
            if ((f.gate[b >> 3] >> (b & 7) & 1) != 0) out += " " + std::to_string(b);
        return out;
    };
    EXPECT_EQ(gate("AT 4 'ftyp' PROBE yes"), "4: 102");
    EXPECT_EQ(gate("AT 12 61 15 | AT 12 00 06"), "12: 0 97");
    EXPECT_EQ(gate("PROBE yes AT 8 ONEOF 01 02"), "8: 1 2");
    EXPECT_EQ(gate("'A' AT 9 'B'"), "0: 65");
    EXPECT_EQ(gate("AT 4 'x' | AT 5 'y'"), "none");
    EXPECT_EQ(gate("AT 4 'x' | PROBE yes"), "none");
    EXPECT_EQ(gate("PROBE yes"), "none");
    EXPECT_EQ(gate("PROBE lead AT 8 'x'"), "0: 76");  // the probe's bytes, not those of a later look
    EXPECT_EQ(gate("PROBE lead=wide | 'A'"), "0: 65 76 87");
    EXPECT_EQ(gate("SEARCH 10 'x' 'y'"), "none");
}

TEST(ExtendedNotation, LiteralStartAndFixedBits) {
    // The prefix is the run of literal bytes from offset 0 that all alternatives share, at most
    // eight: the nine-byte row keeps eight but counts 72 bits. The bits are those of the weakest
    // alternative, so 'abcd' | 'x' gives 8. A literal byte counts 8, MASK F0 4, ONEOF with three
    // values 6 and a NOCASE letter 7; a window of 256 starts costs 8.
    const struct {
        const char* test;
        const char* prefix;
        uint32_t bits;
    } cases[] = {
        {"'PK' 03 04 PROBE yes", "PK\x03\x04", 32},
        {"'PK' 03 04 | 'PK' 05 06", "PK", 32},
        {"'MZ' AT 2 90", "MZ\x90", 24},
        {"'MZ' AT 60 'PE'", "MZ", 32},
        {"D0 CF 11 E0 A1 B1 1A E1 00", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 72},
        {"AT 4 'ftyp'", "", 32},
        {"MASK F0 40 ONEOF 01 02 03 NOCASE 'ab'", "", 4 + 6 + 14},
        {"SEARCH 256 'abcd'", "", 32 - 8},
        {"'abcd' | 'x'", "", 8},
    };
    for (const auto& c : cases) {
        const fi_ext::LineFacts f = compileOne(c.test).facts;
        // The expected prefix is compared as a C string, so a row whose prefix holds a zero byte
        // could not be written this way.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.prefix.data()), f.prefixLength), c.prefix) << c.test;
        EXPECT_EQ(f.fixedBitsMin, c.bits) << c.test;
    }
}

TEST(ExtendedNotation, MalformedLinesAreRefused) {
    const struct {
        const char* test;
        fi_ext::Strength strength;
        const char* why;  // a part of the reason
    } cases[] = {
        {"", fi_ext::WEAK, "empty test"},
        {"'abc", fi_ext::WEAK, "unterminated"},
        {"''", fi_ext::WEAK, "non-empty"},
        {"GG", fi_ext::WEAK, "unknown step"},
        {"8", fi_ext::WEAK, "unknown step"},
        {"'a' |", fi_ext::WEAK, "ends with |"},
        {"| 'a'", fi_ext::WEAK, "empty alternative"},
        {"'a' | | 'b'", fi_ext::WEAK, "empty alternative"},
        {"AT", fi_ext::WEAK, "ends too early"},
        {"AT 2000000 'a'", fi_ext::WEAK, "beyond 1 MiB"},
        {"AT -1 'a'", fi_ext::WEAK, "negative"},
        {"MASK 0F 10", fi_ext::WEAK, "outside the mask"},
        {"ONEOF 01", fi_ext::WEAK, "at least two"},
        {"ONEOF 01 01", fi_ext::WEAK, "twice"},
        {"NOCASE '12'", fi_ext::WEAK, "without a letter"},
        {"SEARCH 9000 'a'", fi_ext::WEAK, "window"},
        {"'\x01'", fi_ext::WEAK, "printable"},
        {"PROBE nosuch", fi_ext::WEAK, "no probe of that name"},
        {"PROBE yes=", fi_ext::WEAK, "without an argument"},
        {"'abc'", fi_ext::STRONG, "32 fixed bits"},
        {"'abcd' | 'abc'", fi_ext::STRONG, "32 fixed bits"},
        {"MASK FF 01 ONEOF 01 02 'ab'", fi_ext::STRONG, "32 fixed bits"},
    };
    // An accepted line gives an empty string, in which no reason is found, so it fails here too.
    // For STRONG, each alternative needs 32 fixed bits or a probe: MASK FF 01 ONEOF 01 02 'ab' has
    // 8 + 7 + 16 = 31 and is refused, while MASK FF 01 'abc' has exactly 32.
    for (const auto& c : cases) {
        const std::string why = refusal(c.test, c.strength);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.test << ": " << (why.empty() ? "accepted" : why);
    }
    // What the strength rule accepts.
    for (const char* ok : {"'abcd'", "'ab' PROBE yes", "'abcd' | PROBE yes", "MASK FF 01 'abc'"})
        EXPECT_EQ(refusal(ok, fi_ext::STRONG), "") << ok;
}

TEST(ExtendedNotation, RowFieldsAndTheSetAreChecked) {
    auto refuse = [](const fi_ext::Row& r) {
        try {
            fi_ext::checkRow(r, kProbes);
        } catch (const char* why) {
            return std::string(why);
        }
        return std::string();
    };
    // Each refused row breaks one rule: an identifier below 10000, an empty name, capitals in the
    // MIME type, capitals in the extensions. The last row shows that "+" in a MIME type and
    // several extensions parted by spaces are accepted.
    EXPECT_NE(refuse({9999, fi_ext::WEAK, "N", nullptr, "", "'a'"}), "");
    EXPECT_NE(refuse({10000, fi_ext::WEAK, "", nullptr, "", "'a'"}), "");
    EXPECT_NE(refuse({10000, fi_ext::WEAK, "N", "Image/PNG", "", "'a'"}), "");
    EXPECT_NE(refuse({10000, fi_ext::WEAK, "N", nullptr, "PNG", "'a'"}), "");
    EXPECT_EQ(refuse({10000, fi_ext::WEAK, "N", "image/svg+xml", "svg svgz", "'a'"}), "");

    // checkSet compares rows with each other, which checkRow cannot do as it sees one at a time.
    // Each pair below shares either the identifier or the name, never both, so the reason found
    // belongs to that rule.
    auto refuseSet = [](const std::array<fi_ext::Row, 2>& rows) {
        try {
            fi_ext::checkSet(rows);
        } catch (const char* why) {
            return std::string(why);
        }
        return std::string();
    };
    EXPECT_NE(refuseSet({{{10000, fi_ext::WEAK, "A", nullptr, "", "'a'"}, {10000, fi_ext::WEAK, "B", nullptr, "", "'b'"}}})
                  .find("identifier"),
              std::string::npos);
    EXPECT_NE(refuseSet({{{10000, fi_ext::WEAK, "A", nullptr, "", "'a'"}, {10001, fi_ext::WEAK, "A", nullptr, "", "'b'"}}})
                  .find("name"),
              std::string::npos);
}

TEST(ExtendedNotation, ContainerKindsAreCheckedByName) {
    // Here the second field is filled in, so the argument is checked along with the row and a
    // misspelt kind is refused before any file is read.
    constexpr std::array<fi_ext::ProbeName, 2> probes = {
        {{"compound", &FICompoundArgumentOk}, {"zip", &FIZipArgumentOk}}};
    auto ok = [&](std::string_view test) {
        try {
            // STRONG is accepted without any literal bytes because the probe satisfies the
            // strength rule.
            fi_ext::checkRow(fi_ext::Row{10001, fi_ext::STRONG, "N", nullptr, "", test}, probes);
        } catch (const char*) {
            return false;
        }
        return true;
    };
    EXPECT_TRUE(ok("PROBE compound=word97"));
    EXPECT_TRUE(ok("PROBE compound=encryptedooxml"));
    EXPECT_TRUE(ok("PROBE zip=odfspreadsheet"));
    EXPECT_TRUE(ok("PROBE zip"));
    // Kinds belong to their probe: word97 is good for compound but not for zip. Case counts as
    // well, so Word97 is refused below.
    EXPECT_FALSE(ok("PROBE zip=word97"));
    EXPECT_FALSE(ok("PROBE compound=none"));
    EXPECT_FALSE(ok("PROBE compound=Word97"));
}

// Whether every file that test a passes, test b passes too (within.h), with
// both compiled into one pool.
bool within(std::string_view a, std::string_view b) {
    fi_ext::Out count;
    fi_ext::compileTest(a, kProbes, count);
    const uint32_t stepsA = count.nSteps;
    fi_ext::compileTest(b, kProbes, count);
    std::vector<fi_ext::Step> steps(count.nSteps);
    std::vector<uint8_t> pool(count.nPool + 1);
    fi_ext::Out out{steps.data(), pool.data()};
    fi_ext::compileTest(a, kProbes, out);
    fi_ext::compileTest(b, kProbes, out);
    return fi_ext::testWithin(steps.data(), stepsA, steps.data() + stepsA, count.nSteps - stepsA, pool.data());
}

TEST(Notation, OneTestWithinAnother) {
    const struct {
        const char* a;
        const char* b;
        bool within;
    } cases[] = {
        {"'PK' 03 04 14", "'PK' 03 04", true},
        {"'PK' 03 04", "'PK' 03 04 14", false},
        {"'II' 2A 00 10 00 00 00 'CR' 02", "'II' 2A 00 | 'MM' 00 2A", true},
        {"'MM' 00 2A | 'II' 2A 00", "'II' 2A 00", false},  // every alternative must fit
        {"'P' ONEOF 31 32", "'P' ONEOF 31 32 33", true},
        {"'P' ONEOF 31 32 33", "'P' ONEOF 31 32", false},
        {"10", "MASK F0 10", true},
        {"MASK F0 10", "10", false},
        {"'ab'", "NOCASE 'ab'", true},
        {"NOCASE 'ab'", "'ab'", false},
        {"'ab' PROBE yes=yes", "'ab'", true},  // a probe only passes fewer files
        {"'ab'", "'ab' PROBE yes=yes", false}, // a probe that the narrower test does not call
        {"'abc' PROBE yes=yes", "'ab' PROBE yes=yes", true},  // the same probe, the same argument
        {"PROBE yes=yes 'ab'", "'a' PROBE yes=yes", true},    // wherever the probe stands
        {"'ab' PROBE yes=no", "'ab' PROBE yes=yes", false},   // another argument
        {"'ab' PROBE yes=yes", "'ab' SEARCH 4 'x' PROBE yes=yes", false},
        {"'ab' PROBE yes=yes | 'ab'", "'ab' PROBE yes=yes", false},
        {"'ab' SEARCH 10 'x' 'c'", "'ab'", true},
        {"'ab' SEARCH 10 'x' 'c'", "'ab' AT 5 'c'", false},  // after a SEARCH the offset is unknown
        {"AT 4 'ftyp'", "AT 4 'ft'", true},
        {"AT 4 'ftyp'", "?? ?? ?? ?? 'ft'", true},
        {"'ab'", "?? ?? ??", false},  // a two-byte file passes a, not b
        {"'abc'", "?? ?? ??", true},
        {"AT 8 'WAVE'", "'RIFF'", false},
    };
    for (const auto& c : cases) EXPECT_EQ(within(c.a, c.b), c.within) << c.a << " within " << c.b;
}

}  // namespace
