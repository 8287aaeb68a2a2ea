// tavfi: command-line parsing, --help and --version.
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "tavfi/tavfi.h"

namespace tool {

namespace {

// Turns argv into one Options record, or into a message and an exit status. parseOptions() takes
// the arguments in order through getopt_long, has the small parsers here check each value as it is
// met, and stops at the first bad one. Rules that join several options wait until the loop has
// ended, because options may come in any order. getopt_long keeps its place in globals such as
// optind, so the parse is meant to run once per process. The help text is fixed: a default changed
// in Options, such as the 16 GiB of stdinLimit, must be changed here by hand too.
const char kHelp[] =
    "Usage: tavfi [OPTION]... PATH...\n"
    "       tavfi --list [--core] [--mime] [--json | --csv]\n"
    "       tavfi --members [--json | --csv] [--core] [--explain] [--hash=ALGORITHM]\n"
    "Tell which file format each file is in, from the file's own bytes.\n"
    "\n"
    "Output:\n"
    "  -b, --brief            do not print the path before each answer\n"
    "      --id               print the identifier number only\n"
    "      --mime             print the MIME type (application/octet-stream when\n"
    "                         the format has none); also --mime-type\n"
    "      --puid             print the PRONOM identifier (PUID, such as fmt/40;\n"
    "                         none when PRONOM has no such format)\n"
    "      --json             one JSON object per line\n"
    "      --csv              comma-separated values with a header row\n"
    "      --csv=droid        the same, in the columns of DROID's CSV export\n"
    "      --report=FILE      also write an accession report over the run: one\n"
    "                         self-contained HTML page\n"
    "      --core             the signature program's answer only, not the best one\n"
    "      --explain          say which rule, signature entry and detector answered\n"
    "      --hash=ALGORITHM   add the digest of each file: md5, sha1, sha256 or\n"
    "                         sha512 (repeatable)\n"
    "      --warn             show extension mismatches in the line formats too\n"
    "      --print0           end each answer with NUL instead of a newline\n"
    "      --summary          after the run, count the answers per identifier\n"
    "      --list             list every identifier with its name, then exit\n"
    "      --members          print the names of the JSON members (or with --csv\n"
    "                         the columns) that these options give, then exit\n"
    "\n"
    "Input:\n"
    "  -r, --recursive        walk directories\n"
    "  -L, --follow           follow symbolic links to directories while walking\n"
    "  -f, --files-from=FILE  read paths from FILE, one per line ('-': stdin)\n"
    "  -0, --null             paths in --files-from lists end with NUL, not newline\n"
    "      --special          open FIFOs, devices and sockets too (never by default)\n"
    "      --stdin-limit=SIZE read at most SIZE bytes of standard input, or of a\n"
    "                         special file with --special (default 16G; K, M, G, T)\n"
    "  A PATH of '-' identifies standard input.\n"
    "\n"
    "Inside archives:\n"
    "  -z, --inside           identify the members of archives too (ZIP, tar, gzip,\n"
    "                         bzip2, xz, zstd, 7z, cpio, ar, ISO 9660, CAB), each as\n"
    "                         ARCHIVE!MEMBER, and archives inside them\n"
    "      --inside-documents -z, and open ZIP-based documents too (Office Open XML,\n"
    "                         OpenDocument, EPUB...), by default each one document\n"
    "      --inside-depth=N   identify members down to depth N, not opening archives\n"
    "                         there (default 4)\n"
    "      --inside-members=N read at most N entries of one file's archives (100000)\n"
    "      --inside-expanded=SIZE  read at most SIZE of members in all (default 2G)\n"
    "      --inside-read=SIZE read at most SIZE of one member (default 16M)\n"
    "\n"
    "Running:\n"
    "  -j, --jobs=N           identify with N threads (default, and 0: one per core)\n"
    "      --unordered        print answers as they come, not in input order\n"
    "      --read-ahead       ask the system to read the files' first and last\n"
    "                         bytes ahead of their turn (faster on a cold cache)\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "Exit status: 0 when every path was identified, 1 when any failed, 2 for a\n"
    "usage error (a list that cannot be read is one).\n";

// Numbered from 256 so that no value equals a character, which is what getopt_long returns for an
// option with a short letter. The run ends at 274 (kReport), well below InsideOption, which starts
// at 512; both sets meet in one switch, so they must not overlap.
enum LongOnly {
    kId = 256,
    kMime,
    kPuid,
    kJson,
    kCsv,
    kExplain,
    kSummary,
    kList,
    kMembers,
    kSpecial,
    kStdinLimit,
    kUnordered,
    kVersion,
    kCore,
    kHash,
    kWarn,
    kPrint0,
    kReadAhead,
    kReport
};

// With a null flag pointer getopt_long returns the last field, so a row that holds a letter lands
// in the same case as the short option. getopt_long also takes an unambiguous prefix: "--rec"
// means --recursive today, and a new name that starts the same way would turn it into an error.
// The row of zeros ends the table.
const option kLong[] = {
    {"brief", no_argument, nullptr, 'b'},
    {"id", no_argument, nullptr, kId},
    {"mime", no_argument, nullptr, kMime},
    {"mime-type", no_argument, nullptr, kMime},
    {"puid", no_argument, nullptr, kPuid},
    {"core", no_argument, nullptr, kCore},
    {"hash", required_argument, nullptr, kHash},
    {"warn", no_argument, nullptr, kWarn},
    {"print0", no_argument, nullptr, kPrint0},
    {"read-ahead", no_argument, nullptr, kReadAhead},
    {"json", no_argument, nullptr, kJson},
    {"csv", optional_argument, nullptr, kCsv},
    {"report", required_argument, nullptr, kReport},
    {"explain", no_argument, nullptr, kExplain},
    {"summary", no_argument, nullptr, kSummary},
    {"list", no_argument, nullptr, kList},
    {"members", no_argument, nullptr, kMembers},
    {"recursive", no_argument, nullptr, 'r'},
    {"follow", no_argument, nullptr, 'L'},
    {"files-from", required_argument, nullptr, 'f'},
    {"null", no_argument, nullptr, '0'},
    {"special", no_argument, nullptr, kSpecial},
    {"stdin-limit", required_argument, nullptr, kStdinLimit},
    {"jobs", required_argument, nullptr, 'j'},
    {"unordered", no_argument, nullptr, kUnordered},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"inside", no_argument, nullptr, 'z'},
    {"inside-documents", no_argument, nullptr, kInsideDocuments},
    {"inside-depth", required_argument, nullptr, kInsideDepth},
    {"inside-members", required_argument, nullptr, kInsideMembers},
    {"inside-expanded", required_argument, nullptr, kInsideExpanded},
    {"inside-read", required_argument, nullptr, kInsideRead},
    {nullptr, 0, nullptr, 0},
};

// Yields 2, the exit status of a usage error, so that a caller can print and leave in one
// statement. The detail follows after a space, which is why many messages end in "not": "tavfi:
// --hash wants md5, sha1, sha256 or sha512, not crc".
int usage(const char* what, const char* detail = nullptr) {
    if (detail != nullptr)
        std::fprintf(stderr, "tavfi: %s %s\n", what, detail);
    else
        std::fprintf(stderr, "tavfi: %s\n", what);
    std::fputs("Try 'tavfi --help' for more information.\n", stderr);
    return 2;
}

// A decimal count with an optional binary suffix: K, M, G or T, each
// optionally followed by "iB" or "B" ("64M", "64MiB", "100000").
bool parseSize(const char* text, uint64_t& out) {
    // strtoull would skip leading blanks and accept a sign, and it turns "-1" into a huge count.
    // Asking for a digit first rules these out, and the empty string with them.
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // A count beyond 64 bits sets ERANGE; errno was cleared before the call because strtoull does
    // not reset it on success.
    if (errno != 0) return false;
    unsigned shift = 0;
    switch (*end) {
        case '\0': break;
        case 'k': case 'K': shift = 10; ++end; break;
        case 'm': case 'M': shift = 20; ++end; break;
        case 'g': case 'G': shift = 30; ++end; break;
        case 't': case 'T': shift = 40; ++end; break;
        default: return false;
    }
    // "iB" or "B" counts only after a unit letter: "64MiB" and "64MB" both mean 64M, while "100B"
    // has already failed in the switch.
    if (shift != 0 && (std::strcmp(end, "iB") == 0 || std::strcmp(end, "B") == 0))
        end += std::strlen(end);
    if (*end != '\0') return false;
    // Tested before the shift, which would drop the high bits silently. For T the largest count is
    // 16777215; 16777216T would be 2^64 and is refused.
    if (shift != 0 && n > (~0ull >> shift)) return false;
    // "64M" gives 64 << 20 = 67108864. For "0" the zero is stored and false returned, so a caller
    // must not use out after a failure.
    out = static_cast<uint64_t>(n) << shift;
    return out > 0;
}

// Accepts plain decimal digits from 0 to 1024, with no suffix: "8" passes, "8x", "-1" and "" do
// not. out is written only on success. Zero is a valid answer here, unlike in parseSize(), since
// it stands for one thread per core.
bool parseJobs(const char* text, unsigned& out) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || n > 1024) return false;
    out = static_cast<unsigned>(n);
    return true;
}

