// PRONOM identifiers and format versions: the version readers over bytes
// made to show each field they read, the answers for files written by real
// tools, and the lookups of puids.def.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extended/pronom/pronom.h"
#include "extended/source.h"
#include "support.h"
#include "tavfi/tavfi.h"

namespace {

using fitest::Bytes;
using fitest::text;

// What reader `reader` finds in data (the whole of it the head, or the first
// headLength bytes with the rest behind the source); "" for none.
std::string readName(const char* reader, const Bytes& data, uint32_t headLength = FIExtHeadSize) {
    IOMemorySpec memory{data.data(), data.size(), nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &memory, 1) != 0) return "open failed";
    FIExtSource source = FIExtOpen(h);
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(data.size(), headLength));
    const FIProbeInput in{&source, data.data(), n, nullptr};
    char out[32];
    const std::size_t length = FIPronomReadName(reader, in, out, sizeof out);
    h->Close(h);
    return std::string(out, length);
}

Bytes with(Bytes b, std::size_t size) {
    b.resize(std::max(b.size(), size), 0);
    return b;
}

Bytes cut(Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
}

Bytes biffBof(int second, int length, int type) {
    Bytes b = fitest::bytes({0x09, second, length, 0x00, 0x00, 0x00, type & 0xFF, type >> 8});
    return with(b, 32);
}

Bytes wordperfect(int product, int kind, int major, int minor) {
    Bytes b = fitest::bytes({0xFF, 'W', 'P', 'C', 0x10, 0, 0, 0, product, kind, major, minor});
    return with(b, 32);
}

// text, then at offset the bytes of more, the whole at least size bytes.
Bytes textWith(const char* first, std::size_t offset, const Bytes& more, std::size_t size = 64) {
    Bytes b = with(text(first), std::max(size, offset + more.size()));
    std::copy(more.begin(), more.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return b;
}

// A PNG of chunks with these types (empty bodies, CRCs not examined).
Bytes pngWith(std::initializer_list<const char*> types) {
    Bytes b = fitest::bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    for (const char* t : types) {
        const std::size_t at = b.size();
        b.resize(at + 12, 0);
        std::memcpy(b.data() + at + 4, t, 4);
    }
    return b;
}

// An MXF header partition pack whose operational pattern label has the
// given item and package complexity, with a BER length of berBytes bytes.
Bytes mxfPartition(int items, int packages, int berBytes = 4) {
    Bytes b = fitest::bytes({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00});
    b.push_back(static_cast<uint8_t>(0x80 | berBytes));
    for (int k = 1; k < berBytes; ++k) b.push_back(0);
    b.push_back(0x58);
    const std::size_t label = b.size() + 64;
    b.resize(label + 16, 0);
    fitest::putBytes(b, label, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, items, packages});
    return b;
}

