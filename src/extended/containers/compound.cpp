// A compound file classified by the rules of kinds.def over the streams and
// storages of its root storage and its class identifier: the header, the FAT sectors it lists (directly and through the
// DIFAT chain), the directory chain through the FAT, and the root entry's
// children, a tree of left and right siblings.
//
// Everything taken from the file is checked: sector numbers against the
// markers and the file's size, chains against their length bound and
// against cycles, entry numbers against the directory's bound, names against
// their 32 UTF-16 units. Only the entries of the root's tree are read (128
// bytes each) and a FAT entry (4 bytes) per chain step, so a document of the
// office family costs a few kilobytes; every read counts against the
// source's budget, and a read that cannot be had ends the walk.
#include <cstring>
#include <vector>

#include "extended/containers/containers.h"
#include "toolkit/bytes.h"
#include "toolkit/io/storage.h"

namespace {

// The header: the first 512 bytes (the rest of a larger first sector is
// unused).
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kHeaderByteOrder = 0x1C;     // 16 bits, FE FF
constexpr uint32_t kHeaderSectorShift = 0x1E;   // 16 bits
constexpr uint32_t kHeaderFatSectors = 0x2C;    // 32 bits: how many FAT sectors
constexpr uint32_t kHeaderFirstDir = 0x30;      // 32 bits: the directory's first sector
constexpr uint32_t kHeaderMiniShift = 0x20;    // 16 bits: mini sectors of 2^n bytes (6)
constexpr uint32_t kHeaderMiniCutoff = 0x38;   // 32 bits: smaller streams live in the mini stream
constexpr uint32_t kHeaderFirstDifat = 0x44;    // 32 bits: the first DIFAT sector
constexpr uint32_t kHeaderDifatSectors = 0x48;  // 32 bits: how many DIFAT sectors
constexpr uint32_t kHeaderDifat = 0x4C;         // the first 109 FAT sector numbers
constexpr uint32_t kHeaderDifatCount = 109;
constexpr uint16_t kByteOrderMark = 0xFFFE;
// The sector sizes the storage probe of the I/O layer accepts (2^7 to 2^16);
// writers use 2^9 (version 3) and 2^12 (version 4).
constexpr uint32_t kMinShift = 7;
constexpr uint32_t kMaxShift = 16;

// A directory entry.
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kEntryName = 0x00;        // up to 32 UTF-16LE units, NUL included
constexpr uint32_t kEntryNameLength = 0x40;  // 16 bits: bytes of the name, NUL included
constexpr uint32_t kEntryType = 0x42;
constexpr uint32_t kEntryLeft = 0x44;
constexpr uint32_t kEntryRight = 0x48;
constexpr uint32_t kEntryChild = 0x4C;
constexpr uint32_t kEntryClass = 0x50;  // 16 bytes
constexpr uint32_t kEntryStart = 0x74;  // 32 bits: the stream's first sector
constexpr uint32_t kEntrySize32 = 0x78; // 32 bits: the stream's size (the low half of 64 bits)
constexpr uint32_t kMaxNameUnits = 31;

constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;

// Sector numbers above this are markers (end of chain, free, FAT, DIFAT).
constexpr uint32_t kMaxRegularSector = 0xFFFFFFF9;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// Bounds of the walk: entry numbers below kMaxEntries (so at most that many
// entries in the directory's first sectors), and DIFAT sectors followed.
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxDifatSectors = 1024;
// A stream's start in the mini stream: at most this many steps along the
// root's chain (a mini stream of 2 MiB in sectors of 512 bytes), and mini
// sectors of at least 2^4 bytes.
constexpr uint64_t kMaxChainSteps = 4096;
constexpr uint32_t kMinMiniShift = 4;

using fi_bytes::le16;
using fi_bytes::le32;

struct Compound {
    FIExtSource* s;
    uint8_t header[kHeaderSize];
    uint32_t shift;
    uint32_t fatSectors;
    uint32_t maxDirSectors;          // the directory sectors that hold entries below kMaxEntries
    std::vector<uint32_t> dir;       // the directory chain as far as followed
    bool dirEnded;                   // the chain ended (or broke) after dir's last sector
    std::vector<uint32_t> difat;     // the DIFAT chain as far as followed
    bool difatEnded;
};

struct Entry {
    uint8_t type;
    uint32_t left, right, child;
    uint32_t start, size;
    uint16_t name[kMaxNameUnits];
    uint32_t nameUnits;  // 0 for a name whose length field is not valid
    uint8_t classId[16];
};

// The file offset of byte `within` of sector `sector`, when n bytes from
// there lie in the file.
bool sectorOffset(const Compound& c, uint32_t sector, uint32_t within, uint32_t n, uint64_t* at) {
    if (sector > kMaxRegularSector) return false;
    const uint64_t o = ((static_cast<uint64_t>(sector) + 1) << c.shift) + within;
    if (o > c.s->size || c.s->size - o < n) return false;
    *at = o;
    return true;
}

bool readWord(Compound& c, uint32_t sector, uint32_t within, uint32_t* value) {
    uint64_t at = 0;
    uint8_t b[4];
    if (!sectorOffset(c, sector, within, 4, &at) || !FIExtReadExact(c.s, at, b, 4)) return false;
    *value = le32(b);
    return true;
}

bool contains(const std::vector<uint32_t>& v, uint32_t x) {
    for (uint32_t y : v)
        if (y == x) return true;
    return false;
}

// The sector number of FAT sector `index`: from the header for the first 109,
// from the DIFAT chain after them (each DIFAT sector lists sectorSize/4 - 1
// FAT sectors, then the next DIFAT sector's number).
bool fatSector(Compound& c, uint32_t index, uint32_t* sector) {
    if (index >= c.fatSectors) return false;
    if (index < kHeaderDifatCount) {
        *sector = le32(c.header + kHeaderDifat + 4 * index);
        return *sector <= kMaxRegularSector;
    }
    const uint32_t perDifat = (1u << c.shift) / 4 - 1;
    const uint32_t which = (index - kHeaderDifatCount) / perDifat;
    const uint32_t slot = (index - kHeaderDifatCount) % perDifat;
    if (which >= kMaxDifatSectors || which >= le32(c.header + kHeaderDifatSectors)) return false;
    while (c.difat.size() <= which) {
        if (c.difatEnded) return false;
        uint32_t next = 0;
        if (c.difat.empty()) {
            next = le32(c.header + kHeaderFirstDifat);
        } else if (!readWord(c, c.difat.back(), perDifat * 4, &next)) {
            c.difatEnded = true;
            return false;
        }
        if (next > kMaxRegularSector || contains(c.difat, next)) {
            c.difatEnded = true;
            return false;
        }
        c.difat.push_back(next);
    }
    return readWord(c, c.difat[which], slot * 4, sector) && *sector <= kMaxRegularSector;
}

// The sector after `sector` in its chain, from the FAT.
bool nextInChain(Compound& c, uint32_t sector, uint32_t* next) {
    const uint32_t perFat = (1u << c.shift) / 4;
    uint32_t fat = 0;
    return fatSector(c, sector / perFat, &fat) && readWord(c, fat, (sector % perFat) * 4, next);
}

// The sector that holds directory sector `index` (0 the first), following the
// chain as far as needed; false past the chain's end, its bound, a sector
// outside the file or a cycle.
bool dirSector(Compound& c, uint32_t index, uint32_t* sector) {
    if (index >= c.maxDirSectors) return false;
    while (c.dir.size() <= index) {
        if (c.dirEnded) return false;
        uint32_t next = 0;
        if (!nextInChain(c, c.dir.back(), &next) || next > kMaxRegularSector || contains(c.dir, next)) {
            c.dirEnded = true;
            return false;
        }
        c.dir.push_back(next);
    }
    *sector = c.dir[index];
    return true;
}

bool readEntry(Compound& c, uint32_t id, Entry* e) {
    if (id >= kMaxEntries) return false;
    const uint32_t perSector = (1u << c.shift) / kEntrySize;
    uint32_t sector = 0;
    uint64_t at = 0;
    uint8_t b[kEntrySize];
    if (!dirSector(c, id / perSector, &sector) ||
        !sectorOffset(c, sector, (id % perSector) * kEntrySize, kEntrySize, &at) ||
        !FIExtReadExact(c.s, at, b, kEntrySize))
        return false;
    e->type = b[kEntryType];
    e->left = le32(b + kEntryLeft);
    e->right = le32(b + kEntryRight);
    e->child = le32(b + kEntryChild);
    e->start = le32(b + kEntryStart);
    e->size = le32(b + kEntrySize32);
    std::memcpy(e->classId, b + kEntryClass, 16);
    const uint32_t bytes = le16(b + kEntryNameLength);
    e->nameUnits = bytes >= 2 && bytes % 2 == 0 && bytes / 2 - 1 <= kMaxNameUnits ? bytes / 2 - 1 : 0;
    for (uint32_t i = 0; i < e->nameUnits; ++i) e->name[i] = static_cast<uint16_t>(le16(b + kEntryName + 2 * i));
    return true;
}

using fi_ext::kinds::Op;

// Each name test that a rule of kinds.def makes, once.
struct NameTests {
    const fi_ext::kinds::Test* t[64] = {};
    std::size_t count = 0;
    bool fits = true;
    constexpr std::size_t find(const fi_ext::kinds::Test& x) const {
        for (std::size_t i = 0; i < count; ++i)
            if (fi_ext::kinds::sameTest(*t[i], x)) return i;
        return count;
    }
    constexpr NameTests() {
        for (const fi_ext::kinds::Rule& r : fi_ext::kinds::kCompound.rule)
            for (std::size_t a = 0; a < r.count; ++a)
                for (std::size_t i = 0; i < r.alt[a].count; ++i) {
                    const fi_ext::kinds::Test& x = r.alt[a].test[i];
                    if (x.op == Op::RootClass || find(x) != count) continue;
                    if (count == 64) fits = false;
                    else t[count++] = &x;
                }
    }
};
constexpr NameTests kNames;
static_assert(kNames.fits, "more than 64 stream and storage tests in kinds.def");

// Whether the entry passes a name test; names compare without regard to
// ASCII case (the test's units are folded already).
bool nameMatches(const Entry& e, const fi_ext::kinds::Test& t) {
    const bool prefix = t.op == Op::NamePrefix;
    if (t.op == Op::Stream && e.type != kTypeStream) return false;
    if (t.op == Op::Storage && e.type != kTypeStorage) return false;
    if (t.length > e.nameUnits || (!prefix && t.length != e.nameUnits)) return false;
    for (std::size_t i = 0; i < t.length; ++i)
        if (fi_bytes::upperAscii(e.name[i]) != t.units[i]) return false;
    return true;
}

// Whether the entry's name is name (ASCII), without regard to ASCII case.
bool nameIs(const Entry& e, const char* name) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        const uint16_t unit = static_cast<unsigned char>(name[i]);
        if (i >= e.nameUnits || fi_bytes::upperAscii(e.name[i]) != fi_bytes::upperAscii(unit)) return false;
    }
    return i == e.nameUnits;
}

