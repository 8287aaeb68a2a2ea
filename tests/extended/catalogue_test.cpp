// The extended set's catalogue: every fixture answers its format through
// FIIdFileBest, the precedence of the best answer over real files, the
// negative cases that matter (truncated headers, near misses, random bytes
// against the strong lines), and the probes' edge cases.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "extended/probes/probes.h"
#include "extended/set.h"
#include "lines_support.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::text;

// The trailing slash is part of the value, so a fixture's name is appended as it stands.
// TAVFI_FIXTURES must be defined by the build as a string, and FilesOfTheRarerLines goes to the
// lines folder beside this one.
const std::string kDir = std::string(TAVFI_FIXTURES) + "/extended/";

using fitest::readFile;

// Identifies a fixture by its path, so the name and the whole file are there for FIIdFileBest to
// use, unlike bestOf, which the other tests hand bytes in memory. The check is an EXPECT because
// gtest's ASSERT macros return without a value and cannot stand in a function that returns one;
// after a failure the caller goes on with whatever the answer then holds.
FIAnswer bestOfFile(const std::string& name) {
    FIAnswer a{};
    const std::string path = kDir + name;
    EXPECT_EQ(FIIdFileBest(IOSpecPath, path.c_str(), &a), 0) << name;
    return a;
}

using fitest::bestOf;
using fitest::describe;
using fitest::idNamed;

// ---- Every fixture answers its format ---------------------------------------

