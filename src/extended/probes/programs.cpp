// Program probes: ELF by its type, PE inside an MZ executable, Python
// bytecode by its magic number, compiled terminfo entries.
#include <cstdint>
#include <string_view>

#include "extended/probes/probe_util.h"

using fi_ext::readAt;

// ---- ELF -------------------------------------------------------------------------

namespace {

struct Elf {
    bool wide;  // ELFCLASS64
    bool big;   // ELFDATA2MSB
    uint16_t type;
    uint64_t phoff;
    uint16_t phentsize, phnum;

    uint16_t u16(const uint8_t* p) const { return big ? fi_ext::be16(p) : fi_ext::le16(p); }
    uint32_t u32(const uint8_t* p) const { return big ? fi_ext::be32(p) : fi_ext::le32(p); }
    uint64_t word(const uint8_t* p) const {
        if (!wide) return u32(p);
        return big ? fi_ext::be64(p) : fi_ext::le64(p);
    }
};

// The identification bytes and the header: class 1 or 2, data 1 or 2,
// version 1, and the header's own version 1.
bool readElf(const FIProbeInput& in, Elf* e) {
    const uint8_t* h = in.head;
    if (in.headLength < 52) return false;
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return false;
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2) || h[6] != 1) return false;
    e->wide = h[4] == 2;
    e->big = h[5] == 2;
    if (e->wide && in.headLength < 64) return false;
    e->type = e->u16(h + 16);
    if (e->u32(h + 20) != 1) return false;
    e->phoff = e->word(h + (e->wide ? 32 : 28));
    e->phentsize = e->u16(h + (e->wide ? 54 : 42));
    e->phnum = e->u16(h + (e->wide ? 56 : 44));
    return true;
}

constexpr uint32_t PT_DYNAMIC = 2, PT_INTERP = 3;
constexpr uint64_t DT_FLAGS_1 = 0x6FFFFFFB, DF_1_PIE = 0x08000000;
constexpr uint16_t MaxProgramHeaders = 128;
constexpr uint32_t MaxDynamicEntries = 512;

// A shared object that is a position-independent executable: its dynamic
// section's DT_FLAGS_1 has DF_1_PIE (a library with an interpreter, as the C
// library is, has not); lacking a dynamic section that can be read, a
// program interpreter (PT_INTERP) says so.
bool elfIsPie(const FIProbeInput& in, const Elf& e) {
    const uint32_t entsize = e.wide ? 56 : 32;
    if (e.phentsize < entsize || e.phnum == 0 || e.phnum > MaxProgramHeaders) return false;
    if (e.phoff >= fi_ext::fileSize(in)) return false;
    bool interp = false;
    uint64_t dynOffset = 0, dynSize = 0;
    // The program headers in one read (at most MaxProgramHeaders of 64 bytes).
    uint8_t table[MaxProgramHeaders * 64];
    const uint32_t span = static_cast<uint32_t>(e.phnum - 1) * e.phentsize + entsize;
    if (e.phentsize > 64 || span > sizeof table) return false;
    if (fi_ext::readUpTo(in, e.phoff, table, span) != span) return false;
    for (uint16_t k = 0; k < e.phnum; ++k) {
        const uint8_t* ph = table + static_cast<uint32_t>(k) * e.phentsize;
        const uint32_t type = e.u32(ph);
        if (type == PT_INTERP) interp = true;
        if (type == PT_DYNAMIC) {
            dynOffset = e.wide ? e.word(ph + 8) : e.u32(ph + 4);
            dynSize = e.wide ? e.word(ph + 32) : e.u32(ph + 16);
        }
    }
    if (dynSize == 0) return interp;
    // The dynamic section in one read of at most MaxDynamicEntries entries.
    const uint32_t dsize = e.wide ? 16 : 8;
    uint8_t dyn[MaxDynamicEntries * 16];
    const uint64_t want = dynSize < MaxDynamicEntries * dsize ? dynSize : MaxDynamicEntries * dsize;
    const uint32_t got = fi_ext::readUpTo(in, dynOffset, dyn, static_cast<uint32_t>(want));
    if (got < dsize) return interp;
    for (uint32_t at = 0; at + dsize <= got; at += dsize) {
        const uint64_t tag = e.word(dyn + at);
        if (tag == 0) break;  // DT_NULL
        if (tag == DT_FLAGS_1) return (e.word(dyn + at + (e.wide ? 8 : 4)) & DF_1_PIE) != 0;
    }
    return false;  // a dynamic section without DF_1_PIE: a shared object
}

}  // namespace

