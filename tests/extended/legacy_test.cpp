// Older and other formats of the extended set: files written by real tools
// (tests/fixtures/extended/legacy/make.sh), headers made by hand from the
// formats' published layouts where no tool at hand writes them, the near
// misses that the structural probes must turn down, and the audio-only and
// video kinds of the media containers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extended/set.h"
#include "lines_support.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::text;

// Ends in a slash, so table entries are appended as they stand, with or without the legacy/
// directory.
const std::string kDir = std::string(TAVFI_FIXTURES) + "/extended/";

using fitest::readFile;

using fitest::bestOf;
using fitest::describe;
using fitest::idNamed;

// Bytes, then zeros up to size.
Bytes padded(Bytes b, size_t size) {
    // Only ever lengthens: input already at or above size is returned whole, so padding cannot cut
    // a header short.
    if (b.size() < size) b.resize(size, 0);
    return b;
}

// Places a signature at an offset in a file of zeros. The copy is unchecked, so offset plus the
// length of what must not exceed size: at(65, "PNTGMPNT", 640) fills bytes 65 to 72.
Bytes at(size_t offset, const Bytes& what, size_t size) {
    Bytes b(size, 0);
    std::copy(what.begin(), what.end(), b.begin() + static_cast<long>(offset));
    return b;
}

// The left operand is taken by value and extended, so named samples such as wpc and skeleton can
// be reused in several rows without changing.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A gzip header as KOffice 1 wrote it: the file-name field holds "KOffice",
// the document's type and 04 06; a stored block follows.
Bytes kofficeGzip(const std::string& type) {
    // The fourth byte, 08, is the flag saying that a file name follows the 10-byte header. The
    // first 0x00 after the name ends it. Then 01 opens a final stored block whose length is 0 and
    // whose complement is FF FF. The zero padding also serves as the trailer, since an empty
    // stream has checksum 0 and length 0.
    Bytes b = {0x1F, 0x8B, 0x08, 0x08, 0, 0, 0, 0, 0x00, 0x03};
    b = b + text("KOffice " + type + "\x04\x06") + Bytes{0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF};
    return padded(b, 128);
}

// ---- Tables --------------------------------------------------------------------

// A dBASE III table of two records of one 10-character field, as the
// published header lays it out; count is the number of records the header
// claims.
Bytes dbase3(uint32_t count, uint8_t fieldLength = 10) {
    // 32 header bytes, one 32-byte field descriptor and the 0x0D that ends the descriptors make
    // 65, the header length written at offset 8.
    Bytes b(65, 0);
    b[0] = 0x03;
    b[1] = 124, b[2] = 6, b[3] = 30;  // 2024-06-30
    fitest::put32(b, 4, count);
    fitest::put16(b, 8, 65);
    // The record length is 11: one deletion-flag byte and the 10 characters of the field. With
    // fieldLength 9 the sum is 10, and the table contradicts itself.
    fitest::put16(b, 10, 11);
    fitest::putBytes(b, 32, {'N', 'A', 'M', 'E'});
    b[43] = 'C';
    b[48] = fieldLength;
    b[64] = 0x0D;
    // Two records of 11 bytes, each opening with a space for "not deleted", then the end-of-file
    // mark: 65 + 22 + 1 = 88 bytes. A count of 3 would need 65 + 33 = 98, more than the file has.
    return b + text(" first      second    ") + Bytes{0x1A};
}

// A dBASE II table: 521-byte header, 16-byte field descriptors from 8.
Bytes dbase2() {
    // 8 bytes of header, room for 32 descriptors of 16 bytes and one terminator: 8 + 512 + 1 =
    // 521. Unlike dBASE III, the header has this size however few fields there are.
    Bytes b(521, 0);
    b[0] = 0x02;
    fitest::put16(b, 1, 2);  // records
    b[3] = 6, b[4] = 30, b[5] = 84;
    // One deletion flag and the 8 characters of CODE.
    fitest::put16(b, 6, 9);  // record length
    fitest::putBytes(b, 8, {'C', 'O', 'D', 'E'});
    // Within a descriptor the name takes 11 bytes, the type follows at 11 and the length at 12.
    b[8 + 11] = 'C';
    b[8 + 12] = 8;
    // Sits at 8 + 16 = 24, where a second descriptor would begin, and so ends the list after one
    // field.
    b[24] = 0x0D;
    return b + text(" ABCDEFGH 12345678");
}