// Which name tests the root's children passed.
struct RootContents {
    uint64_t seen = 0;
};

void note(RootContents& r, const Entry& e) {
    for (std::size_t i = 0; i < kNames.count; ++i)
        if (nameMatches(e, *kNames.t[i])) r.seen |= uint64_t{1} << i;
}

// The root's children: the tree of left and right siblings under its child
// link, each entry visited once, storages and streams only (no other entry's
// sibling links are trusted). Stops at the first entry for which visit
// returns true, and returns whether one did.
template <typename Visit>
bool eachRootChild(Compound& c, uint32_t first, Visit visit) {
    std::vector<bool> seen(kMaxEntries);
    std::vector<uint32_t> pending{first};
    seen[0] = true;  // the root itself
    while (!pending.empty()) {
        const uint32_t id = pending.back();
        pending.pop_back();
        if (id >= kMaxEntries || seen[id]) continue;
        seen[id] = true;
        Entry e{};
        if (!readEntry(c, id, &e)) continue;
        if (e.type != kTypeStorage && e.type != kTypeStream) continue;
        if (visit(e)) return true;
        if (e.left != kNoEntry) pending.push_back(e.left);
        if (e.right != kNoEntry) pending.push_back(e.right);
    }
    return false;
}

void walkRoot(Compound& c, uint32_t first, RootContents& r) {
    eachRootChild(c, first, [&](const Entry& e) {
        note(r, e);
        return false;
    });
}

