// A ZIP archive classified by the rules of kinds.def over its members: the
// local header at offset 0 (an OpenDocument package or EPUB says what it is
// in a first member "mimetype", stored), else the central directory found
// through the end record (searched backwards from the end of the file,
// through the ZIP64 end record when the archive has one), else the local
// headers walked from offset 0 when the end of the file is missing. The
// members whose data is read are the ones a rule asks about, and only when
// the rule's name tests have passed: "mimetype", META-INF/manifest.xml,
// [Content_Types].xml, _rels/.rels; each is inflated to a fixed limit.
//
// Every offset and length from the file is checked against the file's size
// and the buffer it lands in; the end-record search, the central directory
// and the local walk each have a bound, and every read counts against the
// source's budget.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "extended/containers/containers.h"
#include "extended/containers/inflate.h"
#include "toolkit/bytes.h"

namespace {

// The local file header.
constexpr uint32_t kLocalSignature = 0x04034B50;  // PK 03 04
constexpr uint32_t kLocalSize = 30;
constexpr uint32_t kLocalFlags = 6;
constexpr uint32_t kLocalMethod = 8;
constexpr uint32_t kLocalCompressedSize = 18;
constexpr uint32_t kLocalSize32 = 22;  // uncompressed size
constexpr uint32_t kLocalNameLength = 26;
constexpr uint32_t kLocalExtraLength = 28;

// A central directory header.
constexpr uint32_t kCentralSignature = 0x02014B50;  // PK 01 02
constexpr uint32_t kCentralSize = 46;
constexpr uint32_t kCentralMethod = 10;
constexpr uint32_t kCentralCompressedSize = 20;
constexpr uint32_t kCentralNameLength = 28;
constexpr uint32_t kCentralExtraLength = 30;
constexpr uint32_t kCentralCommentLength = 32;
constexpr uint32_t kCentralLocalOffset = 42;

// The end of central directory record.
constexpr uint32_t kEndSignature = 0x06054B50;  // PK 05 06
constexpr uint32_t kEndSize = 22;
constexpr uint32_t kEndEntries = 10;       // 16 bits: entries in all
constexpr uint32_t kEndDirectorySize = 12;
constexpr uint32_t kEndDirectoryOffset = 16;
constexpr uint32_t kEndCommentLength = 20;
constexpr uint32_t kMaxComment = 0xFFFF;

// ZIP64: the locator just before the end record, and the record it points at.
constexpr uint32_t kLocatorSignature = 0x07064B50;  // PK 06 07
constexpr uint32_t kLocatorSize = 20;
constexpr uint32_t kLocatorRecordOffset = 8;  // 64 bits
constexpr uint32_t kEnd64Signature = 0x06064B50;  // PK 06 06
constexpr uint32_t kEnd64Size = 56;
constexpr uint32_t kEnd64Entries = 32;          // 64 bits
constexpr uint32_t kEnd64DirectorySize = 40;    // 64 bits
constexpr uint32_t kEnd64DirectoryOffset = 48;  // 64 bits

constexpr uint16_t kFlagDataDescriptor = 1 << 3;  // sizes follow the data
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// Bounds.
constexpr uint32_t kTailChunk = 4096;             // the end-record search reads this much at a time
constexpr uint32_t kMaxDirectoryBytes = 48 * 1024;
constexpr uint32_t kMaxMembers = 4096;
constexpr uint32_t kMaxLocalSteps = 256;
constexpr uint32_t kMaxMimeType = 96;
// A member that a rule reads: this much of its text at most, inflated from
// at most this much of its data.
constexpr uint32_t kMaxMemberText = 64 * 1024;
constexpr uint32_t kMaxMemberInput = 32 * 1024;

using fi_bytes::endsNoCase;
using fi_bytes::equalNoCase;
using fi_bytes::le16;
using fi_bytes::le32;
using fi_bytes::le64;
using fi_bytes::lowerAscii;
using fi_bytes::startsNoCase;

// ---- The members that the rules of kinds.def name ------------------------------

using fi_ext::kinds::Op;

// A test of one member's name.
struct Pattern {
    Op op;
    std::string_view text;
};

// Each name test that a rule makes, once (a MemberHolds test counts as its
// member's name), with the members the classifier reads itself.
struct Patterns {
    Pattern p[64] = {};
    std::size_t count = 0;
    bool fits = true;
    constexpr std::size_t add(Op op, std::string_view text) {
        for (std::size_t i = 0; i < count; ++i)
            if (p[i].op == op && p[i].text == text) return i;
        if (count == 64) {
            fits = false;
            return 0;
        }
        p[count] = {op, text};
        return count++;
    }
    constexpr std::size_t find(Op op, std::string_view text) const {
        for (std::size_t i = 0; i < count; ++i)
            if (p[i].op == op && p[i].text == text) return i;
        return count;
    }
    constexpr Patterns() {
        add(Op::Member, "mimetype");
        add(Op::Member, "META-INF/manifest.xml");
        for (const fi_ext::kinds::Rule& r : fi_ext::kinds::kZip.rule)
            for (std::size_t a = 0; a < r.count; ++a)
                for (std::size_t t = 0; t < r.alt[a].count; ++t) {
                    const fi_ext::kinds::Test& x = r.alt[a].test[t];
                    if (x.op == Op::MemberHolds) add(Op::Member, x.text);
                    else if (x.op != Op::MediaType && x.op != Op::MediaPrefix) add(x.op, x.text);
                }
    }
};
constexpr Patterns kPatterns;
static_assert(kPatterns.fits, "more than 64 member tests in kinds.def");
constexpr std::size_t kMimetype = 0;
constexpr std::size_t kManifest = 1;

// The bit of a rule's test, or of a MemberHolds test's member.
constexpr std::size_t patternOf(const fi_ext::kinds::Test& t) {
    return t.op == Op::MemberHolds ? kPatterns.find(Op::Member, t.text) : kPatterns.find(t.op, t.text);
}

bool matches(const Pattern& p, std::string_view name) {
    switch (p.op) {
        case Op::Member: return equalNoCase(name, p.text);
        case Op::MemberPrefix: return startsNoCase(name, p.text);
        case Op::MemberSuffix: return endsNoCase(name, p.text);
        case Op::RootSuffix: return endsNoCase(name, p.text) && name.find('/') == std::string_view::npos;
        default: return false;
    }
}

// Where a member is: its local header, method and sizes (from the central
// directory when it was read).
struct Where {
    bool found = false;
    uint32_t method = 0;
    uint64_t compressed = 0;
    uint64_t local = 0;
};

// What the members' names say: which tests passed, and where the members
// that a rule may read are.
struct Members {
    uint32_t count = 0;
    uint64_t seen = 0;  // bit i: kPatterns.p[i] matched a member
    Where where[64];
};

// The byte of each pattern's text that a name must have, in lower case: the
// first for a name or a prefix, the last for a suffix (0 for an empty text);
// most names fail on it before their text is compared.
struct PatternBytes {
    char at[64] = {};
    constexpr PatternBytes() {
        for (std::size_t i = 0; i < kPatterns.count; ++i) {
            const Pattern& p = kPatterns.p[i];
            if (p.text.empty()) continue;
            const bool end = p.op == Op::MemberSuffix || p.op == Op::RootSuffix;
            at[i] = lowerAscii(end ? p.text.back() : p.text.front());
        }
    }
};
constexpr PatternBytes kPatternBytes;

void noteMember(Members& m, std::string_view name, uint32_t method, uint64_t compressed, uint64_t local) {
    ++m.count;
    const char first = name.empty() ? 0 : lowerAscii(name.front()), last = name.empty() ? 0 : lowerAscii(name.back());
    for (std::size_t i = 0; i < kPatterns.count; ++i) {
        const Pattern& p = kPatterns.p[i];
        const bool end = p.op == Op::MemberSuffix || p.op == Op::RootSuffix;
        if (!p.text.empty() && (name.size() < p.text.size() || (end ? last : first) != kPatternBytes.at[i])) continue;
        // "mimetype" in exactly that case, as the package formats write it.
        if (!matches(p, name) || (i == kMimetype && name != "mimetype")) continue;
        m.seen |= uint64_t{1} << i;
        // A name given twice: the first member counts.
        Where& w = m.where[i];
        if (kPatterns.p[i].op == Op::Member && !w.found) w = {true, method, compressed, local};
    }
}

// The package's media type as read so far.
struct MediaType {
    char text[kMaxMimeType];
    uint32_t length = 0;
    std::string_view view() const { return {text, length}; }
};

bool mimeChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+' || c == '/';
}

