// The ZIP classifier: real archives by their members' names and their
// stored "mimetype", the places a central directory can be (after a
// self-extracting stub, before a long comment, in a ZIP64 archive, or
// missing from a truncated file), and damaged or hostile archives, which must
// answer None or Other (or, cut short, the archive's own kind) within the
// byte budget.
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "container_support.h"
#include "extended/containers/containers.h"
#include "extended/pronom/pronom.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::put16;
using fitest::put8;
using fitest::put32;

// The result carries the kind, the bytes delivered to the classifier and the budget it ran under,
// so a test can check the answer and its cost from one call. Most tests take the default budget;
// the small-budget test passes its own.
fitest::Classified<FIZipKind> classify(const Bytes& b, uint64_t budget = FIExtBudget) {
    return fitest::classifyBytes(FIClassifyZip, b, budget);
}

// The kind's enumerator suffix, as kinds.def writes it.
std::string kindName(FIZipKind k) {
    // The tests compare these names instead of the enumerators so that a failure prints words. The
    // range check keeps a value outside the table from indexing past its end, and such a value
    // prints as its number.
    return k < FIZipKindCount ? std::string(fi_ext::kinds::kZipKinds[k]) : "kind " + std::to_string(k);
}

// ---- A small ZIP archive -------------------------------------------------------

struct Member {
    std::string name;
    // The default lets a row write {"content.xml"} for a stored member with no data, where only
    // the name matters.
    std::string data = "";
    // buildZip writes data unchanged whatever the method says. deflated() supplies real deflate
    // data with method 8, while a row that pairs plain text with 8 makes a damaged member. For
    // "application/..." the first byte, 0x61, announces a stored block whose length "pp" and
    // complement "li" do not agree, so inflating fails at once.
    uint16_t method = 0;  // 0 stored, 8 deflated (the data is not deflated: nothing here inflates)
    // The sizes then follow the data in a descriptor, and the central directory still has them. A
    // reader with only the local headers cannot tell where the next member starts.
    bool descriptor = false;  // sizes zero in the local header, bit 3 set
};

// Both offsets are positions in bytes, prefix included, whatever base the archive's own fields
// count from. Tests use them to cut the file before its directory or to damage a chosen field.
struct Zip {
    Bytes bytes;
    std::size_t directory;  // offset of the central directory
    std::size_t end;        // offset of the end record
};

void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// The members after `prefix`; the directory's offsets count from the start of
// the file when absolute, from the end of the prefix otherwise.
Zip buildZip(const std::vector<Member>& members, const Bytes& prefix = {}, const std::string& comment = "",
             bool absolute = true) {
    // Local headers with their data come first, then the directory, then the end record, because
    // each later part records offsets or sizes of the earlier ones. Changing a member's data after
    // this call would leave those fields stale.
    Zip z{prefix, 0, 0};
    Bytes& b = z.bytes;
    // With a stub of 3000 bytes the first local header sits at 3000 in both modes. It is recorded
    // as 3000 when absolute and as 0 otherwise.
    const std::size_t base = absolute ? 0 : prefix.size();
    std::vector<std::size_t> locals;
    for (const Member& m : members) {
        const std::size_t at = b.size();
        locals.push_back(at - base);
        // The resize fills the fixed 30 bytes with zeros, so the fields not set below, such as
        // time, CRC and extra length, are zero. The name has to be appended after it to land at
        // offset 30.
        b.resize(at + 30);
        put32(b, at, 0x04034B50);
        put16(b, at + 4, 20);
        // Bit 3 of the flags announces a data descriptor. It must agree with the zero sizes below
        // and with the same bit in the directory entry.
        put16(b, at + 6, m.descriptor ? 8 : 0);
        put16(b, at + 8, m.method);
        // Both size fields take the length of the data as it lies in the archive, so for a member
        // made by deflated() the uncompressed size also holds the compressed length.
        put32(b, at + 18, m.descriptor ? 0 : static_cast<uint32_t>(m.data.size()));
        put32(b, at + 22, m.descriptor ? 0 : static_cast<uint32_t>(m.data.size()));
        put16(b, at + 26, static_cast<uint32_t>(m.name.size()));
        append(b, m.name);
        append(b, m.data);
        if (m.descriptor) {
            const std::size_t d = b.size();
            // Nothing resizes b here, so this relies on put32 extending the buffer. The descriptor
            // takes 16 bytes: signature, a CRC that is not set, and the two sizes.
            put32(b, d, 0x08074B50);
            put32(b, d + 8, static_cast<uint32_t>(m.data.size()));
            put32(b, d + 12, static_cast<uint32_t>(m.data.size()));
        }
    }
    // This is taken before any directory entry is written, so it is also the length of a file cut
    // just before its directory.
    z.directory = b.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const std::size_t at = b.size();
        b.resize(at + 46);
        put32(b, at, 0x02014B50);
        put16(b, at + 4, 20);
        put16(b, at + 6, 20);
        put16(b, at + 8, m.descriptor ? 8 : 0);
        put16(b, at + 10, m.method);
        // The directory holds the real sizes even for a member with a descriptor. That is how a
        // stored mimetype whose local header says zero can still be read.
        put32(b, at + 20, static_cast<uint32_t>(m.data.size()));
        put32(b, at + 24, static_cast<uint32_t>(m.data.size()));
        put16(b, at + 28, static_cast<uint32_t>(m.name.size()));
        // Offsets are looked up by index, so locals must keep the order of members.
        put32(b, at + 42, static_cast<uint32_t>(locals[i]));
        append(b, m.name);
    }
    z.end = b.size();
    b.resize(z.end + 22);
    put32(b, z.end, 0x06054B50);
    // The two counts are the entries on this disk and in total, and they agree because the archive
    // has one part. The field has 16 bits, which the largest archive here, with 6001 members,
    // fits.
    put16(b, z.end + 8, static_cast<uint32_t>(members.size()));
    put16(b, z.end + 10, static_cast<uint32_t>(members.size()));
    put32(b, z.end + 12, static_cast<uint32_t>(z.end - z.directory));
    // The directory's offset shifts with base, but its size does not. In an archive whose offsets
    // ignore the stub, the directory still ends where the end record starts, so the size is enough
    // to place it.
    put32(b, z.end + 16, static_cast<uint32_t>(z.directory - base));
    // The length field has 16 bits, so 65535 is the longest comment that can be built faithfully.
    put16(b, z.end + 20, static_cast<uint32_t>(comment.size()));
    append(b, comment);
    return z;
}

