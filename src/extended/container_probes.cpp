// PROBE compound[=KIND] and PROBE zip[=KIND]: a line's test over the
// classifications of containers.h, each made once per identification.
#include <string_view>

#include "extended/kinds.h"
#include "extended/probes.h"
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

namespace {

// Each name stands for one kind, so that the kind's own name is the only one
// that names it.
template <std::size_t N>
constexpr bool namesUnique(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (names[i] == names[j]) return false;
    return true;
}
static_assert(namesUnique(FICompoundKindNames) && namesUnique(FIZipKindNames));

// No argument: any kind but none; else the kind named (FIKindNamed(names,
// arg) == k, compared as the one name of k: a ZIP archive is asked by some
// thirty lines, each of which would otherwise look its name up).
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