// A media type's text: MIME-type characters, perhaps a line break or spaces
// after them (some writers end the text so), and nothing else when `whole`.
bool mediaText(const uint8_t* text, uint32_t got, bool whole, MediaType* out) {
    uint32_t n = 0;
    while (n < got && n < kMaxMimeType && mimeChar(text[n])) ++n;
    uint32_t end = n;
    while (end < got && (text[end] == '\n' || text[end] == '\r' || text[end] == ' ')) ++end;
    if (whole && end != got) return false;
    for (uint32_t i = 0; i < n; ++i) out->text[i] = static_cast<char>(text[i]);
    out->length = n;
    return true;
}

// The stored data of the member whose local header is at `local`: `size`
// bytes of it (the size from the central directory, or 0 to take the local
// header's), or, when the size is in a data descriptor, the run of MIME-type
// characters the data starts with.
bool readStoredMediaType(FIExtSource* s, uint64_t local, uint64_t size, MediaType* out) {
    uint8_t h[kLocalSize];
    if (!FIExtReadExact(s, local, h, kLocalSize) || le32(h) != kLocalSignature) return false;
    if (le16(h + kLocalMethod) != kMethodStored) return false;
    if (size == 0) size = le32(h + kLocalCompressedSize);
    const bool measured = size != 0 || (le16(h + kLocalFlags) & kFlagDataDescriptor) == 0;
    if (size > kMaxMimeType) return false;
    if (!measured) size = kMaxMimeType;
    uint8_t text[kMaxMimeType];
    const uint64_t at = local + kLocalSize + le16(h + kLocalNameLength) + le16(h + kLocalExtraLength);
    const uint32_t got = size == 0 ? 0 : FIExtRead(s, at, text, static_cast<uint32_t>(size));
    if (measured && got != size) return false;
    return mediaText(text, got, measured, out);
}

