// tavfi --report: the accession report as one HTML page that loads nothing
// from outside (a Content-Security-Policy that allows no source at all says so
// to the browser too).
//
// Everything is readable without script: the counts, the chart (inline SVG),
// the lists and the per-file table are plain HTML. Long lists and the
// per-file table come in collapsed parts of kPart rows, so that a page over
// 100,000 files opens at once; the small inline script only sorts the
// per-file table, across all its parts, when a column heading is clicked.
#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "output.h"

namespace tool {

namespace {

// Every long list and the per-file table are cut by the same loop, k * kPart < total. 2,500 rows
// give parts of 1000, 1000 and 500, exactly 1000 rows give one part, and an empty list gives none.
constexpr std::size_t kPart = 1000;  // rows per collapsed part of a long list

void appendNumber(std::string& out, uint64_t n) {
    char b[24];
    // The largest uint64_t has 20 digits, so 24 bytes hold any value with its NUL.
    std::snprintf(b, sizeof b, "%" PRIu64, n);
    out += b;
}

// 1234567 as "1.2 MB" (decimal units, as file managers show sizes).
void appendBytes(std::string& out, uint64_t n) {
    // The loop stops at index 6, the last unit, so the table cannot be overrun. The largest
    // uint64_t comes out as "18.4 EB".
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    double v = static_cast<double>(n);
    int u = 0;
    while (v >= 1000 && u < 6) v /= 1000, ++u;
    char b[32];
    // Below 1000 the exact integer is printed, so a small size never gets a decimal part such as
    // "512.0 B".
    if (u == 0)
        std::snprintf(b, sizeof b, "%" PRIu64 " B", n);
    else
        std::snprintf(b, sizeof b, "%.1f %s", v, units[u]);
    out += b;
}

// For the format names, PUIDs and MIME types, which are plain C strings: a null one leaves its
// cell empty instead of reaching appendHtml.
void appendText(std::string& out, const char* s) {
    if (s != nullptr) appendHtml(out, s);
}

// The nth-child rules address the per-file table's columns by position: 2 and 3 are Size and Id
// (right-aligned), 1 and 6 are Path and MIME type (monospace). Moving a column in page() means
// changing them here too.
constexpr const char kStyle[] = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:2em;color:#1b1b1b;background:#fff}
h1{font-size:1.6em;margin:0 0 .5em}h2{font-size:1.2em;margin:1.6em 0 .5em;border-bottom:1px solid #ccc}
table{border-collapse:collapse;margin:.3em 0}td,th{padding:2px 8px;text-align:left;vertical-align:top}
th{background:#eef1f5}tr:nth-child(even) td{background:#f8f9fb}td.n,th.n{text-align:right}
.files th{cursor:pointer}.files td:nth-child(2),.files td:nth-child(3){text-align:right}
.files td:nth-child(1),.files td:nth-child(6){font-family:ui-monospace,monospace;font-size:.92em;word-break:break-all}.files th:after{content:" \2195";color:#999}
code,.p{font-family:ui-monospace,monospace;font-size:.92em;word-break:break-all}
details{margin:.2em 0}summary{cursor:pointer;color:#234}
svg text{font:12px system-ui,sans-serif;fill:#1b1b1b}svg .bar{fill:#3b6ea8}svg .unknown{fill:#b0b0b0}
.totals td{font-size:1.1em}
)";

// Sorts the per-file table by the clicked column, across all its parts: the
// rows are taken out of every part, sorted (numbers by their data-v value)
// and dealt back in order. A second click on the same column reverses. A
// link may open the page sorted: #sort=N sorts by column N (0 is the path),
// #sort=-N the other way.
constexpr const char kScript[] = R"(
(function(){
var parts=document.querySelectorAll('table.files tbody');if(!parts.length)return;
var last=-1,dir=1;
function key(r,i){var c=r.cells[i];var v=c.getAttribute('data-v');return v!==null?Number(v):c.textContent;}
function sortBy(i){dir=(i===last)?-dir:1;last=i;var rows=[];
for(var p=0;p<parts.length;p++){var rs=parts[p].rows;for(var k=0;k<rs.length;k++)rows.push(rs[k]);}
rows.sort(function(a,b){var x=key(a,i),y=key(b,i);return (x<y?-1:x>y?1:0)*dir;});
var at=0;for(var p=0;p<parts.length;p++){var n=parts[p].rows.length;var f=document.createDocumentFragment();
for(var k=0;k<n;k++)f.appendChild(rows[at++]);parts[p].appendChild(f);}}
document.querySelectorAll('table.files thead').forEach(function(h){
h.querySelectorAll('th').forEach(function(th,i){th.addEventListener('click',function(){sortBy(i);});});});
var m=/^#sort=(-?)(\d+)$/.exec(location.hash);
if(m&&Number(m[2])<parts[0].parentNode.tHead.rows[0].cells.length){if(m[1])last=Number(m[2]);sortBy(Number(m[2]));}
})();
)";

// One format's tally while page() runs. The three strings are borrowed pointers taken from the
// rows, not copies.
struct FormatCount {
    uint16_t id;
    uint64_t count = 0, bytes = 0;
    const char* name = nullptr;
    const char* mime = nullptr;
    const char* puid = nullptr;
};

// Opens part k of a long list: the first is open, the others collapsed.
void openPart(std::string& out, std::size_t k, std::size_t total) {
    // Leaves the details element open for the caller to close after its rows. With 1500 rows in
    // total, k = 1 gives "rows 1001–1500 of 1500", the upper bound being capped at the total.
    out += k == 0 ? "<details open><summary>" : "<details><summary>";
    out += "rows ";
    appendNumber(out, k * kPart + 1);
    out += "&ndash;";
    appendNumber(out, std::min(total, (k + 1) * kPart));
    out += " of ";
    appendNumber(out, total);
    out += "</summary>";
}

}  // namespace

// Takes one character per turn and makes arbitrary bytes, such as those of a file name, fit for
// element text and quoted attributes.
void appendHtml(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of bytes to take as one character, and 0 means the byte cannot be shown
        // as it is. ASCII control bytes and DEL get 0 here; bytes from 0x80 up are judged by
        // utf8Sequence.
        const std::size_t n = c < 0x80 ? (c >= 0x20 && c != 0x7F ? 1 : 0) : utf8Sequence(s.substr(i));
        if (n == 0) {
            char b[8];
            // Only this one byte is consumed, so decoding starts again at the very next byte. A
            // newline in a path, for instance, is shown as \x0A and cannot break the line.
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
            ++i;
            continue;
        }
        // Only single-byte characters can be markup. Every byte of a longer UTF-8 sequence is 0x80
        // or above, so it is copied whole.
        if (n == 1) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                case '\\': out += "&#92;"; break;  // so that a shown \xNN is never ambiguous
                default: out.push_back(static_cast<char>(c));
            }
        } else {
            out.append(s.data() + i, n);
        }
        i += n;
    }
}

// Returns an offset rather than a pointer, because text_ may move its buffer as it grows. With the
// length kept beside it in the row, text() finds the string again.
uint32_t Report::keep(std::string_view s) {
    const auto at = static_cast<uint32_t>(text_.size());
    text_.append(s);
    return at;
}

// Copies the path, error, warning and digest into the shared text_, but stores name, mime and puid
// as bare pointers, so those strings must outlive the report. An empty string is kept with length
// 0, which page() reads as no error, no warning or no digest.
void Report::add(const ReportRecord& r) {
    Row row{};
    row.path = keep(r.path), row.pathLength = static_cast<uint32_t>(r.path.size());
    row.error = keep(r.error), row.errorLength = static_cast<uint32_t>(r.error.size());
    row.warning = keep(r.warning), row.warningLength = static_cast<uint32_t>(r.warning.size());
    row.digest = keep(r.digest), row.digestLength = static_cast<uint32_t>(r.digest.size());
    row.size = r.size, row.id = r.id, row.name = r.name, row.mime = r.mime, row.puid = r.puid;
    rows_.push_back(row);
}

// Builds the whole page in memory from the rows and changes nothing in the report. One first pass
// gathers the counts and the row indices of each list; the sections are then written in page order
// from those.
std::string Report::page(const ReportRun& run) const {
    // ---- the counts, in one pass over the rows
    std::unordered_map<uint16_t, FormatCount> byId;
    // Indices into rows_, in the order the rows were added, which is also the order the lists
    // show.
    std::vector<std::size_t> unknowns, errors, mismatches;
    uint64_t identified = 0, unknown = 0, bytes = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        // A size may be negative, which the per-file table shows as an empty cell; it must not be
        // cast into this unsigned sum. Rows with an error still count here, though they do not
        // reach the bytes of any format.
        if (r.size > 0) bytes += static_cast<uint64_t>(r.size);
        // Tested before the error check, so a row with both a warning and an error is in both
        // lists. Mismatches therefore overlap the other totals, while identified, unknown and
        // errors add up to the number of rows.
        if (r.warningLength > 0) mismatches.push_back(i);
        if (r.errorLength > 0) {
            errors.push_back(i);
            continue;
        }
        // The entry is created with its identifier the first time that identifier is met; later
        // rows get the existing one back.
        FormatCount& f = byId.try_emplace(r.id, FormatCount{r.id}).first->second;
        ++f.count;
        if (r.size > 0) f.bytes += static_cast<uint64_t>(r.size);
        // Rows of one identifier share these strings; if they ever differed, the last row's would
        // be shown.
        f.name = r.name, f.mime = r.mime, f.puid = r.puid;
        // 1999 is the identifier for an unknown format. It still has its entry in byId, so it gets
        // a bar and a table row and is included in the "formats" total.
        if (r.id == 1999) {
            ++unknown;
            unknowns.push_back(i);
        } else {
            ++identified;
        }
    }
    std::vector<FormatCount> formats;
    formats.reserve(byId.size());
    for (const auto& [id, f] : byId) formats.push_back(f);
    // Most frequent first, which also puts the chart's scale in front(). The map's iteration order
    // is unspecified, so ties are settled by identifier, which is unique, and equal input gives an
    // equal order.
    std::sort(formats.begin(), formats.end(), [](const FormatCount& a, const FormatCount& b) {
        return a.count != b.count ? a.count > b.count : a.id < b.id;
    });