// Every member gets the one stored byte "x", so a [Content_Types].xml made here names no type and
// the answer can come only from the names.
std::vector<Member> named(std::initializer_list<const char*> names) {
    std::vector<Member> out;
    for (const char* n : names) out.push_back({n, "x"});
    return out;
}

// The member is stored. Its place in the archive is up to the caller, and one row puts it second
// on purpose.
Member mimetype(const std::string& text) { return {"mimetype", text}; }

// A member whose data is text, deflated as a ZIP writer deflates it (raw
// deflate, method 8).
Member deflated(const std::string& name, const std::string& text) {
    // The zeroed stream selects zlib's default allocators. EXPECT is used because ASSERT returns
    // without a value, which a function returning a Member cannot do.
    z_stream z{};
    // Negative window bits ask for raw deflate without the zlib header and trailer, which is the
    // form a ZIP member holds.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so a single call with Z_FINISH can reach the end
    // of the stream and no loop is needed.
    std::string out(deflateBound(&z, text.size()), '\0');
    // zlib's input pointer is not const unless it is built so, hence the cast; deflate only reads
    // from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The string was sized for the worst case. Without this cut the trailing zeros would count as
    // member data and enter the size fields.
    out.resize(z.total_out);
    deflateEnd(&z);
    return {name, out, 8};
}

// [Content_Types].xml as Office writes it, with the main part's type.
std::string contentTypes(const std::string& mainType, const std::string& padding = "") {
    // The padding goes before the Override element, so it pushes the main type deeper into the
    // text without changing the markup's meaning. The part name is /main.xml whatever the members
    // are called, so the rows using this cannot depend on the part name matching.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + padding +
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/main.xml\" ContentType=\"" + mainType + "\"/></Types>";
}

// ---- Real archives ----------------------------------------------------------------

TEST(ZipArchives, ArchivesFromRealToolsClassifyByTheirMembers) {
    // Paths start at the source tree and not at the fixture folder, because one of the archives
    // lies under samples.
    const struct {
        const char* path;  // from the source tree
        FIZipKind kind;
    } cases[] = {
        {"tests/fixtures/extended/docx.docx", FIZipDocx},
        {"tests/fixtures/extended/xlsx.xlsx", FIZipXlsx},
        {"tests/fixtures/extended/pptx.pptx", FIZipPptx},
        {"tests/fixtures/extended/docm.docm", FIZipDocm},
        {"tests/fixtures/extended/xlsm.xlsm", FIZipXlsm},
        {"tests/fixtures/extended/pptm.pptm", FIZipPptm},
        {"tests/fixtures/extended/odt.odt", FIZipOdfText},
        {"tests/fixtures/extended/ods.ods", FIZipOdfSpreadsheet},
        {"tests/fixtures/extended/odp.odp", FIZipOdfPresentation},
        {"tests/fixtures/extended/odg.odg", FIZipOdfGraphics},
        {"tests/fixtures/extended/ott.ott", FIZipOdfTextTemplate},
        {"tests/fixtures/extended/ots.ots", FIZipOdfSpreadsheetTemplate},
        {"tests/fixtures/extended/epub.epub", FIZipEpub},
        {"tests/fixtures/extended/jar.jar", FIZipJar},
        {"tests/fixtures/extended/apk.apk", FIZipApk},
        {"tests/fixtures/extended/xps.xps", FIZipXps},
        {"tests/fixtures/extended/kmz.kmz", FIZipKmz},
        {"tests/fixtures/extended/3mf.3mf", FIZip3mf},
        {"tests/fixtures/extended/xpi.xpi", FIZipXpi},
        {"tests/fixtures/extended/openraster.ora", FIZipOpenRaster},
        {"tests/fixtures/extended/empty.zip", FIZipEmpty},
        {"tests/fixtures/extended/zip64.zip", FIZipOther},
        {"tests/fixtures/archive/1803_unzipsfx.sfx", FIZipOther},  // found through its end record
        {"samples/archive.zip", FIZipOther},
        // Packages that Info-ZIP's zip wrote from members named as their formats
        // name them (the mimetype first and stored, for OpenDocument).
        {"tests/fixtures/containers/ooxml-other.zip", FIZipOoxmlOther},
        {"tests/fixtures/containers/xlsb.xlsb", FIZipXlsb},
        {"tests/fixtures/containers/vsdx.vsdx", FIZipVsdx},
        {"tests/fixtures/containers/odf-formula.odf", FIZipOdfFormula},
        {"tests/fixtures/containers/odf-other.odc", FIZipOdfChart},  // a chart, a kind of its own now
        {"tests/fixtures/containers/odf-presentation-template.otp", FIZipOdfPresentationTemplate},
        {"tests/fixtures/containers/odf-graphics-template.otg", FIZipOdfGraphicsTemplate},
        {"tests/fixtures/containers/odf-database.odb", FIZipOdfDatabase},
        // Python's zipfile (make-containers.sh): deflated members.
        {"tests/fixtures/extended/dotx.dotx", FIZipDotx},
        {"tests/fixtures/extended/dotm.dotm", FIZipDotm},
        {"tests/fixtures/extended/xltx.xltx", FIZipXltx},
        {"tests/fixtures/extended/xltm.xltm", FIZipXltm},
        {"tests/fixtures/extended/xlam.xlam", FIZipXlam},
        {"tests/fixtures/extended/potx.potx", FIZipPotx},
        {"tests/fixtures/extended/potm.potm", FIZipPotm},
        {"tests/fixtures/extended/ppsx.ppsx", FIZipPpsx},
        {"tests/fixtures/extended/ppsm.ppsm", FIZipPpsm},
        {"tests/fixtures/extended/ppam.ppam", FIZipPpam},
        {"tests/fixtures/extended/vsdm.vsdm", FIZipVsdm},
        {"tests/fixtures/extended/vssx.vssx", FIZipVssx},
        {"tests/fixtures/extended/vssm.vssm", FIZipVssm},
        {"tests/fixtures/extended/vstx.vstx", FIZipVstx},
        {"tests/fixtures/extended/vstm.vstm", FIZipVstm},
        {"tests/fixtures/extended/oxps.oxps", FIZipOxps},
        {"tests/fixtures/extended/odt-deflated-mimetype.odt", FIZipOdfText},
        {"tests/fixtures/extended/ods-manifest-only.ods", FIZipOdfSpreadsheet},
        {"tests/fixtures/extended/sxw.sxw", FIZipSunWriter},
        {"tests/fixtures/extended/sxc.sxc", FIZipSunCalc},
    };
    for (const auto& c : cases) {
        const Bytes b = fitest::readFile(std::string(TAVFI_SOURCE_DIR) + "/" + c.path);
        ASSERT_FALSE(b.empty()) << c.path;
        const auto got = classify(b);
        EXPECT_EQ(kindName(got.kind), kindName(c.kind)) << c.path;
        // This is a ceiling for every archive in the table, so a change that reads more of a
        // member to tell one kind can fail on another's row.
        EXPECT_LE(got.delivered, 16u * 1024) << c.path;
    }
}

