// A ZIP archive classified by its members' names, without decompressing
// anything: the local header at offset 0 (an OpenDocument package or EPUB
// says what it is in a first member "mimetype", stored), else the central
// directory found through the end record (searched backwards from the end
// of the file, through the ZIP64 end record when the archive has one), else
// the local headers walked from offset 0 when the end of the file is
// missing. The one member whose data is read is a stored "mimetype".
//
// Every offset and length from the file is checked against the file's size
// and the buffer it lands in; the end-record search, the central directory
// and the local walk each have a bound, and every read counts against the
// source's budget.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "extended/containers.h"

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

// Bounds.
constexpr uint32_t kTailChunk = 4096;             // the end-record search reads this much at a time
constexpr uint32_t kMaxDirectoryBytes = 48 * 1024;
constexpr uint32_t kMaxMembers = 4096;
constexpr uint32_t kMaxLocalSteps = 256;
constexpr uint32_t kMaxMimeType = 96;

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}
bool endsNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equalNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// What the members' names say, as far as classification goes.
struct Members {
    uint32_t count = 0;
    bool contentTypes = false;  // [Content_Types].xml: an Open Packaging Conventions package
    bool word = false, xl = false, ppt = false, visio = false;
    bool vbaProject = false;    // word/, xl/ or ppt/vbaProject.bin: macro-enabled
    bool xlBinaryWorkbook = false;
    bool fixedSequence = false, fixedPage = false;  // XPS
    bool model3d = false;                            // 3MF
    bool androidManifest = false, classesDex = false;
    bool jarManifest = false, classFile = false, mozillaSignature = false;
    bool odfManifest = false;
    bool rootKml = false;
    // A member named "mimetype": where its local header is and whether its
    // data can be read as it is.
    bool mimetype = false;
    bool mimetypeStored = false;
    bool mimetypeForeign = false;  // its text read, and names another format
    uint64_t mimetypeLocal = 0;
    uint64_t mimetypeSize = 0;
};

void noteMember(Members& m, std::string_view name) {
    ++m.count;
    if (equalNoCase(name, "[Content_Types].xml")) m.contentTypes = true;
    else if (startsNoCase(name, "word/")) m.word = true;
    else if (startsNoCase(name, "xl/")) m.xl = true;
    else if (startsNoCase(name, "ppt/")) m.ppt = true;
    else if (startsNoCase(name, "visio/")) m.visio = true;
    if (equalNoCase(name, "word/vbaProject.bin") || equalNoCase(name, "xl/vbaProject.bin") ||
        equalNoCase(name, "ppt/vbaProject.bin"))
        m.vbaProject = true;
    if (equalNoCase(name, "xl/workbook.bin")) m.xlBinaryWorkbook = true;
    if (endsNoCase(name, ".fdseq") && name.find('/') == std::string_view::npos) m.fixedSequence = true;
    if (endsNoCase(name, ".fpage")) m.fixedPage = true;
    if (equalNoCase(name, "3D/3dmodel.model")) m.model3d = true;
    if (equalNoCase(name, "AndroidManifest.xml")) m.androidManifest = true;
    if (equalNoCase(name, "classes.dex")) m.classesDex = true;
    if (equalNoCase(name, "META-INF/MANIFEST.MF")) m.jarManifest = true;
    if (endsNoCase(name, ".class")) m.classFile = true;
    if (equalNoCase(name, "META-INF/mozilla.rsa")) m.mozillaSignature = true;
    if (equalNoCase(name, "META-INF/manifest.xml")) m.odfManifest = true;
    if (endsNoCase(name, ".kml") && name.find('/') == std::string_view::npos) m.rootKml = true;
}

void noteMimetype(Members& m, std::string_view name, uint32_t method, uint64_t size, uint64_t local) {
    if (name != "mimetype" || m.mimetype) return;
    m.mimetype = true;
    m.mimetypeStored = method == kMethodStored;
    m.mimetypeSize = size;
    m.mimetypeLocal = local;
}