// elf=exec|pie|dyn|rel|core: an ELF file of that type (pie and dyn split
// ET_DYN into position-independent executables and shared objects).
bool FIProbeElf(const FIProbeInput& in, std::string_view arg) {
    Elf e{};
    if (!readElf(in, &e)) return false;
    switch (e.type) {
        case 1: return arg == "rel";
        case 2: return arg == "exec";
        case 3: return (arg == "pie" || arg == "dyn") && elfIsPie(in, e) == (arg == "pie");
        case 4: return arg == "core";
        default: return false;
    }
}

// ---- PE ---------------------------------------------------------------------------

// pe=32|64|32dll|64dll: an MZ executable whose e_lfanew (at 0x3C) points at
// "PE\0\0", with a COFF header whose optional header is at least as long as
// its magic, 0x10B (PE32) or 0x20B (PE32+); the dll forms have the DLL
// characteristic (0x2000), the others do not.
bool FIProbePe(const FIProbeInput& in, std::string_view arg) {
    if (in.headLength < 0x40 || in.head[0] != 'M' || in.head[1] != 'Z') return false;
    const uint32_t lfanew = fi_ext::le32(in.head + 0x3C);
    if (lfanew < 0x40 || lfanew > fi_ext::fileSize(in)) return false;
    uint8_t pe[26];
    if (!readAt(in, lfanew, pe, sizeof pe)) return false;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
    const uint16_t optionalSize = fi_ext::le16(pe + 20);
    const uint16_t characteristics = fi_ext::le16(pe + 22);
    const uint16_t magic = fi_ext::le16(pe + 24);
    if (optionalSize < 2) return false;
    const bool dll = (characteristics & 0x2000) != 0;
    const bool wide = magic == 0x20B;
    if (magic != 0x10B && !wide) return false;
    const std::string_view want = wide ? (dll ? "64dll" : "64") : (dll ? "32dll" : "32");
    return arg == want;
}

// ---- Python bytecode -----------------------------------------------------------

namespace {

// The last magic number of each released Python 2 version, and of Python 3
// before 3.7 (the magic numbers of those versions' development builds are
// not taken).
constexpr uint16_t OldMagics[] = {
    20121,                       // 1.5
    50428,                       // 1.6
    50823,                       // 2.0
    60202,                       // 2.1
    60717,                       // 2.2
    62011, 62021,                // 2.3
    62041, 62051, 62061,         // 2.4
    62071, 62081, 62091, 62092, 62101, 62111, 62121, 62131,  // 2.5
    62151, 62161,                // 2.6
    62171, 62181, 62191, 62201, 62211,  // 2.7
    3090, 3100, 3110, 3120, 3130, 3131, 3140, 3150, 3160,  // 3.0, 3.1
    3170, 3180,                  // 3.2
    3190, 3200, 3210, 3220, 3230,  // 3.3
    3250, 3260, 3270, 3280, 3290, 3300, 3310,  // 3.4
    3320, 3330, 3340, 3350, 3351,  // 3.5
    3360, 3361, 3370, 3371, 3372, 3373, 3375, 3376, 3377, 3378, 3379,  // 3.6
};

}  // namespace