// A TIFF whose IFD0 holds one tag (DNGVersion by default) of type BYTE,
// count 4, with the value major minor 0 0.
Bytes dngWith(bool little, int major, int minor, int tag = 0xC612) {
    Bytes b(64, 0);
    auto p16 = [&](std::size_t at, int v) {
        b[at + (little ? 0 : 1)] = static_cast<uint8_t>(v & 0xFF);
        b[at + (little ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    };
    auto p32 = [&](std::size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + (little ? k : 3 - k)] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = b[1] = little ? 'I' : 'M';
    p16(2, 42);
    p32(4, 8);
    p16(8, 1);
    p16(10, tag);
    p16(12, 1);
    p32(14, 4);
    b[18] = static_cast<uint8_t>(major);
    b[19] = static_cast<uint8_t>(minor);
    return b;
}

struct ReaderCase {
    const char* what;
    const char* reader;
    Bytes data;
    const char* expected;  // "" when the bytes tell no version
};

TEST(PronomVersions, ReadersFindTheFieldsTheyRead) {
    const ReaderCase cases[] = {
        // BIFF by the BOF record's opcode, length and type.
        {"BIFF2 worksheet", "biff", biffBof(0x00, 4, 0x0010), "BIFF2 worksheet"},
        {"BIFF2 chart", "biff", biffBof(0x00, 4, 0x0020), "BIFF2 chart"},
        {"BIFF3 macro sheet", "biff", biffBof(0x02, 6, 0x0040), "BIFF3 macro"},
        {"BIFF4 worksheet", "biff", biffBof(0x04, 6, 0x0010), "BIFF4 worksheet"},
        {"BIFF4 workbook", "biff", biffBof(0x04, 6, 0x0100), "BIFF4 workbook"},
        {"BIFF3 has no workbook", "biff", biffBof(0x02, 6, 0x0100), ""},
        {"BIFF2 BOF of the wrong length", "biff", biffBof(0x00, 6, 0x0010), ""},
        {"BIFF8's BOF opens a stream, not a file", "biff", biffBof(0x08, 16, 0x0010), ""},
        // WordPerfect by product, file type and version.
        {"WordPerfect 5.0", "wordperfect", wordperfect(1, 0x0A, 0, 0), "5.0"},
        {"WordPerfect 5.1", "wordperfect", wordperfect(1, 0x0A, 0, 1), "5.1"},
        {"WordPerfect 6", "wordperfect", wordperfect(1, 0x0A, 2, 1), "6.x"},
        {"WordPerfect graphics, not a document", "wordperfect", wordperfect(1, 0x16, 0, 0), ""},
        {"another product's file", "wordperfect", wordperfect(2, 0x0A, 0, 0), ""},
        {"WordPerfect graphics 1.0", "wpg", wordperfect(1, 0x16, 1, 0), "1.0"},
        {"WordPerfect graphics 2.0", "wpg", wordperfect(1, 0x16, 2, 0), "2.0"},
        {"a WordPerfect document is no graphics", "wpg", wordperfect(1, 0x0A, 2, 0), ""},
        // Older formats by a version byte or magic of their own.
        {"PCX 5", "pcx", with(fitest::bytes({0x0A, 5, 1, 8}), 128), "5"},
        {"PCX 0", "pcx", with(fitest::bytes({0x0A, 0, 1, 8}), 128), "0"},
        {"PCX has no version 1", "pcx", with(fitest::bytes({0x0A, 1, 1, 8}), 128), ""},
        {"FLC", "flic", with(fitest::bytes({0, 0, 0, 0, 0x12, 0xAF}), 128), "FLC"},
        {"FLI has no row", "flic", with(fitest::bytes({0, 0, 0, 0, 0x11, 0xAF}), 128), ""},
        {"PICT 2 after the 512-byte header", "pict", textWith("", 522, fitest::bytes({0, 0x11, 2, 0xFF, 0x0C, 0})),
         "2.0"},
        {"PICT 1", "pict", textWith("", 522, fitest::bytes({0x11, 0x01, 0x01, 0x00, 0x0A})), ""},
        {"DPX 2.0 big-endian", "dpx", textWith("SDPX", 8, text("V2.0\0")), "2.0"},
        {"DPX 1.0 little-endian", "dpx", textWith("XPDS", 8, text("V1.0\0")), "1.0"},
        {"DPX of another version", "dpx", textWith("SDPX", 8, text("V3.0\0")), ""},
        {"Paint 1", "msp", with(text("DanM"), 32), "1"},
        {"Paint 2", "msp", with(text("LinS"), 32), "2"},
        {"Lotus 1-2-3 97", "lotus123", with(fitest::bytes({0, 0, 0x1A, 0, 3, 0x10, 4, 0}), 32), "97"},
        {"Lotus 1-2-3 Millennium", "lotus123", with(fitest::bytes({0, 0, 0x1A, 0, 5, 0x10, 4, 0}), 32),
         "9.8 Millennium"},
        {"Lotus 1-2-3 release 3 is another line", "lotus123", with(fitest::bytes({0, 0, 0x1A, 0, 0, 0x10, 4, 0}), 32),
         ""},
        {"Quattro Pro WQ1", "quattro", with(fitest::bytes({0, 0, 2, 0, 0x20, 0x51}), 32), "DOS 1-4"},
        {"Quattro Pro WQ2", "quattro", with(fitest::bytes({0, 0, 2, 0, 0x21, 0x51}), 32), "DOS 5"},
        {"Quattro Pro for Windows' 5122h has no row", "quattro", with(fitest::bytes({0, 0, 2, 0, 0x22, 0x51}), 32),
         ""},
        {"Word for Macintosh 4", "wordmac", with(fitest::bytes({0xFE, 0x37, 0x00, 0x1C}), 32), "4.0"},
        {"Word for Macintosh 5", "wordmac", with(fitest::bytes({0xFE, 0x37, 0x00, 0x23}), 32), "5.0"},
        {"HWP 3", "hwp", with(text("HWP Document File V3.00 \x1A\x01\x02\x03\x04\x05"), 64), "3"},
        {"HWP 2 has no row", "hwp", with(text("HWP Document File V2.00 \x1A\x01\x02\x03\x04\x05"), 64), ""},
        {"StuffIt 1.5", "stuffit", textWith("SIT!", 10, fitest::bytes({'r', 'L', 'a', 'u', 1})), "1.5"},
        {"StuffIt 1.6 to 4.5", "stuffit", textWith("SIT!", 10, fitest::bytes({'r', 'L', 'a', 'u', 2})), "1.6-4.5"},
        {"SIT! without rLau", "stuffit", textWith("SIT!", 10, fitest::bytes({'x', 'L', 'a', 'u', 2})), ""},
        {"StuffIt 5", "stuffit", with(text("StuffIt (c)1997-2002 Aladdin Systems, Inc."), 128), "5"},
        {"PSID 1", "sid", with(fitest::bytes({'P', 'S', 'I', 'D', 0, 1, 0, 0x76}), 128), "PSID 1"},
        {"PSID 3 is PRONOM's PSID 2", "sid", with(fitest::bytes({'P', 'S', 'I', 'D', 0, 3, 0, 0x7C}), 128), "PSID 2"},
        {"RSID", "sid", with(fitest::bytes({'R', 'S', 'I', 'D', 0, 2, 0, 0x7C}), 128), "RSID"},
        {"RSID 1 does not exist", "sid", with(fitest::bytes({'R', 'S', 'I', 'D', 0, 1, 0, 0x76}), 128), ""},
        {"Bink 1", "bink", with(text("BIKi"), 64), "1"},
        {"Bink 2", "bink", with(text("KB2g"), 64), "2"},
        {"WARC 1.1", "warc", text("WARC/1.1\r\nWARC-Type: warcinfo\r\n"), "1.1"},
        {"WARC 0.17 has no row", "warc", text("WARC/0.17\r\nWARC-Type: warcinfo\r\n"), ""},
        {"VRML 1.0", "vrml", text("#VRML V1.0 ascii\n"), "1.0"},
        {"VRML 97", "vrml", text("#VRML V2.0 utf8\n"), "2.0"},
        {"CorelDRAW 9", "coreldraw", textWith("RIFF", 8, text("CDR9vrsn")), "9.0"},
        {"CorelDRAW 10 by letter", "coreldraw", textWith("RIFF", 8, text("CDRAvrsn")), "10.0"},
        {"CorelDRAW 3 by a space", "coreldraw", textWith("RIFF", 8, text("CDR vrsn")), "3.0"},
        {"CorelDRAW 8 bidirectional", "coreldraw", textWith("RIFF", 8, text("cdr8vrsn")), "8 Bidi"},
        {"CorelDRAW of an unknown letter", "coreldraw", textWith("RIFF", 8, text("CDRZvrsn")), ""},
        {"FrameMaker 5.5", "framemaker", text("<MakerFile 5.5Q>\n"), "5.5"},
        {"FrameMaker interchange", "framemaker", text("<MIFFile 7.00> # Generated by FrameMaker\n"), "MIF"},
        {"FrameMaker book", "framemaker", text("<BookFile 5.0>\n"), ""},
        {"FrameMaker tag without a version", "framemaker", text("<MakerFile x.yZ>\n"), ""},
        {"AutoCAD 1.4", "dwgearly", with(text("AC1.40"), 32), "1.4"},
        {"AutoCAD 2.2, either string", "dwgearly", with(text("AC2.21"), 32), "2.2"},
        {"AutoCAD 2.5 is the later line's", "dwgearly", with(text("AC1002"), 32), ""},
        {"GEM metafile 3.10", "gemmetafile", with(fitest::bytes({0xFF, 0xFF, 0x18, 0x00, 0x36, 0x01}), 32), "3.10"},
        {"GEM metafile 1.01", "gemmetafile", with(fitest::bytes({0xFF, 0xFF, 0x18, 0x00, 0x65, 0x00}), 32), "1.01"},
        {"GEM metafile of another version", "gemmetafile", with(fitest::bytes({0xFF, 0xFF, 0x18, 0x00, 0x66, 0x00}), 32),
         ""},
        {"CGM clear text 3", "cgm", text("BEGMF 'drawing';\nMFVERSION 3;\nMFDESC 'x';\n"), "3"},
        {"CGM clear text, lower case", "cgm", text("begmf 'a';\nmfversion 1;\n"), "1"},
        {"CGM clear text version 12", "cgm", text("BEGMF 'a';\nMFVERSION 12;\n"), ""},
        // Binary: BEGIN METAFILE with a 3-byte name (length 4, padded), then
        // METAFILE VERSION 4; and the same with the long-form length.
        {"CGM binary 4", "cgm", with(fitest::bytes({0x00, 0x24, 3, 'a', 'b', 'c', 0x10, 0x22, 0x00, 0x04}), 32), "4"},
        {"CGM binary 2, long form", "cgm",
         with(fitest::bytes({0x00, 0x3F, 0x00, 0x04, 3, 'a', 'b', 'c', 0x10, 0x22, 0x00, 0x02}), 32), "2"},
        {"CGM binary without the version element", "cgm",
         with(fitest::bytes({0x00, 0x24, 3, 'a', 'b', 'c', 0x10, 0x42, 0x00, 0x04}), 32), ""},
        // DWG by its version string.
        {"DWG 2000", "dwg", with(text("AC1015"), 32), "AC1015"},
        {"DWG cut short", "dwg", text("AC10"), ""},
        {"DWG version of other bytes than digits", "dwg", with(fitest::bytes({'A', 'C', '1', '0', 0, 0}), 32), ""},
        // PDF: the header's version, PDF/A's part and conformance from XMP.
        {"PDF 1.4", "pdf", text("%PDF-1.4\n%\xE2\xE3\n1 0 obj\n"), "1.4"},
        {"PDF/A-2u by attribute", "pdf", text("%PDF-1.7\n<rdf:Description pdfaid:part=\"2\" pdfaid:conformance=\"U\"/>"),
         "PDF/A-2u"},
        {"PDF/A-1 without a conformance stays 1.4", "pdf", text("%PDF-1.4\n<pdfaid:part>1</pdfaid:part>"), "1.4"},
        {"PDF/A-4 needs none", "pdf", text("%PDF-2.0\n<pdfaid:part>4</pdfaid:part>"), "PDF/A-4"},
        {"PDF header without a version", "pdf", text("%PDF-x.y\n"), ""},
        // PNG by the chunks that later versions added.
        {"PNG 1.0", "png", pngWith({"IHDR", "IDAT", "IEND"}), "1.0"},
        {"PNG 1.1 (sRGB)", "png", pngWith({"IHDR", "sRGB", "IDAT", "IEND"}), "1.1"},
        {"PNG 1.2 (iTXt)", "png", pngWith({"IHDR", "sRGB", "iTXt", "IDAT", "IEND"}), "1.2"},
        {"PNG: chunks after IEND do not count", "png", pngWith({"IHDR", "IEND", "iTXt"}), "1.0"},
        // DNG by IFD0's DNGVersion tag, either byte order.
        {"DNG 1.4 little-endian", "dng", dngWith(true, 1, 4), "1.4"},
        {"DNG 1.1 big-endian", "dng", dngWith(false, 1, 1), "1.1"},
        {"DNG version 2 has no row", "dng", dngWith(true, 2, 0), ""},
        {"a TIFF without the tag", "dng", dngWith(true, 1, 4, 0x0100), ""},
        // EMF by its header record's size.
        {"EMF 1.0", "emf", with(fitest::bytes({1, 0, 0, 0, 88, 0, 0, 0}), 120), "1.0"},
        {"EMF 3.0", "emf", with(fitest::bytes({1, 0, 0, 0, 108, 0, 0, 0}), 120), "3.0"},
        {"EMF header of another size", "emf", with(fitest::bytes({1, 0, 0, 0, 96, 0, 0, 0}), 120), ""},
        // SVG by the root's version attribute.
        {"SVG 1.1", "svg", text("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version='1.1'>"), "1.1"},
        {"SVG Tiny 1.2", "svg", text("<svg version = \"1.2\" baseProfile=\"tiny\">"), "1.2"},
        {"SVG without a version", "svg", text("<svg xmlns=\"http://www.w3.org/2000/svg\">"), ""},
        {"a version attribute of another element", "svg", text("<svgx version=\"1.1\">"), ""},
        {"baseversion is not version", "svg", text("<svg baseversion=\"1.1\">"), ""},
        // PostScript and EPS by their header comments.
        {"PostScript 3.0", "postscript", text("%!PS-Adobe-3.0\n"), "3.0"},
        {"PostScript without a level", "postscript", text("%!PS\n"), ""},
        {"EPS 3.0", "eps", text("%!PS-Adobe-3.0 EPSF-3.0\n"), "3.0"},
        {"EPS 2.1 under PostScript 3.0", "eps", text("%!PS-Adobe-3.0 EPSF-2.1\n"), "PS 3.0 EPSF 2.1"},
        // Outlook personal folders by wVer.
        {"PST ANSI", "pst", with(fitest::bytes({'!', 'B', 'D', 'N', 0, 0, 0, 0, 'S', 'M', 14, 0}), 64), "ANSI"},
        {"PST Unicode", "pst", with(fitest::bytes({'!', 'B', 'D', 'N', 0, 0, 0, 0, 'S', 'M', 23, 0}), 64), "Unicode"},
        // Flash: the version byte, bounded by what each compression allows.
        {"Flash 6 deflated", "swf", with(text("CWS\x06"), 16), "6"},
        {"Flash 5 cannot be deflated", "swf", with(text("CWS\x05"), 16), ""},
        {"Flash 13 LZMA", "swf", with(text("ZWS\x0D"), 16), "13"},
        // MPEG video: a sequence extension before the first picture.
        {"MPEG-2 video", "mpegvideo", with(fitest::bytes({0, 0, 1, 0xB3, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0xB5}), 32),
         "MPEG-2"},
        {"MPEG-1 video", "mpegvideo", with(fitest::bytes({0, 0, 1, 0xB3, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0xB8}), 32),
         "MPEG-1"},
        {"MPEG video with neither in the head", "mpegvideo", with(fitest::bytes({0, 0, 1, 0xB3}), 32), ""},
        // MXF by its operational pattern, after a BER length of any size.
        {"MXF OP1a", "mxf", mxfPartition(1, 1), "OP1a"},
        {"MXF OP3c, short BER length", "mxf", mxfPartition(3, 3, 1), "OP3c"},
        {"MXF OP-Atom", "mxf", mxfPartition(0x10, 3), "OP-Atom"},
        {"MXF pattern out of range", "mxf", mxfPartition(4, 1), ""},
        {"MXF pack cut short", "mxf", cut(mxfPartition(1, 1), 4), ""},
        // Python bytecode by a release's final magic number only.
        {"Python 2.7", "pyc", with(fitest::bytes({0x03, 0xF3, 0x0D, 0x0A}), 16), "2.7"},
        {"Python 3.6", "pyc", with(fitest::bytes({0x33, 0x0D, 0x0D, 0x0A}), 16), "3.6"},
        {"Python 3.12 has no row", "pyc", with(fitest::bytes({0xCB, 0x0D, 0x0D, 0x0A}), 16), ""},
        // HTML by its DOCTYPE, XML by its declaration.
        {"HTML 4.01", "html", text("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">"), "4.01"},
        {"HTML 5", "html", text("<!doctype html>"), "5"},
        {"an unknown DOCTYPE", "html", text("<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML//EN\">"), ""},
        {"XML 1.1", "xml", text("<?xml version='1.1'?><a/>"), "1.1"},
        {"XML 2.0 is no version", "xml", text("<?xml version=\"2.0\"?><a/>"), ""},
        // Others: HDF5, GPX, dBASE, RPM, RealAudio, GIF, BMP.
        {"HDF5 superblock 2", "hdf5", with(text("\x89HDF\r\n\x1A\n\x02"), 16), "2"},
        {"HDF5 superblock 3 has no row", "hdf5", with(text("\x89HDF\r\n\x1A\n\x03"), 16), ""},
        {"GPX 1.1", "gpx", text("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\">"), "1.1"},
        {"dBASE III", "dbase", with(fitest::bytes({0x03, 124, 5, 17}), 64), "III"},
        {"dBASE III with a month 13", "dbase", with(fitest::bytes({0x03, 124, 13, 17}), 64), ""},
        {"RPM 3", "rpm", with(fitest::bytes({0xED, 0xAB, 0xEE, 0xDB, 3, 0}), 96), "3"},
        {"RealAudio without a version", "realaudio", with(text(".ra\xFD"), 16), ""},
        {"GIF 87a", "gif", text("GIF87a\x01\x00\x01\x00"), "87a"},
        {"BMP 3.0 (BI_RGB)", "bmp", with(fitest::bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}), 64),
         "3.0"},
        {"no such reader", "nothing", text("GIF87a"), ""},
    };
    for (const ReaderCase& c : cases) EXPECT_EQ(readName(c.reader, c.data), c.expected) << c.what;
}

struct LineCase {
    uint16_t id;
    Bytes data;
    const char* puid;  // nullptr: none
};

TEST(PronomVersions, EachLineTakesItsFamilysReaderAndRows) {
    // A line's version is read by the reader that lists it and named by its
    // own rows: the wrong reader or row gives another PUID.
    const LineCase cases[] = {
        {11100, biffBof(0x00, 4, 0x0020), "fmt/553"},
        {11101, biffBof(0x02, 6, 0x0040), "fmt/556"},
        {11102, biffBof(0x04, 6, 0x0020), "x-fmt/126"},
        {11102, biffBof(0x04, 6, 0x0040), "x-fmt/123"},
        {11102, biffBof(0x04, 6, 0x0010), "fmt/57"},
        {11160, wordperfect(1, 0x0A, 0, 0), "x-fmt/393"},
        {11160, wordperfect(1, 0x0A, 0, 1), "x-fmt/394"},
        {11160, wordperfect(1, 0x0A, 0, 2), nullptr},  // 5.2 has no row of its own here
        {11161, wordperfect(1, 0x0A, 2, 2), "x-fmt/44"},
        {11111, wordperfect(1, 0x0A, 0, 1), "x-fmt/394"},
        {11018, wordperfect(1, 0x16, 2, 0), "fmt/1042"},
        {11000, with(fitest::bytes({0x0A, 3, 1, 8}), 128), "fmt/88"},
        {11108, with(fitest::bytes({0, 0, 0x1A, 0, 5, 0x10, 4, 0}), 32), "fmt/1453"},
        {11110, with(fitest::bytes({0, 0, 2, 0, 0x21, 0x51}), 32), "x-fmt/122"},
        {11262, with(fitest::bytes({'P', 'S', 'I', 'D', 0, 1, 0, 0x76}), 128), "fmt/314"},
        {11016, textWith("RIFF", 8, text("CDRCvrsn")), "fmt/427"},
        {11123, text("<MakerFile 8.0H>\n"), "x-fmt/302"},
        {10766, text("WARC/1.0\r\nWARC-Type: warcinfo\r\n"), "fmt/1355"},
        {10766, text("WARC/0.17\r\nWARC-Type: warcinfo\r\n"), "fmt/289"},  // the format's row
        {10783, text("#VRML V1.0 ascii\n"), "fmt/93"},
        {11053, with(fitest::bytes({0x00, 0x24, 3, 'a', 'b', 'c', 0x10, 0x22, 0x00, 0x01}), 32), "fmt/303"},
        {11010, text("BEGMF 'a';\nMFVERSION 1;\n"), "x-fmt/142"},
        {11033, with(text("AC1.50"), 32), "fmt/25"},
        {11052, with(fitest::bytes({0xFF, 0xFF, 0x18, 0x00, 0x64, 0x00}), 32), "x-fmt/215"},
    };
    for (const LineCase& c : cases) {
        IOMemorySpec memory{c.data.data(), c.data.size(), nullptr};
        IOHandle* h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
        FIExtSource source = FIExtOpen(h);
        const FIProbeInput in{&source, c.data.data(), static_cast<uint32_t>(c.data.size()), nullptr};
        const uint16_t version = FIPronomReadVersion(c.id, in);
        h->Close(h);
        EXPECT_STREQ(LOGetPuid(c.id, version), c.puid) << c.id << " version " << version;
    }
}

TEST(PronomVersions, RealAudioReadsTheVersionField) {
    Bytes v3 = with(text(".ra\xFD"), 16), v4 = v3;
    v3[5] = 3;
    v4[5] = 4;
    EXPECT_EQ(readName("realaudio", v3), "3");
    EXPECT_EQ(readName("realaudio", v4), "4");
}

TEST(PronomVersions, PdfAMetadataIsFoundPastTheHead) {
    // The XMP packet 100 KiB from the start, in the last 16 KiB: read through
    // the source, not the head.
    Bytes b = text("%PDF-1.7\n");
    b.resize(100 * 1024, ' ');
    const Bytes xmp = text("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>");
    b.insert(b.end(), xmp.begin(), xmp.end());
    b.resize(b.size() + 1024, ' ');
    EXPECT_EQ(readName("pdf", b, 4096), "PDF/A-3a");
    // Between the first 64 KiB and the last 16 KiB it is not looked for.
    Bytes c = text("%PDF-1.7\n");
    c.resize(80 * 1024, ' ');
    c.insert(c.end(), xmp.begin(), xmp.end());
    c.resize(c.size() + 40 * 1024, ' ');
    EXPECT_EQ(readName("pdf", c, 4096), "1.7");
}

TEST(PronomVersions, PngChunksAreWalkedThroughTheSource) {
    // An IDAT larger than the head: the chunks after it are read through the source.
    Bytes b = pngWith({"IHDR"});
    const std::size_t idat = b.size();
    b.resize(idat + 12 + 200000, 0);
    fitest::putBytes(b, idat, {0x00, 0x03, 0x0D, 0x40, 'I', 'D', 'A', 'T'});
    const Bytes rest = pngWith({"iTXt", "IEND"});
    b.insert(b.end(), rest.begin() + 8, rest.end());
    EXPECT_EQ(readName("png", b, 4096), "1.2");
}

struct FileCase {
    const char* file;  // under tests/fixtures
    const char* puid;
    const char* version;  // LOGetVersion's name, "" for none
};

TEST(PronomVersions, FilesFromRealToolsAnswerTheirVersion) {
    const FileCase cases[] = {
        {"pronom/pdf-1.2.pdf", "fmt/16", "1.2"},        // Ghostscript, by compatibility level
        {"pronom/pdf-1.3.pdf", "fmt/17", "1.3"},
        {"pronom/pdf-1.4.pdf", "fmt/18", "1.4"},
        {"pronom/pdf-1.5.pdf", "fmt/19", "1.5"},        // LibreOffice
        {"pronom/pdf-1.6.pdf", "fmt/20", "1.6"},
        {"pronom/pdf-1.7.pdf", "fmt/276", "1.7"},
        {"pronom/pdf-2.0.pdf", "fmt/1129", "2.0"},
        {"pronom/pdfa-1a.pdf", "fmt/95", "PDF/A-1a"},   // LibreOffice
        {"pronom/pdfa-1b.pdf", "fmt/354", "PDF/A-1b"},  // Ghostscript -dPDFA=1
        {"pronom/pdfa-2b.pdf", "fmt/477", "PDF/A-2b"},
        {"pronom/pdfa-3b.pdf", "fmt/480", "PDF/A-3b"},
        {"pronom/gif-87a.gif", "fmt/3", "87a"},         // ImageMagick GIF87:
        {"pronom/gif-89a.gif", "fmt/4", "89a"},
        {"pronom/jfif-1.01.jpg", "fmt/43", "JFIF 1.01"},
        {"pronom/exif-2.3.jpg", "fmt/1507", "Exif 2.3"},
        {"pronom/png-1.0.png", "fmt/11", "1.0"},
        {"pronom/html-5.html", "fmt/471", "5"},
        {"pronom/xml-1.0.fodt", "fmt/101", "1.0"},
        {"pronom/mpeg-1.m1v", "fmt/649", "MPEG-1"},     // FFmpeg mpeg1video
        {"pronom/mpeg-2.m2v", "fmt/640", "MPEG-2"},     // FFmpeg mpeg2video
        {"pronom/mxf-opatom.mxf", "fmt/791", "OP-Atom"},  // FFmpeg mxf_opatom
        {"extended/mxf.mxf", "fmt/200", "OP1a"},
        {"extended/eps.eps", "fmt/124", "3.0"},
        {"extended/ps.ps", "x-fmt/408", "3.0"},
        {"extended/emf.emf", "fmt/345", "3.0"},
        {"extended/rpm.rpm", "fmt/795", "3"},
        {"extended/swf.swf", "fmt/109", "6"},
        {"extended/bmp_core.bmp", "fmt/115", "2.0"},
        {"extended/bmp_v5.bmp", "fmt/119", "5.0"},
        {"extended/webp.webp", "fmt/566", "lossy"},
        {"extended/elf_so.so", "fmt/690", "64-bit LSB"},
        {"extended/mpeg_ps.mpg", "x-fmt/385", "MPEG-1"},
        {"database/libreoffice-table.dbf", "x-fmt/9", ""},  // the dBASE III line: the line is the version
        {"extended/legacy/dpx.dpx", "fmt/541", "2.0"},     // ImageMagick
        {"extended/legacy/pict.pict", "fmt/341", "2.0"},   // ImageMagick
        {"extended/legacy/dbase2.dbf", "x-fmt/8", ""},     // the dBASE II line
        {"extended/legacy/xwd.xwd", "fmt/401", ""},        // ImageMagick, X11
        {"text/python.csv", "x-fmt/18", ""},               // a text kind with a PUID of its own
        // A kind of a container with a PUID of its own, not the container's.
        {"extended/svgz.svgz", "x-fmt/109", ""},
        // Formats whose bytes tell no version: the format's own PUID.
        {"extended/tiff.tif", "fmt/353", ""},
        {"extended/zip.zip", "x-fmt/263", ""},
        {"extended/docx.docx", "fmt/412", ""},
        {"extended/word97.doc", "fmt/40", "97-2003"},
        {"extended/excel97.xls", "fmt/61", "8"},
        {"extended/odt.odt", "fmt/1756", "1.3"},  // LibreOffice: the manifest's version
        {"extended/ott.ott", "fmt/1756", "1.3"},  // a template takes the document's rows
        {"extended/ods.ods", "fmt/1755", "1.3"},
        // PRONOM has only versions that these bytes do not tell: no PUID.
        {"extended/odt-deflated-mimetype.odt", nullptr, ""},  // a manifest without a version
        {"extended/python.pyc", nullptr, ""},
        {"extended/dbase_foxpro.dbf", nullptr, ""},
    };
    for (const FileCase& c : cases) {
        FIAnswer a{};
        const std::string path = std::string(TAVFI_FIXTURES) + "/" + c.file;
        ASSERT_EQ(FIIdFileBest(IOSpecPath, path.c_str(), &a), 0) << c.file;
        const char* puid = FIGetAnswerPuid(&a);
        EXPECT_STREQ(puid, c.puid) << c.file;
        const char* version = FIGetAnswerVersion(&a);
        EXPECT_EQ(std::string(version != nullptr ? version : ""), c.version) << c.file;
    }
}

TEST(PronomVersions, LookupsFollowTheTable) {
    uint32_t count = 0;
    const FIPuidRow* rows = FIPuidRows(&count);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const FIPuidRow& r = rows[i];
        EXPECT_STREQ(LOGetPuid(r.id, r.version), r.puid) << r.id << "/" << r.version;
        if (r.version != 0) {
            EXPECT_STREQ(LOGetVersion(r.id, r.version), r.name);
            EXPECT_EQ(FIPronomVersionNumber(r.id, r.name), r.version);
        }
    }
    // Version 0 has no name; a version with no row falls back to the
    // format's row where it has one (GIF has none: PRONOM has only 87a and 89a).
    EXPECT_EQ(LOGetVersion(10100, 0), nullptr);
    EXPECT_STREQ(LOGetPuid(10003, 999), "fmt/41");
    EXPECT_EQ(LOGetPuid(10032, 999), nullptr);
    EXPECT_EQ(LOGetVersion(10032, 999), nullptr);
    // The program's identifiers and unknown ones have none.
    EXPECT_EQ(LOGetPuid(1503, 0), nullptr);
    EXPECT_EQ(LOGetPuid(65535, 0), nullptr);
    EXPECT_EQ(FIGetAnswerPuid(nullptr), nullptr);
}

TEST(PronomVersions, AProgramAnswerOfAnotherFormatHasNoPuid) {
    // A ZIP self-extractor: an ELF program that the extended line names, but
    // the best answer is the program's ZIP answer, which the ELF PUID does
    // not describe.
    FIAnswer a{};
    const std::string path = std::string(TAVFI_FIXTURES) + "/archive/1803_unzipsfx.sfx";
    ASSERT_EQ(FIIdFileBest(IOSpecPath, path.c_str(), &a), 0);
    EXPECT_NE(a.extendedId, 0);
    EXPECT_NE(a.version, 0);
    EXPECT_EQ(FIGetAnswerPuid(&a), nullptr);
}

}  // namespace