// The first bytes of a member's data, stored or deflated, at most `limit`.
uint32_t readMember(FIExtSource* s, const Where& w, uint8_t* out, uint32_t limit) {
    uint8_t h[kLocalSize];
    if (!w.found || !FIExtReadExact(s, w.local, h, kLocalSize) || le32(h) != kLocalSignature) return 0;
    const uint32_t method = le16(h + kLocalMethod);
    const uint64_t at = w.local + kLocalSize + le16(h + kLocalNameLength) + le16(h + kLocalExtraLength);
    // The central directory's size where it has one (the local header's is
    // zero when a data descriptor follows); none: up to the input bound.
    uint64_t size = w.compressed != 0 ? w.compressed : le32(h + kLocalCompressedSize);
    if (size == 0 || size == 0xFFFFFFFF) size = kMaxMemberInput;
    if (method == kMethodStored) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, limit));
        return FIExtRead(s, at, out, n);
    }
    if (method != kMethodDeflated) return 0;
    return FIInflate(s, at, std::min<uint64_t>(size, kMaxMemberInput), FIStream::Deflate, out, limit);
}

// A member's first bytes, read once however many rules ask.
struct Text {
    std::size_t pattern = kPatterns.count;  // none yet
    std::unique_ptr<char[]> bytes;           // room for kMaxMemberText, not cleared
    uint32_t length = 0;

    std::string_view view() const { return {bytes.get(), length}; }
};

// The lazy facts of one classification.
struct Package {
    FIExtSource* s;
    const Members& m;
    bool mediaKnown = false;
    MediaType media;
    Text texts[2];  // the members whose text rules asked for, most recent last

    Text& text(std::size_t pattern) {
        for (Text& t : texts)
            if (t.pattern == pattern) return t;
        // The first slot while it is free, else the second (what it held is
        // read again if asked again).
        Text& t = texts[texts[0].pattern == kPatterns.count ? 0 : 1];
        t.pattern = pattern;
        if (!t.bytes) t.bytes.reset(new char[kMaxMemberText]);
        t.length = readMember(s, m.where[pattern], reinterpret_cast<uint8_t*>(t.bytes.get()), kMaxMemberText);
        return t;
    }

    // The "mimetype" member's text (stored, or deflated), else the media type
    // of META-INF/manifest.xml's entry for the package itself ("/").
    std::string_view mediaType() {
        if (mediaKnown) return media.view();
        mediaKnown = true;
        const Where& w = m.where[kMimetype];
        if (w.found && w.method == kMethodStored && readStoredMediaType(s, w.local, w.compressed, &media))
            return media.view();
        if (w.found && w.method == kMethodDeflated) {
            uint8_t buf[kMaxMimeType + 1];
            const uint32_t got = readMember(s, w, buf, sizeof buf);
            if (got <= kMaxMimeType && mediaText(buf, got, true, &media) && media.length != 0) return media.view();
            media.length = 0;
        }
        if (m.where[kManifest].found) manifestMediaType(text(kManifest).view());
        return media.view();
    }