// pyc: a compiled Python module: a two-byte magic number of a Python version
// and 0D 0A. From 3.7 on (magic 3390 to 3999) the next 32-bit word is the
// flags field, 0, 1 or 3; before, the magic must be one a release used.
bool FIProbePyc(const FIProbeInput& in, std::string_view) {
    if (in.headLength < 16 || in.head[2] != 0x0D || in.head[3] != 0x0A) return false;
    const uint16_t magic = fi_ext::le16(in.head);
    if (magic >= 3390 && magic < 4000) {
        const uint32_t flags = fi_ext::le32(in.head + 4);
        return flags == 0 || flags == 1 || flags == 3;
    }
    for (uint16_t m : OldMagics)
        if (m == magic) return true;
    return false;
}

// ---- Compiled terminfo -----------------------------------------------------------

// terminfo=legacy|extended: a compiled terminfo entry: magic 0x011A (16-bit
// numbers) or 0x021E (32-bit numbers), sizes within the format's limits, and
// a names section of printable characters that ends in a NUL.
bool FIProbeTerminfo(const FIProbeInput& in, std::string_view arg) {
    if (in.headLength < 12) return false;
    const uint16_t magic = fi_ext::le16(in.head);
    if (magic != (arg == "extended" ? 0x021E : 0x011A)) return false;
    const uint16_t namesSize = fi_ext::le16(in.head + 2);
    const uint16_t bools = fi_ext::le16(in.head + 4);
    const uint16_t numbers = fi_ext::le16(in.head + 6);
    const uint16_t strings = fi_ext::le16(in.head + 8);
    if (namesSize < 2 || namesSize > 4096 || bools > 512 || numbers > 512 || strings > 4096) return false;
    if (12u + namesSize > in.headLength) return false;
    const uint8_t* names = in.head + 12;
    if (names[namesSize - 1] != 0) return false;
    for (uint32_t i = 0; i + 1 < namesSize; ++i)
        if (names[i] < 0x20 || names[i] > 0x7E) return false;
    return true;
}

// ---- COFF objects ----------------------------------------------------------------

// coff: a COFF object file (no optional header): 1 to 200 section headers
// within the head, each with a printable name (or a '/' string-table
// reference) and raw data and relocations inside the file; a symbol table,
// when there is one, inside the file; and some section or symbol at all.
bool FIProbeCoff(const FIProbeInput& in, std::string_view) {
    const uint8_t* h = in.head;
    if (in.headLength < 20 + 40) return false;
    const uint32_t sections = fi_ext::le16(h + 2);
    const uint64_t symbols = fi_ext::le32(h + 8), symbolCount = fi_ext::le32(h + 12);
    if (fi_ext::le16(h + 16) != 0 || sections == 0 || sections > 200) return false;
    const uint32_t table = 20 + 40 * sections;
    if (table > in.headLength) return false;
    const uint64_t size = fi_ext::fileSize(in);
    if (symbolCount != 0 && (symbols < table || symbols + 18 * symbolCount > size)) return false;
    if (symbolCount == 0 && symbols != 0) return false;
    for (uint32_t s = 0; s < sections; ++s) {
        const uint8_t* sh = h + 20 + 40 * s;
        if (!(sh[0] == '.' || sh[0] == '/' || sh[0] == '_' || (sh[0] >= 'A' && sh[0] <= 'Z') ||
              (sh[0] >= 'a' && sh[0] <= 'z')))
            return false;
        bool ended = false;
        for (int i = 1; i < 8; ++i) {
            if (sh[i] == 0) ended = true;
            else if (ended || sh[i] < 0x21 || sh[i] > 0x7E) return false;
        }
        const uint64_t rawSize = fi_ext::le32(sh + 16), rawAt = fi_ext::le32(sh + 20);
        const uint64_t relocAt = fi_ext::le32(sh + 24), relocs = fi_ext::le16(sh + 32);
        if (rawSize != 0 && (rawAt < table || rawAt + rawSize > size)) return false;
        if (relocs != 0 && (relocAt < table || relocAt + 10 * relocs > size)) return false;
    }
    return true;
}