    std::string out;
    // Only an estimate to save reallocations; the string still grows if the page is longer.
    out.reserve(512 + rows_.size() * 160 + text_.size());
    // The page declares UTF-8 because appendHtml passes valid sequences through unchanged. Under
    // default-src 'none' the embedded style and script would be blocked too without the two
    // 'unsafe-inline' entries.
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>tavfi accession report</title>\n<style>";
    out += kStyle;
    out += "</style></head><body>\n<h1>Accession report</h1>\n";

    // ---- the run
    out += "<h2 id=\"run\">Run</h2>\n<table class=\"run\"><tbody>";
    out += "<tr><th>Paths</th><td class=\"p\">";
    for (std::size_t i = 0; i < run.paths.size(); ++i) {
        if (i > 0) out += "<br>";
        appendHtml(out, run.paths[i]);
    }
    out += "</td></tr><tr><th>Started</th><td>";
    appendHtml(out, run.started);
    out += "</td></tr><tr><th>Time</th><td>";
    char b[64];
    std::snprintf(b, sizeof b, "%.2f s", run.seconds);
    out += b;
    out += "</td></tr><tr><th>Answers</th><td>";
    out += run.core ? "the signature program's" : "best (both layers)";
    out += "</td></tr><tr><th>Bytes</th><td>";
    appendBytes(out, bytes);
    out += "</td></tr></tbody></table>\n";

