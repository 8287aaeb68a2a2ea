// tavfi: what one path's answer looks like in each output format, and the
// summary table.
#ifndef TAVFI_TOOLS_OUTPUT_H
#define TAVFI_TOOLS_OUTPUT_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "options.h"
#include "tavfi/tavfi.h"

namespace tool {

// How a path is to be opened, as far as the walk already knows.
enum class Hint : uint8_t {
    Unknown,  // stat it first
    Regular,  // a regular file: open it straight away
    Fifo,     // special files, known from the directory entry
    CharDevice,
    BlockDevice,
    Socket,
    Stdin,    // "-" on the command line
    Failed    // the walk already failed on it (fail and err say why)
};

// Why a path was not identified.
enum class Failure : uint8_t {
    None,
    Errno,        // err holds the system's error number
    BrokenLink,   // a symbolic link whose target does not exist
    IsDirectory,  // a directory named without -r
    Special,      // a FIFO, device or socket, not opened without --special
    TooLarge,     // standard input (or an unseekable file) beyond --stdin-limit
    Spool,        // its spool file could not be made or written (err says why)
    Identify,     // the library could not identify (its memory could not be had)
    Loop          // a directory that is already being walked (-L)
};

struct DirRef;

// One path of a batch: where its text is, and what came of it.
struct Item {
    uint32_t offset;      // of the path's text in the batch (NUL-terminated there)
    uint32_t length;
    uint32_t nameOffset;  // of its last component in the text, for an openat in dir
    Hint hint;
    Failure fail;
    uint16_t mismatch;    // the identifier whose extension the name has, when the
                          // answer's format never uses it (0: no mismatch)
    int err;              // Failure::Errno, Spool: the error number
    DirRef* dir;          // the walk's directory that holds it; null: open the path itself
    FIAnswer answer;      // Failure::None: both answers (with --core, core only)
    int64_t size;         // bytes, -1 when not known
    const char* digests;  // --hash: the hex digests one after the other, or null
};

// The identifier that an item shows: the best answer, or with --core the
// program's.
inline uint16_t shownId(const Item& it, const Options& o) { return o.core ? it.answer.core.id : it.answer.id; }


// The counts of a run besides those per identifier.
struct Totals {
    uint64_t files = 0, errors = 0, mismatches = 0;
};

// Formats answers and failures. One per thread; read-only after construction
// apart from its scratch buffer.
class Formatter {
public:
    Formatter(const Options& o, bool escapeOut, bool escapeErr);

    // The CSV header row (empty for the other formats).
    std::string header() const;

    // Appends the stdout line of one path (nothing for a failure in the plain
    // formats) to out, and its error line, if it failed, to err.
    void format(std::string_view path, const Item& it, std::string& out, std::string& err);

    // Appends the table of counts per identifier: as text, or as one JSON line.
    void summary(const std::array<uint64_t, 65536>& counts, const Totals& totals, bool json,
                 std::string& out) const;

    // Appends the --list output.
    void list(std::string& out) const;

private:
    void reason(const Item& it, std::string& out) const;
    void explanation(const FIMatch& m, std::string& out);
    void ruleExplanation(const FIAnswer& a, std::string& out);
    void warning(std::string_view path, const Item& it, std::string& out);
    void lineFormat(std::string_view path, const Item& it, std::string& out);
    void jsonFormat(std::string_view path, const Item& it, std::string& out);
    void csvFormat(std::string_view path, const Item& it, std::string& out);

    const Options& o_;
    bool escapeOut_, escapeErr_;
    char limit_[32];
    char steps_[2048];
    std::string why_;    // scratch for a failure's reason or a warning
    std::string shown_;  // scratch for a path shown on a terminal
};

// Appends s as a JSON string (quotes included); bytes that are not valid
// UTF-8 become U+FFFD. Returns false when any byte had to be replaced.
bool appendJsonString(std::string& out, std::string_view s);

// Appends s as one CSV field, quoted when it holds a comma, quote, CR or LF.
void appendCsvField(std::string& out, std::string_view s);

// Appends s byte for byte; with escape, control characters become \ooo.
void appendRaw(std::string& out, std::string_view s, bool escape);

// The length of the valid UTF-8 sequence at the start of s, 0 when invalid.
std::size_t utf8Sequence(std::string_view s);

}  // namespace tool

#endif
