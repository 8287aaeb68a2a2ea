// The extended set's named probes: structural tests that a pattern of fixed
// bytes cannot express (ELF's class and type, a ZIP archive's members, text
// encodings...). A probe answers yes or no for one file; the argument is the
// text after '=' in the line's PROBE step (empty when there is none).
#ifndef TAVFI_SRC_EXTENDED_PROBES_H
#define TAVFI_SRC_EXTENDED_PROBES_H

#include <cstdint>
#include <string_view>

#include "extended/containers.h"
#include "extended/source.h"

// The first bytes of the file, read once and shared by every line and probe.
constexpr uint32_t FIExtHeadSize = 8192;

// The two container classifications of one identification, each made at
// most once however many lines ask for it (the directory of a compound file
// and the members of a ZIP archive are read once), and the one scan of the
// head that every markup line's probe makes.
struct FIContainerCache {
    bool compoundKnown = false, zipKnown = false;
    FICompoundKind compound = FICompoundNone;
    FIZipKind zip = FIZipNone;
    int8_t markupText = -1;  // the head is text that markup may be (1) or not (0); -1: not yet looked at
};

struct FIProbeInput {
    FIExtSource* source;      // further bounded reads at any offset
    const uint8_t* head;      // the first headLength bytes of the file
    uint32_t headLength;      // min(file size, FIExtHeadSize)
    FIContainerCache* containers = nullptr;  // this identification's; null: not cached
};

// The classifications through the cache (made on first use).
FICompoundKind FIProbeCompoundKind(const FIProbeInput& in);
FIZipKind FIProbeZipKind(const FIProbeInput& in);

using FIProbeFn = bool (*)(const FIProbeInput& in, std::string_view arg);

#endif
