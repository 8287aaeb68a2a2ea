// tavfi: -z (--inside): walking archives and printing their members.
#include "inside.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool {

namespace {

int32_t collect(const FIInsideRecord* r, void* context) {
    auto& records = *static_cast<InsideRecords*>(context);
    if (records.count == records.members.size()) records.members.emplace_back();
    InsideRecords::Member& m = records.members[records.count++];
    m.path.assign(r->path);
    m.note.assign(r->message);
    m.message.assign(r->message);
    m.record = *r;
    m.record.path = nullptr;
    m.record.message = nullptr;
    return 0;
}

bool parseCount(const char* text, uint64_t& out) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || n == 0) return false;
    out = n;
    return true;
}

int usage(const char* what, const char* value) {
    std::fprintf(stderr, "tavfi: %s %s\nTry 'tavfi --help' for more information.\n", what, value);
    return 2;
}

// An archive that cannot be read to its end: the library's record of it
// (unidentified, FIInsideDamaged) follows its members, and its message goes
// to the record of the archive itself, the latest one at its depth.
bool closes(const FIInsideRecord& r) { return r.identified == 0 && r.status == FIInsideDamaged; }

}  // namespace

int parseInsideOption(int c, const char* value, Options& o) {
    FIInsideLimits& l = o.insideLimits;
    uint64_t n = 0;
    switch (c) {
        case 'z': o.inside = true; return 0;
        case kInsideDocuments:
            o.inside = true;
            l.flags |= FIInsideDocuments;
            return 0;
        case kInsideDepth:
            if (!parseCount(value, n) || n > FIInsideMaxDepth)
                return usage("--inside-depth wants a depth from 1 to 32, not", value);
            l.depth = static_cast<uint32_t>(n);
            return 0;
        case kInsideMembers:
            if (!parseCount(value, n)) return usage("--inside-members wants a count of 1 or more, not", value);
            l.members = n;
            return 0;
        case kInsideExpanded:
            if (!parseSizeValue(value, l.expandedBytes))
                return usage("--inside-expanded wants a size such as 512M or 4G, not", value);
            return 0;
        case kInsideRead:
            if (!parseSizeValue(value, l.memberBytes))
                return usage("--inside-read wants a size such as 512K or 64M, not", value);
            return 0;
        default: return -1;
    }
}

void walkInside(int fd, const char* name, Item& it, const Options& o, InsideRecords& records) {
    records.count = 0;
    records.status = FIInsideNotArchive;
    records.note.clear();
    if (!o.core && FIInsideOpens(&it.answer, o.insideLimits.flags) == 0) return;
    const IOFdSpec source{fd, name};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecFd, &source, 1) != 0) return;
    walkInside(h, it, o, records);
    h->Close(h);
}

void walkInside(IOHandle* h, Item& it, const Options& o, InsideRecords& records) {
    records.count = 0;
    records.status = FIInsideNotArchive;
    records.note.clear();
    // The answer already tells most files apart; with --core it lacks the
    // extended line, and the walk's own identification decides.
    if (!o.core && FIInsideOpens(&it.answer, o.insideLimits.flags) == 0) return;
    records.status = FIInsideHandle(h, &o.insideLimits, collect, &records);
    // What stopped the walk before any member, and what keeps the archive
    // from being read to its end, belong to the archive's own record.
    if (records.status == FIInsideNoLibrary)
        records.note = "not looked inside: " + std::string(FIInsideLibraryName) + " cannot be loaded (libarchive13)";
    else if (records.status == FIInsideNoMemory)
        records.note = "not looked inside further: out of memory";
    std::vector<std::size_t>& latest = records.latest;  // the latest record at each depth
    latest.assign(1, 0);
    for (std::size_t k = 0; k < records.count; ++k) {
        InsideRecords::Member& m = records.members[k];
        const uint32_t depth = m.record.depth;
        if (!closes(m.record)) {
            if (latest.size() <= depth) latest.resize(depth + 1);
            latest[depth] = k;
            continue;
        }
        std::string& to = depth == 0 ? records.note : records.members[latest[depth]].note;
        if (!to.empty()) to += "; ";
        to += m.message;
    }
    if (!records.note.empty()) it.note = records.note.c_str();
}

void formatInside(std::string_view path, const InsideRecords& records, const Options& o, Formatter& fmt,
                  std::string& out, std::string& err, InsideCounts& counts, Kept* kept) {
    std::vector<std::string> by(1, std::string(path));  // the path of the latest record at each depth
    std::string full;
    for (std::size_t k = 0; k < records.count; ++k) {
        const InsideRecords::Member& m = records.members[k];
        const FIInsideRecord& r = m.record;
        if (r.depth == 0 || closes(r)) continue;  // on the archive's record already
        full.assign(path);
        full += '!';
        full += m.path;
        const uint32_t depth = r.depth;
        if (by.size() <= depth) by.resize(depth + 1);
        by[depth] = full;
        Item it{};
        it.hint = Hint::Regular;
        it.size = r.size == FIInsideSizeUnknown ? -1 : static_cast<int64_t>(r.size);
        it.answer = r.answer;
        it.note = m.note.empty() ? nullptr : m.note.c_str();
        it.container = by[depth - 1].c_str();
        it.depth = depth;
        if (r.identified == 0) {
            it.fail = Failure::Inside;
            ++counts.errors;
        } else {
            it.mismatch = extensionMismatch(full.c_str(), shownId(it, o), o);
            if (it.mismatch != 0) ++counts.mismatches;
            counts.ids.push_back(shownId(it, o));
        }
        fmt.format(full, it, out, err, kept);
    }
}

}  // namespace tool