TEST(Catalogue, FixturesAnswerTheirFormats) {
    // Each row sets one expectation: a format name with programId 0, or a null name with the
    // program's id. A row with a null name and 0 would ask for id 0, so a new row needs one of the
    // two filled in.
    const struct {
        const char* file;
        const char* format;  // the extended line's name, or null for the program's answer
        uint16_t programId;  // the program's own answer when format is null
    } cases[] = {
        // Images
        {"png.png", "PNG image", 0},
        {"apng.png", "APNG image", 0},
        {"jpeg_fffe.jpg", "JPEG image", 0},
        {"jpeg.jpg", nullptr, 1535},  // the program knows JFIF
        {"jp2.jp2", "JPEG 2000 image", 0},
        {"j2c.j2c", "JPEG 2000 codestream", 0},
        {"jxl_codestream.jxl", "JPEG XL codestream", 0},
        {"jxl_container.jxl", "JPEG XL image", 0},
        {"webp.webp", "WebP image", 0},
        {"heic.heic", "HEIC image", 0},
        {"avif.avif", "AVIF image", 0},
        {"bmp_v4.bmp", "BMP image", 0},
        {"bmp_v5.bmp", "BMP image", 0},
        {"bmp_v3.bmp", nullptr, 1500},
        {"bmp_core.bmp", nullptr, 1514},
        {"bigtiff.tif", "BigTIFF image", 0},
        {"tiff.tif", nullptr, 1501},
        {"psd.psd", "Photoshop document", 0},
        {"dds.dds", "DirectDraw Surface", 0},
        {"emf.emf", "Enhanced Metafile", 0},
        {"exr.exr", "OpenEXR image", 0},
        {"fits.fits", "FITS image", 0},
        {"hdr.hdr", "Radiance HDR image", 0},
        {"pam.pam", "Netpbm PAM image", 0},
        {"ppm.ppm", "Netpbm PPM image", 0},
        {"xpm.xpm", "X PixMap image", 0},
        {"sun.ras", "Sun raster image", 0},
        {"svg_doctype.svg", "SVG image", 0},
        {"gif.gif", nullptr, 1503},
        {"ico.ico", nullptr, 1515},
        // Fonts
        {"ttf.ttf", "TrueType font", 0},
        {"otf.otf", "OpenType font", 0},
        {"ttc.ttc", "TrueType font collection", 0},
        {"woff.woff", "WOFF font", 0},
        {"woff2.woff2", "WOFF2 font", 0},
        {"type1.pfa", "PostScript Type 1 font", 0},
        {"type1.pfb", "PostScript Type 1 font, binary", 0},
        {"afm.afm", "Adobe font metrics", 0},
        // Documents and data
        {"pdf.pdf", "PDF document", 0},
        {"ps.ps", "PostScript document", 0},
        {"eps.eps", "Encapsulated PostScript", 0},
        {"sqlite.sqlite", "SQLite 3 database", 0},
        {"gettext.mo", "gettext message catalog", 0},
        {"sylk.slk", "SYLK spreadsheet", 0},
        {"dif.dif", "DIF spreadsheet", 0},
        {"rtf.rtf", nullptr, 1028},
        {"dbase.dbf", nullptr, 1201},
        {"dbase_foxpro.dbf", nullptr, 1202},
        {"icalendar.ics", "iCalendar", 0},
        {"vcard.vcf", "vCard", 0},
        {"webvtt.vtt", "WebVTT", 0},
        {"certificate.pem", "X.509 certificate", 0},
        {"tzif.tzif", "TZif time zone information", 0},
        {"terminfo.terminfo", "Compiled terminfo entry", 0},
        // Archives and compression
        {"gzip.gz", "gzip archive", 0},
        {"bzip2.bz2", "bzip2 archive", 0},
        {"xz.xz", "xz archive", 0},
        {"zstd.zst", "Zstandard archive", 0},
        {"lz4.lz4", "LZ4 archive", 0},
        {"lzip.lz", "lzip archive", 0},
        {"lzma.lzma", "LZMA archive", 0},
        {"7z.7z", "7z archive", 0},
        {"cab.cab", "Cabinet archive", 0},
        {"arj.arj", "ARJ archive", 0},
        {"lha.lzh", "LHA archive", 0},
        {"cpio_newc.cpio", "cpio archive", 0},
        {"cpio_odc.cpio", "cpio archive", 0},
        {"cpio_bin.cpio", "cpio archive, binary headers", 0},
        {"ar.a", "ar archive", 0},
        {"deb.deb", "Debian binary package", 0},
        {"rpm.rpm", "RPM package", 0},
        {"iso9660.iso", "ISO 9660 image", 0},
        {"squashfs.sqfs", "Squashfs image", 0},
        {"tar.tar", nullptr, 1807},
        {"tar_v7.tar", nullptr, 1807},
        {"zip.zip", nullptr, 1802},
        // Audio and video
        {"mp3_frames.mp3", "MP3 audio", 0},
        {"mp3_id3.mp3", "MP3 audio", 0},
        {"mp2.mp2", "MPEG-1 Audio Layer II", 0},
        {"aac.aac", "AAC audio", 0},
        {"flac.flac", "FLAC audio", 0},
        {"ogg_vorbis.ogg", "Ogg Vorbis audio", 0},
        {"ogg_opus.opus", "Ogg Opus audio", 0},
        {"ogg_flac.oga", "Ogg FLAC audio", 0},
        {"ogg_speex.spx", "Ogg Speex audio", 0},
        {"ogg_theora.ogv", "Ogg Theora video", 0},
        {"aiff.aiff", "AIFF audio", 0},
        {"au.au", "Sun audio", 0},
        {"voc.voc", "Creative Voice", 0},
        {"midi.mid", "MIDI audio", 0},
        {"wav.wav", nullptr, 1700},
        {"avi.avi", nullptr, 1701},
        {"m4a.m4a", "MPEG-4 audio", 0},
        {"mp4.mp4", "MPEG-4 video", 0},
        {"mov.mov", "QuickTime movie", 0},
        {"3gp.3gp", "3GPP multimedia", 0},
        {"webm.webm", "WebM video", 0},
        {"matroska.mkv", "Matroska video", 0},
        {"flv.flv", "Flash video", 0},
        {"asf.wma", "ASF audio", 0},
        {"ac3.ac3", "AC-3 audio", 0},
        {"wavpack.wv", "WavPack audio", 0},
        {"caf.caf", "Core Audio Format", 0},
        {"mpeg_ps.mpg", "MPEG program stream", 0},
        {"mpeg_ts.ts", "MPEG transport stream", 0},
        {"mxf.mxf", "MXF media", 0},
        {"swf.swf", "Shockwave Flash", 0},
        // Programs
        {"elf_exec", "ELF executable", 0},
        {"elf_pie", "ELF position-independent executable", 0},
        {"elf_so.so", "ELF shared object", 0},
        {"elf_rel.o", "ELF relocatable object", 0},
        {"python.pyc", "Python bytecode", 0},
        {"java.class", "Java class file", 0},
        {"wasm.wasm", "WebAssembly binary", 0},
        {"script_sh.sh", "Shell script", 0},
        {"script_python.py", "Python script", 0},
        {"script_perl.pl", "Perl script", 0},
        {"script_node.js", "Node.js script", 0},
        // Text
        {"text_ascii.txt", "ASCII text", 0},
        {"text_utf8.txt", "UTF-8 text", 0},
        {"text_utf8_bom.txt", "UTF-8 text with byte-order mark", 0},
        {"text_utf16_bom.txt", "UTF-16 text with byte-order mark", 0},
        {"text_utf16le.txt", "UTF-16 text", 0},
        {"text_utf32_bom.txt", "UTF-32 text with byte-order mark", 0},
        {"text_utf32be.txt", "UTF-32 text", 0},
        {"text_latin1.txt", "ISO-8859 text", 0},
        {"text_short.txt", "Plain text", 0},
        {"empty.empty", "Empty file", 0},
        {"xml_nodecl.xml", "XML document", 0},
        {"html_bom.html", "HTML document", 0},
        {"html_comment.html", "HTML document", 0},
        {"json.json", "JSON document", 0},
        {"plist.plist", "XML property list", 0},
        // Containers (the classifiers' fixtures)
        {"docx.docx", "Office Open XML word-processing document", 0},
        {"xlsx.xlsx", "Office Open XML spreadsheet", 0},
        {"pptx.pptx", "Office Open XML presentation", 0},
        {"docm.docm", "Word macro-enabled document", 0},
        {"xlsm.xlsm", "Excel macro-enabled workbook", 0},
        {"pptm.pptm", "PowerPoint macro-enabled presentation", 0},
        {"odt.odt", "OpenDocument text", 0},
        {"ods.ods", "OpenDocument spreadsheet", 0},
        {"odp.odp", "OpenDocument presentation", 0},
        {"odg.odg", "OpenDocument drawing", 0},
        {"ott.ott", "OpenDocument text template", 0},
        {"ots.ots", "OpenDocument spreadsheet template", 0},
        {"epub.epub", "EPUB document", 0},
        {"jar.jar", "Java archive", 0},
        {"apk.apk", "Android package", 0},
        {"xps.xps", "XPS document", 0},
        {"kmz.kmz", "KMZ document", 0},
        {"3mf.3mf", "3D Manufacturing Format", 0},
        {"xpi.xpi", "XPInstall browser extension", 0},
        {"openraster.ora", "OpenRaster image", 0},
        {"empty.zip", "ZIP archive, empty", 0},
        {"zip64.zip", nullptr, 1802},
        {"word97.doc", "Word 97-2003 document", 0},
        {"excel97.xls", "Excel 97-2003 workbook", 0},
        {"powerpoint97.ppt", "PowerPoint 97-2003 presentation", 0},
        {"outlook-message.msg", "Outlook message", 0},
        {"installer.msi", "Windows Installer package", 0},
        {"visio.vsd", "Visio drawing", 0},
        {"publisher.pub", "Publisher document", 0},
        {"encrypted-ooxml.docx", "Encrypted Office Open XML document", 0},
    };
    // EXPECT rather than ASSERT lets one run report every fixture that answers wrongly, with the
    // program's answer and the rule that decided beside it.
    for (const auto& c : cases) {
        const FIAnswer a = bestOfFile(c.file);
        // Names are turned into ids through idNamed, so the table does not depend on how the
        // extended lines are numbered; the program's own ids are written out as numbers.
        const uint16_t want = c.format != nullptr ? idNamed(c.format) : c.programId;
        EXPECT_EQ(a.id, want) << c.file << ": got " << describe(a.id) << ", want " << describe(want)
                              << " (program " << a.core.id << ", rule " << a.rule << ")";
        // The id alone does not show who gave it. Asking for FIRuleCore as well makes the row fail
        // if the same id came by one of the other rules.
        if (c.format == nullptr) EXPECT_EQ(a.rule, FIRuleCore) << c.file;
    }
}

