// PROBE compound[=KIND], PROBE zip[=KIND] and PROBE gzip[=KIND]: a line's
// test over the classifications of containers.h, each made once per
// identification; and the format inside a gzip stream.
#include <string_view>

#include "extended/containers/kinds.h"
#include "extended/probes/probes.h"
#include "extended/set.h"
#include "toolkit/io/storage.h"

FICompoundKind FIProbeCompoundKind(const FIProbeInput& in) {
    if (in.source == nullptr) return FICompoundNone;
    if (in.containers == nullptr) return FIClassifyCompound(in.source);
    if (!in.containers->compoundKnown) {
        in.containers->compound = FIClassifyCompound(in.source);
        in.containers->compoundKnown = true;
    }
    return in.containers->compound;
}

FIZipKind FIProbeZipKind(const FIProbeInput& in) {
    if (in.source == nullptr) return FIZipNone;
    if (in.containers == nullptr) return FIClassifyZip(in.source);
    if (!in.containers->zipKnown) {
        in.containers->zip = FIClassifyZip(in.source);
        in.containers->zipKnown = true;
    }
    return in.containers->zip;
}

FIGzipKind FIProbeGzipKind(const FIProbeInput& in) {
    if (in.source == nullptr) return FIGzipNone;
    if (in.containers == nullptr) {
        uint8_t head[FIGzipHeadSize];
        uint32_t length = 0;
        return FIClassifyGzip(in.source, head, &length);
    }
    if (!in.containers->gzipKnown) {
        in.containers->gzip = FIClassifyGzip(in.source, in.containers->gzipHead, &in.containers->gzipLength);
        in.containers->gzipKnown = true;
    }
    return in.containers->gzip;
}

namespace {

constexpr uint8_t kGzipMagic[3] = {0x1F, 0x8B, 0x08};

bool gzipHead(const FIProbeInput& in) {
    return in.headLength >= 3 && __builtin_memcmp(in.head, kGzipMagic, 3) == 0;
}

}  // namespace

uint16_t FIProbeInner(const FIProbeInput& in) {
    if (in.containers == nullptr || !gzipHead(in) || FIProbeGzipKind(in) == FIGzipNone) return 0;
    const FIContainerCache& c = *in.containers;
    // The inflated head as a file of its own (the bytes are in memory: they
    // count against no file's budget). Its lines may look into a gzip stream
    // inside it, but not at what that one holds: one level deep.
    IOMemorySpec spec{c.gzipHead, c.gzipLength, nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &spec, 1) != 0) return 0;
    FIExtSource inner = FIExtOpen(h);
    FIContainerCache innerCache;
    const FIProbeInput innerIn{&inner, c.gzipHead, c.gzipLength, &innerCache};
    const FIExtLine* line = FIExtGetLine(FIExtMatch(innerIn));
    h->Close(h);
    return line != nullptr ? line->id : 0;
}

namespace {

// No argument: any kind but none; else the kind named (FIKindNamed(names,
// arg) == k, compared as the one name of k: a ZIP archive is asked by some
// sixty lines, each of which would otherwise look its name up).
template <class Kind, std::size_t N>
bool isKind(Kind k, const std::array<std::string_view, N>& names, std::string_view arg) {
    if (k == 0) return false;
    return arg.empty() || (static_cast<std::size_t>(k) < N && names[k] == arg);
}

}  // namespace

bool FIProbeCompound(const FIProbeInput& in, std::string_view arg) {
    // The classifier reads the 512-byte header first; so a file that cannot
    // begin one is not asked.
    if (in.headLength < sizeof IOCompoundSignature ||
        __builtin_memcmp(in.head, IOCompoundSignature, sizeof IOCompoundSignature) != 0)
        return false;
    return isKind(FIProbeCompoundKind(in), FICompoundKindNames, arg);
}

bool FIProbeZip(const FIProbeInput& in, std::string_view arg) {
    return isKind(FIProbeZipKind(in), FIZipKindNames, arg);
}

bool FIProbeGzip(const FIProbeInput& in, std::string_view arg) {
    if (!gzipHead(in)) return false;
    return isKind(FIProbeGzipKind(in), FIGzipKindNames, arg);
}