// The ZIP64 archive's end record has 0xFFFFFFFF for the directory's offset;
// only the ZIP64 record has the real one.
TEST(ZipArchives, Zip64DirectoryIsFoundThroughItsLocator) {
    const Bytes b = fitest::readFile(fitest::fixturePath("extended/zip64.zip"));
    ASSERT_GE(b.size(), 22u);
    // The end record takes the last 22 bytes when there is no comment, and its directory offset is
    // at 16 within it, so the field begins 22 - 16 = 6 bytes from the end. The check makes sure
    // that the fixture really has the marker in place of an offset.
    ASSERT_EQ(b[b.size() - 6], 0xFF);  // the end record's directory offset
    Bytes noLocal = b;
    // With this byte broken, the fallback of walking local headers from the start has nothing to
    // begin with. "Other" in place of "None" then shows that the directory was reached through the
    // ZIP64 record.
    noLocal[0] = 'X';  // no local header at 0: only the directory can tell
    EXPECT_EQ(kindName(classify(noLocal).kind), "Other");
}

// ---- Names and precedence -------------------------------------------------------------

TEST(ZipArchives, MemberNamesDecide) {
    // Rows come in near pairs that fix the edge of a rule. A macro project counts inside any
    // folder but not at the root, an Android manifest needs code beside it to be an APK, and a
    // .kml or .fb2 member counts only at the root. Where several rules fit, the row fixes which
    // one wins, as with word/ over xl/.
    const struct {
        const char* what;
        std::vector<Member> members;
        // Several rows expect FIZipOther, which means that the archive was read but fits no kind.
        // FIZipNone would mean that no archive was recognised.
        FIZipKind kind;
    } cases[] = {
        {"binary workbook", named({"[Content_Types].xml", "xl/workbook.bin", "xl/styles.bin"}), FIZipXlsb},
        {"binary workbook with macros is still binary",
            named({"[Content_Types].xml", "xl/workbook.bin", "xl/vbaProject.bin"}), FIZipXlsb},
        {"drawing", named({"[Content_Types].xml", "visio/document.xml"}), FIZipVsdx},
        {"another package", named({"[Content_Types].xml", "_rels/.rels", "package.nuspec"}), FIZipOoxmlOther},
        {"part names without case", named({"[CONTENT_TYPES].XML", "Word/Document.xml"}), FIZipDocx},
        {"word parts without content types", named({"word/document.xml"}), FIZipOther},
        {"a macro project of another part", named({"[Content_Types].xml", "word/document.xml", "xl/vbaProject.bin"}),
            FIZipDocm},
        {"a macro project elsewhere", named({"[Content_Types].xml", "word/document.xml", "vbaProject.bin"}),
            FIZipDocx},
        {"word before a stray xl folder", named({"[Content_Types].xml", "xl/a.xml", "word/document.xml"}), FIZipDocx},
        {"APK with a signed manifest", named({"META-INF/MANIFEST.MF", "AndroidManifest.xml", "classes.dex"}), FIZipApk},
        {"Android manifest without code", named({"AndroidManifest.xml", "META-INF/MANIFEST.MF"}), FIZipJar},
        {"a class alone", named({"org/example/A.class"}), FIZipJar},
        {"XPS by its pages", named({"[Content_Types].xml", "Documents/1/Pages/1.fpage"}), FIZipXps},
        {"XPS sequence alone", named({"FixedDocumentSequence.fdseq"}), FIZipXps},
        {"a sequence in a folder", named({"a/FixedDocumentSequence.fdseq"}), FIZipOther},
        {"3MF model without content types", named({"3D/3dmodel.model"}), FIZipOther},
        {"signed extension", named({"META-INF/manifest.mf", "META-INF/mozilla.rsa", "manifest.json"}), FIZipXpi},
        {"KML in a folder", named({"files/doc.kml"}), FIZipOther},
        {"KML at the root", named({"Placemarks.kml", "files/icon.png"}), FIZipKmz},
        {"a wallet pass", named({"pass.json", "manifest.json", "signature", "icon.png"}), FIZipPkPass},
        {"a pass without its manifest", named({"pass.json", "icon.png"}), FIZipOther},
        {"Keynote 5", named({"index.apxl", "QuickLook/Thumbnail.jpg", "thumbs/st0.tiff"}), FIZipKeynote5},
        {"a zipped FictionBook", named({"book.fb2"}), FIZipFictionBook},
        {"a FictionBook in a folder", named({"books/book.fb2"}), FIZipOther},
        {"OpenDocument with its mimetype compressed",
            {{"mimetype", "application/vnd.oasis.opendocument.text", 8}, {"META-INF/manifest.xml"}}, FIZipOdfOther},
        {"OpenDocument with its mimetype empty", {{"mimetype", ""}, {"META-INF/manifest.xml"}}, FIZipOdfOther},
        {"a package of another format with a manifest",
            {mimetype("application/x-vnd.example"), {"META-INF/manifest.xml"}}, FIZipOther},
        {"plain members", named({"notes.txt", "photo.gif"}), FIZipOther},
        {"a member named with nothing", named({""}), FIZipOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindName(classify(buildZip(c.members).bytes).kind), kindName(c.kind)) << c.what;
    }
}

