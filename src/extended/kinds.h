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

// What tells each kind, in words (the reasons of the best answer say it),
// in the same order as the names.
constexpr std::array<std::string_view, FICompoundKindCount> FICompoundKindEvidence = {
    "no readable directory",
    "a readable directory with none of the streams below",
    "a \"WordDocument\" stream",
    "a \"Workbook\" or \"Book\" stream",
    "a \"PowerPoint Document\" stream",
    "\"__properties_version1.0\" and \"__substg1.0_\" streams or storages",
    "a Windows Installer database's root class or table streams",
    "a \"VisioDocument\" stream",
    "a \"Quill\" storage with a \"Contents\" stream",
    "\"EncryptionInfo\" with \"EncryptedPackage\"",
    "a Windows Installer patch's root class",
    "a Windows Installer transform's root class",
};

constexpr std::array<std::string_view, FIZipKindCount> FIZipKindEvidence = {
    "no readable local header or directory",
    "readable members of none of the kinds below",
    "an end record and no member",
    "[Content_Types].xml and word/ parts",
    "[Content_Types].xml, word/ parts and a vbaProject.bin part (macros)",
    "[Content_Types].xml and xl/ parts",
    "[Content_Types].xml, xl/ parts and a vbaProject.bin part (macros)",
    "[Content_Types].xml and ppt/ parts",
    "[Content_Types].xml, ppt/ parts and a vbaProject.bin part (macros)",
    "[Content_Types].xml and no word/, xl/, ppt/, visio/, 3D model or XPS parts",
    "a stored mimetype member: application/vnd.oasis.opendocument.text",
    "a stored mimetype member: application/vnd.oasis.opendocument.spreadsheet",
    "a stored mimetype member: application/vnd.oasis.opendocument.presentation",
    "a stored mimetype member: application/vnd.oasis.opendocument.graphics",
    "a stored mimetype member: application/vnd.oasis.opendocument.formula",
    "another OpenDocument mimetype, or META-INF/manifest.xml with a compressed or empty mimetype",
    "a stored mimetype member: application/epub+zip",
    "META-INF/MANIFEST.MF, or .class members",
    "AndroidManifest.xml with classes.dex",
    "a .fdseq part at the root, or [Content_Types].xml with .fpage parts",
    "a .kml member at the root",
    "[Content_Types].xml, xl/ parts and xl/workbook.bin (a binary workbook)",
    "[Content_Types].xml and visio/ parts",
    "[Content_Types].xml and a 3D/3dmodel.model part",
    "META-INF/mozilla.rsa, a signed browser extension",
    "a stored mimetype member: image/openraster",
    "a stored mimetype member: application/vnd.oasis.opendocument.text-template",
    "a stored mimetype member: application/vnd.oasis.opendocument.spreadsheet-template",
    "a stored mimetype member: application/vnd.oasis.opendocument.presentation-template",
    "a stored mimetype member: application/vnd.oasis.opendocument.graphics-template",
    "a stored mimetype member: application/vnd.oasis.opendocument.base",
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