// A MARC 21 record of one field (245, "ab c"): leader, directory, data.
Bytes marc(uint8_t last = 0x1D) {
    // The lengths in the text must agree with the bytes. The leader is 24 characters, the
    // directory entry 12 and its terminator 1, which gives the data address 00037. The field "ab
    // c" with its terminator is the 0005 of the directory entry, and the closing byte makes 37 + 5
    // + 1 = 43, the 00043 at the start. Changing any part means recomputing these numbers.
    Bytes b = text("00043nam a2200037   4500245000500000") + Bytes{0x1E} + text("ab c") + Bytes{0x1E, last};
    return b;
}

Bytes torrent() {
    // Every string carries its length in front, so an edited value needs a new prefix. The content
    // is 5 bytes in pieces of 16384, hence one piece and one 20-byte hash. The final two letters
    // close the info dictionary and the outer one.
    return text("d8:announce16:http://tracker/a4:infod6:lengthi5e4:name5:x.txt12:piece lengthi16384e6:pieces20:") +
           Bytes(20, 0xAB) + text("ee");
}

// A COFF object for x86-64 with one .text section of 4 bytes after the header.
Bytes coff(uint32_t rawSize = 4) {
    // A 20-byte file header, one 40-byte section header and 4 bytes of section data, 64 in all.
    Bytes b(20 + 40 + 4, 0);
    fitest::put16(b, 0, 0x8664);
    fitest::put16(b, 2, 1);
    fitest::putBytes(b, 20, {'.', 't', 'e', 'x', 't'});
    // The section's data size, with its file offset next: 60 = 20 + 40, directly after the section
    // header. The default 4 ends exactly at byte 64, while 400 would reach byte 460.
    fitest::put32(b, 20 + 16, rawSize);
    fitest::put32(b, 20 + 20, 60);
    return b;
}

// Zstandard: a skippable frame of 4 bytes, then what follows.
Bytes zstdAfterSkippable(const Bytes& next) {
    // The first four bytes are the skippable-frame magic and the next four its content size,
    // little-endian. With 4 bytes of content the following frame begins at offset 12, which a
    // reader finds only by using the size.
    return Bytes{0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4} + next;
}

// A Game Boy cartridge header: the logo's first bytes at 0x104, the colour flag at 0x143.
Bytes gameBoy(uint8_t colour, uint8_t logoFirst = 0xCE) {
    // 32 KiB of zeros, so apart from the logo bytes and the colour flag nothing in the image helps
    // to identify it.
    Bytes b(0x8000, 0);
    fitest::putBytes(b, 0x104, {logoFirst, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B});
    b[0x143] = colour;
    return b;
}

// A Targa header: 16x16, uncompressed true colour of 24 bits, and its pixels.
Bytes targa(uint8_t type = 2) {
    // 18 header bytes and 16 x 16 x 3 = 768 bytes of pixels, 786 in all. The fill value makes the
    // pixels nonzero, and the next line clears the header again.
    Bytes b(18 + 16 * 16 * 3, 0x40);
    std::fill(b.begin(), b.begin() + 18, 0);
    b[2] = type;
    // Width at 12, height at 14 and bits per pixel at 16. The fields left at zero say that there
    // is no image id and no colour map, so the pixels begin right at byte 18.
    fitest::put16(b, 12, 16);
    fitest::put16(b, 14, 16);
    b[16] = 24;
    return b;
}

Bytes targaWithFooter() {
    // The footer is 26 bytes: two 4-byte offsets, zero because there is no extension or developer
    // area, then the 17-character signature and its closing zero.
    return targa() + Bytes(8, 0) + text("TRUEVISION-XFILE.") + Bytes{0};
}

// ---- Every format answers its line ---------------------------------------------