// The type must match in full, apart from a trailing line break. A longer "epub+zipx" is therefore
// Other, while an unknown type under the OpenDocument prefix, such as one ending in ".tex", falls
// to OdfOther. The row with odd bytes passes an explicit length of 22, 20 for the type and 2 for
// what follows, since a plain literal would end at its NUL.
TEST(ZipArchives, StoredMimetypeDecides) {
    const struct {
        const char* what;
        std::vector<Member> members;
        FIZipKind kind;
    } cases[] = {
        {"text", {mimetype("application/vnd.oasis.opendocument.text")}, FIZipOdfText},
        {"spreadsheet", {mimetype("application/vnd.oasis.opendocument.spreadsheet")}, FIZipOdfSpreadsheet},
        {"presentation", {mimetype("application/vnd.oasis.opendocument.presentation")}, FIZipOdfPresentation},
        {"graphics", {mimetype("application/vnd.oasis.opendocument.graphics")}, FIZipOdfGraphics},
        {"formula", {mimetype("application/vnd.oasis.opendocument.formula")}, FIZipOdfFormula},
        {"chart", {mimetype("application/vnd.oasis.opendocument.chart")}, FIZipOdfChart},
        {"text template", {mimetype("application/vnd.oasis.opendocument.text-template")}, FIZipOdfTextTemplate},
        {"spreadsheet template", {mimetype("application/vnd.oasis.opendocument.spreadsheet-template")},
            FIZipOdfSpreadsheetTemplate},
        {"presentation template", {mimetype("application/vnd.oasis.opendocument.presentation-template")},
            FIZipOdfPresentationTemplate},
        {"graphics template", {mimetype("application/vnd.oasis.opendocument.graphics-template")},
            FIZipOdfGraphicsTemplate},
        {"database", {mimetype("application/vnd.oasis.opendocument.base")}, FIZipOdfDatabase},
        {"master document", {mimetype("application/vnd.oasis.opendocument.text-master")}, FIZipOdfTextMaster},
        {"another OpenDocument type", {mimetype("application/vnd.oasis.opendocument.example")}, FIZipOdfOther},
        {"an OpenOffice.org 1 text", {mimetype("application/vnd.sun.xml.writer")}, FIZipSunWriter},
        {"a KOffice text package", {mimetype("application/x-kword"), {"maindoc.xml"}}, FIZipKWord},
        {"a KOffice drawing package", {mimetype("application/x-karbon"), {"maindoc.xml"}}, FIZipKarbon},
        {"EPUB", {mimetype("application/epub+zip"), {"META-INF/container.xml"}}, FIZipEpub},
        {"OpenRaster", {mimetype("image/openraster"), {"stack.xml"}}, FIZipOpenRaster},
        {"a line break after the type", {mimetype("application/epub+zip\r\n")}, FIZipEpub},
        {"sizes in a data descriptor",
            {{"mimetype", "application/vnd.oasis.opendocument.text", 0, true}, {"content.xml"}}, FIZipOdfText},
        {"not first, but stored", {{"META-INF/manifest.xml"}, mimetype("application/vnd.oasis.opendocument.text")},
            FIZipOdfText},
        {"an unknown type", {mimetype("application/x-unknown"), {"a.txt"}}, FIZipOther},
        {"an empty mimetype", {mimetype(""), {"a.txt"}}, FIZipOther},
        {"a prefix of a known type", {mimetype("application/vnd.oasis.opendocument.tex")}, FIZipOdfOther},
        {"a known type and more", {mimetype("application/epub+zipx")}, FIZipOther},
        {"a type too long to be one", {mimetype(std::string(200, 'a'))}, FIZipOther},
        {"bytes other than a type", {mimetype(std::string("application/epub+zip\0\1", 22))}, FIZipOther},
        {"the type compressed", {{"mimetype", "application/epub+zip", 8}}, FIZipOther},
        {"another name", {{"MIMETYPE", "application/epub+zip"}}, FIZipOther},
        {"the mimetype wins over OOXML names",
            {mimetype("application/vnd.oasis.opendocument.text"), {"[Content_Types].xml"}, {"word/document.xml"}},
            FIZipOdfText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindName(classify(buildZip(c.members).bytes).kind), kindName(c.kind)) << c.what;
    }
}

// ---- What the inflated members say ----------------------------------------------------

TEST(ZipArchives, TheMainPartsContentTypeRefinesTheFolder) {
    // This one type serves several rows, so that they differ only in where it stands and which
    // parts lie beside it. It yields Dotx only with a word/ part; with xl/ parts or none, the
    // answer stays with the folder or with the general package.
    const std::string wordTemplate = "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
    // The 71,680 spaces deflate to very little, so the row stays within the read limit checked
    // below. What hides the type is the bound on inflated text, not the bound on input.
    const std::string padding(70 * 1024, ' ');  // past the text a rule reads of a member
    const struct {
        const char* what;
        std::vector<Member> members;
        FIZipKind kind;
    } cases[] = {
        {"a word-processing template", {deflated("[Content_Types].xml", contentTypes(wordTemplate)), {"word/document.xml"}},
            FIZipDotx},
        {"stored, not deflated", {{"[Content_Types].xml", contentTypes(wordTemplate)}, {"word/document.xml"}}, FIZipDotx},
        {"a slide show", {deflated("[Content_Types].xml",
            contentTypes("application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml")),
            {"ppt/presentation.xml"}}, FIZipPpsx},
        {"a macro-enabled workbook by its type, with no macro project", {deflated("[Content_Types].xml",
            contentTypes("application/vnd.ms-excel.sheet.macroEnabled.main+xml")), {"xl/workbook.xml"}}, FIZipXlsm},
        {"a Visio stencil", {deflated("[Content_Types].xml", contentTypes("application/vnd.ms-visio.stencil.main+xml")),
            {"visio/document.xml"}}, FIZipVssx},
        {"types compare without case", {deflated("[Content_Types].xml",
            contentTypes("application/vnd.ms-word.template.MACROENABLEDTEMPLATE.main+xml")), {"word/document.xml"}},
            FIZipDotm},
        {"a template's type with the parts of another folder", {deflated("[Content_Types].xml",
            contentTypes(wordTemplate)), {"xl/workbook.xml"}}, FIZipXlsx},
        {"a template's type and no parts", {deflated("[Content_Types].xml", contentTypes(wordTemplate))},
            FIZipOoxmlOther},
        {"the plain document's type", {deflated("[Content_Types].xml",
            contentTypes("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")),
            {"word/document.xml"}}, FIZipDocx},
        {"damaged deflate data: the folder decides", {{"[Content_Types].xml", contentTypes(wordTemplate), 8},
            {"word/document.xml"}}, FIZipDocx},
        {"the type past the text read: the folder decides", {deflated("[Content_Types].xml",
            contentTypes(wordTemplate, padding)), {"word/document.xml"}}, FIZipDocx},
        {"the type in another member", {deflated("[Content_Types].xml", contentTypes("application/xml")),
            deflated("word/document.xml", wordTemplate)}, FIZipDocx},
    };
    for (const auto& c : cases) {
        const auto got = classify(buildZip(c.members).bytes);
        EXPECT_EQ(kindName(got.kind), kindName(c.kind)) << c.what;
        // The ceiling is higher than for the real archives and holds for every row, those with
        // damaged or padded types included.
        EXPECT_LE(got.delivered, 48u * 1024) << c.what;
    }
}

