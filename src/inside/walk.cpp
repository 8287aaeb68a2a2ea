// The walk inside an archive: libarchive reads the entries (from the
// caller's handle through read, seek and skip callbacks, or from a member's
// bytes in memory), each regular file is read into memory, at most
// memberBytes of it, and identified with both layers, and a member that is
// an archive is walked in turn. Everything a walk holds lives in its Walk
// record, on the caller's stack: calls on several threads are independent.
//
// libarchive is loaded with dlopen when a walk starts, and its functions
// are looked up into the walk's own table. RTLD_NODELETE keeps it loaded
// after the walk, so that the next walk finds it there; a program that
// never walks an archive never loads it (nor the libraries it needs: zlib,
// liblzma, libzstd, libbz2, libxml2 and ICU, about 4 ms of start-up).
#include <dlfcn.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "inside/kinds.h"
#include "tavfi/inside.h"

namespace {

constexpr const char* kLibrary = FIInsideLibraryName;  // the soname of every libarchive 3
constexpr uint32_t kChunk = 64 * 1024;                // reads of a handle and of a member
constexpr uint32_t kReserve = 1 << 20;                // a member's buffer is grown beyond this as it fills

#define TAVFI_ARCHIVE_CALLS(X)                                                                            \
    X(archive_read_new) X(archive_read_free) X(archive_read_support_format_zip)                           \
    X(archive_read_support_format_tar) X(archive_read_support_format_7zip) X(archive_read_support_format_cab) \
    X(archive_read_support_format_cpio) X(archive_read_support_format_ar)                                  \
    X(archive_read_support_format_iso9660) X(archive_read_support_format_raw)                              \
    X(archive_read_support_filter_gzip) X(archive_read_support_filter_bzip2)                               \
    X(archive_read_support_filter_xz) X(archive_read_support_filter_zstd)                                  \
    X(archive_read_set_read_callback) X(archive_read_set_seek_callback) X(archive_read_set_skip_callback)  \
    X(archive_read_set_callback_data) X(archive_read_open1) X(archive_read_next_header)                   \
    X(archive_read_data) X(archive_read_data_skip) X(archive_error_string) X(archive_format)               \
    X(archive_filter_code) X(archive_entry_pathname) X(archive_entry_pathname_utf8)                       \
    X(archive_entry_filetype) X(archive_entry_size) X(archive_entry_size_is_set)                          \
    X(archive_entry_hardlink) X(archive_entry_is_encrypted)

// libarchive's functions, looked up for one walk.
struct Library {
    void* handle = nullptr;
#define TAVFI_MEMBER(f) decltype(&::f) f = nullptr;
    TAVFI_ARCHIVE_CALLS(TAVFI_MEMBER)
#undef TAVFI_MEMBER

    bool load() {
        handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle == nullptr) return false;
        bool all = true;
#define TAVFI_LOOKUP(f)                                                    \
    f = reinterpret_cast<decltype(&::f)>(dlsym(handle, #f));              \
    all = all && f != nullptr;
        TAVFI_ARCHIVE_CALLS(TAVFI_LOOKUP)
#undef TAVFI_LOOKUP
        return all;
    }
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
};

struct Limits {
    uint32_t depth;
    uint32_t flags;
    uint64_t members, expanded, member;
};

Limits resolve(const FIInsideLimits* l) {
    Limits r{FIInsideDefaultDepth, 0, FIInsideDefaultMembers, FIInsideDefaultExpandedBytes, FIInsideDefaultMemberBytes};
    if (l == nullptr) return r;
    if (l->depth != 0) r.depth = l->depth < FIInsideMaxDepth ? l->depth : FIInsideMaxDepth;
    r.flags = l->flags;
    if (l->members != 0) r.members = l->members;
    if (l->expandedBytes != 0) r.expanded = l->expandedBytes;
    if (l->memberBytes != 0) r.member = l->memberBytes;
    return r;
}

// "16 MiB", "1000 bytes"
std::string sizeText(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    int unit = -1;
    uint64_t n = bytes;
    while (unit < 3 && n >= 1024 && n % 1024 == 0) {
        n /= 1024;
        ++unit;
    }
    char buf[48];
    if (unit < 0)
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(n));
    else
        std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(n), kUnits[unit]);
    return buf;
}

const char* lastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

// libarchive's callbacks over an IOHandle.
struct Source {
    IOHandle* handle;
    uint8_t buffer[kChunk];
};