// Adds one digest to the set and keeps those already there, so that --hash can be repeated; naming
// the same one twice changes nothing. Case is ignored. The place in kHashNames gives the bit:
// "SHA256" is at 2, and 1 << 2 is kSha256. An unknown name leaves the set as it was.
bool parseHash(const char* text, uint8_t& hashes) {
    for (int k = 0; k < kHashCount; ++k)
        if (strcasecmp(text, kHashNames[k]) == 0) {
            hashes = static_cast<uint8_t>(hashes | (1u << k));
            return true;
        }
    return false;
}

// --help and --version: a full disk or a closed stdout is a failure too.
int printed(const char* text) {
    errno = 0;
    std::fputs(text, stdout);
    // fputs may only fill the buffer, so a failed write can first show at the flush; ferror also
    // catches one that failed earlier. When nothing set errno, EIO stands in so that the message
    // still names an error.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "tavfi: write error: %s\n", std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace

// Lets other source files use parseSize(), which is local to this one, so that sizes given
// elsewhere follow the same syntax.
bool parseSizeValue(const char* text, uint64_t& out) { return parseSize(text, out); }

int parseInsideOption(int c, const char* value, Options& o);  // tools/inside.cpp

// Never rounds: a larger unit is used only when it divides the count exactly. 67108864 becomes "64
// MiB", while 1536 stays "1536 bytes". snprintf cuts the text to size.
void formatSize(uint64_t bytes, char* buffer, std::size_t size) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    int unit = -1;
    uint64_t n = bytes;
    // unit is an index into kUnits, with -1 for plain bytes; the bound of 3 stops at TiB, the last
    // entry. Zero skips the loop and prints as "0 bytes".
    while (unit < 3 && n >= 1024 && n % 1024 == 0) {
        n /= 1024;
        ++unit;
    }
    if (unit < 0)
        std::snprintf(buffer, size, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(buffer, size, "%llu %s", static_cast<unsigned long long>(n), kUnits[unit]);
}

int parseOptions(int argc, char** argv, Options& o) {
    // These stay local because they matter only until o.format is chosen. The mime and puid
    // choices live in o instead; --list, for one, still looks at o.mime later.
    bool id = false, json = false, csv = false, droid = false;
    // Silences getopt_long's own messages, so that errors are worded by usage() instead.
    opterr = 0;
    // The leading '-' hands paths over in place, so that paths and lists keep
    // their command-line order; the ':' reports a missing value as ':'.
    const char* shortOptions = "-:brL0j:qhf:z";
    for (;;) {
        // getopt_long moves optind past what it reads. The old place is kept so that an unknown
        // long option can be shown whole, as it was typed.
        const int prev = optind;
        const int c = getopt_long(argc, argv, shortOptions, kLong, nullptr);
        if (c == -1) break;
        switch (c) {
            // The source keeps a pointer into argv rather than a copy, so argv must stay in place
            // as long as o.sources is used.
            case 1: o.sources.push_back({Source::Path, optarg}); break;
            case 'b': o.brief = true; break;
            case kId: id = true; break;
            case kMime: o.mime = true; break;
            case kPuid: o.puid = true; break;
            case kJson: json = true; break;
            case kCsv:
                // The value is optional and must be joined with '=': in "--csv droid" the second
                // word is a path of its own, and optarg is null.
                if (optarg != nullptr && std::strcmp(optarg, "droid") != 0)
                    return usage("--csv takes no value but droid (--csv=droid), not", optarg);
                csv = true;
                // Once asked for, the DROID columns stay: "--csv=droid --csv" still gives them.
                droid = droid || optarg != nullptr;
                break;
            case kReport:
                if (*optarg == '\0') return usage("--report wants a file name");
                o.report = optarg;
                break;
            case kExplain: o.explain = true; break;
            case kSummary: o.summary = true; break;
            case kList: o.list = true; break;
            case kMembers: o.members = true; break;
            case 'r': o.recursive = true; break;
            case 'L': o.follow = true; break;
            case 'f': o.sources.push_back({Source::List, optarg}); break;
            case '0': o.nul = true; break;
            case kSpecial: o.special = true; break;
            case kStdinLimit:
                // The value goes straight into o, even the zero of a refused "0"; that does no
                // harm because the error ends the parse.
                if (!parseSize(optarg, o.stdinLimit))
                    return usage("--stdin-limit wants a size such as 100000, 512K or 64M, not", optarg);
                break;
            case 'j':
                if (!parseJobs(optarg, o.jobs))
                    return usage("--jobs wants a number from 0 (one per core) to 1024, not", optarg);
                break;
            case kCore: o.core = true; break;
            case kHash:
                if (!parseHash(optarg, o.hashes))
                    return usage("--hash wants md5, sha1, sha256 or sha512, not", optarg);
                break;
            case kWarn: o.warn = true; break;
            case kPrint0: o.print0 = true; break;
            case kReadAhead: o.readAhead = true; break;
            case kUnordered: o.unordered = true; break;
            case 'q': o.quiet = true; break;
            case 'h': return printed(kHelp);
            case kVersion: return printed("tavfi " TAVFI_VERSION "\n");
            case ':': {
                char name[3] = {'-', static_cast<char>(optopt), '\0'};
                return usage("option needs a value:", optopt != 0 ? name : argv[optind - 1]);
            }
            case 'z':
            case kInsideDocuments:
            case kInsideDepth:
            case kInsideMembers:
            case kInsideExpanded:
            case kInsideRead:
                if (parseInsideOption(c, optarg, o) != 0) return 2;
                break;
            default: {
                char name[3] = {'-', static_cast<char>(optopt), '\0'};
                const char* arg = prev < argc ? argv[prev] : "?";
                return usage("unknown option", optopt != 0 ? name : arg);
            }
        }
    }
    // After "--" the loop stops and what remains is taken as paths, even names that begin with
    // '-'.
    for (int i = optind; i < argc; ++i) o.sources.push_back({Source::Path, argv[i]});

    // A bool counts as 0 or 1, so a sum above 1 means that two were given. Repeating one option is
    // no conflict.
    if (int{id} + int{json} + int{csv} > 1) return usage("choose one of --id, --json and --csv");
    if (int{id} + int{o.mime} + int{o.puid} > 1) return usage("choose one of --id, --mime and --puid");
    if (o.puid && (json || csv)) return usage("--puid is a line format; --json and --csv carry a puid member");
    if (o.puid && o.core) return usage("--puid answers by the extended formats, which --core leaves out");
    // The checks above leave at most one of json, csv and id, but --mime may still accompany
    // --json or --csv. Those come first in the chain, so "--json --mime" prints JSON.
    o.format = json  ? Format::Json
               : csv ? (droid ? Format::Droid : Format::Csv)
               : id  ? Format::Id
               : o.mime ? Format::Mime
               : o.puid ? Format::Puid
                        : Format::Plain;
    if (o.list && o.members) return usage("choose one of --list and --members");
    if (o.list || o.members) {
        // Lists from --files-from are sources too, so they are refused here as well as plain
        // paths.
        if (!o.sources.empty()) return usage(o.list ? "--list takes no paths" : "--members takes no paths");
        if (droid) return usage("--csv=droid is for the answers of paths, not for --list or --members");
        // The member names belong to a structured form, so JSON is assumed unless CSV was asked
        // for, even when --id or --mime was given.
        if (o.members && !json && !csv) o.format = Format::Json;
        return -1;
    }
    if (o.sources.empty()) return usage("no paths given");
    // --csv=droid sets csv too, so it is refused along with the other two.
    if (o.print0 && (json || csv)) return usage("--print0 applies to the line formats, not to --json or --csv");
    bool lists = false;
    for (const Source& s : o.sources) lists = lists || s.kind == Source::List;
    if (o.nul && !lists) return usage("-0 (--null) is for --files-from lists, and none is given");
    int stdinUses = 0;
    // Both uses of '-' count, as a path and as a list to read: "-f - -" needs standard input twice
    // and is refused.
    for (const Source& s : o.sources)
        if (std::strcmp(s.text, "-") == 0) ++stdinUses;
    if (stdinUses > 1) return usage("standard input ('-') can be read only once");
    return -1;
}

}  // namespace tool