TEST(ZipArchives, XpsAndOpenXpsByTheirRelationships) {
    // Only the namespace varies between the XPS and OpenXPS rows, so a difference in their answers
    // can come from nothing else. The other rows show that it counts only in _rels/.rels, and only
    // beside a sequence or pages.
    const auto rels = [](const std::string& ns) {
        return deflated("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"R0\" Type=\"" + ns + "\" Target=\"/FixedDocumentSequence.fdseq\"/>"
                                       "</Relationships>");
    };
    const struct {
        const char* what;
        std::vector<Member> members;
        FIZipKind kind;
    } cases[] = {
        {"XPS", {rels("http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"),
            {"FixedDocumentSequence.fdseq"}}, FIZipXps},
        {"OpenXPS", {rels("http://schemas.openxps.org/oxps/v1.0/fixedrepresentation"), {"FixedDocumentSequence.fdseq"}},
            FIZipOxps},
        {"OpenXPS by its pages", {{"[Content_Types].xml"}, rels("http://schemas.openxps.org/oxps/v1.0/fixedrepresentation"),
            {"Documents/1/Pages/1.fpage"}}, FIZipOxps},
        {"the namespace elsewhere than the relationships",
            {deflated("[Content_Types].xml", "http://schemas.openxps.org/"), {"Documents/1/Pages/1.fpage"}}, FIZipXps},
        {"OpenXPS relationships without a sequence or pages",
            {rels("http://schemas.openxps.org/oxps/v1.0/fixedrepresentation"), {"a.txt"}}, FIZipOther},
    };
    for (const auto& c : cases) EXPECT_EQ(kindName(classify(buildZip(c.members).bytes).kind), kindName(c.kind)) << c.what;
}

TEST(ZipArchives, ADeflatedMimetypeOrTheManifestTellsThePackage) {
    // Wraps one file entry in the manifest's root element and deflates it, so each row has to
    // write just the entry under test.
    const auto manifest = [](const std::string& entry) {
        return deflated("META-INF/manifest.xml",
                        "<?xml version=\"1.0\"?>\n<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
                        "manifest:1.0\">\n" + entry + "\n</manifest:manifest>");
    };
    // The full path "/" stands for the package itself. An entry for a part, such as content.xml,
    // says nothing about the archive's kind.
    const std::string spreadsheet =
        "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>";
    // The rows set an order of trust: a mimetype member that can be read comes first, whether
    // stored or deflated, and the manifest is asked when that member is absent, damaged or too
    // long. An entry whose type has no closing quote gives no kind at all.
    const struct {
        const char* what;
        std::vector<Member> members;
        FIZipKind kind;
    } cases[] = {
        {"the mimetype deflated", {deflated("mimetype", "application/vnd.oasis.opendocument.text"), {"content.xml"}},
            FIZipOdfText},
        {"no mimetype: the manifest's entry for the package", {{"content.xml"}, manifest(spreadsheet)},
            FIZipOdfSpreadsheet},
        {"the entry's attributes the other way round", {{"content.xml"}, manifest(
            "<manifest:file-entry manifest:media-type=\"application/vnd.sun.xml.writer\" manifest:full-path=\"/\"/>")},
            FIZipSunWriter},
        {"a stored mimetype outweighs the manifest",
            {mimetype("application/vnd.oasis.opendocument.text"), {"content.xml"}, manifest(spreadsheet)}, FIZipOdfText},
        {"a deflated mimetype outweighs the manifest",
            {deflated("mimetype", "application/vnd.oasis.opendocument.graphics"), manifest(spreadsheet)},
            FIZipOdfGraphics},
        {"a damaged mimetype: the manifest", {{"mimetype", "application/vnd.oasis.opendocument.text", 8},
            manifest(spreadsheet)}, FIZipOdfSpreadsheet},
        {"a deflated mimetype too long to be one", {deflated("mimetype", std::string(200, 'a')), manifest(spreadsheet)},
            FIZipOdfSpreadsheet},
        {"entries for parts only", {{"content.xml"}, manifest(
            "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>")}, FIZipOther},
        {"the entry's type unterminated", {{"content.xml"}, manifest(
            "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text")},
            FIZipOther},
    };
    for (const auto& c : cases) EXPECT_EQ(kindName(classify(buildZip(c.members).bytes).kind), kindName(c.kind)) << c.what;
}

// What the OpenDocument version reader finds in the archive b.
std::string odfVersion(const Bytes& b) {
    // The handle is opened over b's own bytes, which the caller keeps alive for the length of this
    // call.
    IOMemorySpec memory{b.data(), b.size(), nullptr};
    IOHandle* h = nullptr;
    // The failure is returned as text so that it appears in the comparison as a version no row
    // expects.
    if (IOOpen(&h, IOSpecMemory, &memory, 1) != 0) return "open failed";
    FIExtSource source = FIExtOpen(h);
    // The probe gets the first bytes directly and the rest through source, so the head is cut to
    // FIExtHeadSize, or to the whole archive when that is shorter.
    const FIProbeInput in{&source, b.data(), static_cast<uint32_t>(std::min<std::size_t>(b.size(), FIExtHeadSize)),
                          nullptr};
    char out[32];
    // The reader returns the length it wrote, and the string is built from that length instead of
    // a terminator. A length of 0 gives the empty string that the rows use for no version.
    const std::size_t n = FIPronomReadName("odf", in, out, sizeof out);
    // Closing has to wait until the reader has returned, because source was opened on h and in
    // points to source.
    h->Close(h);
    return std::string(out, n);
}

