// tavfi_fuzz_corpus: writes a fuzz target's starting corpus from real files.
//
//   tavfi_fuzz_corpus TARGET OUTDIR FILE...
//
// identify: each file behind the header of input.h, with its own name and,
// for a compound file, the class identifier the path handle reports.
// identify_failing: the same, behind a few failure plans each.
// best: as identify.
// inside: the bytes of each file that a walk opens (documents included).
// storage, containers and any other target: each file's bytes as they are.
// text: each file's bytes behind a zero byte (a whole file, the first probe
// filling the cache).
// tool: command lines (cut at NULs) of the tool's options naming the files.
//
//   tavfi_fuzz_corpus dictionary FILE
//
// writes a libFuzzer dictionary of what the signature program compares: its
// runs of literal bytes, its class identifiers and its extensions; and the
// literal bytes and texts of the extended set's lines.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "engine/opcodes.h"
#include "engine/program.h"
#include "extended/set.h"
#include "input.h"
#include "tavfi/inside.h"

namespace {

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

fuzz::Input describe(const char* path, const std::vector<uint8_t>& bytes) {
    fuzz::Input in;
    in.name = std::filesystem::path(path).filename().string();
    in.data = bytes.data();
    in.size = bytes.size();
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecPath, path, 1) == 0) {
        if (h->GetInfo(h, IOInfoIsStorage, nullptr) == 0 && h->GetInfo(h, IOInfoClassId, in.classId) == 0)
            in.isStorage = true;
        h->Close(h);
    }
    return in;
}

// The plans each file meets in the failing target's starting corpus.
std::vector<fitest::FailurePlan> plans() {
    std::vector<fitest::FailurePlan> out(8);
    out[1].shortReads = 1;         // one byte per read
    out[2].randomShort = true;     // reads of random length
    out[3].reads.at = {1};         // the first read fails
    out[4].seeks.at = {2};         // the second seek fails
    out[5].reads.rate = 24;        // about one call in ten fails
    out[5].seeks.rate = 24;
    out[5].tells.rate = 24;
    out[6].noEnd = true;           // a stream: its size cannot be had
    out[7].noEnd = true;           // a stream that breaks after its first reads
    out[7].reads.at = {3};
    return out;
}

void token(std::ofstream& out, std::set<std::string>& seen, const std::string& bytes) {
    if (bytes.size() < 2 || !seen.insert(bytes).second) return;
    out << '"';
    for (unsigned char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out << hex;
    }
    out << "\"\n";
}

// Walks the byte code of every entry, step by step (engine/opcodes.h).
int writeDictionary(const char* path) {
    std::ofstream out(path);
    std::set<std::string> seen;
    for (const uint8_t* e = FISignatureProgram; e != nullptr; e = FINextEntry(e)) {
        std::string run;
        const uint8_t* pc = e;
        for (bool more = true; more;) {
            const uint8_t b = *pc++;
            if (b != 0xFF) {
                run += static_cast<char>(b);
                continue;
            }
            const uint8_t op = *pc++;
            if (op == FIOpLiteralFF) {
                run += '\xFF';
                continue;
            }
            token(out, seen, run);
            run.clear();
            if (op == FIOpExtensionIs)
                token(out, seen, "." + std::string(reinterpret_cast<const char*>(pc + 1), pc[0]));
            else if (op == FIOpClassIdIs)
                token(out, seen, std::string(reinterpret_cast<const char*>(pc), 16));
            const FIOpcodeRow* row = FIFindOpcode(op);
            more = row == nullptr || (row->operands != FIOperands::Identifier && op != FIOpSeparator && op != FIOpEndMarker);
            pc += FIStepLength(pc - 2) - 2;
        }
    }
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* line = FIExtGetLine(i);
        const fi_ext::Step* steps = FIExtSteps(line);
        for (uint32_t k = 0; k < line->compiled->stepCount; ++k) {
            const fi_ext::Step& st = steps[k];
            if (st.op == fi_ext::OpBytes || st.op == fi_ext::OpNoCase || st.op == fi_ext::OpSearch)
                token(out, seen, std::string(reinterpret_cast<const char*>(FIExtPool() + st.data), st.len));
        }
    }
    if (!out) {
        std::fprintf(stderr, "tavfi_fuzz_corpus: cannot write %s\n", path);
        return 1;
    }
    std::printf("%zu dictionary words written to %s\n", seen.size(), path);
    return 0;
}

