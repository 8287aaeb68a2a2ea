// Writes a corpus of made-up files that lead into the paths the speed work
// touched, for bench/agree to identify with two builds of the library:
// byte runs that detectors 1003, 1023, 1034 and 1505 pass over at once or
// examine one by one (marked words, function codes, control sequences and
// command codes, fax lines at every bit offset), sizes around the window,
// the head, the block and the tail caches, and plain random bytes. The same
// sample key gives the same files on every machine.
// Usage: bench_corpus DIR [COUNT]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"

namespace {

constexpr uint64_t kSampleKey = 0xC0FFEE2026ull;

using Bytes = std::vector<uint8_t>;

struct Maker {
    bench::Random rng;
    explicit Maker(uint64_t key) : rng(key) {}

    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng.below(n)); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    void text(Bytes& b, const char* s) {
        for (; *s != '\0'; ++s) b.push_back(static_cast<uint8_t>(*s));
    }
    void letters(Bytes& b, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>('a' + pick(26)));
    }

    std::size_t size() {
        static const std::size_t kEdges[] = {0,    1,    5,    6,    1025, 1026, 1027, 2047, 2048,
                                             2049, 3072, 4095, 4096, 4097, 8191, 8192, 8193, 12288,
                                             12784, 15516, 16384, 20000, 40000};
        if (chance(30)) return kEdges[pick(sizeof kEdges / sizeof kEdges[0])];
        return pick(chance(80) ? 6000 : 48000);
    }

    // Detector 1034: '+' pairs, three-byte line breaks, 0xAE commands.
    void doc1034(Bytes& b, std::size_t n) {
        static const char* const kCodes[] = {"AL", "BB", "FN", "LM", "UL", "NF", "ZZ", "Al"};
        if (chance(30)) b.push_back('+');
        while (b.size() < n) {
            switch (pick(9)) {
                case 0: b.push_back('+'); b.push_back(static_cast<uint8_t>(0xD1 + pick(4))); break;
                case 1: text(b, "\x0e\r\n"); break;
                case 2: text(b, "\r\n\x0f"); break;
                case 3: text(b, "\n\x0bR"); break;
                case 4: b.push_back(0xAE); text(b, kCodes[pick(8)]); break;
                case 5: b.push_back(static_cast<uint8_t>(pick(256))); break;
                case 6: b.push_back(static_cast<uint8_t>("\r\n\x0e\x0f\x0b+R"[pick(7)])); break;
                default: letters(b, 1 + pick(12)); b.push_back(' '); break;
            }
        }
    }

    // Detector 1003: words whose last letter carries bit 7, and the folded
    // space, CR and LF.
    void doc1003(Bytes& b, std::size_t n) {
        while (b.size() < n) {
            switch (pick(8)) {
                case 0: text(b, chance(50) ? "\r\n" : "\x8d\x8a"); break;
                case 1: b.push_back(0x1B); b.push_back(static_cast<uint8_t>(0xC1 + pick(20))); b.push_back(0x1C); break;
                case 2: b.push_back(static_cast<uint8_t>("\x20\x0f\x1e\xa0"[pick(4)])); break;
                case 3: b.push_back(static_cast<uint8_t>(0x80 + pick(128))); break;
                default:
                    letters(b, 1 + pick(8));
                    if (chance(70)) b.back() = static_cast<uint8_t>(b.back() | 0x80);
                    b.push_back(chance(80) ? ' ' : 0xA0);
                    break;
            }
        }
    }

    // Detector 1023: text with function codes, framed blocks and runs.
    void codes1023(Bytes& b, std::size_t n) {
        while (b.size() < n) {
            if (chance(70)) {
                letters(b, 1 + pick(40));
            } else if (chance(15)) {
                const uint32_t len = 1 + pick(40);
                for (int k = 0; k < 2; ++k) {
                    b.push_back(0), b.push_back(0), b.push_back(0), b.push_back(static_cast<uint8_t>(len));
                    if (k == 0) letters(b, len);
                }
            } else if (chance(50)) {
                static const char* const kCodes[] = {"\xc3\x01" "ab\xc3", "\xc0" "abcd\xc0", "\xc2" "a\xc2",
                                                     "\xd2" "ab\xff" "cd", "\xd2", "\xe9" "abcdef\xe9",
                                                     "\xd8" "ab\xd8", "\xf4" "ab\xf4"};
                text(b, kCodes[pick(8)]);
            } else {
                b.push_back(static_cast<uint8_t>(0xBC + pick(0x44)));
            }
        }
    }

    // Detector 1505: the all-white 1728-pixel line, stored least significant
    // bit first, at any bit offset, among zeros or random bytes.
    void fax1505(Bytes& b, std::size_t n) {
        const bool randomFill = chance(30);
        b.assign(n, 0);
        if (randomFill)
            for (uint8_t& x : b) x = static_cast<uint8_t>(rng.next());
        const uint32_t lines = pick(4);
        for (uint32_t l = 0; l < lines && n > 4; ++l) {
            const uint64_t at = rng.below((n - 3) * 8);
            for (uint32_t i = 0; i < 24; ++i) {
                const uint64_t bit = at + i;
                if (bit / 8 >= n) break;
                const bool one = ((0x0014D9u >> (23 - i)) & 1u) != 0;
                const auto mask = static_cast<uint8_t>(1u << (bit % 8));  // least significant first
                b[bit / 8] = static_cast<uint8_t>(one ? b[bit / 8] | mask : b[bit / 8] & ~mask);
            }
        }
    }

    Bytes file() {
        const std::size_t n = size();
        Bytes b;
        switch (pick(6)) {
            case 0: doc1034(b, n); break;
            case 1: doc1003(b, n); break;
            case 2: codes1023(b, n); break;
            case 3: fax1505(b, n); break;
            case 4: {  // a mixture
                while (b.size() < n) {
                    Bytes part;
                    const std::size_t m = 1 + pick(400);
                    switch (pick(4)) {
                        case 0: doc1034(part, m); break;
                        case 1: doc1003(part, m); break;
                        case 2: codes1023(part, m); break;
                        default: fax1505(part, m); break;
                    }
                    b.insert(b.end(), part.begin(), part.end());
                }
                break;
            }
            default:
                b.resize(n);
                for (uint8_t& x : b) x = static_cast<uint8_t>(rng.next());
                break;
        }
        b.resize(n);
        return b;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_corpus DIR [COUNT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long count = argc == 3 ? std::atol(argv[2]) : 4000;
    mkdir(dir.c_str(), 0755);
    Maker m(kSampleKey);
    for (long i = 0; i < count; ++i) {
        const Bytes b = m.file();
        char name[64];
        std::snprintf(name, sizeof name, "/made%05ld.bin", i);
        if (!bench::writeFile(dir + name, std::string(b.begin(), b.end()))) {
            std::fprintf(stderr, "bench_corpus: cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
    }
    std::printf("bench_corpus: %ld files in %s\n", count, dir.c_str());
    return 0;
}