TEST(Legacy, FilesWrittenByToolsAnswerTheirLines) {
    // Expected answers are written as format names and turned into ids by idNamed in the loop, so
    // the table holds no raw ids. Several formats appear twice, with files from different writers,
    // because their headers can differ in detail.
    const struct {
        const char* file;
        const char* format;
    } cases[] = {
        {"legacy/pcx.pcx", "PCX image"},
        {"legacy/pcx_netpbm.pcx", "PCX image"},
        {"legacy/tga.tga", "Targa image, no footer"},
        {"legacy/tga_netpbm.tga", "Targa image, no footer"},
        {"legacy/sgi.sgi", "SGI image"},
        {"legacy/sgi_netpbm.sgi", "SGI image"},
        {"legacy/xwd.xwd", "X Window dump"},
        {"legacy/xwd_netpbm.xwd", "X Window dump"},
        {"legacy/mng.mng", "MNG animation"},
        {"legacy/pict.pict", "PICT image"},
        {"legacy/dpx.dpx", "DPX image"},
        {"legacy/wbmp.wbmp", "Wireless bitmap"},
        {"legacy/ilbm.iff", "IFF ILBM image"},
        {"legacy/gem.img", "GEM raster image"},
        {"legacy/pfm.pfm", "Portable float map"},
        {"legacy/pbm_plain.pbm", "Netpbm PBM image, ASCII"},
        {"legacy/pbm_raw.pbm", "Netpbm PBM image"},
        {"legacy/pgm_plain.pgm", "Netpbm PGM image, ASCII"},
        {"legacy/pgm_raw.pgm", "Netpbm PGM image"},
        {"legacy/ppm_plain.ppm", "Netpbm PPM image, ASCII"},
        {"ppm.ppm", "Netpbm PPM image"},
        {"pam.pam", "Netpbm PAM image"},
        {"legacy/matroska_audio.mka", "Matroska audio"},
        {"legacy/webm_audio.weba", "WebM audio"},
        {"legacy/mp4_audio.mp4", "MPEG-4 audio, sound tracks only"},
        {"legacy/ogg_vorbis_then_theora.ogv", "Ogg video"},
        {"asf.wma", "ASF audio"},
        {"legacy/asf_audio_video.wmv", "ASF media"},
        {"legacy/aifc.aif", "AIFF-C audio"},
        {"legacy/adpcm_g722.au", "Sun audio, ADPCM"},
        {"legacy/dts.dts", "DTS audio"},
        {"legacy/zstd_skippable.zst", "Zstandard archive, skippable frame first"},
        {"legacy/coff_amd64.obj", "COFF object file"},
        {"legacy/pkcs7_signed.p7s", "PKCS #7 signed data"},
        {"legacy/pkcs7_enveloped.p7m", "PKCS #7 enveloped data"},
        {"legacy/jceks.jceks", "Java JCE key store"},
        // Written by make.sh's Python from the published layouts.
        {"legacy/dbase3.dbf", "dBASE III table"},
        {"legacy/dbase2.dbf", "dBASE II table"},
        {"legacy/torrent.torrent", "BitTorrent file"},
        {"legacy/marc.mrc", "MARC 21 record"},
    };
    for (const auto& c : cases) {
        const Bytes data = readFile(kDir + c.file);
        // Stops at an empty read, which would otherwise look like a classifier giving the wrong
        // answer for that format.
        ASSERT_FALSE(data.empty()) << c.file;
        const FIAnswer a = bestOf(data);
        EXPECT_EQ(a.extendedId, idNamed(c.format)) << c.file << ": got " << describe(a.extendedId);
    }
}