// ---- Precedence over real files ---------------------------------------------

// The excel97.xls fixture with its root entry's class identifier cleared, as
// some writers leave it: the program answers 1538 from the class alone.
Bytes excelWithZeroRootClass() {
    // Works on a copy in memory, so the fixture on disk stays as it was. The steps follow the
    // compound file header to the directory, whose first entry is the root.
    Bytes d = readFile(kDir + "excel97.xls");
    // The header fills the first 512 bytes, and the fields read below end at offset 51. A shorter
    // file is returned unchanged; an empty one is then caught by the ASSERT in
    // PrecedenceOverRealFiles.
    if (d.size() < 512) return d;
    // The sector size is stored as a power of two in the 16-bit field at offset 30. Only its low
    // byte is used, which is enough for the format's values: 9 for sectors of 512 bytes, 12 for
    // 4096.
    const uint32_t shift = fitest::Bytes{d[30], d[31]}[0];
    // The number of the directory's first sector, little-endian at offset 48. The top byte is cast
    // before its shift because a byte promotes to int, where a value of 0x80 or more shifted by 24
    // would not fit.
    const uint32_t sector = d[48] | d[49] << 8 | d[50] << 16 | static_cast<uint32_t>(d[51]) << 24;
    // Sector numbers start after the header, which takes up the place of one sector, hence the 1
    // added. With a shift of 9, sector 0 lies at 512 and sector 3 at (3 + 1) << 9 = 2048. Widening
    // to size_t first keeps a large sector number from wrapping.
    const size_t root = (static_cast<size_t>(sector) + 1) << shift;
    // The class identifier is the 16 bytes from 0x50 to 0x5F of a directory entry, so the entry
    // must reach 0x60 inside the file. Otherwise nothing is cleared and the caller gets the
    // workbook with its class intact.
    if (root + 0x60 <= d.size()) std::memset(&d[root + 0x50], 0, 16);
    return d;
}

// The lines that no fixture above answers: files that tools wrote with the
// brand, packet size or number format the line looks for (see the folder's
// README), and small documents and scripts.
TEST(Catalogue, FilesOfTheRarerLines) {
    const struct {
        const char* file;  // in tests/fixtures/lines
        const char* line;  // the name of the line that must match
    } cases[] = {
        {"brand-mif1.heif", "HEIF image"},
        {"brand-crx.cr3", "Canon CR3 raw image"},
        {"brand-M4B.m4b", "MPEG-4 audiobook"},
        {"brand-M4P.m4p", "MPEG-4 protected audio"},
        {"brand-M4V.m4v", "MPEG-4 video (iTunes)"},
        {"brand-F4V.f4v", "Flash MP4 video"},
        {"brand-F4A.f4a", "Flash MP4 audio"},
        {"brand-F4B.f4b", "Flash MP4 audiobook"},
        {"brand-F4P.f4p", "Flash MP4 protected video"},
        {"brand-3g2a.3g2", "3GPP2 multimedia"},
        {"bdav.m2ts", "MPEG transport stream (BDAV)"},
        {"terminfo-extended", "Compiled terminfo entry, 32-bit numbers"},
        {"elf-core-headers.core", "ELF core dump"},
        {"feed.rss", "RSS feed"},
        {"feed.atom", "Atom feed"},
        {"place.kml", "KML document"},
        {"track.gpx", "GPX document"},
        {"style.xsl", "XSLT stylesheet"},
        {"run.bash", "Bash script"},
        {"run.rb", "Ruby script"},
        {"run.awk", "AWK script"},
    };
    // The answers are asserted, so the first bad file ends the test; SCOPED_TRACE puts that file's
    // name into whichever check fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FIAnswer a{};
        const std::string path = std::string(TAVFI_FIXTURES) + "/lines/" + c.file;
        ASSERT_EQ(FIIdFileBest(IOSpecPath, path.c_str(), &a), 0);
        ASSERT_NE(a.line, 0);
        // The matching line is looked at, not the final answer, so a row can pass even where
        // another rule decides a.id. Comparing the descriptions of the two ids makes a failure
        // readable, but a different line carrying the same id would pass too.
        EXPECT_EQ(describe(FIExtGetLine(a.line)->id), describe(idNamed(c.line)));
    }
}

