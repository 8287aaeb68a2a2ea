// Data probes: dBASE and FoxPro table headers.
#include <cstdint>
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
    for (uint8_t v : fiprobe::kDbfVersions) known = known || h[0] == v;
    if (!known) return false;
    if (h[2] < 1 || h[2] > 12 || h[3] < 1 || h[3] > 31) return false;
    const uint16_t header = fiprobe::le16(h + 8), record = fiprobe::le16(h + 10);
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