la_ssize_t sourceRead(archive*, void* data, const void** out) {
    auto* s = static_cast<Source*>(data);
    uint32_t got = 0;
    if (s->handle->Read(s->handle, s->buffer, kChunk, &got) != 0) return ARCHIVE_FATAL;
    if (got > kChunk) got = kChunk;  // a handle that over-reports is not trusted
    *out = s->buffer;
    return static_cast<la_ssize_t>(got);
}

la_int64_t sourceSeek(archive*, void* data, la_int64_t offset, int whence) {
    auto* s = static_cast<Source*>(data);
    const uint32_t origin = whence == SEEK_SET ? IOSeekStart : whence == SEEK_CUR ? IOSeekCurrent : IOSeekEnd;
    uint64_t at = 0;
    if (s->handle->Seek(s->handle, origin, offset) != 0 || s->handle->Tell(s->handle, &at) != 0) return ARCHIVE_FATAL;
    return static_cast<la_int64_t>(at);
}

la_int64_t sourceSkip(archive*, void* data, la_int64_t request) {
    auto* s = static_cast<Source*>(data);
    uint64_t at = 0;
    if (request <= 0 || s->handle->Tell(s->handle, &at) != 0 || at > static_cast<uint64_t>(INT64_MAX - request))
        return 0;
    if (s->handle->Seek(s->handle, IOSeekStart, static_cast<int64_t>(at) + request) != 0) return 0;
    return request;
}

struct Walk {
    Library& la;
    Limits limits;
    FIInsideFn callback;
    void* context;
    uint64_t members = 0;   // entries read
    uint64_t expanded = 0;  // member bytes read
    uint32_t stop = 0;      // the status that ends the walk, once one does
    bool damaged = false;   // the archive passed in cannot be read to its end
    std::string path;       // of the archive being walked ("" for the one passed in)
};

void emit(Walk& w, FIInsideRecord& r) {
    if (w.callback(&r, w.context) != 0 && w.stop == 0) w.stop = FIInsideStopped;
}

// The record of an archive that cannot be read past some point.
void archiveError(Walk& w, uint32_t depth, const std::string& message) {
    if (depth == 0) w.damaged = true;
    FIInsideRecord r{};
    r.path = w.path.c_str();
    r.message = message.c_str();
    r.size = FIInsideSizeUnknown;
    r.depth = depth;
    r.status = FIInsideDamaged;
    emit(w, r);
}

std::string why(Walk& w, archive* a, const char* what) {
    const char* e = w.la.archive_error_string(a);
    return std::string(what) + ": " + (e != nullptr && *e != '\0' ? e : "no reason given");
}

// Sets libarchive up for a kind: only the formats and filters that it needs,
// each built into libarchive (a filter that libarchive would run as an
// outside program is refused).
bool support(Library& la, archive* a, FIInsideKind kind) {
    auto ok = [](int r) { return r == ARCHIVE_OK; };
    switch (kind) {
        case FIInsideKind::Zip:
        case FIInsideKind::Document: return ok(la.archive_read_support_format_zip(a));
        case FIInsideKind::Compressed:
            return ok(la.archive_read_support_filter_gzip(a)) && ok(la.archive_read_support_filter_bzip2(a)) &&
                   ok(la.archive_read_support_filter_xz(a)) && ok(la.archive_read_support_filter_zstd(a)) &&
                   ok(la.archive_read_support_format_tar(a)) && ok(la.archive_read_support_format_cpio(a)) &&
                   ok(la.archive_read_support_format_raw(a));
        case FIInsideKind::Tar: return ok(la.archive_read_support_format_tar(a));
        case FIInsideKind::SevenZip: return ok(la.archive_read_support_format_7zip(a));
        case FIInsideKind::Cab: return ok(la.archive_read_support_format_cab(a));
        case FIInsideKind::Cpio: return ok(la.archive_read_support_format_cpio(a));
        case FIInsideKind::Ar: return ok(la.archive_read_support_format_ar(a));
        case FIInsideKind::Iso: return ok(la.archive_read_support_format_iso9660(a));
        case FIInsideKind::None: break;
    }
    return false;
}

bool opens(FIInsideKind kind, uint32_t flags) {
    return kind != FIInsideKind::None && (kind != FIInsideKind::Document || (flags & FIInsideDocuments) != 0);
}