bool passes(const fi_ext::kinds::Test& t, const RootContents& r, const uint8_t rootClass[16]) {
    if (t.op != Op::RootClass) return (r.seen >> kNames.find(t) & 1) != 0;
    for (std::size_t i = 0; i < 16; ++i)
        if (rootClass[i] != t.units[i]) return false;
    return true;
}

// The first kind in kinds.def one of whose alternatives holds.
FICompoundKind decide(const RootContents& r, const uint8_t rootClass[16]) {
    for (std::size_t k = 0; k < FICompoundKindCount; ++k) {
        const fi_ext::kinds::Rule& rule = fi_ext::kinds::kCompound.rule[k];
        for (std::size_t a = 0; a < rule.count; ++a) {
            bool all = true;
            for (std::size_t i = 0; i < rule.alt[a].count && all; ++i) all = passes(rule.alt[a].test[i], r, rootClass);
            if (all) return static_cast<FICompoundKind>(k);
        }
    }
    return FICompoundOther;
}

// Reads and checks the header and the root entry.
bool openCompound(FIExtSource* s, Compound& c, Entry& root) {
    if (s == nullptr) return false;
    c.s = s;
    // A header cut short is no compound file, whatever its sector size.
    if (FIExtSize(s) < kHeaderSize || !FIExtReadExact(s, 0, c.header, kHeaderSize)) return false;
    if (std::memcmp(c.header, IOCompoundSignature, sizeof IOCompoundSignature) != 0) return false;
    if (le16(c.header + kHeaderByteOrder) != kByteOrderMark) return false;
    c.shift = le16(c.header + kHeaderSectorShift);
    if (c.shift < kMinShift || c.shift > kMaxShift) return false;
    c.fatSectors = le32(c.header + kHeaderFatSectors);
    const uint32_t perSector = (1u << c.shift) / kEntrySize;
    c.maxDirSectors = (kMaxEntries + perSector - 1) / perSector;
    const uint32_t firstDir = le32(c.header + kHeaderFirstDir);
    if (firstDir > kMaxRegularSector) return false;
    c.dir.push_back(firstDir);
    return readEntry(c, 0, &root) && root.type == kTypeRoot;
}