// ---- Made inputs: one that each program entry and each extended line asks for

// Bytes laid down at chosen offsets; a byte laid down once keeps its value
// (a later step that wants another cannot have it: the input then passes
// what it can). Bytes never laid down are `fill`.
struct Layout {
    std::vector<uint8_t> bytes;
    std::vector<bool> set;
    uint8_t fill;
    explicit Layout(uint8_t f) : fill(f) {}
    void put(std::size_t at, uint8_t b) {
        if (at >= (1u << 20)) return;  // no signature looks that far
        if (at >= bytes.size()) {
            bytes.resize(at + 1, fill);
            set.resize(at + 1, false);
        }
        if (!set[at]) bytes[at] = b, set[at] = true;
    }
    void reach(std::size_t end) {
        if (end > bytes.size() && end < (1u << 20)) bytes.resize(end, fill), set.resize(end, false);
    }
};

int32_t le32s(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The input an entry's steps ask for, walked as the interpreter runs them
// from offset 0: each fetch gets a byte that passes it, a seek from the end
// counts from a size fixed beforehand (`size`, past every offset the entry
// names), an extension test names the file, a class test makes it a storage.
fuzz::Input entryInput(const uint8_t* entry, std::size_t size, Layout& out) {
    fuzz::Input in;
    std::string ext;
    std::size_t pos = 0;
    for (const uint8_t* pc = entry;;) {
        const uint8_t b = *pc++;
        if (b != 0xFF) {
            out.put(pos++, b);
            continue;
        }
        const uint8_t op = *pc;
        const uint8_t* o = pc + 1;
        pc = pc - 1 + FIStepLength(pc - 1);
        switch (op) {
            case FIOpLiteralFF: out.put(pos++, 0xFF); break;
            case FIOpSeekStart: pos = le32s(o) >= 0 ? static_cast<std::size_t>(le32s(o)) : 0; break;
            case FIOpSeekEnd: pos = static_cast<std::size_t>(std::max<int64_t>(0, static_cast<int64_t>(size) + le32s(o))); break;
            case FIOpRewind: pos = 0; break;
            case FIOpNotEqual: out.put(pos++, static_cast<uint8_t>(o[0] + 1)); break;
            case FIOpByteRange:
                for (unsigned i = 0; i < o[0]; ++i) out.put(pos++, o[1]);
                break;
            case FIOpWordsOutside: {
                const unsigned lo = o[1] | o[2] << 8, hi = o[3] | o[4] << 8;
                const unsigned w = lo > 0 ? 0 : hi < 0xFFFF ? hi + 1 : 0;
                for (unsigned i = 0; i < o[0]; ++i)
                    out.put(pos++, static_cast<uint8_t>(w & 0xFF)), out.put(pos++, static_cast<uint8_t>(w >> 8));
                break;
            }
            case FIOpSkip: pos += o[0]; out.reach(pos); break;
            case FIOpOneOf: out.put(pos++, o[0]); break;
            case FIOpExtensionIs: ext.append(reinterpret_cast<const char*>(o + 1), o[0]); break;
            case FIOpClassIdIs:
                in.isStorage = true;
                std::memcpy(in.classId, o, 16);
                break;
            default:  // an answer, a detector's call (its own checks are the fixtures'), the end
                out.reach(size);
                for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                in.name = ext.empty() ? "made.bin" : "made." + ext;
                return in;
        }
        out.reach(pos);
    }
}

// The farthest offset an entry names from the start, plus room.
std::size_t entrySize(const uint8_t* entry) {
    std::size_t most = 0;
    for (const uint8_t* pc = entry;;) {
        if (*pc != 0xFF) {
            ++pc;
            continue;
        }
        const uint8_t op = pc[1];
        if (op == FIOpSeekStart) most = std::max<std::size_t>(most, static_cast<std::size_t>(std::max(0, le32s(pc + 2))));
        if (op == FIOpAnswer || op == FIOpCallDetector || op == FIOpSeparator || op == FIOpEndMarker) break;
        pc += FIStepLength(pc);
    }
    return std::min<std::size_t>(most + 512, 1u << 20);
}

// The input an extended line's alternative asks for: its bytes where its
// steps look (a PROBE's structure is the fixtures' to give).
std::vector<uint8_t> lineInput(const fi_ext::Step* steps, uint32_t first, uint32_t end, uint8_t fill) {
    Layout out(fill);
    std::size_t pos = 0;
    for (uint32_t k = first; k < end; ++k) {
        const fi_ext::Step& st = steps[k];
        const uint8_t* pool = FIExtPool() + st.data;
        switch (st.op) {
            case fi_ext::OpAt: pos = st.at; break;
            case fi_ext::OpBytes:
            case fi_ext::OpNoCase:
            case fi_ext::OpSearch:
                for (uint32_t i = 0; i < st.len; ++i) out.put(pos++, pool[i]);
                break;
            case fi_ext::OpAny: out.put(pos++, fill); break;
            case fi_ext::OpMask: out.put(pos++, st.value); break;
            case fi_ext::OpOneOf: out.put(pos++, pool[0]); break;
            default: break;
        }
    }
    out.reach(std::max<std::size_t>(pos, 64));
    return out.bytes;
}

// Writes the made inputs of every entry and every line's alternatives, each
// with two fillers (zeros, and a byte that few tests take), into dir; for
// the failing target, behind each of the plans given.
bool writeMadeInputs(const std::filesystem::path& dir, const std::vector<fitest::FailurePlan>& behind,
                     unsigned* written) {
    bool ok = true;
    const auto emit = [&](const std::filesystem::path& path, const std::vector<uint8_t>& input) {
        if (behind.empty()) return ++*written, write(path, input);
        bool all = true;
        unsigned k = 0;
        for (const fitest::FailurePlan& plan : behind) {
            std::vector<uint8_t> planned = fuzz::encodePlan(plan);
            planned.insert(planned.end(), input.begin(), input.end());
            all = all && write(path.string() + ".plan" + std::to_string(k++), planned);
            ++*written;
        }
        return all;
    };
    unsigned number = 1;
    for (const uint8_t* e = FISignatureProgram; e != nullptr; e = FINextEntry(e), ++number) {
        for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0x5A}}) {
            Layout bytes(fill);
            fuzz::Input in = entryInput(e, entrySize(e), bytes);
            in.data = bytes.bytes.data();
            in.size = bytes.bytes.size();
            ok = ok && emit(dir / ("made_entry" + std::to_string(number) + "_" + std::to_string(fill)),
                             fuzz::encodeInput(in));
        }
    }
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* line = FIExtGetLine(i);
        const fi_ext::Step* steps = FIExtSteps(line);
        std::string name = "made";
        if (line->extensions != nullptr && *line->extensions != 0) {
            const std::string_view all = line->extensions;
            name += "." + std::string(all.substr(0, all.find(' ')));
        }
        uint32_t first = 0, alt = 0;
        for (uint32_t k = 0; k <= line->compiled->stepCount; ++k) {
            if (k < line->compiled->stepCount && steps[k].op != fi_ext::OpOr) continue;
            for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0x5A}}) {
                const std::vector<uint8_t> bytes = lineInput(steps, first, k, fill);
                fuzz::Input in;
                in.name = name;
                in.data = bytes.data();
                in.size = bytes.size();
                ok = ok && emit(dir / ("made_line" + std::to_string(i) + "_" + std::to_string(alt) + "_" +
                                        std::to_string(fill)),
                                 fuzz::encodeInput(in));
            }
            first = k + 1;
            ++alt;
        }
    }
    return ok;
}