// Each row fixes both halves of a conflict: what the program says and what the best answer must be
// in spite of it. Except for x.commit the rows pass no name, so the content has to decide.
TEST(Catalogue, PrecedenceOverRealFiles) {
    // At 62 characters the message is past the 32 that TextWindowEdges shows are needed for ASCII
    // text; a message under that length would come out as Plain text and break the x.commit row.
    const Bytes commit = text("Fix the reader so that a short file is not read past its end.\n");
    const struct {
        const char* what;
        Bytes data;
        const char* name;
        uint16_t programId;
        const char* best;
        uint16_t rule;  // 0: not checked
    } cases[] = {
        {"an XML document with a DOCTYPE: the program says HTML", readFile(kDir + "xml_doctype.xml"), nullptr, 1101,
         "XML document", FIRuleStrong},
        {"SVG with a DOCTYPE and a comment before its root", readFile(kDir + "svg_doctype.svg"), nullptr, 1101,
         "SVG image", FIRuleStrong},
        {"a property list with a DOCTYPE", readFile(kDir + "plist.plist"), nullptr, 1101, "XML property list",
         FIRuleStrong},
        {"a gzip file that the dBASE detector takes", readFile(kDir + "precedence_gzip_dbase.gz"), nullptr, 1202,
         "gzip archive", FIRuleStrong},
        {"x.commit holding a commit message: the extension alone", commit, "x.commit", 1801, "ASCII text", 0},
        {"an Excel 97-2003 workbook with a zero root class", excelWithZeroRootClass(), nullptr, 1538,
         "Excel 97-2003 workbook", FIRuleContainer},
        {"a workbook whose writer stored a word-processing class", readFile(kDir + "excel97-word-class.xls"),
         nullptr, 0, "Excel 97-2003 workbook", FIRuleContainer},
        {"a Word document with a zero root class", readFile(kDir + "word97-zero-class.doc"), nullptr, 1538,
         "Word 97-2003 document", FIRuleContainer},
        {"an OOXML document the program calls ZIP", readFile(kDir + "docx.docx"), nullptr, 1802,
         "Office Open XML word-processing document", FIRuleContainer},
    };
    for (const auto& c : cases) {
        // readFile's result is checked here, once per row, so that a missing fixture shows up as
        // such and not as a wrong format.
        ASSERT_FALSE(c.data.empty()) << c.what;
        const FIAnswer a = bestOf(c.data, c.name);
        // A programId of 0 means the row makes no claim about the program's answer, as for the
        // workbook with a word-processing class. Where it is given, it proves that the conflict
        // the row describes is really there.
        if (c.programId != 0) EXPECT_EQ(a.core.id, c.programId) << c.what;
        EXPECT_EQ(a.id, idNamed(c.best)) << c.what << ": got " << describe(a.id);
        if (c.rule != 0) EXPECT_EQ(a.rule, c.rule) << c.what;
        // Holds for the rows whose rule is 0 as well: whatever rule decided, it must not have been
        // the program's own answer.
        EXPECT_NE(a.rule, FIRuleCore) << c.what;
    }
}

// ---- What must not match -------------------------------------------------------

TEST(Catalogue, TruncatedAndNearMissHeadersAreNotTheirFormat) {
    Bytes png = readFile(kDir + "png.png");
    Bytes elf = readFile(kDir + "elf_exec");
    Bytes gzip = readFile(kDir + "gzip.gz");
    Bytes pyc = readFile(kDir + "python.pyc");
    const Bytes doc = readFile(kDir + "word97.doc");
    // These sizes cover every index and iterator range in the table below, such as the 300 bytes
    // taken from the document and the 16 from the ELF file. They must be fatal and come first,
    // since the rows are built without checks of their own.
    ASSERT_TRUE(doc.size() > 512);
    ASSERT_TRUE(png.size() > 64 && elf.size() > 64 && gzip.size() > 16 && pyc.size() > 16);
    // Takes the bytes by value and returns the changed copy, so each row starts from the untouched
    // fixture and differs from it in one byte. The index is not checked here.
    auto with = [](Bytes b, size_t at, uint8_t v) { b[at] = v; return b; };
    // The changed bytes sit on deciding fields: 12 in PNG is the first letter of the first chunk's
    // type, after 8 bytes of signature and 4 of length; 4 and 5 in ELF are class and data
    // encoding, each valid as 1 or 2; 3 in gzip holds the flags. The row with a NUL gives its
    // length, 44, because a string built from the bare literal would stop at the 39 characters
    // before the NUL and be proper ASCII text.
    const struct {
        const char* what;
        Bytes data;
        const char* notFormat;
    } cases[] = {
        {"a PNG signature alone", Bytes(png.begin(), png.begin() + 8), "PNG image"},
        {"a PNG whose first chunk is not IHDR", with(png, 12, 'X'), "PNG image"},
        {"an ELF of class 3", with(elf, 4, 3), "ELF executable"},
        {"an ELF of data encoding 0", with(elf, 5, 0), "ELF executable"},
        {"an ELF identification alone", Bytes(elf.begin(), elf.begin() + 16), "ELF executable"},
        {"gzip with a reserved flag bit", with(gzip, 3, 0x20), "gzip archive"},
        {"gzip's first three bytes alone", Bytes(gzip.begin(), gzip.begin() + 3), "gzip archive"},
        {"bytecode with an unknown magic", with(pyc, 1, 0x7F), "Python bytecode"},
        {"bytecode with bad flags", with(pyc, 4, 9), "Python bytecode"},
        {"a JPEG start whose segment runs into nothing", fitest::bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'}),
         "JPEG image"},
        {"a compound file header cut at 300 bytes", Bytes(doc.begin(), doc.begin() + 300), "Word 97-2003 document"},
        {"an MPEG audio frame header alone", fitest::bytes({0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0}), "MP3 audio"},
        {"JSON with a syntax error", text("{\"name\": \"value\", \"list\": [1, 2,, 3], \"more\": true}\n"),
         "JSON document"},
        {"JSON with a trailing comma in an object", text("{\"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4, \"e\": 5,}\n"),
         "JSON document"},
        {"text with a NUL", text(std::string("Plain ASCII text, long enough to count,\0 but", 44)), "ASCII text"},
        {"a shebang without a path", text("#! not a path at all, just words here\n"), "Script"},
        {"an SGML document (its DOCTYPE in lower case)",
         text("<!doctype refentry PUBLIC \"-//OASIS//DTD DocBook V4.1//EN\">\n<refentry><title>x</title></refentry>\n"),
         "XML document"},
    };
    // Only the named format is ruled out. What the bytes are taken for instead is left open, so a
    // new line may claim them without breaking this test.
    for (const auto& c : cases) {
        const FIAnswer a = bestOf(c.data);
        EXPECT_NE(a.id, idNamed(c.notFormat)) << c.what;
    }
}