TEST(Legacy, HeadersFromThePublishedLayoutsAnswerTheirLines) {
    // The same logo bytes serve two consoles. Only their offset differs, 4 for Game Boy Advance
    // and 192 for Nintendo DS.
    const Bytes nintendoLogo = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21, 0x3D, 0x84, 0x82, 0x0A};
    // The common start of the WordPerfect rows. Each row adds four bytes: the second tells a
    // document (0A) from a macro (01) or graphic (16), and the third tells version 5 (00) from
    // version 6 (02).
    const Bytes wpc = {0xFF, 'W', 'P', 'C', 0x10, 0, 0, 0};
    // Some numbers in the rows depend on each other. A CGM element header packs class, element and
    // length into 4, 7 and 5 bits: 0x0026 is class 0, element 1, length 6, for a length byte and
    // "cgm x". A length of 31, as in 0x003F, says that the real one follows: 0x0021 = 33, a length
    // byte and 32 letters, and being odd it takes one pad byte. IGES lines put their section
    // letter in column 73 and end at column 80, hence the 72 characters in front.
    const struct {
        const char* what;
        Bytes data;
        const char* format;
    } cases[] = {
        // Spreadsheets: the first record's BOF of each generation.
        {"BIFF2 worksheet", padded({0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00}, 64), "Excel 2 worksheet"},
        {"BIFF3 chart", padded({0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x20, 0x00}, 64), "Excel 3 worksheet"},
        {"BIFF4 macro sheet", padded({0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x40, 0x00}, 64), "Excel 4 worksheet"},
        {"BIFF4 workbook", padded({0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01}, 64), "Excel 4 workbook"},
        {"Lotus WKS", padded({0, 0, 2, 0, 0x04, 0x04}, 64), "Lotus 1-2-3 worksheet, release 1"},
        {"Lotus WK1", padded({0, 0, 2, 0, 0x06, 0x04}, 64), "Lotus 1-2-3 worksheet, release 2"},
        {"Lotus WK3", padded({0, 0, 0x1A, 0, 0x00, 0x10, 0x04, 0}, 64), "Lotus 1-2-3 worksheet, release 3"},
        {"Lotus WK4", padded({0, 0, 0x1A, 0, 0x02, 0x10, 0x04, 0}, 64), "Lotus 1-2-3 worksheet, release 4"},
        {"Lotus 123", padded({0, 0, 0x1A, 0, 0x05, 0x10, 0x04, 0}, 64), "Lotus 1-2-3 workbook, 97 or later"},
        {"Symphony", padded({0, 0, 2, 0, 0x05, 0x04}, 64), "Symphony worksheet"},
        {"Quattro Pro WQ1", padded({0, 0, 2, 0, 0x20, 0x51}, 64), "Quattro Pro spreadsheet"},
        // Word processors.
        {"WordPerfect 5.1", padded(wpc + Bytes{0x01, 0x0A, 0x00, 0x01}, 64), "WordPerfect 5 document"},
        {"WordPerfect 6.1", padded(wpc + Bytes{0x01, 0x0A, 0x02, 0x01}, 64), "WordPerfect 6 or later document"},
        {"WordPerfect macro", padded(wpc + Bytes{0x01, 0x01, 0x02, 0x01}, 64), "WordPerfect file"},
        {"WordPerfect graphic", padded(wpc + Bytes{0x01, 0x16, 0x01, 0x00}, 64), "WordPerfect graphics"},
        {"Word for DOS", padded({0x31, 0xBE, 0, 0, 0, 0xAB, 0, 0}, 128), "Word for DOS or Write document"},
        {"Write with OLE objects", padded({0x32, 0xBE, 0, 0, 0, 0xAB, 0, 0}, 128), "Write document with OLE objects"},
        {"Word for Windows 1", padded({0x9B, 0xA5, 0x21, 0x00}, 128), "Word for Windows 1 document"},
        {"Word for Windows 2", padded({0xDB, 0xA5, 0x2D, 0x00}, 128), "Word for Windows 2 document"},
        {"Word 5 for Macintosh", padded({0xFE, 0x37, 0x00, 0x23}, 128), "Word for Macintosh document"},
        {"Ami Pro", text("[ver]\n\t4\n[sty]\n"), "Ami Pro document"},
        // Data, documents and key stores.
        {"DVI preamble", padded({0xF7, 0x02, 0x01, 0x83, 0x92, 0xC0, 0x1C, 0x3B, 0, 0, 0x03, 0xE8}, 64),
         "DVI document"},
        {"TNEF", padded({0x78, 0x9F, 0x3E, 0x22, 0x01, 0x00}, 64), "TNEF attachment"},
        {"OneNote section",
         padded({0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D, 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3}, 64),
         "OneNote section"},
        {"HDF4", padded({0x0E, 0x03, 0x13, 0x01, 0x00, 0xC8}, 64), "HDF4 data"},
        {"Windows Help", padded({0x3F, 0x5F, 0x03, 0x00}, 64), "Windows Help file"},
        {"dBASE III table filling its file", dbase3(2), "dBASE III table"},
        {"dBASE II table", dbase2(), "dBASE II table"},
        {"torrent", torrent(), "BitTorrent file"},
        {"MARC 21 record", marc(), "MARC 21 record"},
        {"encrypted KWord", padded({0x0D, 0x1A, 0x27, 0x01}, 64), "KWord document, encrypted"},
        // KOffice 1 documents: gzip whose file-name field names the type.
        {"KWord 1.3", kofficeGzip("application/x-kword"), "KWord document"},
        {"KIllustrator", kofficeGzip("application/x-killustrator"), "KIllustrator drawing"},
        {"gzip naming another KOffice type", kofficeGzip("application/x-kexample"), "gzip archive"},
        {"IGES start line", text(std::string(72, ' ') + "S      1\n" + std::string(72, ' ') + "G      1\n"), "IGES model"},
        {"IGES with a zero-padded sequence", text(std::string(72, 'x') + "S0000001\r\n"), "IGES model"},
        {"G-code Extended", padded(text("xgcode 1.0\n") + Bytes{0, 0, 0, 0, 0x3A, 0}, 128), "G-code Extended file"},
        // Graphics and fonts.
        {"MacPaint in MacBinary", at(65, text("PNTGMPNT"), 640), "MacPaint image"},
        {"FLIC", padded({0x00, 0x10, 0, 0, 0x12, 0xAF, 1, 0, 64, 0, 48, 0, 8, 0}, 128), "FLIC animation"},
        {"CGM binary, a short BEGIN METAFILE", padded(Bytes{0x00, 0x26, 0x05} + text("cgm x") + Bytes{0x10, 0x22, 0, 1}, 64),
         "CGM image, binary"},
        {"CGM binary, a long BEGIN METAFILE, odd length",
         padded(Bytes{0x00, 0x3F, 0x00, 0x21, 0x20} + text(std::string(32, 'n')) + Bytes{0, 0x10, 0x22, 0, 4}, 64),
         "CGM image, binary"},
        {"CGM clear text", text("BEGMF 'picture';\nMFVERSION 1;\n"), "CGM image, clear text"},
        {"GIMP brush", at(20, text("GIMP"), 64), "GIMP brush"},
        {"GIMP pattern", at(20, text("GPAT"), 64), "GIMP pattern"},
        {"animated cursor", padded(text("RIFF") + Bytes{56, 0, 0, 0} + text("ACONanih"), 64), "Windows animated cursor"},
        {"Microsoft Paint 2", padded(text("LinS") + Bytes{0x10, 0, 0x10, 0}, 128), "Microsoft Paint image"},
        {"Photo CD", at(2048, text("PCD_IPI"), 4096), "Kodak Photo CD image"},
        {"DCX", padded({0xB1, 0x68, 0xDE, 0x3A, 0x10, 0x10, 0, 0}, 64), "DCX multipage PCX image"},
        {"AppleWorks 6", padded({0x06, 0x07, 0xE1, 0x00, 'B', 'O', 'B', 'O'}, 64), "AppleWorks document"},
        {"Windows 3.1 registration database", padded(text("SHCC3.10"), 64), "Windows 3.1 registration database"},
        {"Targa with its footer", targaWithFooter(), "Targa image"},
        {"3D Studio", padded({'M', 'M', 0x40, 0, 0, 0, 0x02, 0x00, 0x0A, 0, 0, 0, 3, 0, 0, 0}, 64), "3D Studio model"},
        {"QuickTime image", padded(Bytes{0, 0, 0, 0x56} + text("idscjpeg"), 128), "QuickTime image"},
        {"Type 1 resource saying FontType 1",
         text("%!PS-Adobe-3.0 Resource-Font\n%%Title: X\n/FontType 1 def\n/FontName /X def\n"),
         "PostScript Type 1 font"},
        {"Type 1 resource with eexec", text("%!PS-Adobe-3.0 Resource-Font\n/X findfont\ncurrentfile eexec\n"),
         "PostScript Type 1 font"},
        {"a resource font made of other fonts",
         text("%!PS-Adobe-3.0 Resource-Font\n%%Title: Y\n/FontType 0 def\n/FDepVector [/X findfont] def\n"),
         "PostScript document"},
        {"PostScript with the least header", text("%!\n% Initialization file\n/cidfmap 1 dict def\n"),
         "PostScript document"},
        {"the same with CR LF", text("%!\r\n% Initialization file\r\n/cidfmap 1 dict def\r\n"),
         "PostScript document"},
        {"%! before words that are no comment", text("%!\nthe words of a note that are no program\n"), "ASCII text"},
        // Archives and audio.
        {"COFF object for x86-64", coff(), "COFF object file"},
        {"RAR 1.4", padded(text("RE~^") + Bytes{0x07, 0x00}, 64), "RAR 1.4 archive"},
        {"zstd after a skippable frame", zstdAfterSkippable({0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00, 0x01, 0x00, 0x00}),
         "Zstandard archive, skippable frame first"},
        {"DTS-HD file", padded(text("DTSHDHDR") + Bytes{0, 0, 0, 0, 0, 0, 0, 0x28}, 64), "DTS-HD audio"},
        {"RIFX WAVE", padded(text("RIFX") + Bytes{0, 0, 0, 36} + text("WAVEfmt "), 64), "RIFX WAV audio"},
        {"Amiga FFS disk", padded(text("DOS") + Bytes{1, 0, 0, 0, 0, 0, 0, 0x03, 0x70}, 1024), "Amiga disk file"},
        // ROM images.
        {"Game Boy", gameBoy(0x00), "Game Boy ROM image"},
        {"Game Boy Color", gameBoy(0x80), "Game Boy Color ROM image"},
        {"Game Boy Advance", at(4, nintendoLogo, 0x200), "Game Boy Advance ROM image"},
        {"Nintendo DS", at(192, nintendoLogo, 0x400), "Nintendo DS ROM image"},
        {"Nintendo 64, big-endian", padded({0x80, 0x37, 0x12, 0x40}, 0x1000), "Nintendo 64 ROM image"},
        {"Mega Drive", at(256, text("SEGA MEGA DRIVE "), 0x400), "Sega Mega Drive ROM image"},
        {"32X", at(256, text("SEGA 32X"), 0x400), "Sega 32X ROM image"},
    };
    // Each row runs even when an earlier one fails, so one pass shows every header that lost its
    // line.
    for (const auto& c : cases) {
        const FIAnswer a = bestOf(c.data);
        EXPECT_EQ(a.extendedId, idNamed(c.format)) << c.what << ": got " << describe(a.extendedId);
    }
}

