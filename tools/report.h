// tavfi --report: one self-contained HTML page over a run (an accession
// report). The run hands each path's record over as it is printed; the page is
// written once at the end, from what was gathered in that one pass.
#ifndef TAVFI_TOOLS_REPORT_H
#define TAVFI_TOOLS_REPORT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// One path of the run, as the report shows it. Texts that the library owns
// (name, MIME type, PUID) are held as pointers: they live as long as the
// library is loaded.
struct ReportRecord {
    std::string_view path;
    int64_t size = -1;           // -1: not known
    uint16_t id = 0;             // the answer shown (best, or the program's with --core)
    const char* name = nullptr;  // null for a failure
    const char* mime = nullptr;
    const char* puid = nullptr;
    std::string_view error;      // empty: identified
    std::string_view warning;    // empty: no extension mismatch
    std::string_view digest;     // the first --hash digest in hex, empty without --hash
};

// The run as a whole.
struct ReportRun {
    std::vector<std::string> paths;  // the command line's paths (or the list's name)
    std::string started;             // ISO 8601, UTC
    double seconds = 0;              // wall time of the run
    std::string digestName;          // "sha256" etc., empty without --hash
    bool core = false;               // --core: the program's answers
};

// Gathers records, then writes the page. Not thread-safe: the run's output
// thread feeds it, in output order.
class Report {
public:
    void add(const ReportRecord& r);
    // The complete page; run.seconds should be set by then.
    std::string page(const ReportRun& run) const;

private:
    struct Row {
        uint32_t path, pathLength;  // in text_
        uint32_t error, errorLength;
        uint32_t warning, warningLength;
        uint32_t digest, digestLength;
        int64_t size;
        uint16_t id;
        const char* name;
        const char* mime;
        const char* puid;
    };
    uint32_t keep(std::string_view s);
    std::string_view text(uint32_t at, uint32_t length) const { return {text_.data() + at, length}; }

    std::string text_;  // every row's strings, one after the other
    std::vector<Row> rows_;
};

struct Options;

// --report: makes the page's temporary file beside it, before the run, so
// that a page that cannot be written fails at once. Returns -1 when the run
// should go on, else the exit status (2, the message already on stderr).
int openReport(Options& o);

// Writes the page to the temporary file and renames it to its name: the
// page is there whole or not at all. False (with a message) when it fails.
bool writeReport(Options& o, const std::string& page);

// Appends s escaped for HTML text and attribute values; bytes that are not
// valid UTF-8 and control characters show as \xNN.
void appendHtml(std::string& out, std::string_view s);

}  // namespace tool

#endif