// The same ending is judged in two ways: where the window cuts the data, an unfinished document or
// character is forgiven; where the file itself ends there, it is not.
TEST(Catalogue, TextWindowEdges) {
    // JSON cut by the window's end is JSON; the same document whole but
    // unfinished is not.
    std::string big = "[";
    while (big.size() < FIExtHeadSize + 100) big += "{\"key\": \"value\", \"n\": 12345},\n";
    const uint16_t json = idNamed("JSON document");
    // The array is never closed and runs at least 100 bytes past the window, so the missing
    // bracket lies beyond what the window holds.
    EXPECT_EQ(bestOf(text(big)).id, json) << "a document longer than the window";
    // After the bracket each object takes 30 bytes, so six of them end at 181 and the cut at 200
    // falls inside the seventh, just after the n of its second key.
    EXPECT_NE(bestOf(text(big.substr(0, 200))).id, json) << "a whole file that ends inside the document";
    // A UTF-8 character cut by the window's end.
    std::string utf8(FIExtHeadSize - 1, 'a');
    // With FIExtHeadSize - 1 letters before it, the lead byte C3 is the last byte in the window
    // and its continuation A9 the first one outside.
    utf8 += "\xC3\xA9 and more text after the window";
    EXPECT_EQ(bestOf(text(utf8)).id, idNamed("UTF-8 text"));
    // Forty letters are enough for a text answer by length, so it is the lone lead byte that must
    // keep this from being UTF-8.
    EXPECT_NE(bestOf(text(std::string(40, 'a') + "\xC3")).id, idNamed("UTF-8 text"))
        << "a sequence cut at the end of a whole file";
    // HTML after a byte-order mark, a comment, or with a long opening tag
    // (the program's own HTML answer, 1101, stands where it gives one).
    const uint16_t html = idNamed("HTML document");
    // Each attribute adds 15 characters, so 200 of them bring the tag to 3005. Their quoted values
    // hold a > that does not close the tag, which a plain search for the first > would get wrong.
    std::string longTag = "<html";
    while (longTag.size() < 3000) longTag += " data-x=\"a > b\"";
    longTag += "><head></head></html>\n";
    for (const std::string& doc : {std::string("\xEF\xBB\xBF<!DOCTYPE html><html></html>\n"),
                                   std::string("<!-- made by hand -->\n<!doctype HTML>\n<p>x</p>\n"),
                                   std::string("\n\n   <HTML lang=\"en\"><BODY>text</BODY></HTML>\n"), longTag}) {
        const uint16_t id = bestOf(text(doc)).id;
        // Either id means HTML. Which one comes out depends on whether the program recognises the
        // opening itself, and this test does not fix that.
        EXPECT_TRUE(id == html || id == 1101) << doc.substr(0, 40) << ": " << describe(id);
    }
    // The shorter text is plain, weak; 32 characters make it ASCII text.
    EXPECT_EQ(bestOf(text(std::string(31, 'x'))).id, idNamed("Plain text"));
    // One character more than the line above: 31 and 32 pin the limit from both sides, so moving
    // it by one breaks one of the two.
    EXPECT_EQ(bestOf(text(std::string(32, 'x'))).id, idNamed("ASCII text"));
}

// The interpreter is the last part of the path, or, after env, the first word that is neither an
// option nor a NAME=value setting. A version may follow the name, as in python3.11 or
// perl5.36-x86_64-linux-gnu, but other letters may not: awkward and pythonista are plain scripts,
// as is zsh, which has no format of its own in this table.
TEST(Catalogue, ScriptsByTheirInterpreter) {
    const struct {
        const char* line;
        const char* format;
    } cases[] = {
        {"#!/bin/sh\n", "Shell script"},
        {"#! /bin/dash -e\n", "Shell script"},
        {"#!/bin/bash\n", "Bash script"},
        {"#!/usr/bin/env bash\n", "Bash script"},
        {"#!/usr/bin/python3.11 -u\n", "Python script"},
        {"#!/usr/bin/env -S python3 -X dev\n", "Python script"},
        {"#!/usr/bin/env PYTHONPATH=. python\n", "Python script"},
        {"#!/usr/bin/perl -w\r\n", "Perl script"},
        {"#!/usr/bin/perl5.36-x86_64-linux-gnu\n", "Perl script"},
        {"#!/usr/local/bin/ruby\n", "Ruby script"},
        {"#!/usr/bin/env node\n", "Node.js script"},
        {"#!/usr/bin/awk -f\n", "AWK script"},
        {"#!/usr/bin/env gawk -f\n", "AWK script"},
        {"#!/bin/tcsh -f\n", "C shell script"},
        {"#!/bin/csh\n", "C shell script"},
        {"#!/usr/bin/awkward\n", "Script"},
        {"#!/bin/zsh\n", "Script"},
        {"#!/usr/bin/pythonista\n", "Script"},
    };
    for (const auto& c : cases) {
        // The added line keeps the shortest shebangs from being judged as very short files and is
        // the same for each row, so the first line alone makes the difference.
        const std::string script = std::string(c.line) + "echo something long enough to be a script\n";
        EXPECT_EQ(bestOf(text(script)).id, idNamed(c.format)) << c.line;
    }
}