// The root's stream called name, found in the tree under its child link.
bool findInRoot(Compound& c, uint32_t first, const char* name, Entry* found) {
    return eachRootChild(c, first, [&](const Entry& e) {
        if (e.type != kTypeStream || !nameIs(e, name)) return false;
        *found = e;
        return true;
    });
}

}  // namespace

FICompoundKind FIClassifyCompound(FIExtSource* s) {
    Compound c{};
    Entry root{};
    if (!openCompound(s, c, root)) return FICompoundNone;
    RootContents r;
    if (root.child != kNoEntry) walkRoot(c, root.child, r);
    return decide(r, root.classId);
}

FICompoundStream FICompoundStreamStart(FIExtSource* s, const char* name, uint8_t* out, uint32_t n) {
    Compound c{};
    Entry root{};
    Entry e{};
    if (!openCompound(s, c, root) || root.child == kNoEntry || !findInRoot(c, root.child, name, &e))
        return FICompoundStreamAbsent;
    if (e.size < n || n > (1u << c.shift)) return FICompoundStreamPresent;
    uint32_t sector = e.start, within = 0;
    if (e.size < le32(c.header + kHeaderMiniCutoff)) {
        // In the mini stream, which the root's chain holds: the mini sector's
        // place in that chain, followed a bounded number of steps.
        const uint32_t miniShift = le16(c.header + kHeaderMiniShift);
        if (miniShift < kMinMiniShift || miniShift >= c.shift || e.start > kMaxRegularSector) return FICompoundStreamPresent;
        const uint64_t offset = static_cast<uint64_t>(e.start) << miniShift;
        const uint64_t steps = offset >> c.shift;
        within = static_cast<uint32_t>(offset & ((1u << c.shift) - 1));
        if (steps > kMaxChainSteps || within + n > (1u << c.shift)) return FICompoundStreamPresent;
        sector = root.start;
        for (uint64_t k = 0; k < steps; ++k)
            if (sector > kMaxRegularSector || !nextInChain(c, sector, &sector)) return FICompoundStreamPresent;
    }
    uint64_t at = 0;
    if (!sectorOffset(c, sector, within, n, &at) || !FIExtReadExact(s, at, out, n)) return FICompoundStreamPresent;
    return FICompoundStreamRead;
}