// ---- What the probes and lines must turn down ---------------------------------

TEST(Legacy, NearMissesAreNotTheirFormat) {
    // Takes the file from 88 to 86 bytes. The first byte removed is only the end-of-file mark. The
    // second belongs to record two, which must end at 65 + 22 = 87.
    Bytes dbfShort = dbase3(2);
    dbfShort.pop_back();
    dbfShort.pop_back();  // a record cut short
    Bytes marcLong = marc();
    // The record length becomes 00044 while the file still has 43 bytes.
    marcLong[4] = '4';  // a record length past the file
    Bytes wbmp = readFile(kDir + "legacy/wbmp.wbmp");
    // The table appends a byte to this fixture. If the read failed, the row would hold one zero
    // byte and pass without testing anything, since it only demands a different answer.
    ASSERT_FALSE(wbmp.empty());
    Bytes fptLong = readFile(kDir + "legacy/foxpro_memo.fpt");
    Bytes dbtNonzero = readFile(kDir + "legacy/dbase3_memo.dbt");
    // Guards against failed reads for the same reason, and also makes the write to byte 8 below
    // stay inside the vector.
    ASSERT_TRUE(fptLong.size() > 512 && dbtNonzero.size() > 512);
    // Appends zeros and leaves the header as it was, so only the file's length disagrees with it.
    fptLong.resize(fptLong.size() + 64);  // past the next free block
    dbtNonzero[8] = 1;
    Bytes torrentCut = torrent();
    // The first 30 bytes hold the announce key and its value, "4:infod" reaches 37, and the cut
    // falls after "6:l", inside the key that opens the info dictionary.
    torrentCut.resize(40);  // the whole file ends inside the dictionary
    Bytes targaCut = targa();
    // Keeps the full header and 182 of the 768 pixel bytes.
    targaCut.resize(200);
    // Many rows differ from an accepted sample in one detail, so a wrong match points to the check
    // that let it through. In the CGM rows, 0x1042 is class 1, element 2 where element 1 is due,
    // and 0x0024 announces 4 bytes although the name's length byte of 5 needs 6. The rows of plain
    // text begin with the letters of a binary signature and go on as ordinary words.
    const struct {
        const char* what;
        Bytes data;
        const char* notFormat;
    } cases[] = {
        {"dBASE III claiming three records", dbase3(3), "dBASE III table"},
        {"dBASE III whose field lengths miss the record", dbase3(2, 9), "dBASE III table"},
        {"dBASE III with a record cut short", dbfShort, "dBASE III table"},
        {"a FoxPro memo file longer than its next free block", fptLong, "FoxPro memo file"},
        {"a dBASE III memo file with header bytes set", dbtNonzero, "dBASE III memo file"},
        {"MARC whose last byte is not the record terminator", marc(0x1E), "MARC 21 record"},
        {"MARC longer than its file", marcLong, "MARC 21 record"},
        {"a bencoded dictionary without a torrent's keys", text("d3:foo3:bar4:spami42ee"), "BitTorrent file"},
        {"a torrent cut inside its dictionary", torrentCut, "BitTorrent file"},
        {"bencode with a leading zero in a length", text("d08:announce1:xe"), "BitTorrent file"},
        {"a WBMP one byte longer than its pixels", wbmp + Bytes{0}, "Wireless bitmap"},
        {"Targa of image type 5", targa(5), "Targa image, no footer"},
        {"Targa without room for its pixels", targaCut, "Targa image, no footer"},
        {"COFF whose section runs past the file", coff(400), "COFF object file"},
        {"a skippable frame followed by no frame", zstdAfterSkippable(text("not zstd")),
         "Zstandard archive, skippable frame first"},
        {"Game Boy logo with a byte changed", gameBoy(0x00, 0xCF), "Game Boy ROM image"},
        {"a BIFF2 BOF of an unknown sheet type", padded({0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x30, 0x00}, 64),
         "Excel 2 worksheet"},
        // Text that opens with a binary format's capital letters.
        {"text opening PACK", text("PACKAGES_FOUND\n--------------\n\nList of packages found.\n"),
         "Quake PAK archive"},
        {"text opening IWAD", text("IWAD files hold the game's levels and sounds.\n"), "Doom WAD archive"},
        {"text opening PATCH", text("PATCHES\n\tfix-the-reader.diff\n"), "IPS patch"},
        {"text opening PSID", text("PSID of the server: 12345\n"), "Commodore 64 SID music"},
        {"text opening CISO", text("CISO report for the year\n"), "CISO compressed ISO image"},
        {"text opening FORM", text("FORMAT OF THE RECORDS\n"), "IFF file"},
        {"text opening RIFF", text("RIFFS AND LICKS\n"), "RIFF file"},
        {"text opening MOVI", text("MOVIES\n======\n"), "SGI movie"},
        {"CGM binary whose second element is not METAFILE VERSION",
         padded(Bytes{0x00, 0x26, 0x05} + text("cgm x") + Bytes{0x10, 0x42, 0, 1}, 64), "CGM image, binary"},
        {"CGM binary whose name runs past BEGIN METAFILE",
         padded(Bytes{0x00, 0x24, 0x05} + text("cgmx") + Bytes{0x10, 0x22, 0, 1}, 64), "CGM image, binary"},
        {"Netpbm letters without a white space", text("P6x16 16 255\n"), "Netpbm PPM image"},
        {"a Resource-Font mentioning eexec past 8000 bytes",
         text("%!PS-Adobe-3.0 Resource-Font\n" + std::string(9000, '%') + "\ncurrentfile eexec\n"),
         "PostScript Type 1 font"},
    };
    for (const auto& c : cases) {
        const FIAnswer a = bestOf(c.data);
        // Only the named format is ruled out, and any other answer passes. A row therefore proves
        // something only while its data stays close to what that format accepts.
        EXPECT_NE(a.extendedId, idNamed(c.notFormat)) << c.what;
    }
}

