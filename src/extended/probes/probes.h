// The extended set's named probes: structural tests that a pattern of fixed
// bytes cannot express (ELF's class and type, a ZIP archive's members, text
// encodings...). A probe answers yes or no for one file; the argument is the
// text after '=' in the line's PROBE step (empty when there is none).
#ifndef TAVFI_SRC_EXTENDED_PROBES_PROBES_H
#define TAVFI_SRC_EXTENDED_PROBES_PROBES_H

#include <cstdint>
#include <string_view>

#include "extended/containers/containers.h"
#include "extended/source.h"

// The first bytes of the file, read once and shared by every line and probe.
constexpr uint32_t FIExtHeadSize = 8192;

struct FIProbeInput {
    FIExtSource* source;      // further bounded reads at any offset
    const uint8_t* head;      // the first headLength bytes of the file
    uint32_t headLength;      // min(file size, FIExtHeadSize)
    FIContainerCache* containers = nullptr;  // this identification's; null: not cached
};

// The classifications through the cache (made on first use).
FICompoundKind FIProbeCompoundKind(const FIProbeInput& in);
FIZipKind FIProbeZipKind(const FIProbeInput& in);
FIGzipKind FIProbeGzipKind(const FIProbeInput& in);

// The extended identifier of what a gzip stream's first bytes inflate to
// (the line they match as a file of their own), 0 when the file is no gzip
// stream or they match no line.
uint16_t FIProbeInner(const FIProbeInput& in);

using FIProbeFn = bool (*)(const FIProbeInput& in, std::string_view arg);

#endif