    void manifestMediaType(std::string_view x) {
        for (std::size_t at = x.find("full-path=\"/\""); at != std::string_view::npos;
             at = x.find("full-path=\"/\"", at + 1)) {
            const std::size_t open = x.rfind('<', at), close = x.find('>', at);
            if (open == std::string_view::npos || close == std::string_view::npos) return;
            const std::string_view entry = x.substr(open, close - open);
            const std::size_t t = entry.find("media-type=\"");
            if (t == std::string_view::npos) continue;
            const std::string_view rest = entry.substr(t + 12);
            const std::size_t end = rest.find('"');
            if (end == std::string_view::npos) continue;
            mediaText(reinterpret_cast<const uint8_t*>(rest.data()), static_cast<uint32_t>(end), true, &media);
            return;
        }
    }
};

// The member's text holds `text`, ASCII case ignored.
constexpr std::size_t kMaxHeld = 256;
constexpr bool heldTextsFit() {
    for (const fi_ext::kinds::Rule& r : fi_ext::kinds::kZip.rule)
        for (std::size_t a = 0; a < r.count; ++a)
            for (std::size_t k = 0; k < r.alt[a].count; ++k)
                if (r.alt[a].test[k].op == Op::MemberHolds && r.alt[a].test[k].value.size() > kMaxHeld) return false;
    return true;
}
static_assert(heldTextsFit(), "a ZIP rule in kinds.def looks for a text longer than kMaxHeld");

// Horspool's search with ASCII case ignored: at each place the last byte
// under the text says how far the text can move on, about its length for a
// byte it does not hold (the media types in [Content_Types].xml are some
// fifty to eighty characters).
bool holds(const Text& member, std::string_view text) {
    const std::size_t n = text.size();
    if (n > kMaxHeld) return false;
    if (n == 0) return true;
    const std::string_view hay = member.view();
    if (hay.size() < n) return false;
    char needle[kMaxHeld];
    for (std::size_t i = 0; i < n; ++i) needle[i] = lowerAscii(text[i]);
    uint16_t skip[256];
    for (uint16_t& k : skip) k = static_cast<uint16_t>(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto c = static_cast<uint8_t>(needle[i]);
        skip[c] = static_cast<uint16_t>(n - 1 - i);
        skip[static_cast<uint8_t>(fi_bytes::upperAscii(static_cast<char>(c)))] = static_cast<uint16_t>(n - 1 - i);
    }
    for (std::size_t at = 0; at + n <= hay.size(); at += skip[static_cast<uint8_t>(hay[at + n - 1])]) {
        if (lowerAscii(hay[at + n - 1]) != needle[n - 1]) continue;
        std::size_t k = 0;
        while (k + 1 < n && lowerAscii(hay[at + k]) == needle[k]) ++k;
        if (k + 1 == n) return true;
    }
    return false;
}

bool passes(const fi_ext::kinds::Test& t, Package& p) {
    switch (t.op) {
        case Op::MediaType: return p.mediaType() == t.value;
        case Op::MediaPrefix: return p.mediaType().substr(0, t.value.size()) == t.value;
        case Op::MemberHolds: {
            const std::size_t i = patternOf(t);
            return (p.m.seen >> i & 1) != 0 && holds(p.text(i), t.value);
        }
        default: return (p.m.seen >> patternOf(t) & 1) != 0;
    }
}

// The first kind in kinds.def one of whose alternatives holds. The name
// tests of an alternative are looked at before the tests that read data.
bool alternativeHolds(const fi_ext::kinds::Alternative& a, Package& p) {
    for (std::size_t t = 0; t < a.count; ++t) {
        const Op op = a.test[t].op;
        if (op != Op::MediaType && op != Op::MediaPrefix && op != Op::MemberHolds &&
            (p.m.seen >> patternOf(a.test[t]) & 1) == 0)
            return false;
    }
    for (std::size_t t = 0; t < a.count; ++t)
        if (!passes(a.test[t], p)) return false;
    return true;
}

FIZipKind decide(Package& p) {
    for (std::size_t k = 0; k < FIZipKindCount; ++k) {
        const fi_ext::kinds::Rule& r = fi_ext::kinds::kZip.rule[k];
        for (std::size_t a = 0; a < r.count; ++a)
            if (alternativeHolds(r.alt[a], p)) return static_cast<FIZipKind>(k);
    }
    return FIZipOther;
}