// A container holding video stays video: the audio-only lines look at
// every track.
TEST(Legacy, MediaWithVideoIsNotAudioOnly) {
    // The last two rows hold sound alone and keep their own audio lines, so the table also catches
    // a probe that answers video for everything in these containers.
    const struct {
        const char* file;
        const char* format;
    } cases[] = {
        {"mp4.mp4", "MPEG-4 video"},
        {"webm.webm", "WebM video"},
        {"matroska.mkv", "Matroska video"},
        {"ogg_theora.ogv", "Ogg Theora video"},
        {"ogg_vorbis.ogg", "Ogg Vorbis audio"},
        {"m4a.m4a", "MPEG-4 audio"},
    };
    for (const auto& c : cases) {
        const Bytes data = readFile(kDir + c.file);
        // An empty read ends the test here, as a missing fixture says nothing about the tracks.
        ASSERT_FALSE(data.empty()) << c.file;
        EXPECT_EQ(bestOf(data).extendedId, idNamed(c.format)) << c.file;
    }
}

// An Ogg page that begins a stream, holding one packet.
Bytes oggOpeningPage(const Bytes& packet, uint8_t flags = 0x02) {
    // Lays out the 26 bytes before the segment table: the capture pattern, version 0, the flags
    // (0x02 marks the first page of a stream), the 8-byte granule position, the stream's serial
    // number 7, and page sequence and checksum, both left at zero.
    Bytes page = text("OggS") + Bytes{0, flags} + Bytes(8, 0) + Bytes{7, 0, 0, 0} + Bytes(8, 0);
    // One segment, so the table is a single byte and the packet starts at offset 28.
    page.push_back(1);
    // A lacing value below 255 ends a packet. The packet must therefore be at most 254 bytes: 255
    // would announce a continuation, and a larger size would be truncated by the cast.
    page.push_back(static_cast<uint8_t>(packet.size()));
    return page + packet;
}