// One command line per set of options, each naming every file.
int writeCommandLines(const std::filesystem::path& dir, int count, char** files) {
    using namespace std::string_view_literals;
    static const std::string_view kOptionSets[] = {
        ""sv, "-b"sv, "--id"sv, "--mime"sv, "--json"sv, "--json\0--explain"sv, "--csv"sv,
        "--csv\0--explain\0-b"sv, "--list\0--json"sv, "--list\0--csv\0--mime"sv,
        "--explain\0--summary\0-q\0--unordered"sv,
        "-r\0-L\0-0\0--special\0-j\0" "4\0--stdin-limit=64MiB"sv, "--files-from=-\0-0"sv,
        "-j8\0--stdin-limit\0" "512K\0-"sv, "--help"sv, "--version"sv, "--"sv,
        "--core\0--json\0--hash=sha256\0--hash=md5"sv, "--csv\0--hash\0sha512\0--explain"sv,
        "--warn\0--print0\0--hash=SHA1"sv, "--mime-type\0--core\0--explain"sv, "-f\0-\0-0\0-j\0" "0"sv,
        "--core\0--list\0--json"sv, "--print0\0--id\0--warn"sv, "--csv\0--core\0--explain\0--warn"sv,
    };
    std::filesystem::create_directories(dir);
    unsigned k = 0;
    for (const std::string_view set : kOptionSets) {
        std::vector<uint8_t> line(set.begin(), set.end());
        for (int i = 0; i < count; ++i) {
            if (!line.empty()) line.push_back(0);
            line.insert(line.end(), files[i], files[i] + std::strlen(files[i]));
        }
        if (!write(dir / ("line" + std::to_string(k++)), line)) {
            std::fprintf(stderr, "tavfi_fuzz_corpus: cannot write into %s\n", dir.c_str());
            return 1;
        }
    }
    std::printf("%u corpus inputs written to %s\n", k, dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "dictionary") return writeDictionary(argv[2]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tavfi_fuzz_corpus identify|identify_failing|storage|best|containers|inside|text|tool OUTDIR FILE...\n"
                             "       tavfi_fuzz_corpus dictionary FILE\n");
        return 2;
    }
    const std::string_view target = argv[1];
    if (target == "tool") return writeCommandLines(argv[2], argc - 3, argv + 3);
    // Any other target (a parser's own) starts from the files' bytes as they are.
    const bool raw = target != "identify" && target != "identify_failing" && target != "best" &&
                     target != "inside" &&
                     target != "text";
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    unsigned written = 0;
    for (int i = 3; i < argc; ++i) {
        const std::vector<uint8_t> bytes = readFile(argv[i]);
        // A name that says where the file came from: its folder and its name.
        const std::filesystem::path p(argv[i]);
        const std::string base = p.parent_path().filename().string() + "_" + p.filename().string();
        bool ok = true;
        if (raw) {
            ok = write(dir / base, bytes);
            ++written;
        } else if (target == "inside") {
            FIAnswer a{};
            if (FIIdFileBest(IOSpecPath, argv[i], &a) == 0 && FIInsideOpens(&a, FIInsideDocuments) != 0) {
                ok = write(dir / base, bytes);
                ++written;
            }
        } else if (target == "text") {
            std::vector<uint8_t> input{0};
            input.insert(input.end(), bytes.begin(), bytes.end());
            ok = write(dir / base, input);
            ++written;
        } else {
            const std::vector<uint8_t> input = fuzz::encodeInput(describe(argv[i], bytes));
            if (target == "identify" || target == "best") {
                ok = write(dir / base, input);
                ++written;
            } else {
                unsigned k = 0;
                for (const fitest::FailurePlan& plan : plans()) {
                    std::vector<uint8_t> planned = fuzz::encodePlan(plan);
                    planned.insert(planned.end(), input.begin(), input.end());
                    ok = ok && write(dir / (base + ".plan" + std::to_string(k++)), planned);
                    ++written;
                }
            }
        }
        if (!ok) {
            std::fprintf(stderr, "tavfi_fuzz_corpus: cannot write into %s\n", dir.c_str());
            return 1;
        }
    }
    // The identification targets also start from an input made for each
    // program entry and each extended line, which reach what no real file
    // among the fixtures does (the failing target: plain, and as a stream).
    std::vector<fitest::FailurePlan> behind;
    if (target == "identify_failing") behind = {plans()[0], plans()[6]};  // none, and a stream
    if (!raw && !writeMadeInputs(dir, behind, &written)) {
        std::fprintf(stderr, "tavfi_fuzz_corpus: cannot write into %s\n", dir.c_str());
        return 1;
    }
    std::printf("%u corpus inputs written to %s\n", written, dir.c_str());
    return 0;
}