// The name of the one member of a compressed stream that holds no archive:
// the stream's own name less its compressor's extension ("notes.txt.gz"
// holds "notes.txt"), else "data".
std::string rawName(const char* streamName, uint16_t streamId) {
    const char* dot = std::strrchr(streamName, '.');
    const char* list = LOGetExtensions(streamId);
    if (dot != nullptr && dot != streamName && list != nullptr) {
        const std::string ext = dot + 1;
        std::string rest = list;
        for (std::size_t at = 0; at <= rest.size();) {
            std::size_t space = rest.find(' ', at);
            if (space == std::string::npos) space = rest.size();
            if (rest.compare(at, space - at, ext) == 0) return std::string(streamName, dot);
            at = space + 1;
        }
    }
    return "data";
}

void walkArchive(Walk& w, IOHandle* handle, FIInsideKind kind, const FIAnswer& answer, const char* name,
                 uint32_t depth);

// Passes over the rest of a member that was not read to its end: a seek
// where the archive stores members as they are, else by reading through
// them, which counts against the expanded-bytes limit. False when that
// limit is reached.
bool passOver(Walk& w, archive* a, bool readThrough, std::vector<uint8_t>& scratch) {
    if (!readThrough) {
        w.la.archive_read_data_skip(a);  // a failure shows at the next header
        return true;
    }
    scratch.resize(kChunk);
    for (;;) {
        const uint64_t left = w.limits.expanded - w.expanded;
        if (left == 0) return false;
        const la_ssize_t n = w.la.archive_read_data(a, scratch.data(), left < kChunk ? left : kChunk);
        if (n <= 0) return true;
        w.expanded += static_cast<uint64_t>(n);
    }
}

// Reads, identifies and reports one regular file of archive a (at depth
// depth + 1), and walks it when it is an archive. False when the archive
// cannot be read further.
bool member(Walk& w, archive* a, archive_entry* e, const std::string& name, bool expanding, bool single,
            uint32_t depth, std::vector<uint8_t>& scratch) {
    const uint32_t at = depth + 1;
    const std::size_t outer = w.path.size();
    if (!w.path.empty()) w.path += '!';
    w.path += name;
    struct Restore {
        std::string& p;
        std::size_t n;
        ~Restore() { p.resize(n); }
    } restore{w.path, outer};

    FIInsideRecord r{};
    r.path = w.path.c_str();
    r.depth = at;
    const bool sized = w.la.archive_entry_size_is_set(e) != 0 && w.la.archive_entry_size(e) >= 0;
    const uint64_t declared = sized ? static_cast<uint64_t>(w.la.archive_entry_size(e)) : FIInsideSizeUnknown;
    r.size = declared;
    std::string message;

    if (w.la.archive_entry_is_encrypted(e) != 0) {
        message = "encrypted: not read";
        r.status = FIInsideEncrypted;
        r.message = message.c_str();
        const bool more = passOver(w, a, expanding || !sized, scratch);
        if (!more) {
            message += "; the expanded-bytes limit of " + sizeText(w.limits.expanded) +
                       " is reached passing over it: the walk stops";
            r.message = message.c_str();
        }
        emit(w, r);
        if (!more && w.stop == 0) w.stop = FIInsideExpandLimit;
        return true;
    }

    std::vector<uint8_t> bytes;
    bytes.reserve(declared < kReserve ? static_cast<std::size_t>(declared) : kReserve);
    const uint64_t cap = w.limits.member;
    bool complete = false, fatal = false, overLimit = false;
    while (!complete) {
        if (bytes.size() >= cap) break;
        if (w.expanded >= w.limits.expanded) {  // nothing more may be read
            overLimit = !(sized && declared == bytes.size());
            break;
        }
        const std::size_t used = bytes.size();
        uint64_t room = cap - used < kChunk ? cap - used : kChunk;
        if (room > w.limits.expanded - w.expanded) room = w.limits.expanded - w.expanded;
        bytes.resize(used + static_cast<std::size_t>(room));
        const la_ssize_t n = w.la.archive_read_data(a, bytes.data() + used, static_cast<std::size_t>(room));
        if (n < 0) {
            bytes.resize(used);
            fatal = n == ARCHIVE_FATAL;
            message = why(w, a, "cannot be read");
            r.status = FIInsideDamaged;
            break;
        }
        bytes.resize(used + static_cast<std::size_t>(n));
        if (n == 0) complete = true;
        w.expanded += static_cast<uint64_t>(n);
    }
    if (!complete && r.status == 0 && !overLimit && sized && declared == bytes.size()) complete = true;
    if (!complete && r.status == 0 && !overLimit && !single) {
        // At the read limit: pass over the rest, to the next member. The one
        // member of a compressed stream has none after it.
        if (!passOver(w, a, expanding || !sized, scratch)) overLimit = true;
    }
    if (complete) r.size = bytes.size();
    r.read = bytes.size();

    if ((r.status == FIInsideDamaged || overLimit) && bytes.empty()) {
        // Nothing of it could be read: no answer, which would be that of an
        // empty file.
        if (overLimit) {
            r.status = FIInsideExpandLimit;
            message = "the expanded-bytes limit of " + sizeText(w.limits.expanded) +
                      " is reached before this member: not read, the walk stops";
            if (w.stop == 0) w.stop = FIInsideExpandLimit;
        }
        r.size = declared;
        r.message = message.c_str();
        emit(w, r);
        return !fatal;
    }
    const IOMemorySpec spec{bytes.data(), bytes.size(), lastComponent(name.c_str())};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &spec, 1) != 0 || FIIdHandleBest(h, &r.answer) != 0) {
        if (h != nullptr) h->Close(h);
        w.stop = FIInsideNoMemory;
        return false;
    }
    r.identified = 1;
    const FIInsideKind kind = FIInsideKindOf(r.answer);
    const bool archiveInside = opens(kind, w.limits.flags);
    if (overLimit) {
        r.status = FIInsideExpandLimit;
        message = "the expanded-bytes limit of " + sizeText(w.limits.expanded) +
                  " is reached in this member (identified from its first " + sizeText(bytes.size()) +
                  "): the walk stops";
    } else if (r.status == 0 && !complete) {
        r.status = FIInsideReadLimit;
        message = "longer than the read limit of " + sizeText(cap) + ": identified from its first " +
                  sizeText(bytes.size()) + (archiveInside ? ", not opened" : "");
    } else if (r.status == 0 && archiveInside && at >= w.limits.depth) {
        r.status = FIInsideDepthLimit;
        message = "an archive at depth " + std::to_string(at) + ", the depth limit: not opened";
    }
    r.message = message.c_str();
    emit(w, r);
    if (overLimit && w.stop == 0) w.stop = FIInsideExpandLimit;
    if (r.status == 0 && archiveInside && complete && w.stop == 0)
        walkArchive(w, h, kind, r.answer, lastComponent(name.c_str()), at);
    h->Close(h);
    return !fatal;
}

