// Formats that the tools on this machine write (bench/toolfiles measures the
// best answer's MIME type on them): fixtures written by the tools
// (tests/fixtures/extended/tools/make.sh) answer their lines under the type
// shared-mime-info or `file` gives them, and the near misses that the GSM,
// ADX, TeX font metric, zlib and Netpbm probes must turn down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extended/set.h"
#include "lines_support.h"
#include "support.h"
#include "tavfi/strings.h"

namespace {

using fitest::Bytes;
using fitest::bestOf;
using fitest::describe;
using fitest::idNamed;
using fitest::readFile;
using fitest::text;

// The trailing slash lets the tests append a relative name such as tools/tex.tfm as it stands.
const std::string kDir = std::string(TAVFI_FIXTURES) + "/extended/";

// A null answer becomes an empty string. Building a std::string from a null pointer is undefined,
// and the empty string makes a missing type show up as an ordinary mismatch with the file's name.
std::string mimeOf(uint16_t id) {
    const char* m = LOGetMimeType(id);
    return m != nullptr ? m : "";
}

// Each fixture is judged by its bytes alone: bestOf is handed no file name, so the extension
// cannot help. A row's format goes through idNamed, so renaming a line means renaming it here as
// well.
TEST(ToolFiles, FilesWrittenByToolsAnswerTheirLinesAndTypes) {
    const struct {
        const char* file;
        const char* format;
        const char* mime;
    } cases[] = {
        {"tools/miff.miff", "MIFF image", "image/x-miff"},
        {"tools/xbm.xbm", "X BitMap image", "image/x-xbitmap"},
        {"tools/palm_imageviewer.pdb", "Palm image viewer image", "application/vnd.palm"},
        {"tools/xv_thumbnail.xv", "XV thumbnail image", "image/x-xv-thumbnail"},
        {"tools/tex.tfm", "TeX font metric", "application/x-tex-tfm"},
        {"tools/pwg.pwg", "PWG raster image", "image/pwg-raster"},
        {"tools/cups.ras", "CUPS raster image", "application/vnd.cups-raster"},
        {"tools/pcl.pcl", "PCL printer data", "application/vnd.hp-pcl"},
        {"tools/pcl_pjl.pcl", "PCL printer data", "application/vnd.hp-pcl"},
        {"tools/pclxl.pxl", "PCL XL printer data", "application/vnd.hp-pclxl"},
        {"tools/wave64.w64", "Wave64 audio", "audio/x-w64"},
        {"tools/rf64.wav", "RF64 WAV audio", "audio/wav"},
        {"tools/adx.adx", "CRI ADX audio", "audio/x-adx"},
        {"tools/mpeg4_visual.m4v", "MPEG-4 video elementary stream", "video/mpeg4-generic"},
        {"tools/gsm.gsm", "GSM 06.10 audio", "audio/x-gsm"},
        {"tools/mjpeg_multipart.mjpg", "Motion JPEG multipart stream", "multipart/x-mixed-replace"},
        {"tools/x509.der", "X.509 certificate, DER", "application/x-x509-ca-cert"},
        {"tools/x509_crl.der", "X.509 certificate revocation list, DER", "application/pkix-crl"},
        {"tools/pkcs10.der", "PKCS #10 certificate request, DER", "application/pkcs10"},
        {"tools/pkcs8.der", "PKCS #8 private key, DER", "application/pkcs8"},
        {"tools/pkcs8_encrypted.der", "PKCS #8 encrypted private key, DER", "application/pkcs8-encrypted"},
        {"tools/pgp_signature.sig", "OpenPGP signature, binary", "application/pgp-signature"},
        {"tools/pgp_symmetric.gpg", "OpenPGP symmetrically encrypted data", "application/pgp-encrypted"},
        {"tools/git.pack", "Git pack", "application/x-git"},
        {"tools/zlib.zlib", "zlib compressed data", "application/zlib"},
        {"tools/zipapp.pyz", "Python zip application", "application/zip"},
        // The program's detector 1518 takes this PPM (mostly white) for a
        // run-length bitmap; the strong PPM line outweighs it.
        {"tools/ppm_ghostscript.ppm", "Netpbm PPM image", "image/x-portable-pixmap"},
        // Lines whose type is spelled as shared-mime-info spells it.
        {"wavpack.wv", "WavPack audio", "audio/x-wavpack"},
        {"asf.wma", "ASF audio", "audio/x-ms-wma"},
        {"python.pyc", "Python bytecode", "application/x-python-bytecode"},
    };
    for (const auto& c : cases) {
        const Bytes data = readFile(kDir + c.file);
        // ASSERT ends the whole test at the first fixture that is absent or empty, while the
        // EXPECT lines below let the remaining rows run.
        ASSERT_FALSE(data.empty()) << c.file;
        const FIAnswer a = bestOf(data);
        EXPECT_EQ(a.id, idNamed(c.format)) << c.file << ": got " << describe(a.id);
        EXPECT_EQ(mimeOf(a.id), c.mime) << c.file;
    }
}

// ---- Near misses ------------------------------------------------------------------

// n GSM frames of 33 bytes, each opening with the signature nibble.
Bytes gsmFrames(size_t n) {
    // A frame is one opening byte and 32 filler bytes. The opening byte keeps 0xD in its high
    // nibble while the low nibble counts frames, so frame 5 starts at 33 * 5 = 165 with 0xD5. The
    // filler changes from frame to frame.
    Bytes b;
    for (size_t i = 0; i < n; ++i) {
        b.push_back(static_cast<uint8_t>(0xD0 | (i & 0x0F)));
        b.insert(b.end(), 32, static_cast<uint8_t>(0x5A + i));
    }
    return b;
}

// The left operand is taken by value, so adding a byte to a fixture leaves the fixture intact for
// the other rows.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Changes one byte in a copy. The index is not checked, so at must lie inside b. A sum such as
// adxFile[3] + 2 is an int and wraps to 8 bits when passed as value.
Bytes with(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// The raster size is given apart from the header so that the two can disagree: 4 by 2 pixels of
// three samples need 24 bytes, or 48 with 16-bit samples, and 23 is one short. A 9 by 3 bitmap
// needs two bytes a row, 6 in all.
Bytes netpbm(const char* header, size_t raster) {
    Bytes b = text(header);
    b.insert(b.end(), raster, 0x80);
    return b;
}

TEST(ToolFiles, ProbesTurnDownNearMisses) {
    const uint16_t gsm = idNamed("GSM 06.10 audio"), zlib = idNamed("zlib compressed data"),
                   ppm = idNamed("Netpbm PPM image"), pgm = idNamed("Netpbm PGM image, ASCII"),
                   pbm = idNamed("Netpbm PBM image");
    const uint16_t tfm = idNamed("TeX font metric");
    const Bytes tfmFile = readFile(kDir + "tools/tex.tfm");
    // The row with a byte more relies on this: from a whole number of four-byte words, one added
    // byte is sure to break the count.
    ASSERT_EQ(tfmFile.size() % 4, 0u);
    const uint16_t adx = idNamed("CRI ADX audio");
    const Bytes adxFile = readFile(kDir + "tools/adx.adx");
    // The rows below index into the ADX and zlib fixtures, so their sizes are asserted before the
    // table is built.
    ASSERT_GT(adxFile.size(), 40u);
    const Bytes deflated = readFile(kDir + "tools/zlib.zlib");
    ASSERT_GT(deflated.size(), 8u);
    // The altered rows break one property each. Byte 23 of the metric file is the low byte of its
    // twelfth 16-bit length, so raising it spoils their sum. The text row opens with x^, which is
    // 0x785E = 31 * 994 and so passes the zlib header check; only inflating can turn it down.
    const struct {
        const char* what;
        Bytes data;
        uint16_t line;  // the line that must match
        // False asks only that this line is not the answer; another line, or none, may still be.
        bool matches;
    } cases[] = {
        {"eight GSM frames", gsmFrames(8), gsm, true},
        {"seven GSM frames", gsmFrames(7), gsm, false},
        {"GSM frames and a byte more", gsmFrames(9) + Bytes{0xD0}, gsm, false},
        {"a GSM frame without its nibble", with(gsmFrames(9), 33 * 5, 0xC5), gsm, false},
        {"ADX", adxFile, adx, true},
        {"ADX whose copyright mark is not before its data", with(adxFile, 3, adxFile[3] + 2), adx, false},
        {"a TeX font metric", tfmFile, tfm, true},
        {"a TeX font metric with a byte more", tfmFile + Bytes{0}, tfm, false},
        {"a TeX font metric whose lengths do not add up", with(tfmFile, 23, tfmFile[23] + 1), tfm, false},
        {"a zlib stream", deflated, zlib, true},
        {"a zlib header failing its check", with(deflated, 1, 0x9D), zlib, false},
        {"a zlib header before bytes that do not inflate", Bytes{0x78, 0x9C} + Bytes(80, 0xFF), zlib, false},
        {"a zlib header before text", text("x^ is the square of x, and x^3 its cube; the rest of a page of algebra."),
         zlib, false},
        {"a raw PPM with its raster", netpbm("P6\n# a comment\n4 2\n255\n", 24), ppm, true},
        {"a raw PPM with 16-bit samples", netpbm("P6 4 2 65535\n", 48), ppm, true},
        {"a raw PPM cut short", netpbm("P6\n4 2\n255\n", 23), ppm, false},
        {"a raw PPM of width 0", netpbm("P6\n0 2\n255\n", 24), ppm, false},
        {"a raw PPM of maximum value 0", netpbm("P6\n4 2\n0\n", 24), ppm, false},
        {"a raw PPM whose maximum value runs into its raster", netpbm("P6\n4 2\n255", 24), ppm, false},
        {"a raw PBM of rows rounded up to bytes", netpbm("P4\n9 3\n", 6), pbm, true},
        {"a plain PGM", text("P2\n3 1\n15\n0 7 15\n"), pgm, true},
        {"a plain PGM holding a word", text("P2\n3 1\n15\n0 seven 15\n"), pgm, false},
    };
    for (const auto& c : cases) {
        const FIAnswer a = bestOf(c.data);
        // Two truth values are compared, so one statement serves both the rows that must match and
        // the near misses. It reads extendedId where the fixture test reads id, which keeps the
        // check on the extended lines themselves.
        EXPECT_EQ(a.extendedId == c.line, c.matches) << c.what << ": got " << describe(a.extendedId);
    }
}

}  // namespace
