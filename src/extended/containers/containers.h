// What is inside a container: a compound file classified by the streams of
// its root storage, a ZIP archive by its members (and, inflated, the few
// members that say what the package is), a gzip stream by the first bytes it
// inflates to. Each classification reads a bounded number of bytes through
// an FIExtSource, checks every offset it takes from the file, and inflates
// no more than a fixed number of bytes. The kinds and the rules that decide
// them are the rows of kinds.def.
#ifndef TAVFI_SRC_EXTENDED_CONTAINERS_CONTAINERS_H
#define TAVFI_SRC_EXTENDED_CONTAINERS_CONTAINERS_H

#include <cstdint>

#include "extended/containers/kinds.h"
#include "extended/probes/text.h"
#include "extended/source.h"

// Reads the header and walks the directory (a bounded number of sectors).
FICompoundKind FIClassifyCompound(FIExtSource* s);

enum FICompoundStream : uint8_t {
    FICompoundStreamAbsent = 0,  // no compound file, or its root has no such stream
    FICompoundStreamPresent,     // the stream is there, its start not read (shorter than asked, or unreadable)
    FICompoundStreamRead,        // its first n bytes are in out
};

// Looks for the root's stream called name (ASCII, any case) and reads its
// first n bytes (n at most a sector) when its first sector, regular or in
// the mini stream, holds them. The same bounded walk as the
// classification's, and a bounded walk along the mini stream's chain.
FICompoundStream FICompoundStreamStart(FIExtSource* s, const char* name, uint8_t* out, uint32_t n);

// Reads the local header at 0 (and the end record and central directory when
// the first member alone cannot tell, or the local headers from 0 when the
// end of the file is missing), and inflates the members that a rule asks
// about: [Content_Types].xml, _rels/.rels, mimetype, META-INF/manifest.xml.
FIZipKind FIClassifyZip(FIExtSource* s);

// The first bytes of a ZIP archive's META-INF/manifest.xml, stored or
// inflated, into out: at most limit bytes; how many (0: no such member, or
// it cannot be read). Finds the member as FIClassifyZip does.
uint32_t FIZipManifestStart(FIExtSource* s, uint8_t* out, uint32_t limit);

// The first bytes of a gzip stream, inflated: at most this many.
constexpr uint32_t FIGzipHeadSize = 4096;

// Inflates the first bytes of the gzip stream at offset 0 into head (room
// for FIGzipHeadSize bytes) and classifies them by their XML root element;
// *length is the bytes inflated (0 for None).
FIGzipKind FIClassifyGzip(FIExtSource* s, uint8_t* head, uint32_t* length);

// The classifications of one identification, each made at most once however
// many lines ask for it (the directory of a compound file, the members of a
// ZIP archive and the head of a gzip stream are read once), and the text
// probes' look at the head window (probes/text.h). The gzip head is kept for
// the format inside (FIProbeInner).
struct FIContainerCache {
    bool compoundKnown = false, zipKnown = false, gzipKnown = false;
    FICompoundKind compound = FICompoundNone;
    FIZipKind zip = FIZipNone;
    FIGzipKind gzip = FIGzipNone;
    uint32_t gzipLength = 0;
    uint8_t gzipHead[FIGzipHeadSize];  // the first gzipLength bytes are set
    FITextFacts text;
};

#endif