// The record of an entry at which a limit stops the walk: not identified.
void limitRecord(Walk& w, archive_entry* e, const std::string& name, uint32_t depth, uint32_t status,
                 const std::string& message) {
    const std::size_t outer = w.path.size();
    if (!w.path.empty()) w.path += '!';
    w.path += name;
    FIInsideRecord r{};
    r.path = w.path.c_str();
    r.message = message.c_str();
    const bool sized = w.la.archive_entry_size_is_set(e) != 0 && w.la.archive_entry_size(e) >= 0;
    r.size = sized ? static_cast<uint64_t>(w.la.archive_entry_size(e)) : FIInsideSizeUnknown;
    r.depth = depth + 1;
    r.status = status;
    if (w.stop == 0) w.stop = status;
    emit(w, r);
    w.path.resize(outer);
}

void walkArchive(Walk& w, IOHandle* handle, FIInsideKind kind, const FIAnswer& answer, const char* name,
                 uint32_t depth) {
    Library& la = w.la;
    archive* a = la.archive_read_new();
    if (a == nullptr) {
        w.stop = FIInsideNoMemory;
        return;
    }
    struct Free {
        Library& la;
        archive* a;
        ~Free() { la.archive_read_free(a); }
    } release{la, a};
    if (!support(la, a, kind)) {
        archiveError(w, depth, why(w, a, "libarchive cannot read this kind of archive itself"));
        return;
    }
    Source* source = new (std::nothrow) Source;
    if (source == nullptr) {
        w.stop = FIInsideNoMemory;
        return;
    }
    struct Delete {
        Source* s;
        ~Delete() { delete s; }
    } drop{source};
    handle->Seek(handle, IOSeekStart, 0);
    source->handle = handle;
    la.archive_read_set_read_callback(a, sourceRead);
    la.archive_read_set_seek_callback(a, sourceSeek);
    la.archive_read_set_skip_callback(a, sourceSkip);
    la.archive_read_set_callback_data(a, source);
    if (la.archive_read_open1(a) != ARCHIVE_OK) {
        archiveError(w, depth, why(w, a, "cannot be opened"));
        return;
    }

    std::vector<uint8_t> scratch;
    bool readThroughAll = kind == FIInsideKind::SevenZip || kind == FIInsideKind::Cab;
    bool checked = false;
    for (;;) {
        if (w.stop != 0) return;
        archive_entry* e = nullptr;
        const int got = la.archive_read_next_header(a, &e);
        if (got == ARCHIVE_EOF) return;
        if (!checked) {
            checked = true;
            const bool filtered = la.archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE;
            // A compressed stream that the filters do not take would come
            // back as raw data, the same stream again.
            if (kind == FIInsideKind::Compressed && !filtered) {
                archiveError(w, depth, "cannot be decompressed: its data is damaged or truncated");
                return;
            }
            readThroughAll = readThroughAll || filtered;
        }
        if (got < ARCHIVE_WARN || e == nullptr) {
            archiveError(w, depth, why(w, a, "cannot be read further"));
            return;
        }
        // No file type at all is a regular file too: ar members written
        // with deterministic headers carry permission bits only ("644").
        const unsigned type = la.archive_entry_filetype(e);
        const bool regular = (type == AE_IFREG || type == 0) &&
                             !(la.archive_entry_hardlink(e) != nullptr && la.archive_entry_size(e) == 0);
        const bool raw = la.archive_format(a) == ARCHIVE_FORMAT_RAW;
        std::string memberName;
        if (raw) {
            memberName = rawName(name, answer.extendedId != 0 ? answer.extendedId : answer.id);
        } else {
            const char* n = la.archive_entry_pathname_utf8(e);
            if (n == nullptr) n = la.archive_entry_pathname(e);
            memberName = n != nullptr ? n : "";
        }
        if (++w.members > w.limits.members) {
            limitRecord(w, e, memberName, depth, FIInsideMemberLimit,
                        "the member-count limit of " + std::to_string(w.limits.members) +
                            " is reached: not read, the walk stops");
            return;
        }
        const bool sized = la.archive_entry_size_is_set(e) != 0;
        if (!regular) {
            if (!passOver(w, a, readThroughAll || !sized, scratch))
                limitRecord(w, e, memberName, depth, FIInsideExpandLimit,
                            "the expanded-bytes limit of " + sizeText(w.limits.expanded) +
                                " is reached passing over this entry: the walk stops");
            continue;
        }
        if (!member(w, a, e, memberName, readThroughAll, raw, depth, scratch)) {
            if (depth == 0) w.damaged = true;
            return;
        }
        if (raw) return;
    }
}

}  // namespace

