// Font probes: the table directory of an sfnt (TrueType, OpenType) font.
#include <cstdint>
#include <string_view>

#include "extended/probes/leads.h"
#include "extended/probes/probe_util.h"

// sfnt=truetype|opentype: an sfnt font: version 00 01 00 00 or "true"
// (truetype), "OTTO" (opentype), then a table count of 1 to 128 and the
// search fields that follow from it (searchRange 16 * 2^floor(log2 n),
// entrySelector log2 of that power, rangeShift 16n - searchRange).
bool FIProbeSfnt(const FIProbeInput& in, std::string_view arg) {
    const uint8_t* h = in.head;
    if (in.headLength < 12) return false;
    const uint32_t version = fi_ext::be32(h);
    const bool truetype = version == 0x00010000 || version == 0x74727565;  // "true"
    const bool opentype = version == 0x4F54544F;                             // "OTTO"
    if (!(arg == "truetype" ? truetype : arg == "opentype" && opentype)) return false;
    const uint16_t tables = fi_ext::be16(h + 4);
    if (tables == 0 || tables > 128) return false;
    uint16_t power = 1, log = 0;
    while (power * 2 <= tables) { power = static_cast<uint16_t>(power * 2); ++log; }
    return fi_ext::be16(h + 6) == power * 16 && fi_ext::be16(h + 8) == log &&
           fi_ext::be16(h + 10) == tables * 16 - power * 16;
}

// tfm: a TeX font metric file: twelve 16-bit lengths (in 32-bit words) whose
// sum the first one, lf, states (lf = 6 + lh + (ec - bc + 1) + nw + nh + nd
// + ni + nl + nk + ne + np), a header of at least two words, character codes
// bc to ec within 0 to 255 (bc = ec + 1 when there are none), one or more
// widths, heights, depths and italic corrections (the first of each is
// zero), and a file of exactly lf words.
bool FIProbeTfm(const FIProbeInput& in, std::string_view) {
    if (in.headLength < 24 || !fi_ext::tfmLead({}, in.head[0]) || !fi_ext::sizeKnown(in)) return false;
    uint32_t n[12];
    for (int i = 0; i < 12; ++i) n[i] = fi_ext::be16(in.head + 2 * i);
    const uint32_t lf = n[0], lh = n[1], bc = n[2], ec = n[3];
    if (lh < 2 || ec > 255 || bc > ec + 1) return false;
    for (int i = 4; i < 8; ++i)
        if (n[i] == 0) return false;
    uint32_t sum = 6 + lh + (ec + 1 - bc);
    for (int i = 4; i < 12; ++i) sum += n[i];
    return sum == lf && fi_ext::fileSize(in) == 4ull * lf;
}