// Ogg streams that open with a skeleton: the streams after it decide.
TEST(Legacy, OggAfterASkeletonByItsStreams) {
    const Bytes vorbis = readFile(kDir + "ogg_vorbis.ogg");
    const Bytes theora = readFile(kDir + "ogg_theora.ogv");
    // An empty recording would leave the skeleton standing alone, and the rows built on it would
    // test a different case.
    ASSERT_FALSE(vorbis.empty() || theora.empty());
    // The skeleton's identification packet: the magic with its closing zero, then major version 3
    // as a little-endian number, padded to 64 bytes.
    const Bytes skeleton = oggOpeningPage(padded(text("fishead") + Bytes{0, 3, 0}, 64));
    // With flags of 0 this page begins no stream. In Ogg the opening pages of all streams come
    // first, so it marks the point after which no further codec can be announced.
    const Bytes data = oggOpeningPage(text("data that is no header"), 0x00);
    const Bytes cmml = oggOpeningPage(padded(text("CMML") + Bytes{0, 0, 0, 0, 2, 0, 0, 0}, 29));
    // Rows are joined from pages in file order. The real recordings bring their own opening pages,
    // which follow the skeleton directly or come after the CMML page, so their codec is announced
    // among the opening pages.
    const struct {
        const char* what;
        Bytes data;
        const char* format;
    } cases[] = {
        {"a skeleton, then Vorbis", skeleton + vorbis, "Ogg audio"},
        {"a skeleton, then Theora", skeleton + theora, "Ogg video"},
        {"a skeleton, then Opus", skeleton + oggOpeningPage(padded(text("OpusHead") + Bytes{1, 2}, 19)) + data,
         "Ogg audio"},
        {"a skeleton alone before the data", skeleton + data, "Ogg stream"},
        // Annodex: a CMML stream after the skeleton; the codecs name its kind.
        {"Annodex with Vorbis", skeleton + cmml + vorbis, "Annodex audio"},
        {"Annodex with Theora", skeleton + cmml + theora, "Annodex video"},
        {"Annodex with no codec yet", skeleton + cmml + data, "Annodex media"},
    };
    // The rows without a codec matter as much as the others: they show the general answer given
    // when only the skeleton, or the skeleton and CMML, is known.
    for (const auto& c : cases) EXPECT_EQ(bestOf(c.data).extendedId, idNamed(c.format)) << c.what;
}