TEST(ZipArchives, TheManifestsRootNamesTheOpenDocumentVersion) {
    // The file entry carries version 1.2 in every manifest built here. A reader that took the
    // first version found anywhere in the text would therefore answer 1.2 in the rows that expect
    // an empty string.
    const auto root = [](const std::string& attributes) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
               "opendocument:xmlns:manifest:1.0\"" + attributes + ">\n <manifest:file-entry manifest:full-path=\"/\" "
               "manifest:version=\"1.2\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
               "</manifest:manifest>";
    };
    // Every row carries this stored type, so the archive is a text document throughout and only
    // the manifest decides the version.
    const Member type = mimetype("application/vnd.oasis.opendocument.text");
    const struct {
        const char* what;
        std::vector<Member> members;
        const char* version;
    } cases[] = {
        {"1.3, deflated as written", {type, {"content.xml"}, deflated("META-INF/manifest.xml", root(" manifest:version=\"1.3\""))},
         "1.3"},
        {"1.2 in single quotes, stored", {type, {"META-INF/manifest.xml", root(" manifest:version='1.2'")}}, "1.2"},
        {"a 1.1 manifest has no version: the file entry's does not count",
         {type, deflated("META-INF/manifest.xml", root(""))}, ""},
        {"a version with no row", {type, deflated("META-INF/manifest.xml", root(" manifest:version=\"1.4\""))}, ""},
        {"another attribute ending in version", {type, deflated("META-INF/manifest.xml", root(" x-manifest:version=\"1.3\""))},
         ""},
        {"no manifest", {type, {"content.xml"}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(odfVersion(buildZip(c.members).bytes), c.version) << c.what;
    // Without its central directory the archive's local headers lead to it.
    Zip z = buildZip({type, deflated("META-INF/manifest.xml", root(" manifest:version=\"1.3\""))});
    // The cut removes the directory and the end record together. The manifest is the last member,
    // so the walk has to pass the mimetype to reach it.
    z.bytes.resize(z.directory);
    EXPECT_EQ(odfVersion(z.bytes), "1.3");
    // The real documents LibreOffice wrote.
    EXPECT_EQ(odfVersion(fitest::readFile(fitest::fixturePath("extended/odt.odt"))), "1.3");
    // A template is read by the same rule as a document.
    EXPECT_EQ(odfVersion(fitest::readFile(fitest::fixturePath("extended/ott.ott"))), "1.3");
}

// A member that inflates a thousandfold costs what a plain one of the
// inflation's limit costs: the input read stops at its bound.
TEST(ZipArchives, AnInflationBombCostsNoMoreThanItsBounds) {
    // That is 41,943,040 spaces. Deflate can shrink data by about 1032 to 1, which still leaves
    // some 40 KB of compressed input.
    const Member bomb = deflated("[Content_Types].xml", std::string(40u << 20, ' '));
    // This guards the test's premise: were the compressed member shorter than the input bound,
    // reading all of it would pass and the bound would go untested.
    ASSERT_GT(bomb.data.size(), 32u * 1024);  // more than the input a member may cost
    const auto got = classify(buildZip({bomb, {"word/document.xml"}}).bytes);
    // Nothing in the inflated text names a type, so the word/ part decides, and the bomb must not
    // keep that answer from being given.
    EXPECT_EQ(kindName(got.kind), "Docx");
    // The 32 KiB a member may cost leave 2 KiB for the headers, the directory and the end record.
    EXPECT_LE(got.delivered, 34u * 1024) << "of " << bomb.data.size();
}

// ---- Where the directory is ---------------------------------------------------------

TEST(ZipArchives, TheDirectoryIsFoundWhereverTheEndRecordSays) {
    // The kind needs two of the names, so "Pptx" shows that the directory was read as a whole and
    // at the right place.
    const auto members = named({"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"});
    // With the stub in front there is no local header at offset 0, so the two rows using it cannot
    // pass through the fallback.
    const Bytes stub(3000, 0x90);
    const struct {
        const char* what;
        // In the last row a search from the end of the file meets the false signature first. Its
        // comment length would be "cc", 0x6363 = 25443, with only 22 bytes left after it, so it
        // has to be turned down and the search continued to the real record.
        Zip zip;
    } cases[] = {
        {"plain", buildZip(members)},
        {"after a stub, offsets from the file's start", buildZip(members, stub)},
        {"after a stub, offsets from the archive's start", buildZip(members, stub, "", false)},
        {"before a comment", buildZip(members, {}, std::string(1000, 'c'))},
        {"before a comment past one chunk", buildZip(members, {}, std::string(9000, 'c'))},
        {"before the longest comment", buildZip(members, {}, std::string(65535, 'c'))},
        {"before a comment holding an end signature", buildZip(members, {}, "PK\x05\x06" + std::string(40, 'c'))},
    };
    for (const auto& c : cases) {
        const auto got = classify(c.zip.bytes);
        EXPECT_EQ(kindName(got.kind), "Pptx") << c.what;
        EXPECT_LE(got.delivered, got.budget) << c.what;
    }
}

TEST(ZipArchives, EmptyArchives) {
    // Apart from the signature the record is all zeros: no entries and a directory of size 0 at
    // offset 0. That is a complete archive without members.
    Bytes end(22);
    put32(end, 0, 0x06054B50);
    EXPECT_EQ(kindName(classify(end).kind), "Empty");
    Bytes commented = end;
    // The length must equal the five bytes added below, because a comment that does not fit the
    // file makes the record unusable.
    put16(commented, 20, 5);
    fitest::putBytes(commented, 22, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(kindName(classify(commented).kind), "Empty");
    // An end record that claims members has nothing to point at.
    Bytes claims = end;
    put16(claims, 8, 1);
    put16(claims, 10, 1);
    // The record asks for a directory of 46 bytes, one entry's fixed part, but nothing lies before
    // it. The answer is None and not Empty, since the entry count rules out an empty archive.
    put32(claims, 12, 46);
    EXPECT_EQ(kindName(classify(claims).kind), "None");
    // Too short to be an end record.
    EXPECT_EQ(kindName(classify(Bytes(end.begin(), end.begin() + 21)).kind), "None");
    // No bytes at all is a valid input and must give an answer like any other.
    EXPECT_EQ(kindName(classify({}).kind), "None");
}

// A file cut before its directory: the local headers tell.
TEST(ZipArchives, ATruncatedArchiveIsReadFromItsLocalHeaders) {
    // The third member is what makes this Docm, so the walk has to step over two members by their
    // sizes. The first takes 30 + 19 + 500 = 549 bytes, which puts the second header at 549, and
    // that one takes 30 + 17 + 1 = 48, which puts the third at 597.
    const Zip z = buildZip({{"[Content_Types].xml", std::string(500, 'x')}, {"word/document.xml", "y"},
                            {"word/vbaProject.bin", "z"}});
    const Bytes cut(z.bytes.begin(), z.bytes.begin() + static_cast<std::ptrdiff_t>(z.directory));
    EXPECT_EQ(kindName(classify(cut).kind), "Docm");
    // The walk ends at a member whose size is in a data descriptor.
    const Zip d = buildZip({{"[Content_Types].xml", "x", 8, true}, {"word/document.xml", "y"}});
    // The first local header gives size 0 although a byte of data and a descriptor follow, so the
    // place of the second header is unknown. Only [Content_Types].xml is seen, which is the
    // general package and not Docx.
    const Bytes cutD(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(d.directory));
    EXPECT_EQ(kindName(classify(cutD).kind), "OoxmlOther");
}

// ---- Damage ----------------------------------------------------------------------------

TEST(ZipArchives, DamagedEndRecordsAndDirectoriesAnswerNoneOrOther) {
    const Zip good = buildZip(named({"[Content_Types].xml", "word/document.xml"}));
    // Every row damages a copy of this archive, so its undamaged kind is settled first; otherwise
    // a row expecting Docx would prove nothing.
    ASSERT_EQ(classify(good.bytes).kind, FIZipDocx);
    // The lambdas capture these by value. They stay valid for every row because damage overwrites
    // fields in place and never moves them.
    const std::size_t e = good.end, d = good.directory;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        // Which answer is right depends on whether a directory was accepted. If the end record or
        // its pointer fails, the local headers are walked and give Docx. Once a directory is
        // accepted its contents stand, so no entries gives Other, and an entry broken after the
        // first name gives OoxmlOther. A count of 65535 is the ZIP64 marker, and this archive has
        // no ZIP64 record to follow.
        FIZipKind kind;
    } cases[] = {
        // The local headers still tell when the end record is not to be had.
        {"comment length past the end", [=](Bytes& b) { put16(b, e + 20, 0xFFFF); }, FIZipDocx},
        {"comment length one past the end", [=](Bytes& b) { put16(b, e + 20, 1); }, FIZipDocx},
        {"directory offset past the end", [=](Bytes& b) { put32(b, e + 16, 0xFFFFFF00); }, FIZipDocx},
        {"directory size past the start", [=](Bytes& b) {
             // The size is made impossible too, so neither the recorded offset nor a position
             // counted back from the end record can lead to a directory.
             put32(b, e + 16, 0xFFFFFF00);
             put32(b, e + 12, 0x7FFFFFFF);
         }, FIZipDocx},
        {"65535 entries", [=](Bytes& b) { put16(b, e + 8, 0xFFFF), put16(b, e + 10, 0xFFFF); }, FIZipDocx},
        {"no entries", [=](Bytes& b) { put16(b, e + 8, 0), put16(b, e + 10, 0); }, FIZipOther},
        {"a name past the directory", [=](Bytes& b) { put16(b, d + 28, 0xFFFF); }, FIZipOther},
        {"an extra field past the directory", [=](Bytes& b) { put16(b, d + 30, 0xFFFF); }, FIZipOoxmlOther},
        {"a broken second header", [=](Bytes& b) { b[d + 46 + 19] = 'X'; }, FIZipOoxmlOther},
        {"no local header and no directory", [=](Bytes& b) {
             // Both ways in are closed, the local header at 0 and the directory, so this is the
             // row that ends in None.
             b[0] = 'X';
             put32(b, e + 16, 0xFFFFFF00);
         }, FIZipNone},
        {"a local name past the end, no directory", [=](Bytes& b) {
             // Offset 26 is the name length in the first local header, and breaking the end
             // signature forces the walk onto it. The answer is Other and not None because the
             // file still starts with a local header, though no name can be read.
             put16(b, 26, 0xFFFF);
             b[e] = 'X';
         }, FIZipOther},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one row's damage out of the next.
        Bytes b = good.bytes;
        c.damage(b);
        const auto got = classify(b);
        EXPECT_EQ(kindName(got.kind), kindName(c.kind)) << c.what;
        EXPECT_LE(got.delivered, 4096u) << c.what;
    }
}

TEST(ZipArchives, CutCopiesAnswerNoOtherKind) {
    for (const char* name : {"docx.docx", "odt.odt", "jar.jar", "epub.epub", "xlsm.xlsm", "zip64.zip"}) {
        const Bytes whole = fitest::readFile(fitest::fixturePath(std::string("extended/") + name));
        // The expected kind is what the classifier says of the whole file. This test is about
        // consistency under cutting; that the whole files are classified correctly is checked in
        // the table of real archives.
        const FIZipKind kind = classify(whole).kind;
        // Starting at 0 includes the empty file. A step of 37 bytes makes the cuts fall inside
        // headers, names and data without trying every length.
        for (std::size_t n = 0; n < whole.size(); n += 37) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            const auto got = classify(cut);
            // A cut copy may lose the members that tell a macro-enabled form.
            const bool family = (kind == FIZipXlsm && got.kind == FIZipXlsx) || got.kind == FIZipOoxmlOther;
            // OoxmlOther is allowed for any of the files, since a cut can leave
            // [Content_Types].xml as the only name that can be read. A drop from Xlsm to Xlsx is
            // the one other change accepted.
            EXPECT_TRUE(got.kind == FIZipNone || got.kind == FIZipOther || got.kind == kind || family)
                << name << " cut at " << n << ": " << kindName(got.kind);
            EXPECT_LE(got.delivered, got.budget);
        }
    }
}

// ---- Bounds --------------------------------------------------------------------------------

TEST(ZipArchives, ALargeDirectoryIsReadWithinItsBound) {
    std::vector<Member> many;
    // The members have no data, so the archive's size comes from headers and names.
    for (int i = 0; i < 6000; ++i) many.push_back({"files/member-" + std::to_string(i) + ".txt"});
    many.push_back({"doc.kml"});  // past the directory's bound
    const Zip z = buildZip(many);
    // From member 1000 on, an entry takes 46 + 21 = 67 bytes, so those 5000 alone need 335,000.
    // The check keeps the list far longer than what the classifier may read.
    ASSERT_GT(z.end - z.directory, 200u * 1024);
    const auto got = classify(z.bytes);
    // The .kml name is the last entry and out of reach, so "Other" is the expected price of the
    // bound.
    EXPECT_EQ(kindName(got.kind), "Other");
    EXPECT_LE(got.delivered, 56u * 1024);
    // The same directory with its bound members first.
    many.insert(many.begin(), Member{"doc.kml"});
    // Removing the old last entry keeps the same set of members, so only the position of doc.kml
    // differs from the first archive.
    many.pop_back();
    EXPECT_EQ(kindName(classify(buildZip(many).bytes).kind), "Kmz");
}

// The last 64 KiB full of end signatures, none valid: the search gives up
// at its bound.
TEST(ZipArchives, TheEndRecordSearchStopsAtItsBound) {
    Bytes b(200 * 1024);
    // Each false record would read its directory offset from another signature, 0x06054B50 or
    // about 101 million, far past the 204,800 bytes here. None can be accepted, and there is no
    // local header at 0 to fall back on.
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) put32(b, i, 0x06054B50);
    const auto got = classify(b);
    EXPECT_EQ(kindName(got.kind), "None");
    // The end record can start at most 22 + 65535 = 65557 bytes before the end of the file, so
    // reading further back would be useless. The total allowed is 65,977 bytes, under a third of
    // this file.
    EXPECT_LE(got.delivered, 22u + 65535 + 20 * 21);
    // A file of local headers with no end: the walk stops after its steps.
    Bytes locals;
    for (int i = 0; i < 1000; ++i) {
        // Each header is written at the current end, so the put helpers extend the buffer. With a
        // name of one byte and sizes of zero a header takes 31 bytes, and the next one follows
        // directly.
        const std::size_t at = locals.size();
        put32(locals, at, 0x04034B50);
        put16(locals, at + 26, 1);
        put8(locals, at + 30, 'a');
    }
    const auto walked = classify(locals);
    EXPECT_EQ(kindName(walked.kind), "Other");
    // The first term is the walk's share: 256 headers of 31 bytes, 7936 in all, out of the 1000
    // present. The search for an end record, which finds none, accounts for the 22 + 65535.
    EXPECT_LE(walked.delivered, 256u * 31 + 22 + 65535 + 64 * 21 + 64);
}

