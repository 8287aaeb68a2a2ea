// PRONOM identifiers (PUIDs) and format versions of the extended set: the
// rows of puids.def, checked at build time against PRONOM's list, and the
// version readers that find a format's version in its first bytes.
#ifndef TAVFI_SRC_EXTENDED_PRONOM_PRONOM_H
#define TAVFI_SRC_EXTENDED_PRONOM_PRONOM_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extended/probes/probes.h"

struct FIPuidRow {
    uint16_t id;
    uint16_t version;  // 0: the format's own row
    const char* name;  // the version's name, "" for version 0
    const char* puid;
};

// The format whose PUID a line's file carries: the line's own when
// puids.def has rows for it, else its nearest parent's that has (a text kind
// PRONOM lacks is plain text, a flat OpenDocument file XML, a ZIP kind a ZIP
// archive); 0 when no format on the chain has one.
uint16_t FIPuidOwner(uint16_t id);

// The rows of puids.def in the order written.
const FIPuidRow* FIPuidRows(uint32_t* count);

// The version number of extended identifier id whose name is name, or 0
// when it has no such row.
uint16_t FIPronomVersionNumber(uint16_t id, std::string_view name);

// The version of the file that extended identifier id's reader finds, as
// numbered in puids.def; 0 when id has no reader or the bytes tell none.
// Reads only through in.source, within its budget.
uint16_t FIPronomReadVersion(uint16_t id, const FIProbeInput& in);

// The version name that the reader called reader (versions.cpp: "pdf",
// "biff", ...) finds in the bytes, into out (NUL-terminated); its length, 0
// when the bytes tell none, there is no such reader or size is too small.
std::size_t FIPronomReadName(std::string_view reader, const FIProbeInput& in, char* out, std::size_t size);

// The name of the i-th version reader, from 0; null past the last.
const char* FIPronomReaderName(std::size_t i);

#endif
