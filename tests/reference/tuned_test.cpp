// Every detector tuned for speed answers as its plain reference, and leaves
// the reader where the reference leaves it (the walk goes on from there), on
// the fixtures, the samples and generated inputs: inputs cut and shifted
// around each boundary the tuning relies on (the 2048-byte window, the
// 16-byte blocks, each detector's scan end), read through a handle that lends
// its bytes in place, one that copies them through Read, and one whose reads
// come short at random (windows of any size), from a fresh reader and from
// one whose window lies elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference/plain.h"
#include "support.h"

namespace fitest {
namespace {

struct Outcome {
    uint16_t id;
    uint64_t tell;
    bool operator==(const Outcome&) const = default;
};

enum class Via { Lent, Copied, ShortReads };
enum class Start { Fresh, WindowElsewhere };

Outcome runOn(FIDetector d, IOHandle* h, Start start) {
    FIReader* r = FIReaderCreate(h);
    if (start == Start::WindowElsewhere) {
        FIReaderSeek(r, 4100, 0);
        FIReadByte(r);
    }
    const uint16_t id = d(r);
    const Outcome o{id, FIReaderTell(r)};
    FIReaderDestroy(r);
    return o;
}

Outcome run(FIDetector d, const Bytes& data, Via via, Start start, uint64_t key) {
    if (via == Via::Lent) {
        const IOMemorySpec source{data.data(), data.size(), nullptr};
        IOHandle* h = nullptr;
        if (IOOpen(&h, IOSpecMemory, &source, 1) != 0) return {0xEEEE, 0};
        const Outcome o = runOn(d, h, start);
        h->Close(h);
        return o;
    }
    MemoryFile file(data);
    if (via == Via::Copied) return runOn(d, file.handle(), start);
    FailurePlan plan;
    plan.shortReads = 2048;
    plan.randomShort = true;
    plan.random = key;
    FailingHandle shortReads(file.handle(), plan);
    return runOn(d, shortReads.handle(), start);
}

// Holds every tuned detector to its reference on one input.
void expectSame(const Bytes& data, const std::string& what) {
    uint64_t key = data.size() * 0x9E3779B97F4A7C15u + 1;
    for (const fiplain::Pair& p : fiplain::kTuned)
        for (Via via : {Via::Lent, Via::Copied, Via::ShortReads})
            for (Start start : {Start::Fresh, Start::WindowElsewhere}) {
                const Outcome tuned = run(p.tuned, data, via, start, key);
                const Outcome plain = run(p.plain, data, via, start, key);
                ASSERT_EQ(tuned.id, plain.id) << "detector " << p.number << ", " << what << ", via " << int(via)
                                              << ", start " << int(start);
                ASSERT_EQ(tuned.tell, plain.tell) << "detector " << p.number << ", " << what << ", via "
                                                  << int(via) << ", start " << int(start);
                ++key;
            }
}

std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Lengths around the boundaries the tuning relies on: the 16-byte blocks, the
// scan end of 1003 (offsets 0 to 1025), the window (2048), the budgets of
// 1023 (3072) and 1034 (4096).
const std::vector<std::size_t>& boundaryLengths() {
    static const std::vector<std::size_t> lengths = [] {
        std::vector<std::size_t> v;
        for (std::size_t b : {0u, 16u, 32u, 1024u, 1026u, 2048u, 3072u, 4096u})
            for (std::size_t d = 0; d < 7; ++d) {
                if (b >= 3 && d < 3) v.push_back(b - 3 + d);
                if (d >= 3) v.push_back(b + d - 3);
            }
        return v;
    }();
    return lengths;
}

// The bytes of `data` cut at `length`, or repeated to reach it.
Bytes cutOrRepeat(const Bytes& data, std::size_t length) {
    Bytes b;
    while (!data.empty() && b.size() < length) b.insert(b.end(), data.begin(), data.end());
    b.resize(length);
    return b;
}

const std::vector<std::string> kTunedFixtures = {
    "document/1003_marked_words.txt", "codestream/letter-1023.bin", "codestream/report-1035.bin",
    "document/1022_line_breaks.bin",  "document/1033_commands.bin", "document/1034_plus_codes.bin",
    "graphics/1505_white_lsb.g3",     "graphics/1505_white_msb.g3",     "graphics/1544_fig2dev.dxf",
};

}  // namespace

// A detector's file that says "Tuned for speed" (bench/agree goes by that)
// has its plain reference here, and the other way round.
TEST(TunedDetectors, EveryDetectorMarkedTunedHasAReference) {
    std::set<uint16_t> marked, listed;
    for (const auto& path : filesUnder(std::string(TAVFI_SOURCE_DIR) + "/src/detectors")) {
        const std::string name = path.filename().string();
        if (name.rfind("detect", 0) != 0 || path.extension() != ".cpp") continue;
        const Bytes text = readFile(path.string());
        if (std::string(text.begin(), text.end()).find("\n// Tuned for speed") != std::string::npos)
            marked.insert(static_cast<uint16_t>(std::stoi(name.substr(6))));
    }
    for (const fiplain::Pair& p : fiplain::kTuned) {
        listed.insert(p.number);
        EXPECT_EQ(FIFindDetector(p.number), p.tuned) << p.number;
    }
    EXPECT_EQ(marked, listed);
}

TEST(TunedDetectors, AnswerAsTheirPlainReferencesOnTheFixturesAndSamples) {
    for (const std::string dir : {std::string(TAVFI_FIXTURES), std::string(TAVFI_SOURCE_DIR) + "/samples"})
        for (const auto& path : filesUnder(dir)) expectSame(readFile(path.string()), path.string());
}

TEST(TunedDetectors, AnswerAsTheirPlainReferencesAroundEveryBoundary) {
    for (const std::string& name : kTunedFixtures) {
        const Bytes file = readFile(fixturePath(name));
        ASSERT_FALSE(file.empty()) << name;
        for (std::size_t length : boundaryLengths()) {
            expectSame(cutOrRepeat(file, length), name + " cut to " + std::to_string(length));
            // The same content shifted by `length` plain bytes, so that what
            // the detector looks for meets each boundary.
            Bytes shifted(length, 'a');
            shifted.insert(shifted.end(), file.begin(), file.end());
            expectSame(shifted, name + " after " + std::to_string(length) + " bytes");
        }
    }
}

// Random inputs made of the bytes each tuned detector looks at, so that its
// every rule is met, anywhere and across every boundary.
TEST(TunedDetectors, AnswerAsTheirPlainReferencesOnGeneratedInputs) {
    const Bytes alphabet = {'a',  'b',  'R',  '+',  ' ',  0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x1B, 0x1C, 0x1E,
                            0x8A, 0x8D, 0xA0, 0xAE, 0xD1, 0xD2, 0xD4, 0xE1, 0xF2, 0xBC, 0xC4, 0xE9, 0xEA,
                            0xFF, 0x00, 'A',  'L',  'T',  'S'};
    std::mt19937 gen(1023);
    for (int round = 0; round < 600; ++round) {
        const auto& lengths = boundaryLengths();
        const std::size_t length = round < static_cast<int>(lengths.size()) ? lengths[round] : gen() % 5000;
        Bytes b(length);
        // Mostly ordinary text, with runs of the interesting bytes of one
        // detector or another; some inputs all interesting bytes.
        const unsigned density = gen() % 4 == 0 ? 256 : gen() % 64;
        for (uint8_t& x : b)
            x = gen() % 256 < density ? alphabet[gen() % alphabet.size()] : static_cast<uint8_t>('a' + gen() % 26);
        // Marked word ends and line ends, as 1003 wants them, in some inputs.
        if (gen() % 2 == 0)
            for (std::size_t i = 5; i + 2 < b.size(); i += 4 + gen() % 9) {
                b[i] = static_cast<uint8_t>(b[i] | 0x80);
                b[i + 1] = gen() % 6 == 0 ? 0x0D : ' ';
                if (b[i + 1] == 0x0D) b[i + 2] = 0x0A;
            }
        expectSame(b, "round " + std::to_string(round));
    }
}

// Data that ends inside the bytes that 1003 fetches (offsets 0 to 1025), as
// small compressed files and images do: high bytes with a CR LF before all
// of them, after one of them, or none, the CR LF folded or not, at every
// length from 5 to past the scan's end, so that a scan that stops at a line
// end, or one that meets the end of the data, is told from one that runs on.
TEST(TunedDetectors, AnswerAsTheirPlainReferencesOnDataEndingBeforeTheScanEnds) {
    constexpr std::size_t kNone = 1u << 20;
    struct Case {
        const char* what;
        bool highStart;        // 0x89 0x90 at offsets 0 and 1, which are never examined
        std::size_t crlfAt;    // where the CR LF goes (beyond the data: none)
        std::size_t highFrom;  // where the high bytes begin (beyond the data: none)
        uint8_t cr, lf;
        std::size_t oneHighAt = kNone;  // one high byte there
    };
    const Case cases[] = {
        {"a signature with a CR LF, then binary data", true, 4, 8, 0x0D, 0x0A},
        {"high bytes at offsets 0 and 1 only, then a CR LF", true, 4, kNone, 0x0D, 0x0A},
        {"a CR LF after the first high byte", false, 40, 20, 0x0D, 0x0A},
        {"a folded CR LF after the first high byte", false, 40, 20, 0x8D, 0x8A},
        {"a CR LF right after a high byte", false, 21, 20, 0x0D, 0x8A},
        {"a high byte at offset 2, the first examined, then a CR LF", false, 10, kNone, 0x0D, 0x0A, 2},
        {"a high byte right before a CR LF", false, 30, kNone, 0x0D, 0x0A, 29},
        {"binary data without a CR LF", true, kNone, 3, 0x0D, 0x0A},
        {"a CR LF near the end of the scan", false, 1021, 900, 0x0D, 0x0A},
    };
    std::mt19937 gen(1003);
    for (const Case& c : cases)
        for (std::size_t length = 5; length <= 1032; length += length < 40 || length > 1015 ? 1 : 37) {
            Bytes b(length);
            for (std::size_t i = 0; i < length; ++i)
                b[i] = i >= c.highFrom && gen() % 4 == 0 ? static_cast<uint8_t>(0x80 + gen() % 128)
                                                         : static_cast<uint8_t>('a' + gen() % 26);
            if (c.highStart) b[0] = 0x89, b[1] = 0x90;
            if (c.oneHighAt < length) b[c.oneHighAt] = 0xE5;
            if (c.crlfAt + 1 < length) b[c.crlfAt] = c.cr, b[c.crlfAt + 1] = c.lf;
            expectSame(b, std::string(c.what) + ", " + std::to_string(length) + " bytes");
        }
}

// Inputs with a few of the patterns each counting detector counts, near the
// counts that decide its answer and at positions on and around every
// boundary, so that one pattern missed or counted twice changes the answer.
TEST(TunedDetectors, AnswerAsTheirPlainReferencesWhereOnePatternDecides) {
    std::mt19937 gen(1034);
    bool edgesOnly = false;  // every pattern on or next to a boundary
    auto position = [&gen, &edgesOnly](std::size_t size) -> std::size_t {
        static const std::size_t edges[] = {0,    1,    15,   16,   17,   1023, 1024, 1025, 2001, 2016, 2017,
                                            2032, 2046, 2047, 2048, 2049, 3071, 4094, 4095};
        const bool edge = edgesOnly || gen() % 3 == 0;
        const std::size_t p = edge ? edges[gen() % std::size(edges)] + gen() % 3 : gen() % size;
        return p < size ? p : size - 1;
    };
    auto plant = [](Bytes& b, std::size_t at, std::initializer_list<uint8_t> pattern) {
        for (uint8_t x : pattern)
            if (at < b.size()) b[at++] = x;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = 1 + gen() % 4400;
        Bytes b(size);
        // Printable text, '!' to '~' and DEL among the letters now and then.
        const bool punctuated = gen() % 2 == 0;
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(punctuated && gen() % 4 == 0 ? 0x21 + gen() % 95 : 'a' + gen() % 26);
        edgesOnly = gen() % 3 == 0;
        switch (round % 4) {
            case 0: {  // 1034: one kind of evidence near the count that decides, a little of the others
                const unsigned kind = gen() % 3;
                const unsigned decisive = kind == 0 ? 30 + gen() % 4 : 2 + gen() % 3;
                if (kind == 0 && gen() % 2 == 0) b[0] = '+';  // counts for thirty pairs
                for (unsigned k = 0; k < 3; ++k)
                    for (unsigned n = k == kind ? decisive : gen() % 3; n > 0; --n) {
                        const std::size_t at = position(size);
                        const unsigned form = gen() % 3;
                        if (k == 0) plant(b, at, {'+', form == 0 ? uint8_t{0xD1} : form == 1 ? uint8_t{0xD2} : uint8_t{0xD4}});
                        if (k == 1 && form == 0) plant(b, at, {0x0A, 0x0B, 'R'});
                        if (k == 1 && form == 1) plant(b, at, {0x0E, 0x0D, 0x0A});
                        if (k == 1 && form == 2) plant(b, at, {0x0D, 0x0A, 0x0F});
                        if (k == 2) plant(b, at, {0xAE, gen() % 4 != 0 ? uint8_t{'F'} : uint8_t{'Q'}, 'L'});
                    }
                break;
            }
            case 1: {  // 1003: lines of marked words, some with a stray high byte or a plain space
                const std::size_t lineLength = gen() % 2 == 0 ? 8 + gen() % 300 : 200 + gen() % 120;
                for (std::size_t at = gen() % 40; at + 6 < size; at += lineLength) {
                    for (std::size_t w = at + 3; w + 2 < at + lineLength && w + 2 < size; w += 3 + gen() % 7) {
                        b[w] = static_cast<uint8_t>(b[w] | 0x80);
                        b[w + 1] = ' ';
                    }
                    if (gen() % 8 == 0) b[at + 1] = 0xE5;
                    static const uint8_t kPrintable[] = {'!', 'a', '~', 0x7F};
                    if (gen() % 6 == 0) plant(b, at + 2, {kPrintable[gen() % 4], ' '});
                    if (at + lineLength < size) plant(b, at + lineLength - 2, {0x0D, 0x0A});
                }
                break;
            }
            case 2: {  // 1023: codes among the text
                for (unsigned n = gen() % 4; n > 0; --n) b[position(size)] = static_cast<uint8_t>(0xBC + gen() % 68);
                break;
            }
            case 3: {  // 1505: all-white scan lines, stored least significant bit first, at any bit
                if (gen() % 2 == 0) std::fill(b.begin(), b.end(), uint8_t{0});
                else for (uint8_t& x : b) x = static_cast<uint8_t>(gen());
                uint64_t at = gen() % (uint64_t{size} * 8);
                for (unsigned l = gen() % 4; l > 0; --l) {
                    for (unsigned i = 0; i < 24; ++i) {
                        const uint64_t bit = at + i;
                        if (bit / 8 >= size) break;
                        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
                        const bool one = ((0x0014D9u >> (23 - i)) & 1u) != 0;
                        b[bit / 8] = static_cast<uint8_t>(one ? b[bit / 8] | mask : b[bit / 8] & ~mask);
                    }
                    at += gen() % 3 == 0 ? 24 : gen() % 300;
                }
                break;
            }
        }
        expectSame(b, "round " + std::to_string(round));
    }
}

// Tar header blocks (1807) from the fixtures' first blocks, each one changed
// at random: bytes of 0x80 or more (where the signed and the unsigned sums
// part), a checksum written as the unsigned sum, the signed sum or neither,
// in octal with spaces and NULs about it, a block made to a word sum of 0,
// names and checksums of 0, and data cut short of the block's end.
TEST(TunedDetectors, AnswerAsTheirPlainReferencesOnTarHeaders) {
    std::vector<Bytes> heads;
    for (const char* name : {"archive/1807_ustar.tar", "archive/1807_gnu.tar", "archive/1807_v7.tar"}) {
        Bytes b = readFile(fixturePath(name));
        ASSERT_GE(b.size(), 512u) << name;
        b.resize(512);
        heads.push_back(b);
    }
    heads.push_back(Bytes(512, 0));
    const auto put = [](Bytes& b, std::size_t at, std::size_t width, uint32_t value, bool spaces) {
        for (std::size_t i = 0; i < width; ++i) b[at + i] = spaces ? ' ' : 0;
        for (std::size_t i = width - 1 - (spaces ? 1 : 0); i-- > 0 && value != 0; value /= 8)
            b[at + i] = static_cast<uint8_t>('0' + value % 8);
    };
    std::mt19937 gen(1807);
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b = heads[gen() % heads.size()];
        for (unsigned n = gen() % 12; n > 0; --n) {
            const std::size_t at = gen() % 512;
            if (at < 100 || at >= 156) b[at] = static_cast<uint8_t>(gen() % 3 == 0 ? 0x80 + gen() % 128 : gen());
        }
        if (gen() % 4 == 0) put(b, 0, 8, gen() % 3 == 0 ? 0 : gen() % 4096, gen() % 2 == 0);
        uint32_t sumUnsigned = 0;
        int32_t sumSigned = 0;
        for (std::size_t i = 0; i < 512; ++i) {
            const uint8_t x = i >= 148 && i < 156 ? uint8_t{' '} : b[i];
            sumUnsigned += x;
            sumSigned += static_cast<int8_t>(x);
        }
        switch (gen() % 5) {
            case 0: put(b, 148, 8, sumUnsigned, gen() % 2 == 0); break;
            case 1: put(b, 148, 8, static_cast<uint32_t>(sumSigned), gen() % 2 == 0); break;
            case 2: put(b, 148, 8, 0, false); break;
            case 3: put(b, 148, 8, gen() % 100000, true); break;
            default: {  // the last two bytes set so that the word sum is 0
                uint16_t sum = 0;
                for (std::size_t i = 0; i + 2 < 512; i += 2)
                    sum = static_cast<uint16_t>(sum + static_cast<int8_t>(b[i]) * 256 + static_cast<int8_t>(b[i + 1]));
                const auto need = static_cast<uint16_t>(0 - sum);
                b[510] = static_cast<uint8_t>(need >> 8);
                b[511] = static_cast<uint8_t>(need);
                if (static_cast<int8_t>(b[511]) < 0) b[510] = static_cast<uint8_t>(b[510] + 1);
                break;
            }
        }
        if (gen() % 8 == 0) b.resize(gen() % 512);
        taken += fiplain::isTarHeader(b.size() == 512 ? b.data() : Bytes(512, 0).data()) ? 1 : 0;
        expectSame(b, "tar round " + std::to_string(round));
    }
    EXPECT_GT(taken, 300) << "many of the blocks are taken as tar headers";
}