TEST(ZipArchives, ASmallBudgetEndsTheReadingWithoutAnotherKind) {
    const Bytes docx = fitest::readFile(fitest::fixturePath("extended/docx.docx"));
    // The budgets run from nothing at all through less than one header to a few kilobytes, so the
    // reading stops at different stages. Running out may weaken the answer to a more general one,
    // but must not turn it into another specific kind.
    for (uint64_t budget : {0, 10, 30, 100, 1000, 2000, 3000, 4000}) {
        const auto got = classify(docx, budget);
        EXPECT_TRUE(got.kind == FIZipNone || got.kind == FIZipOther || got.kind == FIZipDocx ||
                    got.kind == FIZipOoxmlOther)
            << budget << ": " << kindName(got.kind);
        // The limit is checked against the budget passed in, so even a budget of 0 must hold
        // exactly.
        EXPECT_LE(got.delivered, budget);
    }
}

}  // namespace

namespace {

// What the reasons of a best answer say tells a kind, from its row.
TEST(ContainerKinds, TheEvidenceInWordsIsTheRowsRule) {
    // The expected strings are spelled out in full, so a change to the rule of one of these kinds
    // has to be repeated here. Alternatives within a rule are joined by "; or ", as the
    // macro-enabled document and the SVG rows show.
    const struct {
        std::string_view evidence, expected;
    } cases[] = {
        {FIZipKindEvidence[FIZipOther], "readable members of none of the kinds"},
        {FIZipKindEvidence[FIZipPkPass], "pass.json and manifest.json"},
        {FIZipKindEvidence[FIZipKmz], "a .kml member at the root"},
        {FIZipKindEvidence[FIZipDocm],
         "[Content_Types].xml, word/ parts and [Content_Types].xml holding "
         "application/vnd.ms-word.document.macroEnabled.main+xml; or [Content_Types].xml, word/ parts and a "
         "/vbaProject.bin member"},
        {FIZipKindEvidence[FIZipOdfOther],
         "a media type application/vnd.oasis.opendocument....; or META-INF/manifest.xml, mimetype and no media type "
         "that can be read"},
        {FICompoundKindEvidence[FICompoundPublisher], "a \"Quill\" storage and a \"Contents\" stream"},
        {FICompoundKindEvidence[FICompoundProject], "a stream or storage named \"   1...\""},
        {FICompoundKindEvidence[FICompoundFlashPix], "the root class {56616700-C154-11CE-8553-00AA00A1F95B}"},
        {FIGzipKindEvidence[FIGzipSvg], "the first element svg; or the first element svg:svg"},
    };
    // The comparison goes by length and content, so it would pass for a string without a
    // terminator. The loop after it therefore reads the byte just past each ZIP string, which must
    // belong to the string's own storage.
    for (const auto& c : cases) EXPECT_EQ(c.evidence, c.expected);
    // NUL-terminated, as the line facts hand them out.
    for (std::string_view e : FIZipKindEvidence) EXPECT_EQ(e.data()[e.size()], '\0') << e;
}

}  // namespace