// The kind that a media type alone names: the first row with an alternative
// that tests the media type and nothing else; None when no row does.
FIZipKind kindOfMediaType(std::string_view type) {
    for (std::size_t k = 0; k < FIZipKindCount; ++k) {
        const fi_ext::kinds::Rule& r = fi_ext::kinds::kZip.rule[k];
        for (std::size_t a = 0; a < r.count; ++a) {
            if (r.alt[a].count != 1) continue;
            const fi_ext::kinds::Test& t = r.alt[a].test[0];
            if ((t.op == Op::MediaType && !t.value.empty() && type == t.value) ||
                (t.op == Op::MediaPrefix && type.substr(0, t.value.size()) == t.value))
                return static_cast<FIZipKind>(k);
        }
    }
    return FIZipNone;
}

// The end record (or the ZIP64 one it leads to), as found.
struct End {
    uint64_t at;        // the end record's offset
    uint64_t entries;
    uint64_t dirSize;
    uint64_t dirOffset;
};

// The last 64 KiB + 22 bytes of the file, read a chunk at a time from the
// end; the last chunk read is kept (the central directory of a small archive
// is in it).
struct Tail {
    std::vector<uint8_t> bytes;
    uint64_t at = 0;  // the file offset of bytes[0]
};

bool findEnd(FIExtSource* s, Tail& tail, End* end) {
    const uint64_t size = FIExtSize(s);
    if (size < kEndSize) return false;
    const uint64_t lowest = size - std::min<uint64_t>(size, kEndSize + kMaxComment);
    for (uint64_t chunkEnd = size - kEndSize + 1; chunkEnd > lowest;) {
        const uint64_t chunkStart = chunkEnd - std::min<uint64_t>(chunkEnd - lowest, kTailChunk);
        // The chunk holds the records that start in [chunkStart, chunkEnd).
        const uint64_t readEnd = std::min<uint64_t>(size, chunkEnd + kEndSize - 1);
        tail.bytes.resize(static_cast<std::size_t>(readEnd - chunkStart));
        tail.at = chunkStart;
        if (!FIExtReadExact(s, chunkStart, tail.bytes.data(), static_cast<uint32_t>(tail.bytes.size()))) {
            tail.bytes.clear();
            return false;
        }
        for (uint64_t p = chunkEnd; p-- > chunkStart;) {
            const uint8_t* r = tail.bytes.data() + (p - chunkStart);
            if (le32(r) != kEndSignature) continue;
            if (le16(r + kEndCommentLength) > size - p - kEndSize) continue;  // a comment past the end
            *end = {p, le16(r + kEndEntries), le32(r + kEndDirectorySize), le32(r + kEndDirectoryOffset)};
            // ZIP64: the locator right before the record points at the
            // larger record, which has the real counts and offsets.
            uint8_t loc[kLocatorSize], rec[kEnd64Size];
            if (p >= kLocatorSize && FIExtReadExact(s, p - kLocatorSize, loc, kLocatorSize) &&
                le32(loc) == kLocatorSignature) {
                const uint64_t recAt = le64(loc + kLocatorRecordOffset);
                if (recAt < p && FIExtReadExact(s, recAt, rec, kEnd64Size) && le32(rec) == kEnd64Signature)
                    *end = {p, le64(rec + kEnd64Entries), le64(rec + kEnd64DirectorySize),
                            le64(rec + kEnd64DirectoryOffset)};
            }
            return true;
        }
        chunkEnd = chunkStart;
    }
    return false;
}

// Reads n bytes at offset, from the kept tail when they are in it.
bool readDirectory(FIExtSource* s, const Tail& tail, uint64_t at, std::vector<uint8_t>& out, uint32_t n) {
    out.resize(n);
    if (at >= tail.at && at - tail.at <= tail.bytes.size() && tail.bytes.size() - (at - tail.at) >= n) {
        std::memcpy(out.data(), tail.bytes.data() + (at - tail.at), n);
        return true;
    }
    out.resize(FIExtRead(s, at, out.data(), n));
    return !out.empty();
}