// The kind a "mimetype" member's text names, or None.
FIZipKind kindOfMimeType(std::string_view t) {
    constexpr std::string_view odf = "application/vnd.oasis.opendocument.";
    if (t == "application/epub+zip") return FIZipEpub;
    if (t == "image/openraster") return FIZipOpenRaster;
    if (t.substr(0, odf.size()) != odf) return FIZipNone;
    const std::string_view sub = t.substr(odf.size());
    if (sub == "text") return FIZipOdfText;
    if (sub == "spreadsheet") return FIZipOdfSpreadsheet;
    if (sub == "presentation") return FIZipOdfPresentation;
    if (sub == "graphics") return FIZipOdfGraphics;
    if (sub == "formula") return FIZipOdfFormula;
    if (sub == "text-template") return FIZipOdfTextTemplate;
    if (sub == "spreadsheet-template") return FIZipOdfSpreadsheetTemplate;
    if (sub == "presentation-template") return FIZipOdfPresentationTemplate;
    if (sub == "graphics-template") return FIZipOdfGraphicsTemplate;
    if (sub == "base") return FIZipOdfDatabase;
    return FIZipOdfOther;
}

bool mimeChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == '/';
}

// The kind named by the stored data of the member whose local header is at
// `local`: `size` bytes of it (the size from the central directory, or 0 to
// take the local header's), or, when the size is in a data descriptor, the
// run of MIME-type characters the data starts with. *foreign is set when the
// data is a MIME type that names no kind here (another package format).
FIZipKind readMimetype(FIExtSource* s, uint64_t local, uint64_t size, bool* foreign) {
    uint8_t h[kLocalSize];
    if (!FIExtReadExact(s, local, h, kLocalSize) || le32(h) != kLocalSignature) return FIZipNone;
    if (le16(h + kLocalMethod) != kMethodStored) return FIZipNone;
    if (size == 0) size = le32(h + kLocalCompressedSize);
    const bool measured = size != 0 || (le16(h + kLocalFlags) & kFlagDataDescriptor) == 0;
    if (size > kMaxMimeType) return FIZipNone;
    if (!measured) size = kMaxMimeType;
    uint8_t text[kMaxMimeType];
    const uint64_t at = local + kLocalSize + le16(h + kLocalNameLength) + le16(h + kLocalExtraLength);
    const uint32_t got = size == 0 ? 0 : FIExtRead(s, at, text, static_cast<uint32_t>(size));
    if (measured && got != size) return FIZipNone;
    uint32_t n = 0;
    while (n < got && mimeChar(text[n])) ++n;
    // Some writers end the text with a line break.
    uint32_t end = n;
    while (end < got && (text[end] == '\n' || text[end] == '\r' || text[end] == ' ')) ++end;
    if (measured && end != got) return FIZipNone;
    const FIZipKind k = kindOfMimeType(std::string_view(reinterpret_cast<const char*>(text), n));
    if (k == FIZipNone && n != 0) *foreign = true;
    return k;
}

FIZipKind decide(const Members& m) {
    if (m.androidManifest && m.classesDex) return FIZipApk;
    if (m.fixedSequence || (m.contentTypes && m.fixedPage)) return FIZipXps;
    if (m.contentTypes && m.model3d) return FIZip3mf;
    if (m.contentTypes) {
        if (m.word) return m.vbaProject ? FIZipDocm : FIZipDocx;
        if (m.xl) return m.xlBinaryWorkbook ? FIZipXlsb : m.vbaProject ? FIZipXlsm : FIZipXlsx;
        if (m.ppt) return m.vbaProject ? FIZipPptm : FIZipPptx;
        if (m.visio) return FIZipVsdx;
        return FIZipOoxmlOther;
    }
    // An OpenDocument package whose mimetype is compressed or empty.
    if (m.odfManifest && m.mimetype && !m.mimetypeForeign) return FIZipOdfOther;
    if (m.mozillaSignature) return FIZipXpi;
    if (m.jarManifest || m.classFile) return FIZipJar;
    if (m.rootKml) return FIZipKmz;
    return FIZipOther;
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
        noteMember(m, name);
        noteMimetype(m, name, le16(h + kCentralMethod), le32(h + kCentralCompressedSize),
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
        noteMember(m, n);
        const uint32_t compressed = le32(h + kLocalCompressedSize);
        noteMimetype(m, n, le16(h + kLocalMethod), compressed, at);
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
        bool foreign = false;
        const FIZipKind k = readMimetype(s, 0, 0, &foreign);
        if (k != FIZipNone) return k;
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
    if (m.mimetype && m.mimetypeStored) {
        const FIZipKind k = readMimetype(s, m.mimetypeLocal, m.mimetypeSize, &m.mimetypeForeign);
        if (k != FIZipNone) return k;
    }
    return decide(m);
}