// A file of random bytes matches no strong line: the strength of every
// STRONG line is its claim that chance passes it less than once in 2^32.
// Each first byte value is tried, so that every line the first-byte index
// allows is run.
TEST(Catalogue, RandomBytesMatchNoStrongLine) {
    // The seed is fixed, and the standard defines this generator's output exactly, so a failure
    // comes back on the next run with the same bytes.
    std::mt19937 rng(20261224);
    for (int first = 0; first < 256; ++first) {
        // Forty files for each of 256 first bytes make 10,240. A line that chance passes less than
        // once in 2^32 would be hit here with a probability under about 2.4 in a million, so a
        // failure points at the line and not at bad luck.
        for (int k = 0; k < 40; ++k) {
            // Sizes run from 64 to 4063 bytes.
            Bytes b(64 + rng() % 4000);
            for (auto& x : b) x = static_cast<uint8_t>(rng());
            // Set after the random fill, which would otherwise overwrite it.
            b[0] = static_cast<uint8_t>(first);
            const FIAnswer a = bestOf(b);
            // A match by a line that is not strong is allowed, since such lines make no claim
            // about chance. The test for 0 also guards the lookup of the line's name in the
            // message.
            if (a.line != 0)
                EXPECT_FALSE(a.strong) << "first byte " << first << " matched " << FIExtGetLine(a.line)->name;
        }
    }
}

// Every prefix of every fixture, and each with its bytes past a point
// replaced by 0xFF, identifies without fault (the sanitizer builds check the
// reads), and a file of one to three bytes matches no strong line.
TEST(Catalogue, CutFixturesIdentifySafely) {
    const char* files[] = {"png.png", "apng.png", "jpeg_fffe.jpg", "elf_pie", "elf_so.so", "ico.ico",
                           "mp3_frames.mp3", "aac.aac", "matroska.mkv", "mp4.mp4", "heic.heic", "mpeg_ts.ts",
                           "arj.arj", "cpio_bin.cpio", "lzma.lzma", "tar_v7.tar", "ttf.ttf", "python.pyc",
                           "terminfo.terminfo", "dbase_foxpro.dbf", "json.json", "html_comment.html",
                           "svg_doctype.svg", "text_utf16le.txt", "word97.doc", "docx.docx", "iso9660.iso"};
    // Many cuts come in groups around a border, such as 511, 512 and 513, to catch a read that is
    // one byte too long. The last two belong to ISO 9660: its volume descriptor starts at 32768,
    // so 32769 ends just before the letters CD001 and 32775 just after the version byte that
    // follows them.
    const size_t cuts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 20, 31, 32, 33, 44, 60, 64, 100, 128, 255,
                           256, 511, 512, 513, 1000, 2048, 4096, 8191, 8192, 8193, 20000, 32769, 32775};
    for (const char* f : files) {
        const Bytes whole = readFile(kDir + f);
        ASSERT_FALSE(whole.empty()) << f;
        for (size_t cut : cuts) {
            // A cut at or past the end would give the whole file again, and the subtraction in the
            // memset below would wrap for a larger one.
            if (cut >= whole.size()) continue;
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<long>(cut));
            const FIAnswer a = bestOf(prefix);
            // The limit on strength covers cuts of 1 to 3 bytes. The empty prefix is left out, and
            // longer ones may rightly match a strong line.
            if (cut > 0 && cut < 4 && a.line != 0)
                EXPECT_FALSE(a.strong) << f << " cut at " << cut << ": " << FIExtGetLine(a.line)->name;
            // The counterpart of the prefix: the file keeps its full length, so offsets in the
            // header still point inside it but lead to 0xFF bytes, which read as huge sizes and
            // counts. A cut of 0 turns the whole file into 0xFF.
            Bytes smeared = whole;
            std::memset(smeared.data() + cut, 0xFF, smeared.size() - cut);
            (void)bestOf(smeared);
        }
    }
}

// ---- Probes alone -------------------------------------------------------------

FIProbeFn probeNamed(std::string_view name) {
    // The loop has no upper bound of its own. It relies on FIExtProbeName giving an empty name
    // past the last probe, and on FIExtProbes having its functions in the same order as the names.
    for (uint16_t i = 0;; ++i) {
        const std::string_view n = FIExtProbeName(i);
        if (n.empty()) return nullptr;
        if (n == name) return FIExtProbes()[i];
    }
}

// Runs one probe directly, without the lines that would check the magic bytes or choose among
// answers first, so a test sees the probe's own verdict.
bool probe(std::string_view name, std::string_view arg, const Bytes& head) {
    const FIProbeFn fn = probeNamed(name);
    // An unknown name returns false below, which the many EXPECT_FALSE calls would take for
    // success. This check is what makes a misspelt or renamed probe fail.
    EXPECT_NE(fn, nullptr) << name;
    if (fn == nullptr) return false;
    // The probe gets the head bytes and their count, with the first member null. It holds a bare
    // pointer into head, so head has to outlive the call, as it does here.
    FIProbeInput in{nullptr, head.data(), static_cast<uint32_t>(head.size())};
    return fn(in, arg);
}