    // ---- totals, as --summary counts them
    out += "<h2 id=\"totals\">Totals</h2>\n<table class=\"totals\"><tbody>";
    // The key becomes the data-total attribute and the label the visible text. Both are written
    // without escaping, so they must stay literals free of markup characters.
    const struct {
        const char* key;
        const char* label;
        uint64_t n;
    } totals[] = {{"files", "files", rows_.size()},
                  {"identified", "identified", identified},
                  {"unknown", "unknown (1999)", unknown},
                  {"errors", "errors", errors.size()},
                  {"mismatches", "extension mismatches", mismatches.size()},
                  {"formats", "formats", formats.size()}};
    for (const auto& t : totals) {
        out += "<tr><td class=\"n\" data-total=\"";
        out += t.key;
        out += "\">";
        appendNumber(out, t.n);
        out += "</td><td>";
        out += t.label;
        out += "</td></tr>";
    }
    out += "</tbody></table>\n";

    // ---- the distribution: a bar per format, then the same as a table
    out += "<h2 id=\"formats\">Formats</h2>\n";
    // With no rows, or with errors only, there are no formats, and front() must not be called on
    // an empty vector.
    if (!formats.empty()) {
        // Names end 6 units left of x = kLabel, bars start there and are at most kWidth long, and
        // the extra 80 units leave room for the count after the longest bar.
        constexpr int kRow = 20, kLabel = 380, kWidth = 360;
        const uint64_t most = formats.front().count;
        const std::size_t height = formats.size() * kRow + 4;
        out += "<svg class=\"chart\" role=\"img\" aria-label=\"files per format\" width=\"";
        appendNumber(out, kLabel + kWidth + 80);
        out += "\" height=\"";
        appendNumber(out, height);
        out += "\" viewBox=\"0 0 ";
        appendNumber(out, kLabel + kWidth + 80);
        out += ' ';
        appendNumber(out, height);
        out += "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const FormatCount& f = formats[i];
            const uint64_t y = i * kRow + 2;
            // Multiplies before dividing, as integer division would otherwise give 0 for all but
            // the largest. With most = 1000, a count of 250 gives 90 units; a count of 1 gives 0
            // and is raised to 1 so that the bar stays visible.
            const uint64_t w = std::max<uint64_t>(1, f.count * kWidth / std::max<uint64_t>(most, 1));
            out += "<g data-id=\"";
            appendNumber(out, f.id);
            out += "\"><title>";
            appendText(out, f.name);
            out += ": ";
            appendNumber(out, f.count);
            out += "</title><text x=\"";
            appendNumber(out, kLabel - 6);
            out += "\" y=\"";
            appendNumber(out, y + 14);
            out += "\" text-anchor=\"end\">";
            // The name (cut, at a character's start, where long: the table
            // below has it whole) and the identifier, which tells apart two
            // formats of one name (the program's and the extended set's).
            std::string label(f.name != nullptr ? f.name : "");
            if (label.size() > 44) {
                // Lengths are in bytes. If byte 42 is a UTF-8 continuation byte (10xxxxxx), the
                // cut moves back to that character's first byte, so no half character is left for
                // appendHtml.
                std::size_t cut = 42;
                while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
                label = label.substr(0, cut) + "...";
            }
            label += " (" + std::to_string(f.id) + ")";
            // Escaped only after the cut, so an entity such as &amp; is never split.
            appendHtml(out, label);
            out += "</text><rect class=\"";
            // Both classes set the fill with equal specificity; .unknown comes later in kStyle, so
            // its grey wins.
            out += f.id == 1999 ? "bar unknown" : "bar";
            out += "\" x=\"";
            appendNumber(out, kLabel);
            out += "\" y=\"";
            appendNumber(out, y + 2);
            out += "\" width=\"";
            appendNumber(out, w);
            out += "\" height=\"";
            appendNumber(out, kRow - 5);
            out += "\"/><text x=\"";
            appendNumber(out, kLabel + w + 6);
            out += "\" y=\"";
            appendNumber(out, y + 14);
            out += "\">";
            appendNumber(out, f.count);
            out += "</text></g>\n";
        }
        out += "</svg>\n";
    }
    out += "<table class=\"formats\"><thead><tr><th class=\"n\">Files</th><th class=\"n\">Bytes</th>"
           "<th class=\"n\">Id</th><th>Format</th><th>PUID</th><th>MIME type</th></tr></thead><tbody>\n";
    for (const FormatCount& f : formats) {
        out += "<tr data-id=\"";
        appendNumber(out, f.id);
        out += "\"><td class=\"n\" data-count>";
        appendNumber(out, f.count);
        out += "</td><td class=\"n\">";
        appendBytes(out, f.bytes);
        out += "</td><td class=\"n\">";
        appendNumber(out, f.id);
        out += "</td><td>";
        appendText(out, f.name);
        out += "</td><td>";
        appendText(out, f.puid);
        out += "</td><td><code>";
        appendText(out, f.mime);
        out += "</code></td></tr>\n";
    }
    out += "</tbody></table>\n";

    // ---- the lists
    const auto list = [&](const char* id, const char* title, const std::vector<std::size_t>& which,
                          bool showError, bool showWarning) {
        // The id serves as the heading's anchor and as the class of the ul. Like the title it is
        // written unescaped, so callers pass plain literals.
        out += "<h2 id=\"";
        out += id;
        out += "\">";
        out += title;
        out += " (";
        appendNumber(out, which.size());
        out += ")</h2>\n";
        if (which.empty()) {
            out += "<p>None.</p>\n";
            return;
        }
        for (std::size_t k = 0; k * kPart < which.size(); ++k) {
            openPart(out, k, which.size());
            out += "<ul class=\"";
            out += id;
            out += "\">";
            for (std::size_t j = k * kPart; j < which.size() && j < (k + 1) * kPart; ++j) {
                const Row& r = rows_[which[j]];
                out += "<li><span class=\"p\">";
                appendHtml(out, text(r.path, r.pathLength));
                out += "</span>";
                if (showError) {
                    out += ": ";
                    appendHtml(out, text(r.error, r.errorLength));
                }
                if (showWarning) {
                    out += ": ";
                    appendHtml(out, text(r.warning, r.warningLength));
                }
                out += "</li>\n";
            }
            out += "</ul></details>\n";
        }
    };
    list("unknowns", "Unknown formats", unknowns, false, false);
    list("errors", "Errors", errors, true, false);
    list("mismatches", "Extension mismatches", mismatches, false, true);

    // ---- duplicates by digest
    if (!run.digestName.empty()) {
        // The keys are views into text_, which stays unchanged while page() runs. The ordered map
        // lists the groups by digest, and within a group the files keep the order they were added
        // in.
        std::map<std::string_view, std::vector<std::size_t>> byDigest;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].digestLength > 0) byDigest[text(rows_[i].digest, rows_[i].digestLength)].push_back(i);
        // Points at the vectors inside byDigest, which is not modified from here on, so the
        // pointers stay valid.
        std::vector<const std::vector<std::size_t>*> groups;
        uint64_t copies = 0;
        // Only a digest shared by two or more rows makes a group, and one member counts as the
        // original: three files with one digest are one group and two copies.
        for (const auto& [d, members] : byDigest)
            if (members.size() > 1) groups.push_back(&members), copies += members.size() - 1;
        out += "<h2 id=\"duplicates\">Duplicates by ";
        appendHtml(out, run.digestName);
        out += " (";
        appendNumber(out, groups.size());
        out += " groups, ";
        appendNumber(out, copies);
        out += " copies)</h2>\n";
        if (groups.empty()) out += "<p>None.</p>\n";
        for (std::size_t k = 0; k * kPart < groups.size(); ++k) {
            openPart(out, k, groups.size());
            out += "<ul class=\"duplicates\">";
            for (std::size_t j = k * kPart; j < groups.size() && j < (k + 1) * kPart; ++j) {
                const auto& members = *groups[j];
                const Row& first = rows_[members.front()];
                out += "<li><code>";
                appendHtml(out, text(first.digest, first.digestLength));
                out += "</code><ul>";
                for (const std::size_t m : members) {
                    out += "<li class=\"p\">";
                    appendHtml(out, text(rows_[m].path, rows_[m].pathLength));
                    out += "</li>";
                }
                out += "</ul></li>\n";
            }
            out += "</ul></details>\n";
        }
    }

    // ---- every file
    out += "<h2 id=\"files\">Files (";
    appendNumber(out, rows_.size());
    out += ")</h2>\n<p>Click a column heading to sort (across all parts).</p>\n";
    for (std::size_t k = 0; k * kPart < rows_.size(); ++k) {
        openPart(out, k, rows_.size());
        // Each part is a table of its own with its own heading. The script gathers the rows from
        // all these tbody elements, sorts them together and refills each part to its former
        // length.
        out += "<table class=\"files\"><thead><tr><th>Path</th><th class=\"n\">Size</th>"
               "<th class=\"n\">Id</th><th>Format</th><th>PUID</th><th>MIME type</th><th>Note</th>"
               "</tr></thead><tbody>\n";
        for (std::size_t i = k * kPart; i < rows_.size() && i < (k + 1) * kPart; ++i) {
            const Row& r = rows_[i];
            out += "<tr><td>";
            appendHtml(out, text(r.path, r.pathLength));
            out += "</td><td data-v=\"";
            // The script compares data-v as a number where a cell has one, and otherwise the text.
            // A negative size sorts as 0 although its cell is left empty.
            appendNumber(out, r.size > 0 ? static_cast<uint64_t>(r.size) : 0);
            out += "\">";
            if (r.size >= 0) appendNumber(out, static_cast<uint64_t>(r.size));
            if (r.errorLength > 0) {
                // An error row keeps all seven cells so that the script finds the same column at
                // the same index: the Id is empty but sorts as 0, Format, PUID and MIME type are
                // empty, and the error goes under Note.
                out += "</td><td data-v=\"0\"></td><td></td><td></td><td></td><td>";
                appendHtml(out, text(r.error, r.errorLength));
            } else {
                out += "</td><td data-v=\"";
                appendNumber(out, r.id);
                out += "\">";
                appendNumber(out, r.id);
                out += "</td><td>";
                appendText(out, r.name);
                out += "</td><td>";
                appendText(out, r.puid);
                out += "</td><td>";
                appendText(out, r.mime);
                out += "</td><td>";
                appendHtml(out, text(r.warning, r.warningLength));
            }
            out += "</td></tr>\n";
        }
        out += "</tbody></table></details>\n";
    }
    out += "<script>";
    // Placed after the tables because the script looks them up as soon as it runs. It is written
    // raw, as entities are not decoded inside a script element.
    out += kScript;
    out += "</script>\n</body></html>\n";
    return out;
}

