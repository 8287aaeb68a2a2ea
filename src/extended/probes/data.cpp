// Data probes: dBASE and FoxPro table headers.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "extended/probes/leads.h"
#include "extended/probes/probe_util.h"

// dbf: a dBASE-family table: a version byte of dBASE II to 7, FoxPro or
// Visual FoxPro, a header date (month 1-12, day 1-31), a header length H of
// at least 65 whose field descriptors (32 bytes each from 32) end in 0x0D,
// a record length of at least 1, and a first field whose name starts with a
// letter or underscore and whose type letter is one the family uses.
bool FIProbeDbf(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 66) return false;
    bool known = false;
    for (uint8_t v : fi_ext::kDbfVersions) known = known || h[0] == v;
    if (!known) return false;
    if (h[2] < 1 || h[2] > 12 || h[3] < 1 || h[3] > 31) return false;
    const uint16_t header = fi_ext::le16(h + 8), record = fi_ext::le16(h + 10);
    if (header < 65 || record == 0) return false;
    const char name = static_cast<char>(h[32]);
    if (!((name >= 'A' && name <= 'Z') || (name >= 'a' && name <= 'z') || name == '_')) return false;
    if (std::string_view("BCDFGILMNPQTVWY@+0Ox").find(static_cast<char>(h[43])) == std::string_view::npos)
        return false;
    // The terminator: the first descriptor slot that starts with 0x0D, within
    // the header (Visual FoxPro follows it with a 263-byte backlink area).
    const uint32_t limit = header < in.headLength ? header : in.headLength;
    for (uint32_t at = 32; at < limit; at += 32)
        if (h[at] == 0x0D) return true;
    return false;
}

namespace {

// The fields of a dBASE III-style header (32-byte descriptors from 32, or
// 48-byte ones from 68 for dBASE 7) add up, with the deletion flag, to the
// record length, and end in 0x0D at the header's end (before Visual
// FoxPro's 263-byte backlink).
bool dbfFieldsAddUp(const uint8_t* h, uint32_t n, uint32_t header, uint32_t record) {
    const bool level7 = h[0] == 0x04 || h[0] == 0x8C;
    const bool visual = h[0] == 0x30 || h[0] == 0x31 || h[0] == 0x32;
    const uint32_t first = level7 ? 68 : 32, step = level7 ? 48 : 32;
    const uint32_t tail = visual ? 264 : 1;
    if (header < first + tail || (header - first - tail) % step != 0 || header > n) return false;
    const uint32_t end = header - tail;
    if (h[end] != 0x0D || end == first) return false;
    uint32_t sum = 1;
    for (uint32_t at = first; at < end; at += step) {
        const uint8_t* f = h + at;
        const uint8_t type = level7 ? f[32] : f[11];
        const uint32_t length = level7 ? f[33] : (type == 'C' ? f[16] | f[17] << 8 : f[16]);
        if (length == 0 || !((f[0] >= 'A' && f[0] <= 'Z') || (f[0] >= 'a' && f[0] <= 'z') || f[0] == '_'))
            return false;
        sum += length;
    }
    return sum == record;
}

// Header plus records fill the file, with or without a final 0x1A.
bool dbfFillsFile(const FIProbeInput& in, uint64_t header, uint64_t count, uint64_t record) {
    const uint64_t want = header + count * record, size = fi_ext::fileSize(in);
    return size == want || size == want + 1;
}

}  // namespace

// dbf=sized: the dbf header above, whose field descriptors add up to the
// record length and whose header and records fill the file exactly.
// dbf=ii: a dBASE II table: a record count, a date (month, day, year), a
// record length, 16-byte field descriptors from 8 ending in 0x0D, a header
// of 521 bytes, the fields adding up and the records filling the file.
bool FIProbeDbfSized(const FIProbeInput& in, std::string_view arg) {
    const uint8_t* h = in.head;
    const uint32_t n = in.headLength;
    if (arg == "ii") {
        if (n < 9 + 16 || h[0] != 0x02) return false;
        if (h[3] < 1 || h[3] > 12 || h[4] < 1 || h[4] > 31) return false;
        const uint32_t record = fi_ext::le16(h + 6);
        uint32_t sum = 1, at = 8;
        for (; at + 16 <= n && at < 8 + 32 * 16 && h[at] != 0x0D; at += 16) {
            const uint8_t type = h[at + 11];
            if (type != 'C' && type != 'N' && type != 'L') return false;
            if (!((h[at] >= 'A' && h[at] <= 'Z') || (h[at] >= 'a' && h[at] <= 'z'))) return false;
            sum += h[at + 12];
        }
        if (at == 8 || at >= n || h[at] != 0x0D || sum != record) return false;
        return dbfFillsFile(in, 521, fi_ext::le16(h + 1), record);
    }
    if (!FIProbeDbf(in, {})) return false;
    const uint32_t header = fi_ext::le16(h + 8), record = fi_ext::le16(h + 10);
    return dbfFieldsAddUp(h, n, header, record) && dbfFillsFile(in, header, fi_ext::le32(h + 4), record);
}

// ---- Bencode ---------------------------------------------------------------------

