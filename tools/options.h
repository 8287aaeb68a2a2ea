// tavfi: the command line, parsed into one Options record.
#ifndef TAVFI_TOOLS_OPTIONS_H
#define TAVFI_TOOLS_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavfi/inside.h"

namespace tool {

// What each identified file prints as.
enum class Format : uint8_t {
    Plain,  // PATH: NAME (ID)
    Id,     // ID
    Mime,   // PATH: MIME
    Puid,   // PATH: PUID
    Json,   // one JSON object per line
    Csv,    // a header row, then one row per path
    Droid   // --csv=droid: the columns of DROID's CSV export
};

// Where the paths come from, in command-line order.
struct Source {
    enum Kind : uint8_t { Path, List } kind;
    const char* text;  // the path, or the list file ("-": standard input)
    int fd = -1;       // a list: its descriptor, opened before the run starts
};

// The digests that --hash adds, as bits of Options::hashes, in output order.
enum Hash : uint8_t { kMd5 = 1, kSha1 = 2, kSha256 = 4, kSha512 = 8 };
constexpr int kHashCount = 4;
constexpr const char* kHashNames[kHashCount] = {"md5", "sha1", "sha256", "sha512"};

struct Options {
    Format format = Format::Plain;
    bool brief = false;      // -b: no path before the answer
    bool mime = false;       // --mime, --mime-type (also adds a column to --list)
    bool puid = false;       // --puid
    bool core = false;       // --core: the signature program's answer only
    bool warn = false;       // --warn: extension mismatches in the line formats too
    bool print0 = false;     // --print0: line formats end each answer with NUL
    bool explain = false;    // --explain: which entry and detector answered
    bool summary = false;    // --summary: counts per identifier after the run
    bool list = false;       // --list: every identifier, then exit
    bool members = false;    // --members: the member names of the JSON or CSV form, then exit
    bool recursive = false;  // -r: walk directories
    bool follow = false;     // -L: follow symbolic links to directories while walking
    bool nul = false;        // -0: lists are NUL-separated
    bool special = false;    // --special: open FIFOs, devices and sockets too
    bool unordered = false;  // --unordered: print answers as they come
    bool quiet = false;      // -q: no progress line
    bool readAhead = false;  // --read-ahead: the walk hints each batch's files to the system
    uint8_t hashes = 0;      // --hash: Hash bits
    unsigned jobs = 0;       // -j: identification threads (0: one per core)
    uint64_t stdinLimit = uint64_t{16} << 30;  // --stdin-limit: bytes read from a pipe or device
    bool inside = false;     // -z, --inside: the members of archives too (tools/inside.cpp)
    FIInsideLimits insideLimits = {};
    const char* report = nullptr;  // --report: the accession report page to write
    int reportFd = -1;             // its temporary file, made before the run starts
    std::string reportTemp;        // and that file's name, renamed to report at the end
    std::vector<Source> sources;
};

// The long options of -z, parsed in tools/inside.cpp.
enum InsideOption { kInsideDocuments = 512, kInsideDepth, kInsideMembers, kInsideExpanded, kInsideRead };

// Parses the command line into o. Returns -1 when the run should go on,
// otherwise the exit status (0 after --help or --version, 1 when they could
// not be written, 2 for a usage error, whose message is already on stderr).
int parseOptions(int argc, char** argv, Options& o);

// A size as --stdin-limit takes it ("64M", "100000"); false when malformed or 0.
bool parseSizeValue(const char* text, uint64_t& out);

// "64 MiB", "1000 bytes": a byte count for messages.
void formatSize(uint64_t bytes, char* buffer, std::size_t size);

}  // namespace tool

#endif
