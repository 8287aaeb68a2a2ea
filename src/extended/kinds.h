// The names by which a line's PROBE compound=KIND and PROBE zip=KIND name a
// container kind: each enumerator's suffix in lower case, in the order of
// the enumerations of containers.h. The notation's compiler checks the
// arguments against them, so a misspelt kind stops the build.
#ifndef TAVFI_SRC_EXTENDED_KINDS_H
#define TAVFI_SRC_EXTENDED_KINDS_H

#include <array>
#include <string_view>

#include "extended/containers.h"

constexpr std::array<std::string_view, FICompoundKindCount> FICompoundKindNames = {
    "none", "other", "word97", "excel97", "powerpoint97", "outlookmessage",
    "installer", "visio", "publisher", "encryptedooxml", "installerpatch", "installertransform",
};

constexpr std::array<std::string_view, FIZipKindCount> FIZipKindNames = {
    "none", "other", "empty", "docx", "docm", "xlsx", "xlsm", "pptx", "pptm", "ooxmlother",
    "odftext", "odfspreadsheet", "odfpresentation", "odfgraphics", "odfformula", "odfother",
    "epub", "jar", "apk", "xps", "kmz", "xlsb", "vsdx", "3mf", "xpi", "openraster",
    "odftexttemplate", "odfspreadsheettemplate", "odfpresentationtemplate", "odfgraphicstemplate",
    "odfdatabase",
};

// The kind that a name stands for, or -1. "none" is no argument a line may
// give (a line that passes for no container would be no format).
template <std::size_t N>
constexpr int FIKindNamed(const std::array<std::string_view, N>& names, std::string_view arg) {
    for (std::size_t i = 1; i < N; ++i)
        if (names[i] == arg) return static_cast<int>(i);
    return -1;
}

// PROBE compound and PROBE zip without an argument: any readable container
// of that sort (a kind other than none).
constexpr bool FICompoundArgumentOk(std::string_view arg) {
    return arg.empty() || FIKindNamed(FICompoundKindNames, arg) > 0;
}
constexpr bool FIZipArgumentOk(std::string_view arg) {
    return arg.empty() || FIKindNamed(FIZipKindNames, arg) > 0;
}

#endif