// Returns -1 to carry on, both when no report was asked for and when the temporary file is open,
// and 2 after printing why it could not be created. On success reportFd and reportTemp are set for
// writeReport.
int openReport(Options& o) {
    if (o.report == nullptr) return -1;
    o.reportTemp = o.report;
    // The temporary name is the target's own with a suffix, so both are in one directory and the
    // later rename can replace the target in one step. The process ID keeps simultaneous runs
    // apart.
    o.reportTemp += ".tavfi-" + std::to_string(getpid()) + ".tmp";
    // O_EXCL makes an existing file or symbolic link of that name an error instead of writing into
    // it. The umask narrows the 0666 as usual.
    o.reportFd = open(o.reportTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (o.reportFd < 0) {
        std::fprintf(stderr, "tavfi: --report %s: %s\n", o.report, std::strerror(errno));
        return 2;
    }
    return -1;
}

// Needs the descriptor openReport left in o.reportFd and closes it whatever happens. The target is
// replaced only once the page is completely written; on failure an earlier report there stays as
// it was.
bool writeReport(Options& o, const std::string& page) {
    std::size_t done = 0;
    int e = 0;
    while (done < page.size()) {
        const ssize_t n = write(o.reportFd, page.data() + done, page.size() - done);
        if (n < 0) {
            // Interrupted before anything was written, so the same bytes are tried again. A short
            // write is handled by advancing done.
            if (errno == EINTR) continue;
            e = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too, but an
    // earlier error is kept as the cause.
    if (close(o.reportFd) != 0 && e == 0) e = errno;
    o.reportFd = -1;
    if (e == 0 && rename(o.reportTemp.c_str(), o.report) != 0) e = errno;
    if (e == 0) return true;
    // The cause is already held in e, so whatever unlink does to errno cannot change the message.
    unlink(o.reportTemp.c_str());
    std::fprintf(stderr, "tavfi: --report %s: %s\n", o.report, std::strerror(e));
    return false;
}

}  // namespace tool
