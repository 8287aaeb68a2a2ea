// The archives a walk opens, by the extended identifiers that name them. Each
// row carries the format's name as the extended set writes it, and the build
// checks the two against formats.def, so that a row cannot drift to another
// format.
#include "inside/kinds.h"

#include <string_view>

namespace {

// Only id and kind are read when a walk asks for a kind. The name serves the build-time check
// alone, so a wrong name breaks the build and not a lookup.
struct Row {
    uint16_t id;
    const char* name;
    FIInsideKind kind;
};

// The kind decides two things in walk.cpp: which libarchive readers support() turns on, and
// whether opens() demands FIInsideDocuments. Moving a row from Document to Zip would therefore
// open that format without the flag. Identifiers must stay unique, since the lookup stops at the
// first match and a second row would be ignored.
constexpr Row kRows[] = {
    {10321, "ZIP archive", FIInsideKind::Zip},
    {10231, "ZIP archive, empty", FIInsideKind::Zip},
    {10227, "Java archive", FIInsideKind::Zip},
    {10228, "Android package", FIInsideKind::Zip},
    {10233, "XPInstall browser extension", FIInsideKind::Zip},
    {10210, "Office Open XML word-processing document", FIInsideKind::Document},
    {10211, "Word macro-enabled document", FIInsideKind::Document},
    {10212, "Office Open XML spreadsheet", FIInsideKind::Document},
    {10213, "Excel macro-enabled workbook", FIInsideKind::Document},
    {10214, "Office Open XML presentation", FIInsideKind::Document},
    {10215, "PowerPoint macro-enabled presentation", FIInsideKind::Document},
    {10216, "Office Open XML document", FIInsideKind::Document},
    {10218, "Excel binary workbook", FIInsideKind::Document},
    {10219, "Visio drawing (Office Open XML)", FIInsideKind::Document},
    {10220, "OpenDocument text", FIInsideKind::Document},
    {10221, "OpenDocument spreadsheet", FIInsideKind::Document},
    {10222, "OpenDocument presentation", FIInsideKind::Document},
    {10223, "OpenDocument drawing", FIInsideKind::Document},
    {10224, "OpenDocument formula", FIInsideKind::Document},
    {10235, "OpenDocument text template", FIInsideKind::Document},
    {10236, "OpenDocument spreadsheet template", FIInsideKind::Document},
    {10237, "OpenDocument presentation template", FIInsideKind::Document},
    {10238, "OpenDocument drawing template", FIInsideKind::Document},
    {10239, "OpenDocument database", FIInsideKind::Document},
    {10225, "OpenDocument package", FIInsideKind::Document},
    {10226, "EPUB document", FIInsideKind::Document},
    {10229, "XPS document", FIInsideKind::Document},
    {10230, "KMZ document", FIInsideKind::Document},
    {10232, "3D Manufacturing Format", FIInsideKind::Document},
    {10234, "OpenRaster image", FIInsideKind::Document},
    {10300, "gzip archive", FIInsideKind::Compressed},
    {10301, "bzip2 archive", FIInsideKind::Compressed},
    {10302, "xz archive", FIInsideKind::Compressed},
    {10303, "Zstandard archive", FIInsideKind::Compressed},
    {10320, "tar archive", FIInsideKind::Tar},
    {10307, "7z archive", FIInsideKind::SevenZip},
    {10310, "Cabinet archive", FIInsideKind::Cab},
    {10313, "cpio archive", FIInsideKind::Cpio},
    {10314, "cpio archive, binary headers", FIInsideKind::Cpio},
    {10315, "Debian binary package", FIInsideKind::Ar},
    {10316, "ar archive", FIInsideKind::Ar},
    {10318, "ISO 9660 image", FIInsideKind::Iso},
};

// The extended set's identifiers and names, as formats.def writes them.
struct Format {
    uint16_t id;
    std::string_view name;
};
// Each FI_FORMAT line of formats.def expands to one {id, name} pair and its other arguments are
// dropped.
constexpr Format kFormats[] = {
#define FI_FORMAT(id, strength, name, mime, extensions, test) {id, name},
#include "extended/formats.def"
#undef FI_FORMAT
};

// The check runs one way: each row needs a format, but a format without a row passes and is simply
// not opened. It doesn't look at the kind, so a wrong kind still compiles.
constexpr bool rowsNameTheirFormats() {
    for (const Row& r : kRows) {
        bool found = false;
        // Both halves must match in the same entry: 10320 with "ar archive" fails, though each
        // occurs in the table. The string_view makes == compare characters, not pointers.
        for (const Format& f : kFormats) found = found || (f.id == r.id && f.name == r.name);
        if (!found) return false;
    }
    return true;
}
static_assert(rowsNameTheirFormats(), "a row of kRows names an identifier that formats.def gives another name");

FIInsideKind kindOfId(uint16_t id) {
    for (const Row& r : kRows)
        if (r.id == id) return r.kind;
    // An identifier without a row ends here, and FIInsideHandle then returns FIInsideNotArchive.
    return FIInsideKind::None;
}

}  // namespace

FIInsideKind FIInsideKindOf(const FIAnswer& answer) {
    // A nonzero extendedId settles the matter: if it has no row the result is None, and answer.id
    // is not tried.
    if (answer.extendedId != 0) return kindOfId(answer.extendedId);
    return answer.id >= FIExtendedFirst ? kindOfId(answer.id) : FIInsideKind::None;
}
