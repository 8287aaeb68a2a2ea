// tavfi: what one path's answer looks like in each output format, and the
// summary table. Every output member is one row of the member table in
// output.cpp: its name, when it is shown, which forms show it, and how its
// value is had from an item. Each item is resolved once into a row of
// values; the line, JSON and CSV writers and the CSV header iterate the row.
#ifndef TAVFI_TOOLS_OUTPUT_H
#define TAVFI_TOOLS_OUTPUT_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "item.h"
#include "options.h"
#include "tavfi/tavfi.h"

namespace tool {

// The library's extension check (FIExtensionMismatch) on path's last
// component, judged by the identifiers that the run can answer.
uint16_t extensionMismatch(const char* path, uint16_t id, const Options& o);

// The counts of a run besides those per identifier.
struct Totals {
    uint64_t files = 0, errors = 0, mismatches = 0;
};

struct Member;

// One value of a row: nothing (null), a number, a truth value, or text (in
// the row's own text, or a string that outlives the run).
struct Value {
    enum Kind : uint8_t { Null, Number, Bool, Text, Numbers } kind = Null;  // Numbers: text, space-separated
    bool raw = false;          // Text that is written as it is: hex digests
    uint64_t number = 0;       // Number; Bool: 0 or 1
    const char* stable = nullptr;  // Text: a string that outlives the run, or null:
    uint32_t at = 0, size = 0;     // the row's text from at, size bytes
};

// An item resolved once: the value of each member that the run shows.
struct Row {
    std::string_view path;
    std::vector<Value> values;  // one per shown member, in the member table's order
    std::string text;           // the values' own text, one after the other
    std::string_view view(const Value& v) const {
        return v.stable != nullptr ? std::string_view(v.stable) : std::string_view(text).substr(v.at, v.size);
    }
};

// What the run's output thread needs of a batch's records besides their
// text (--csv=droid, --report), kept as they are formatted: the members of
// archives (-z) are records too, which the batch's items do not hold.
struct Kept {
    // --csv=droid: where in the batch's output a row's ID and PARENT_ID go,
    // which the output thread numbers, and the row's depth (0: a path of the
    // run, 1: an archive's member...), which finds its parent.
    struct Slot {
        std::size_t at;
        uint32_t depth;
    };
    // --report: one record; its texts in text.
    struct Record {
        uint32_t path, pathLength, error, errorLength, warning, warningLength, digest, digestLength;
        int64_t size;
        uint16_t id;
        const char* puid;  // the library's, or null
    };
    std::vector<Slot> slots;
    std::vector<Record> records;
    std::string text;
    void clear() {
        slots.clear();
        records.clear();
        text.clear();
    }
};

// Formats answers and failures. One per thread; read-only after construction
// apart from its scratch buffers.
class Formatter {
public:
    Formatter(const Options& o, bool escapeOut, bool escapeErr);

    // The CSV header row (empty for the other formats).
    std::string header() const;

    // The names of the members that a JSON record (and a CSV row) of this
    // run holds, in order (path_hex aside).
    std::vector<std::string_view> memberNames() const;

    // Appends the stdout line of one path (nothing for a failure in the plain
    // formats) to out, and its error line, if it failed, to err.
    // With kept, what the output thread needs of the record is kept there
    // (--csv=droid: the row is written without its ID and PARENT_ID).
    void format(std::string_view path, const Item& it, std::string& out, std::string& err, Kept* kept = nullptr);

    // Appends the table of counts per identifier: as text, or as one JSON line.
    void summary(const std::array<uint64_t, 65536>& counts, const Totals& totals, bool json,
                 std::string& out) const;

    // Appends the --csv=droid row of one path from its third column on (the
    // run's output thread puts the ID and PARENT_ID before it).
    void droidRow(std::string_view path, const Item& it, std::string& out) const;

    // Keeps the --report record of one path.
    void keep(std::string_view path, const Item& it, Kept& kept);

    // Appends the --list output.
    void list(std::string& out) const;

    // What the member getters use (output.cpp).
    void reason(const Item& it, std::string& out) const;
    void explanation(const FIMatch& m, std::string& out);
    void ruleExplanation(const FIAnswer& a, std::string& out);
    void warning(std::string_view path, const Item& it, std::string& out);
    const char* describeEntry(uint16_t entry);
    const char* describeLine(uint16_t line);

private:
    void resolve(std::string_view path, const Item& it);
    void lineFormat(const Item& it, std::string& out);
    void jsonFormat(std::string& out);
    void csvFormat(std::string& out);

    const Options& o_;
    bool escapeOut_, escapeErr_;
    char limit_[32];
    char steps_[2048];
    std::vector<const Member*> shown_;  // the members of this run's format, in order
    Row row_;                           // the item being formatted
    std::string scratch_;               // a path shown on a terminal
    std::string cwd_;                   // --csv=droid: the directory relative paths start from
};

// The display name of an identifier that the run can answer, as a string
// that lives as long as the run; null when it is not one of them.
const char* shownName(uint16_t id);

// The length of an item's --hash digests, all of them, in hex.
std::size_t digestsLength(const Options& o);

// The first digest of an item's --hash digests, or empty.
std::string_view firstDigest(const Item& it, const Options& o);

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