// The central directory's members, parsed up to their bound; false when no
// directory is where the end record says (nor where it would be if bytes
// were put before the archive, as in a self-extracting one).
bool readCentral(FIExtSource* s, const Tail& tail, const End& end, Members& m) {
    const uint64_t size = FIExtSize(s);
    uint64_t start = end.dirOffset;
    uint64_t shift = 0;  // bytes before the archive
    uint8_t sig[4];
    if (!(start < end.at && FIExtReadExact(s, start, sig, 4) && le32(sig) == kCentralSignature)) {
        if (end.dirSize > end.at) return false;
        start = end.at - end.dirSize;
        if (start < end.dirOffset || !FIExtReadExact(s, start, sig, 4) || le32(sig) != kCentralSignature)
            return false;
        shift = start - end.dirOffset;
    }
    const uint64_t avail = std::min<uint64_t>(end.dirSize != 0 ? end.dirSize : size - start, size - start);
    std::vector<uint8_t> dir;
    if (!readDirectory(s, tail, start, dir, static_cast<uint32_t>(std::min<uint64_t>(avail, kMaxDirectoryBytes))))
        return false;
    std::size_t p = 0;
    for (uint32_t i = 0; i < kMaxMembers && i < end.entries; ++i) {
        if (dir.size() - p < kCentralSize || le32(dir.data() + p) != kCentralSignature) break;
        const uint8_t* h = dir.data() + p;
        const std::size_t nameLength = le16(h + kCentralNameLength);
        const std::size_t total = kCentralSize + nameLength + le16(h + kCentralExtraLength) +
                                  le16(h + kCentralCommentLength);
        if (dir.size() - p < kCentralSize + nameLength) break;
        const std::string_view name(reinterpret_cast<const char*>(h + kCentralSize), nameLength);
        noteMember(m, name, le16(h + kCentralMethod), le32(h + kCentralCompressedSize),
                   le32(h + kCentralLocalOffset) + shift);
        if (dir.size() - p < total) break;
        p += total;
    }
    return true;
}

// The local headers from offset 0, each found after the previous member's
// data; ends at the first member whose size is not in its header.
void walkLocal(FIExtSource* s, Members& m) {
    uint64_t at = 0;
    std::vector<char> name;
    for (uint32_t i = 0; i < kMaxLocalSteps; ++i) {
        uint8_t h[kLocalSize];
        if (!FIExtReadExact(s, at, h, kLocalSize) || le32(h) != kLocalSignature) return;
        const uint32_t nameLength = le16(h + kLocalNameLength);
        name.resize(nameLength);
        if (!FIExtReadExact(s, at + kLocalSize, name.data(), nameLength)) return;
        const std::string_view n(name.data(), nameLength);
        const uint32_t compressed = le32(h + kLocalCompressedSize);
        noteMember(m, n, le16(h + kLocalMethod), compressed, at);
        if ((le16(h + kLocalFlags) & kFlagDataDescriptor) != 0 && compressed == 0) return;
        if (compressed == 0xFFFFFFFF || le32(h + kLocalSize32) == 0xFFFFFFFF) return;  // sizes in a ZIP64 field
        at += kLocalSize + nameLength + le16(h + kLocalExtraLength) + uint64_t{compressed};
    }
}

}  // namespace

FIZipKind FIClassifyZip(FIExtSource* s) {
    if (s == nullptr || FIExtSize(s) < kEndSize) return FIZipNone;
    uint8_t head[kLocalSize + 8] = {};
    const uint32_t got = FIExtRead(s, 0, head, sizeof head);
    const bool localAtStart = got >= kLocalSize && le32(head) == kLocalSignature;
    // An OpenDocument package or EPUB: "mimetype" first, stored.
    if (localAtStart && le16(head + kLocalNameLength) == 8 && got >= kLocalSize + 8 &&
        std::memcmp(head + kLocalSize, "mimetype", 8) == 0) {
        MediaType media;
        if (readStoredMediaType(s, 0, 0, &media)) {
            const FIZipKind k = kindOfMediaType(media.view());
            if (k != FIZipNone) return k;
        }
    }

    Members m;
    Tail tail;
    End end{};
    bool central = false;
    if (findEnd(s, tail, &end)) {
        // An empty archive is its end record alone (with perhaps a comment).
        if (end.at == 0 && end.entries == 0 && end.dirSize == 0) return FIZipEmpty;
        central = readCentral(s, tail, end, m);
    }
    if (!central && localAtStart) walkLocal(s, m);
    if (m.count == 0) return localAtStart || central ? FIZipOther : FIZipNone;
    Package p{s, m, false, {}, {}};
    return decide(p);
}

uint32_t FIZipManifestStart(FIExtSource* s, uint8_t* out, uint32_t limit) {
    if (s == nullptr || out == nullptr || FIExtSize(s) < kEndSize) return 0;
    Members m;
    Tail tail;
    End end{};
    if (!(findEnd(s, tail, &end) && readCentral(s, tail, end, m))) walkLocal(s, m);
    return readMember(s, m.where[kManifest], out, limit);
}