// Every prefix of the files the new probes read, and each with its bytes
// past a point replaced by 0xFF, identifies without fault.
TEST(Legacy, CutFilesIdentifySafely) {
    // One or more files for each structure that is followed by lengths or offsets: Matroska
    // elements, MP4 boxes, Ogg pages, ASF objects, image sizes, COFF sections and skippable
    // frames.
    const char* files[] = {"legacy/matroska_audio.mka", "legacy/webm_audio.weba", "legacy/mp4_audio.mp4",
                           "legacy/ogg_vorbis_then_theora.ogv", "legacy/asf_audio_video.wmv", "legacy/tga.tga", "legacy/wbmp.wbmp",
                           "legacy/coff_amd64.obj", "legacy/zstd_skippable.zst"};
    // Many cuts fall on or beside an edge of a layout: 17, 18 and 19 surround the 18-byte Targa
    // header, 27 and 28 the start of a one-segment Ogg packet, and 59 and 60 the end of the first
    // COFF section header.
    const size_t cuts[] = {0, 1, 2, 4, 8, 12, 17, 18, 19, 20, 27, 28, 40, 59, 60, 64, 100, 255, 256, 512, 1000, 2048};
    for (const char* f : files) {
        const Bytes whole = readFile(kDir + f);
        ASSERT_FALSE(whole.empty()) << f;
        for (size_t cut : cuts) {
            // A cut past the end would make the iterator range invalid and let the unsigned size -
            // cut below wrap to a huge count. A cut at the very end would only repeat the whole
            // file.
            if (cut >= whole.size()) continue;
            (void)bestOf(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            // Unlike the prefix, this variant keeps the file's length. Length and offset fields
            // behind the cut then read as their largest values, which tests the arithmetic on them
            // and not merely the end of the data.
            Bytes smeared = whole;
            std::memset(smeared.data() + cut, 0xFF, smeared.size() - cut);
            (void)bestOf(smeared);
        }
    }
    // These samples are small enough to be cut at every length from 0, the empty file, to one byte
    // short of whole. The answers are dropped, because the test asks only that each call returns.
    for (const Bytes& b : {dbase3(2), dbase2(), marc(), torrent(), coff()})
        for (size_t cut = 0; cut < b.size(); ++cut) (void)bestOf(Bytes(b.begin(), b.begin() + static_cast<long>(cut)));
}

}  // namespace