// 1505: the second scan line ends at the data's last byte (the line as
// stored, 00 28 9B, at a byte boundary: only there can a line reach the
// end), or one byte of it is cut off, at lengths about the 16-byte blocks
// and the 2048 bytes that the detector reads.
TEST(TunedDetectors, AnswerAsTheirPlainReferencesOnFaxLinesAtTheEnd) {
    std::mt19937 gen(1505);
    for (std::size_t n : {6u, 7u, 8u, 20u, 21u, 33u, 34u, 35u, 47u, 50u, 51u, 52u, 80u, 2047u, 2048u, 2049u})
        for (const bool cut : {false, true})
            for (const bool zeros : {false, true}) {
                Bytes b(n, 0);
                if (!zeros)
                    for (uint8_t& x : b) x = static_cast<uint8_t>('a' + gen() % 26);
                const std::size_t last = std::min<std::size_t>(n, 2048);
                for (std::size_t at : {std::size_t{0}, last - 3}) {
                    b[at] = 0x00;
                    b[at + 1] = 0x28;
                    b[at + 2] = 0x9B;
                }
                if (cut) b.resize(b.size() - 1);
                expectSame(b, "lines ending at " + std::to_string(n) + (cut ? ", cut" : "") +
                                  (zeros ? ", zeros" : ""));
            }
}

}  // namespace fitest