TEST(Probes, OffsetsFromTheFileAreChecked) {
    // PE: e_lfanew past the file, and pointing at its own last bytes.
    Bytes mz(0x40, 0);
    // The buffer is a DOS header and nothing more: 64 bytes, with the offset of the PE header in
    // the last four.
    mz[0] = 'M';
    mz[1] = 'Z';
    // Close enough to 2^32 that adding a field's offset in 32 bits wraps: 0xFFFFFFF0 + 0x18 gives
    // 8, which lies inside the file.
    fitest::put32(mz, 0x3C, 0xFFFFFFF0);
    EXPECT_FALSE(probe("pe", "32", mz));
    // 0x3E is inside the file, but only two bytes are left there and the PE signature needs four,
    // so checking the start of the range alone is not enough.
    fitest::put32(mz, 0x3C, 0x3E);
    EXPECT_FALSE(probe("pe", "32", mz));
    // An icon directory counting more entries than the file holds.
    Bytes ico = fitest::bytes({0, 0, 1, 0, 0xFF, 0x00});
    // 22 bytes hold the 6-byte directory and a single 16-byte entry, while the count of 255 would
    // need 6 + 255 * 16 = 4086.
    ico.resize(22, 0);
    EXPECT_FALSE(probe("ico", "1", ico));
    // EBML: a header size far past the data, and an element size past it.
    EXPECT_FALSE(probe("ebml", "webm", fitest::bytes({0x1A, 0x45, 0xDF, 0xA3, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0x42, 0x82, 0x88, 'w', 'e'})));
    // 0x88 and 0x84 are one-byte sizes with the top bit as marker: a header of 8 bytes and a
    // DocType of 4. Only two letters of the DocType are there, so the probe must not read on for
    // the rest or accept the part it has.
    EXPECT_FALSE(probe("ebml", "webm", fitest::bytes({0x1A, 0x45, 0xDF, 0xA3, 0x88, 0x42, 0x82, 0x84, 'w', 'e'})));
    // ELF with program headers far past the file: not a PIE, and no read.
    Bytes elf = readFile(kDir + "elf_pie");
    ASSERT_GT(elf.size(), 64u);
    // In a 64-bit ELF header the program header offset takes the 8 bytes at 32, written here in
    // two halves as 0xFFFFFFFFFFFFFF00. Five entries of 56 bytes, 280 in all, would already carry
    // the end of the table past 2^64. The probe is then given the 64 header bytes alone.
    fitest::put32(elf, 32, 0xFFFFFF00);
    fitest::put32(elf, 36, 0xFFFFFFFF);
    EXPECT_FALSE(probe("elf", "pie", Bytes(elf.begin(), elf.begin() + 64)));
    // The terminfo names section longer than the file.
    Bytes ti = fitest::bytes({0x1A, 0x01, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 't', 0});
    // The size field FF 0F is little-endian 4095, while the whole file is 15 bytes: 12 of header
    // and 3 of names.
    EXPECT_FALSE(probe("terminfo", "legacy", ti));
}

// A position-independent executable and a shared object carry the same ELF type, so pie and dyn
// have to be told apart by more than that field, and each must refuse the other's file.
TEST(Probes, ElfTypesAndPieFlag) {
    const struct {
        const char* file;
        const char* arg;
    } cases[] = {{"elf_exec", "exec"}, {"elf_pie", "pie"}, {"elf_so.so", "dyn"}, {"elf_rel.o", "rel"}};
    for (const auto& c : cases) {
        const Bytes d = readFile(kDir + c.file);
        // Every file is tried with all five arguments and must pass with exactly its own. None of
        // the four is a core dump, so core has to be refused each time.
        for (const char* arg : {"exec", "pie", "dyn", "rel", "core"})
            EXPECT_EQ(probe("elf", arg, d), std::strcmp(arg, c.arg) == 0) << c.file << " as " << arg;
    }
}

// Program headers of platforms this machine cannot build for, written by
// hand from their published layouts: Mach-O in both byte orders, a
// universal binary beside a Java class file (both open CA FE BA BE), PE32
// and PE32+ inside MZ.
Bytes peFile(uint16_t magic, uint16_t characteristics) {
    // Builds just the headers. The PE signature goes to 0x80, the file header follows at 0x84 and
    // the optional header at 0x98; the larger optional header, 0xF0 bytes, ends at 0x188 and so
    // fits in the 0x200 bytes. Everything not set stays zero.
    Bytes b(0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    fitest::put32(b, 0x3C, 0x80);
    fitest::putBytes(b, 0x80, {'P', 'E', 0, 0});
    // Any magic other than 0x20B gets the 32-bit machine and sizes, so the file made with 0x107
    // differs from a valid PE32 in its magic alone.
    fitest::put16(b, 0x84, magic == 0x20B ? 0x8664 : 0x14C);  // machine
    fitest::put16(b, 0x86, 1);                                 // sections
    fitest::put16(b, 0x94, magic == 0x20B ? 0xF0 : 0xE0);      // optional header size
    fitest::put16(b, 0x96, characteristics);
    fitest::put16(b, 0x98, magic);
    return b;
}

TEST(Catalogue, ProgramHeadersByHand) {
    // The word after the shared magic separates the two: here it counts 2 architectures, while in
    // the class file below the same four bytes are a minor version of 0 and a major version of 52.
    Bytes fat = fitest::bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 2, 0x01, 0, 0, 0x07, 0, 0, 0, 3});
    fat.resize(4096, 0);
    Bytes javaClass = fitest::bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 52, 0, 0x10, 0x0A, 0, 0x03});
    javaClass.resize(200, 0);
    // The list holds the magic and the processor type after it, in the byte order the magic
    // announces; the rest of the 4096 bytes is zero.
    auto macho = [](std::initializer_list<int> magic) {
        Bytes b = fitest::bytes(magic);
        b.resize(4096, 0);
        return b;
    };
    Bytes core = readFile(kDir + "elf_exec");
    ASSERT_GT(core.size(), 64u);
    // Only the low byte of the type changes, so this counts on a little-endian fixture. All else
    // remains that of an executable, which shows that the type field decides.
    core[16] = 4;  // e_type ET_CORE
    // The DLL rows differ from the executables of the same magic only by 0x2000 in the
    // characteristics, the bit that marks a DLL: 0x0102 becomes 0x2102 and 0x0022 becomes 0x2022.
    const struct {
        const char* what;
        Bytes data;
        const char* format;
    } cases[] = {
        {"Mach-O 32-bit, little-endian", macho({0xCE, 0xFA, 0xED, 0xFE, 7, 0, 0, 0}), "Mach-O binary, 32-bit"},
        {"Mach-O 32-bit, big-endian", macho({0xFE, 0xED, 0xFA, 0xCE, 0, 0, 0, 18}), "Mach-O binary, 32-bit"},
        {"Mach-O 64-bit, little-endian", macho({0xCF, 0xFA, 0xED, 0xFE, 7, 0, 0, 1}), "Mach-O binary, 64-bit"},
        {"a universal binary of two architectures", fat, "Mach-O universal binary"},
        {"a Java class file of version 52", javaClass, "Java class file"},
        {"PE32", peFile(0x10B, 0x0102), "PE32 executable"},
        {"PE32+", peFile(0x20B, 0x0022), "PE32+ executable"},
        {"a PE32 DLL", peFile(0x10B, 0x2102), "PE32 DLL"},
        {"a PE32+ DLL", peFile(0x20B, 0x2022), "PE32+ DLL"},
        {"an ELF core dump", core, "ELF core dump"},
    };
    for (const auto& c : cases) EXPECT_EQ(bestOf(c.data).id, idNamed(c.format)) << c.what;
    // The optional header's magic must be one of the two.
    EXPECT_NE(bestOf(peFile(0x107, 0x0102)).id, idNamed("PE32 executable"));
}

