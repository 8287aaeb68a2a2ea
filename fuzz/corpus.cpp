// tavfi_fuzz_corpus: writes a fuzz target's starting corpus from real files.
//
//   tavfi_fuzz_corpus TARGET OUTDIR FILE...
//
// identify: each file behind the header of input.h, with its own name and,
// for a compound file, the class identifier the path handle reports.
// identify_failing: the same, behind a few failure plans each.
// best: as identify.
// storage, containers: each file's bytes as they are.
// text: each file's bytes behind a zero byte (a whole file, the first probe
// filling the cache).
// tool: command lines (cut at NULs) of the tool's options naming the files.
//
//   tavfi_fuzz_corpus dictionary FILE
//
// writes a libFuzzer dictionary of what the signature program compares: its
// runs of literal bytes, its class identifiers and its extensions; and the
// literal bytes and texts of the extended set's lines.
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
    std::vector<fitest::FailurePlan> out(6);
    out[1].shortReads = 1;         // one byte per read
    out[2].randomShort = true;     // reads of random length
    out[3].reads.at = {1};         // the first read fails
    out[4].seeks.at = {2};         // the second seek fails
    out[5].reads.rate = 24;        // about one call in ten fails
    out[5].seeks.rate = 24;
    out[5].tells.rate = 24;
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
        std::fprintf(stderr, "usage: tavfi_fuzz_corpus identify|identify_failing|storage|best|containers|text|tool OUTDIR FILE...\n"
                             "       tavfi_fuzz_corpus dictionary FILE\n");
        return 2;
    }
    const std::string_view target = argv[1];
    if (target == "tool") return writeCommandLines(argv[2], argc - 3, argv + 3);
    if (target != "identify" && target != "identify_failing" && target != "storage" && target != "best" &&
        target != "containers" && target != "text") {
        std::fprintf(stderr, "tavfi_fuzz_corpus: no corpus for target %s\n", argv[1]);
        return 2;
    }
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    unsigned written = 0;
    for (int i = 3; i < argc; ++i) {
        const std::vector<uint8_t> bytes = readFile(argv[i]);
        // A name that says where the file came from: its folder and its name.
        const std::filesystem::path p(argv[i]);
        const std::string base = p.parent_path().filename().string() + "_" + p.filename().string();
        bool ok = true;
        if (target == "storage" || target == "containers") {
            ok = write(dir / base, bytes);
            ++written;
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
    std::printf("%u corpus inputs written to %s\n", written, dir.c_str());
    return 0;
}
