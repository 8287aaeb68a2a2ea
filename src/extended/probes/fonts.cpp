// Font probes: the table directory of an sfnt (TrueType, OpenType) font.
#include <cstdint>
#include <string_view>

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