extern "C" {

int32_t FIInsideOpens(const FIAnswer* answer, uint32_t flags) {
    return answer != nullptr && opens(FIInsideKindOf(*answer), flags) ? 1 : 0;
}

uint32_t FIInsideHandle(IOHandle* handle, const FIInsideLimits* limits, FIInsideFn callback, void* context) {
    if (handle == nullptr || callback == nullptr) return FIInsideBadArgument;
    const Limits l = resolve(limits);
    FIAnswer answer{};
    if (FIIdHandleBest(handle, &answer) != 0) return FIInsideNoMemory;
    const FIInsideKind kind = FIInsideKindOf(answer);
    if (!opens(kind, l.flags)) return FIInsideNotArchive;
    char name[IONameSize] = {};
    handle->GetInfo(handle, IOInfoFileName, name);
    name[IONameSize - 1] = '\0';
    Library la;
    if (!la.load()) return FIInsideNoLibrary;
    Walk w{la, l, callback, context, 0, 0, 0, false, {}};
    try {
        walkArchive(w, handle, kind, answer, lastComponent(name), 0);
    } catch (const std::bad_alloc&) {
        w.stop = FIInsideNoMemory;
    }
    handle->Seek(handle, IOSeekStart, 0);
    if (w.stop != 0) return w.stop;
    return w.damaged ? uint32_t{FIInsideDamaged} : uint32_t{FIInsideOk};
}

}  // extern "C"