// A little-endian TIFF whose first directory holds the given entries (tag,
// type, count, value or offset), with extra bytes after it.
Bytes tiffWith(std::initializer_list<std::array<uint32_t, 4>> entries, const std::string& extra) {
    // The 8-byte header: II for little-endian, 42, and 8 as the offset of the first directory,
    // which therefore has to follow at once. The writes below start at the end of the buffer, so
    // put16 and put32 must extend it.
    Bytes b = fitest::bytes({'I', 'I', 42, 0, 8, 0, 0, 0});
    fitest::put16(b, 8, static_cast<uint32_t>(entries.size()));
    size_t at = 10;
    for (const auto& e : entries) {
        fitest::put16(b, at, e[0]);
        fitest::put16(b, at + 2, e[1]);
        fitest::put32(b, at + 4, e[2]);
        fitest::put32(b, at + 8, e[3]);
        at += 12;
    }
    // An offset of 0 for the next directory ends the chain. It takes 4 bytes, so extra starts at
    // 10 + 12 * entries + 4.
    fitest::put32(b, at, 0);
    b.insert(b.end(), extra.begin(), extra.end());
    // Pads with zeros, which also supply the NUL that ends a Make string. Data longer than 512
    // bytes would be cut here.
    b.resize(512, 0);
    return b;
}

TEST(Catalogue, RawImagesByTheirTiffDirectory) {
    // Where extra lands after exactly two entries: 8 of header, 2 of count, 24 of entries and 4 of
    // next offset make 38. A row with another number of entries cannot use it.
    const uint32_t makeAt = 8 + 2 + 2 * 12 + 4;
    // Counts of text values include the closing NUL: 18 for the 17 letters of NIKON CORPORATION, 5
    // for SONY. The DNG version's four bytes fit in the entry itself, 0x00000401 being 1, 4, 0, 0
    // in file order. In the last row 0x7FFFFFF0 + 20 also passes the largest signed 32-bit number.
    const struct {
        const char* what;
        Bytes data;
        const char* line;  // the extended line that matches
    } cases[] = {
        {"a Make of NIKON CORPORATION", tiffWith({{0x0100, 3, 1, 16}, {0x010F, 2, 18, makeAt}}, "NIKON CORPORATION"),
         "Nikon NEF raw image"},
        {"a Make of SONY", tiffWith({{0x0100, 3, 1, 16}, {0x010F, 2, 5, makeAt}}, "SONY"), "Sony ARW raw image"},
        {"a DNGVersion tag", tiffWith({{0x0100, 3, 1, 16}, {0xC612, 1, 4, 0x00000401}}, ""), "Adobe DNG raw image"},
        {"another maker", tiffWith({{0x0100, 3, 1, 16}, {0x010F, 2, 6, makeAt}}, "Canon"), "TIFF image"},
        {"a Make pointing past the file", tiffWith({{0x010F, 2, 20, 0x7FFFFFF0}}, ""), "TIFF image"},
    };
    for (const auto& c : cases) {
        const FIAnswer a = bestOf(c.data);
        ASSERT_NE(a.line, 0) << c.what;
        // Compares the name of the matching line and not the answer's id, so the check does not
        // depend on which id the line carries.
        EXPECT_STREQ(FIExtGetLine(a.line)->name, c.line) << c.what;
    }
}

// The probe is stricter than a JSON parser in two ways shown here: a lone string is refused
// although it is valid JSON, and so are 300 nested arrays although every bracket is closed.
TEST(Probes, JsonGrammar) {
    // Spaces after a document are legal JSON, so the padding makes the rows longer without
    // changing whether they parse; the 9 characters with the number 01 become 49.
    const auto pad = [](std::string s) { return s + std::string(40, ' '); };
    // Mind the two levels of escapes. A doubled backslash reaches the probe as one, giving the
    // valid escapes u00e9 and n and the invalid x41, while the single one in the tab row puts a
    // real tab into the string, which JSON forbids unescaped.
    const struct {
        const char* doc;
        bool ok;
    } cases[] = {
        {"{\"a\": [1, -2.5e+3, true, false, null, \"\\u00e9\\n\"], \"b\": {}}", true},
        {"[[], [[]], {\"x\": {\"y\": []}}]", true},
        {"{\"a\": 01}", false},
        {"{\"a\": .5}", false},
        {"{\"a\" 1}", false},
        {"{'a': 1}", false},
        {"[1, 2] [3]", false},
        {"{\"a\": \"tab\there\"}", false},
        {"{\"a\": tru}", false},
        {"{\"a\": \"\\x41\"}", false},
        {"\"a lone string is no document here\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(probe("json", "", text(pad(c.doc))), c.ok) << c.doc;
    // Nesting deeper than the probe follows is not taken.
    EXPECT_FALSE(probe("json", "", text(std::string(300, '[') + std::string(300, ']'))));
}

}  // namespace
