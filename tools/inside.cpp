// tavfi: -z (--inside): walking archives and printing their members.
#include "inside.h"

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

void walkInside(int fd, const char* name, const Item& it, const Options& o, InsideRecords& records) {
    records.count = 0;
    records.status = FIInsideNotArchive;
    // The answer already tells most files apart; with --core it lacks the
    // extended line, and the walk's own identification decides.
    if (!o.core && FIInsideOpens(&it.answer, o.insideLimits.flags) == 0) return;
    const IOFdSpec source{fd, name};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecFd, &source, 1) != 0) return;
    records.status = FIInsideHandle(h, &o.insideLimits, collect, &records);
    h->Close(h);
    if (records.status == FIInsideNoLibrary || records.status == FIInsideNoMemory) {
        // No member to carry it: the archive gets a record of its own.
        if (records.count == records.members.size()) records.members.emplace_back();
        InsideRecords::Member& m = records.members[records.count++];
        m.path.clear();
        m.message = records.status == FIInsideNoLibrary ? "cannot look inside: libarchive.so.13 cannot be loaded"
                                                        : "cannot look inside: out of memory";
        m.record = {};
        m.record.size = FIInsideSizeUnknown;
        m.record.status = records.status;
    }
}

void formatInside(std::string_view path, const InsideRecords& records, const Options& o, Formatter& fmt,
                  std::string& out, std::string& err, InsideCounts& counts) {
    std::vector<std::string> by(1, std::string(path));  // the path of the latest record at each depth
    std::string full;
    for (std::size_t k = 0; k < records.count; ++k) {
        const InsideRecords::Member& m = records.members[k];
        const FIInsideRecord& r = m.record;
        full.assign(path);
        if (!m.path.empty()) {
            full += '!';
            full += m.path;
        }
        const uint32_t depth = r.depth;
        if (by.size() <= depth) by.resize(depth + 1);
        by[depth] = full;
        Item it{};
        it.hint = Hint::Regular;
        it.size = r.size == FIInsideSizeUnknown ? -1 : static_cast<int64_t>(r.size);
        it.answer = r.answer;
        it.note = m.message.empty() ? nullptr : m.message.c_str();
        it.container = depth > 0 ? by[depth - 1].c_str() : nullptr;
        it.depth = depth;
        if (r.identified == 0) {
            it.fail = Failure::Inside;
            ++counts.errors;
        } else {
            it.mismatch = extensionMismatch(full, shownId(it, o));
            if (it.mismatch != 0) ++counts.mismatches;
            counts.ids.push_back(shownId(it, o));
        }
        fmt.format(full, it, out, err);
    }
}

}  // namespace tool