// bencode: the head parses as bencode, a dictionary at the top whose keys
// are strings and one of which a torrent file has (announce, info...); the
// dictionary ends at the file's end, or the head ends inside it (a long
// pieces string) after such a key was seen.
bool FIProbeBencode(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    const uint32_t n = in.headLength;
    if (n < 4 || h[0] != 'd') return false;
    static constexpr std::string_view keys[] = {"announce", "announce-list", "info", "comment", "created by",
                                                "creation date", "encoding", "url-list", "nodes", "httpseeds"};
    // The stack holds for each open container whether it is a dictionary
    // and, for one, whether a key is awaited next.
    struct Open { bool dict, wantKey; };
    Open stack[32];
    int depth = 0;
    stack[depth++] = {true, true};
    bool torrentKey = false;
    uint32_t at = 1;
    for (int steps = 0; steps < 100000; ++steps) {
        if (at >= n) return torrentKey && !fi_ext::headIsWhole(in);
        Open& top = stack[depth - 1];
        const uint8_t c = h[at];
        if (c == 'e') {
            if (top.dict && !top.wantKey) return false;
            --depth;
            ++at;
            if (depth == 0) {
                while (at < n && (h[at] == '\n' || h[at] == '\r')) ++at;
                return torrentKey && at == n && fi_ext::headIsWhole(in);
            }
            Open& parent = stack[depth - 1];
            if (parent.dict) parent.wantKey = true;
            continue;
        }
        const bool isKey = top.dict && top.wantKey;
        if (c >= '0' && c <= '9') {
            uint64_t length = 0;
            uint32_t digits = 0;
            while (at < n && h[at] >= '0' && h[at] <= '9' && digits < 12) length = length * 10 + (h[at++] - '0'), ++digits;
            if (at >= n) return torrentKey && !fi_ext::headIsWhole(in);
            if (h[at] != ':' || digits == 12 || (digits > 1 && h[at - digits] == '0')) return false;
            ++at;
            if (length > n - at) return torrentKey && !fi_ext::headIsWhole(in);
            if (isKey && depth == 1)
                for (std::string_view k : keys)
                    torrentKey = torrentKey || std::string_view(reinterpret_cast<const char*>(h + at), length) == k;
            at += static_cast<uint32_t>(length);
        } else if (isKey) {
            return false;
        } else if (c == 'i') {
            ++at;
            if (at < n && h[at] == '-') ++at;
            const uint32_t start = at;
            while (at < n && h[at] >= '0' && h[at] <= '9') ++at;
            if (at >= n) return torrentKey && !fi_ext::headIsWhole(in);
            if (at == start || h[at] != 'e') return false;
            ++at;
        } else if (c == 'd' || c == 'l') {
            if (depth == 32) return false;
            if (top.dict) top.wantKey = true;
            stack[depth++] = {c == 'd', true};
            ++at;
            continue;
        } else {
            return false;
        }
        if (top.dict) top.wantKey = !isKey;
    }
    return false;
}

// ---- MARC 21 ---------------------------------------------------------------------

// marc: a MARC 21 record's leader: a five-digit record length of at most the
// file, a record status and type that exist, an indicator and subfield count
// of 2, a five-digit base address of data that ends a directory of 12-byte
// entries (the first of them all digits) with a field terminator (1E), the
// entry map 4500, and the record terminator (1D) at the record's end.
bool FIProbeMarc(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 24 + 13) return false;
    auto digits = [&](uint32_t from, uint32_t count, uint32_t* value) {
        uint32_t v = 0;
        for (uint32_t i = from; i < from + count; ++i) {
            if (h[i] < '0' || h[i] > '9') return false;
            v = v * 10 + (h[i] - '0');
        }
        *value = v;
        return true;
    };
    uint32_t length = 0, base = 0, unused = 0;
    if (!digits(0, 5, &length) || !digits(12, 5, &base)) return false;
    if (std::string_view("acdnp").find(static_cast<char>(h[5])) == std::string_view::npos) return false;
    if (std::string_view("acdefgijkmoprtuvxyz").find(static_cast<char>(h[6])) == std::string_view::npos)
        return false;
    if (h[10] != '2' || h[11] != '2' || std::memcmp(h + 20, "4500", 4) != 0) return false;
    if (base < 24 + 13 || (base - 25) % 12 != 0 || length <= base || length > fi_ext::fileSize(in)) return false;
    if (!digits(24, 12, &unused)) return false;
    uint8_t mark = 0, end = 0;
    return fi_ext::readAt(in, base - 1, &mark, 1) && mark == 0x1E && fi_ext::readAt(in, length - 1, &end, 1) &&
           end == 0x1D;
}

// ---- dBASE and FoxPro memo files ---------------------------------------------------

// dbfmemo=fpt: a FoxPro memo file: the next free block (big-endian) at 0, two
// zero bytes, a block size of 1 to 16384 (big-endian) at 6, the rest of the
// 512-byte header zero, and a file that ends within the block before the
// next free one.
// dbfmemo=dbt: a dBASE III (and Clipper) memo file: the next free block
// (little-endian) at 0, of 512 bytes each, bytes 4 to 15 zero, the version
// byte 3 at 16, and a file that ends within the block before the next free
// one.
bool FIProbeDbfMemo(const FIProbeInput& in, std::string_view arg) {
    const uint8_t* h = in.head;
    if (in.headLength < 512) return false;
    const uint64_t size = fi_ext::fileSize(in);
    auto zeros = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i)
            if (h[i] != 0) return false;
        return true;
    };
    uint64_t next = 0, block = 0;
    if (arg == "fpt") {
        next = fi_ext::be32(h);
        block = fi_ext::be16(h + 6);
        if (h[4] != 0 || h[5] != 0 || block == 0 || block > 16384 || !zeros(8, 512)) return false;
    } else if (arg == "dbt") {
        next = fi_ext::le32(h);
        block = 512;
        if (!zeros(4, 16) || h[16] != 0x03) return false;
    } else {
        return false;
    }
    const uint64_t end = next * block;
    return next != 0 && end >= 512 && size <= end && size + block > end;
}
