// The compound-file classifier: real files of the office family by their
// root streams, the precedence between streams and between streams and the
// root class, and damaged or hostile directories, which must answer None or
// Other (or, cut short after the directory, the file's own kind) within the
// byte budget.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "container_support.h"
#include "extended/pronom/pronom.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::put16;
using fitest::put32;

constexpr uint32_t kEnd = 0xFFFFFFFE;   // end of a chain
constexpr uint32_t kFree = 0xFFFFFFFF;  // free sector, no entry
// Marks a FAT sector in the FAT itself. The builder stores it as entry 0, because sector 0 holds
// the FAT.
constexpr uint32_t kFatMark = 0xFFFFFFFD;

// The tests use three parts of the result: the kind, the bytes delivered to the classifier and the
// budget it ran under. Tests that need a tighter or looser limit pass their own budget.
fitest::Classified<FICompoundKind> classify(const Bytes& b, uint64_t budget = FIExtBudget) {
    return fitest::classifyBytes(FIClassifyCompound, b, budget);
}

// The kind's enumerator suffix, as kinds.def writes it.
std::string kindName(FICompoundKind k) {
    // The bounds check keeps a value outside the enumeration from indexing past the name table, so
    // a wrong answer shows up as a number in the failure message.
    return k < FICompoundKindCount ? std::string(fi_ext::kinds::kCompoundKinds[k]) : "kind " + std::to_string(k);
}

// ---- A small compound file ---------------------------------------------------

struct Child {
    // At most 31 characters: the name field is the 64 bytes before offset 0x40 and also holds a
    // two-byte terminator. Nothing here checks the length, and a longer name would run into the
    // fields behind it.
    std::string name;
    uint8_t type;  // 1 storage, 2 stream
    // The default lets a stream be written as just a name and a type.
    std::vector<Child> children = {};
};

// Writes only the name, type, colour and links of the 128-byte entry at offset `at`. The class,
// start sector and size keep what the buffer already held, so the builder zeroes the file first
// and callers patch those fields afterwards.
void putEntry(Bytes& b, std::size_t at, const std::string& name, uint8_t type, uint32_t left, uint32_t right,
              uint32_t child) {
    // Each character becomes one 16-bit unit with a zero high byte, which is right for the plain
    // ASCII names used here.
    for (std::size_t i = 0; i < name.size(); ++i) put16(b, at + 2 * i, static_cast<unsigned char>(name[i]));
    // The stored length counts bytes and includes the terminator: "Book" gives 2 * 4 + 2 = 10, and
    // "WordDocument" gives 26.
    put16(b, at + 0x40, static_cast<uint32_t>(2 * name.size() + 2));
    b[at + 0x42] = type;
    b[at + 0x43] = 1;  // black
    put32(b, at + 0x44, left);
    put32(b, at + 0x48, right);
    put32(b, at + 0x4C, child);
}

// A compound file with sectors of 2^shift bytes: sector 0 the FAT, sectors
// 1.. the directory. The root's children (and each storage's) form a chain of
// right siblings in entry order; the root entry's class is rootClass.
struct Compound {
    Bytes bytes;
    uint32_t shift;
    uint32_t dirSectors;
    // The header takes up the room of one whole sector, hence the n + 1: with 512-byte sectors,
    // sector 0 starts at 512 and sector 1 at 1024.
    std::size_t sector(uint32_t n) const { return static_cast<std::size_t>(n + 1) << shift; }
    // Holds only while the directory lies in consecutive sectors from sector 1, as buildCompound
    // lays it out. With 512-byte sectors there are 4 entries in each, so entry 5 is the second one
    // in sector 2, at 1536 + 128 = 1664.
    std::size_t entry(uint32_t id) const {
        const uint32_t per = (1u << shift) / 128;
        return sector(1 + id / per) + (id % per) * 128;
    }
};

// Lists a whole level before going into any storage, so siblings get consecutive ids. The pointers
// refer to the caller's vectors, which must stay alive and unchanged while the list is in use.
void flatten(const std::vector<Child>& level, std::vector<const Child*>& out) {
    for (const Child& c : level) out.push_back(&c);
    for (const Child& c : level) flatten(c.children, out);
}

// Builds the whole file in memory, with directory entries but no stream contents: start sectors
// and sizes stay zero. There is a single FAT sector, which with 512-byte sectors has 128 entries
// and so limits the directory to 127 sectors. rootClass must hold at least 16 bytes.
Compound buildCompound(const std::vector<Child>& children, const Bytes& rootClass = Bytes(16), uint32_t shift = 9) {
    Compound c{{}, shift, 0};
    const uint32_t size = 1u << shift;
    std::vector<const Child*> all;
    flatten(children, all);
    // One more than the children, for the root entry.
    const uint32_t entries = static_cast<uint32_t>(all.size()) + 1;
    // Rounds up to whole sectors: 4 entries fill exactly one 512-byte sector, and 5 need two.
    // Slots left over stay zero, which is the type of an unused entry.
    c.dirSectors = (entries * 128 + size - 1) / size;
    // The offset of the sector after the last directory sector is also the file's length. One
    // directory sector of 512 bytes gives sector(2) = 1536 bytes.
    c.bytes.assign(c.sector(1 + c.dirSectors), 0);
    Bytes& b = c.bytes;
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), sig, 8);
    put16(b, 0x18, 0x3E);
    // Version 4 goes with 4096-byte sectors; the other sizes are written as version 3.
    put16(b, 0x1A, shift == 12 ? 4 : 3);
    put16(b, 0x1C, 0xFFFE);
    put16(b, 0x1E, shift);
    // Mini sectors of 2^6 = 64 bytes.
    put16(b, 0x20, 6);
    put32(b, 0x2C, 1);  // one FAT sector
    put32(b, 0x30, 1);  // the directory at sector 1
    // The mini-stream cutoff: a stream shorter than this is looked up in the mini stream, a longer
    // one in the regular sectors. The helpers further down choose between the two by the size they
    // store.
    put32(b, 0x38, 4096);
    // No mini FAT here, and below no chain of DIFAT sectors: the header's own slots are enough for
    // one FAT sector.
    put32(b, 0x3C, kEnd);
    put32(b, 0x44, kEnd);
    // The 109 slots fill the header to its end, 0x4C + 4 * 109 = 512. The first names sector 0 as
    // the FAT and the others are free.
    for (uint32_t i = 0; i < 109; ++i) put32(b, 0x4C + 4 * i, i == 0 ? 0 : kFree);
    // The FAT: itself, then the directory's chain.
    for (uint32_t i = 0; i < size / 4; ++i) put32(b, c.sector(0) + 4 * i, kFree);
    put32(b, c.sector(0), kFatMark);
    // Each directory sector points to the next and the last ends the chain. For four sectors the
    // entries 1 to 4 read 2, 3, 4, kEnd.
    for (uint32_t i = 1; i <= c.dirSectors; ++i) put32(b, c.sector(0) + 4 * i, i == c.dirSectors ? kEnd : i + 1);
    // Entry ids: the root 0, then `all` in order from 1.
    auto idOf = [&](const Child* p) {
        // Compares addresses, not names, so two children with the same name still get different
        // ids.
        for (uint32_t i = 0; i < all.size(); ++i)
            if (all[i] == p) return i + 1;
        return kFree;
    };
    // The right sibling of child i, or no entry after the last one. The left links are left empty,
    // so a level is a plain list and not a balanced or sorted tree.
    auto chainOf = [&](const std::vector<Child>& level, std::size_t i) {
        return i + 1 < level.size() ? idOf(&level[i + 1]) : kFree;
    };
    putEntry(b, c.entry(0), "Root Entry", 5, kFree, kFree, children.empty() ? kFree : idOf(&children[0]));
    std::memcpy(b.data() + c.entry(0) + 0x50, rootClass.data(), 16);
    // A worklist of levels still to be written: each storage with children adds its own level at
    // the end, and the loop goes on until none is left.
    std::vector<const std::vector<Child>*> levels{&children};
    for (std::size_t l = 0; l < levels.size(); ++l) {
        // Refers to the child vector and not to the worklist's slot, so it stays valid when the
        // push_back below makes the worklist move its storage.
        const auto& level = *levels[l];
        for (std::size_t i = 0; i < level.size(); ++i) {
            const Child& ch = level[i];
            putEntry(b, c.entry(idOf(&ch)), ch.name, ch.type, kFree, chainOf(level, i),
                     ch.children.empty() ? kFree : idOf(&ch.children[0]));
            if (!ch.children.empty()) levels.push_back(&ch.children);
        }
    }
    return c;
}

Child stream(const std::string& name) { return {name, 2}; }
Child storage(const std::string& name, std::vector<Child> inside = {}) { return {name, 1, std::move(inside)}; }

// The class differs only in its first byte between the installer kinds: the cases below use 0x84
// for a package, 0x86 for a patch and 0x82 for a transform. The bytes are in stored order, so 0x84
// stands for a class that begins 000C1084.
Bytes installerClass(uint8_t first) {
    return fitest::bytes({first, 0x10, 0x0C, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
}
// The root class of a word-processing document. It must not decide by itself: a file with this
// class and no main stream is expected to answer Other.
const Bytes kWordClass = fitest::bytes({0x06, 0x09, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});

// A class identifier as GUIDs are written, in the byte order of the root
// entry (the first three fields little-endian).
Bytes classOf(const std::string& guid) {
    std::string hex;
    for (char c : guid)
        if (c != '-') hex += c;
    Bytes b;
    // Expects 32 hex digits once the dashes are gone. With fewer than 16 the swaps below would
    // reach past the end, and std::stoi throws on a pair that does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // Reverses the 4-byte field and the two 2-byte fields, and leaves the last eight bytes in
    // written order. C20CF9D1-85AE-11D1-AAB4... is stored as D1 F9 0C C2 AE 85 D1 11 AA B4...
    std::swap(b[0], b[3]), std::swap(b[1], b[2]), std::swap(b[4], b[5]), std::swap(b[6], b[7]);
    return b;
}

// ---- Real files ---------------------------------------------------------------

TEST(CompoundFiles, FilesFromRealToolsClassifyByTheirRootStreams) {
    const struct {
        const char* path;  // from the source tree
        FICompoundKind kind;
    } cases[] = {
        {"tests/fixtures/extended/word97.doc", FICompoundWord97},
        {"tests/fixtures/extended/excel97.xls", FICompoundExcel97},
        {"tests/fixtures/extended/powerpoint97.ppt", FICompoundPowerPoint97},
        {"tests/fixtures/extended/installer.msi", FICompoundInstaller},
        {"tests/fixtures/extended/outlook-message.msg", FICompoundOutlookMessage},
        {"tests/fixtures/extended/visio.vsd", FICompoundVisio},
        {"tests/fixtures/extended/publisher.pub", FICompoundPublisher},
        {"tests/fixtures/extended/encrypted-ooxml.docx", FICompoundEncryptedOoxml},
        // The precedence cases: a Word document whose root class is all zeros,
        // a workbook whose writer stored the class of a word-processing document.
        {"tests/fixtures/extended/word97-zero-class.doc", FICompoundWord97},
        {"tests/fixtures/extended/excel97-word-class.xls", FICompoundExcel97},
        {"tests/fixtures/database/compound-calc.xls", FICompoundExcel97},
        {"samples/report.doc", FICompoundWord97},
        {"samples/storage.ole", FICompoundOther},  // one stream, notes.txt
        // storage.ole with an installer patch's and a transform's root class.
        {"tests/fixtures/containers/installer-patch.msp", FICompoundInstallerPatch},
        {"tests/fixtures/containers/installer-transform.mst", FICompoundInstallerTransform},
        // gsf createole (make-containers.sh): the streams that tell.
        {"tests/fixtures/extended/word6.doc", FICompoundWord6},
        {"tests/fixtures/extended/excel5.xls", FICompoundExcel5},
        {"tests/fixtures/extended/works-text.wps", FICompoundWorksText},
        {"tests/fixtures/extended/works-spreadsheet.xlr", FICompoundWorksSpreadsheet},
        {"tests/fixtures/extended/project.mpp", FICompoundProject},
        {"tests/fixtures/extended/hwp5.hwp", FICompoundHwp5},
        {"tests/fixtures/extended/starwriter.sdw", FICompoundStarWriter},
        {"tests/fixtures/extended/thumbs.db", FICompoundThumbnails},
    };
    for (const auto& c : cases) {
        const Bytes b = fitest::readFile(std::string(TAVFI_SOURCE_DIR) + "/" + c.path);
        // An empty read ends the test here with the path, instead of showing up as a wrong kind.
        ASSERT_FALSE(b.empty()) << c.path;
        const auto got = classify(b);
        // Comparing names instead of enumerators makes a failure print both kinds in words.
        EXPECT_EQ(kindName(got.kind), kindName(c.kind)) << c.path;
        // A document of the office family costs a few kilobytes at most.
        EXPECT_LE(got.delivered, 8u * 1024) << c.path;
    }
}

// Wipes the root class of a real installer database, so that the names in its directory are all
// that is left to tell the kind.
TEST(CompoundFiles, InstallerTablesTellWithoutTheRootClass) {
    Bytes b = fitest::readFile(fitest::fixturePath("extended/installer.msi"));
    ASSERT_EQ(classify(b).kind, FICompoundInstaller);
    // Takes the directory's first sector from the header's low two bytes, so this works for
    // 512-byte sectors and a sector number below 65536. The + 1 skips the header, and 0x50 is the
    // class field in the root entry: sector 1 would give 2 * 512 + 80 = 1104.
    const uint64_t at = ((uint64_t{b[0x30]} | uint64_t{b[0x31]} << 8) + 1) * 512 + 0x50;
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 16), 0);
    EXPECT_EQ(kindName(classify(b).kind), "Installer");
}

// ---- Precedence -----------------------------------------------------------------

TEST(CompoundFiles, TheRootsMainStreamDecides) {
    // WordDocument alone is expected to be Word6, and a table stream beside it makes it Word97;
    // that is why the case with two main streams, which has no table stream, expects Word6. Many
    // rules come with a near miss, such as a storage in place of the stream, a longer name or one
    // of two required names missing.
    const struct {
        const char* what;
        std::vector<Child> children;
        Bytes rootClass;
        FICompoundKind kind;
    } cases[] = {
        {"Word with an embedded workbook", {stream("1Table"), stream("WordDocument"),
            storage("ObjectPool", {storage("_1234", {stream("Workbook")})})}, kWordClass, FICompoundWord97},
        {"an embedded document alone is not the file's", {storage("ObjectPool", {stream("WordDocument")})},
            Bytes(16), FICompoundOther},
        {"two main streams: Word first", {stream("Workbook"), stream("WordDocument")}, Bytes(16), FICompoundWord6},
        {"Excel before PowerPoint", {stream("PowerPoint Document"), stream("Workbook")}, Bytes(16), FICompoundExcel97},
        {"Excel 5 writes Book", {stream("Book")}, Bytes(16), FICompoundExcel5},
        {"a dual-format workbook has both", {stream("Book"), stream("Workbook")}, Bytes(16), FICompoundExcel97},
        {"names compare without case", {stream("WORDDOCUMENT")}, Bytes(16), FICompoundWord6},
        {"a storage named like the stream", {storage("WordDocument")}, Bytes(16), FICompoundOther},
        {"a longer name", {stream("WordDocuments")}, Bytes(16), FICompoundOther},
        {"streams outweigh the installer class", {stream("Workbook")}, installerClass(0x84), FICompoundExcel97},
        {"installer by its class", {stream("SummaryInformation")}, installerClass(0x84), FICompoundInstaller},
        {"installer patch", {}, installerClass(0x86), FICompoundInstallerPatch},
        {"installer transform", {}, installerClass(0x82), FICompoundInstallerTransform},
        {"another class of the same family", {}, installerClass(0x80), FICompoundOther},
        {"Visio", {stream("VisioDocument")}, Bytes(16), FICompoundVisio},
        {"Publisher", {storage("Quill", {storage("QuillSub", {stream("CONTENTS")})}), stream("Contents")},
            Bytes(16), FICompoundPublisher},
        {"Quill without Contents", {storage("Quill")}, Bytes(16), FICompoundOther},
        {"message", {stream("__properties_version1.0"), storage("__substg1.0_0E04001F")}, Bytes(16),
            FICompoundOutlookMessage},
        {"message properties alone", {stream("__properties_version1.0")}, Bytes(16), FICompoundOther},
        {"encrypted package", {stream("EncryptedPackage"), stream("EncryptionInfo"), storage("DataSpaces")},
            Bytes(16), FICompoundEncryptedOoxml},
        {"encryption information alone", {stream("EncryptionInfo")}, Bytes(16), FICompoundOther},
        {"an empty root", {}, Bytes(16), FICompoundOther},
        {"the word class alone", {stream("Contents")}, kWordClass, FICompoundOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindName(classify(buildCompound(c.children, c.rootClass).bytes).kind), kindName(c.kind)) << c.what;
    }
}

// The kinds told by a stream, a storage, a name's start or the root class
// alone, and where a stream and a class disagree.
TEST(CompoundFiles, KindsByTheirStreamsOrRootClass) {
    const Bytes none(16);
    // Used twice: once where the class decides, and once beside a WordDocument stream, which must
    // win over it.
    const Bytes starWriter = classOf("C20CF9D1-85AE-11D1-AAB4-006097DA561A");
    // The Project rows are told by a storage whose name is three spaces and then digits; the row
    // with two spaces and a digit, also a stream and not a storage, has to stay Other.
    const struct {
        const char* what;
        std::vector<Child> children;
        Bytes rootClass;
        FICompoundKind kind;
    } cases[] = {
        {"Word 97 by its table stream", {stream("WordDocument"), stream("0Table")}, none, FICompoundWord97},
        {"Works 4 text", {stream("MN0")}, none, FICompoundWorksText},
        {"Works text", {stream("MatOST"), stream("CONTENTS")}, none, FICompoundWorksText},
        {"Project by its version storage", {storage("   114", {stream("Props")})}, none, FICompoundProject},
        {"Project 98", {storage("   1", {stream("Props")})}, none, FICompoundProject},
        {"a name that only starts with spaces", {stream("  1")}, none, FICompoundOther},
        {"HWP 5", {stream("FileHeader"), stream("DocInfo"), storage("BodyText", {stream("Section0")})}, none,
            FICompoundHwp5},
        {"HWP 5 with its body a stream", {stream("FileHeader"), stream("DocInfo"), stream("BodyText")}, none,
            FICompoundOther},
        {"StarWriter by its stream", {stream("StarWriterDocument")}, none, FICompoundStarWriter},
        {"StarWriter by its class", {stream("SfxDocumentInfo")}, starWriter, FICompoundStarWriter},
        {"StarImpress by its class, with Draw's stream", {stream("StarDrawDocument3")},
            classOf("565C7221-85BC-11D1-89D0-008029E4B0B1"), FICompoundStarImpress},
        {"StarDraw by that stream alone", {stream("StarDrawDocument3")}, none, FICompoundStarDraw},
        {"StarMath by its class", {}, classOf("FFB5E640-85DE-11D1-89D0-008029E4B0B1"), FICompoundStarMath},
        {"a class one byte off", {}, classOf("FFB5E640-85DE-11D1-89D0-008029E4B0B2"), FICompoundOther},
        {"a stream outweighs a StarOffice class", {stream("WordDocument")}, starWriter, FICompoundWord6},
        {"FlashPix by its class", {storage("Data Object Store 000001")}, classOf("56616700-C154-11CE-8553-00AA00A1F95B"),
            FICompoundFlashPix},
        {"a thumbnail cache", {stream("Catalog"), stream("1")}, none, FICompoundThumbnails},
        {"a storage named Catalog", {storage("Catalog")}, none, FICompoundOther},
        {"PageMaker", {stream("PageMaker"), stream("SummaryInformation")}, none, FICompoundPageMaker},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindName(classify(buildCompound(c.children, c.rootClass).bytes).kind), kindName(c.kind)) << c.what;
    }
}

TEST(CompoundFiles, EverySectorSizeTheStorageProbeAccepts) {
    for (uint32_t shift : {9u, 10u, 12u, 16u}) {
        // Three children and the root make 4 entries, exactly one directory sector at 512 bytes.
        // With larger sectors the rest of the directory sector is unused entries, which the walk
        // has to cope with.
        const Compound c = buildCompound({stream("1Table"), stream("CompObj"), stream("WordDocument")}, Bytes(16), shift);
        EXPECT_EQ(kindName(classify(c.bytes).kind), "Word97") << "shift " << shift;
    }
    // Values outside the accepted range: 6 would give 64-byte sectors, too small for one 128-byte
    // entry, and 17 is one above the largest size tested above. Shifting a 32-bit value by 0xFFFF
    // is undefined in C++, so the field has to be checked before it is used.
    for (uint32_t shift : {6u, 17u, 0u, 0xFFFFu}) {
        Compound c = buildCompound({stream("WordDocument")});
        // Only the header field changes while the layout stays at 512 bytes, because buildCompound
        // cannot be called with these shifts.
        put16(c.bytes, 0x1E, shift);
        EXPECT_EQ(kindName(classify(c.bytes).kind), "None") << "shift " << shift;
    }
}

// A directory of many sectors: the main stream in its last one.
TEST(CompoundFiles, FollowsTheDirectoryChainThroughTheFat) {
    std::vector<Child> children;
    for (int i = 0; i < 40; ++i) children.push_back(stream("S" + std::to_string(i)));
    children.push_back(stream("PowerPoint Document"));
    Compound c = buildCompound(children);
    // 41 children and the root make 42 entries, which need 11 sectors. The main stream is entry
    // 41, in sector 1 + 41 / 4 = 11, so every link of the chain is needed to reach it.
    ASSERT_GE(c.dirSectors, 10u);
    EXPECT_EQ(kindName(classify(c.bytes).kind), "PowerPoint97");
    // The chain out of order: the FAT sends sector 1 to 3, 3 to 2, 2 to 4...
    // with the sectors' contents swapped to match.
    const std::size_t s = 512;
    // Both copies below read from the untouched original, so the second does not pick up what the
    // first has written.
    Bytes swapped = c.bytes;
    std::copy(c.bytes.begin() + c.sector(2), c.bytes.begin() + c.sector(2) + s, swapped.begin() + c.sector(3));
    std::copy(c.bytes.begin() + c.sector(3), c.bytes.begin() + c.sector(3) + s, swapped.begin() + c.sector(2));
    // The chain now runs 1, 3, 2, 4 and goes on as before. Sector 1 stays first, so the header
    // needs no change, and entries 4 to 7 are still the second sector in chain order although they
    // now lie in sector 3.
    put32(swapped, c.sector(0) + 4 * 1, 3);
    put32(swapped, c.sector(0) + 4 * 3, 2);
    put32(swapped, c.sector(0) + 4 * 2, 4);
    EXPECT_EQ(kindName(classify(swapped).kind), "PowerPoint97");
}

// ---- Damage -----------------------------------------------------------------------

TEST(CompoundFiles, ATruncatedHeaderIsNoCompoundFile) {
    const Bytes whole = fitest::readFile(fitest::fixturePath("extended/word97.doc"));
    // All lengths are below the 512 bytes of a header, from an empty file to one byte short.
    for (std::size_t n : {0, 8, 0x50, 256, 300, 511}) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(kindName(classify(cut).kind), "None") << n << " bytes";
    }
    // The smallest sector size puts the root entry inside the header's 512
    // bytes; the header still has to be whole.
    Compound c = buildCompound({stream("WordDocument")});
    put16(c.bytes, 0x1E, 7);
    // With 128-byte sectors, sector 0 starts at (0 + 1) * 128 = 128, where the root entry is
    // written below.
    put32(c.bytes, 0x30, 0);
    // 384 bytes hold the whole root entry, which ends at 256, but not the whole header, so the
    // missing header bytes are the reason for None.
    c.bytes.resize(384);
    putEntry(c.bytes, 128, "Root Entry", 5, kFree, kFree, kFree);
    EXPECT_EQ(kindName(classify(c.bytes).kind), "None");
}

// Cut anywhere, a file answers None, Other or its own kind, never another
// kind, and reads within the budget.
TEST(CompoundFiles, CutCopiesAnswerNoOtherKind) {
    for (const char* name : {"word97.doc", "excel97.xls", "installer.msi", "outlook-message.msg", "powerpoint97.ppt"}) {
        const Bytes whole = fitest::readFile(fitest::fixturePath(std::string("extended/") + name));
        const FICompoundKind kind = classify(whole).kind;
        // Both steps are odd, so the cuts fall at shifting positions within the sectors and not
        // just on their borders; the longer step keeps the number of runs down for large files.
        const std::size_t step = whole.size() > 65536 ? 4093 : 61;
        for (std::size_t n = 0; n < whole.size(); n += step) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            const auto got = classify(cut);
            EXPECT_TRUE(got.kind == FICompoundNone || got.kind == FICompoundOther || got.kind == kind)
                << name << " cut at " << n << ": " << kindName(got.kind);
            EXPECT_LE(got.delivered, got.budget);
        }
    }
}

TEST(CompoundFiles, DamagedHeadersAndDirectoriesAnswerNoneOrOther) {
    // CompObj is entry 1 and WordDocument entry 2, all in one directory sector at offset 512 * 2 =
    // 1024, which the cases below use directly for the root entry.
    const Compound good = buildCompound({stream("CompObj"), stream("WordDocument")});
    ASSERT_EQ(classify(good.bytes).kind, FICompoundWord6);
    // 1024 + 2 * 128 = 1280, the offset of the WordDocument entry, which the lambdas capture by
    // value.
    const uint32_t entry2 = static_cast<uint32_t>(good.entry(2));
    // Three outcomes: damage to the header fields or the root entry gives None, a valid root from
    // which the main stream can no longer be found or matched gives Other, and damage that leaves
    // the way to WordDocument open still gives Word6. The proper name length of that entry is 26,
    // so 25 is odd, 10 covers only "Word", and 66 is more than the 64-byte field.
    const struct {
        const char* what;
        // std::function gives lambdas with and without captures one common type, so they can share
        // the table.
        std::function<void(Bytes&)> damage;
        FICompoundKind kind;
    } cases[] = {
        {"another signature", [](Bytes& b) { b[7] = 0xE0; }, FICompoundNone},
        {"big-endian byte order", [](Bytes& b) { put16(b, 0x1C, 0xFEFF); }, FICompoundNone},
        {"directory past the end", [](Bytes& b) { put32(b, 0x30, 1000); }, FICompoundNone},
        {"directory at a marker", [](Bytes& b) { put32(b, 0x30, kEnd); }, FICompoundNone},
        {"directory at the last regular number", [](Bytes& b) { put32(b, 0x30, 0xFFFFFFF9); }, FICompoundNone},
        {"root entry not a root", [](Bytes& b) { b[512 * 2 + 0x42] = 1; }, FICompoundNone},
        {"root child past every sector", [](Bytes& b) { put32(b, 512 * 2 + 0x4C, 0x7FFFFFFF); }, FICompoundOther},
        {"name length odd",
            [=](Bytes& b) { put16(b, entry2 + 0x40, 25); }, FICompoundOther},
        {"name length absurd",
            [=](Bytes& b) { put16(b, entry2 + 0x40, 0xFFFF); }, FICompoundOther},
        {"name length one unit past the field",
            [=](Bytes& b) { put16(b, entry2 + 0x40, 66); }, FICompoundOther},
        {"name length zero", [=](Bytes& b) { put16(b, entry2 + 0x40, 0); }, FICompoundOther},
        {"name length short of the name",
            [=](Bytes& b) { put16(b, entry2 + 0x40, 10); }, FICompoundOther},
        {"sibling cycle", [=](Bytes& b) { put32(b, entry2 + 0x48, 1); }, FICompoundWord6},
        {"sibling back to the root", [=](Bytes& b) { put32(b, entry2 + 0x44, 0); }, FICompoundWord6},
        {"entry of unknown type", [=](Bytes& b) { b[entry2 + 0x42] = 7; }, FICompoundOther},
        {"no FAT sector", [](Bytes& b) { put32(b, 0x2C, 0); }, FICompoundWord6},  // one directory sector
        {"FAT sector past the end", [](Bytes& b) { put32(b, 0x4C, 50000); }, FICompoundWord6},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that damage does not add up.
        Bytes b = good.bytes;
        c.damage(b);
        const auto got = classify(b);
        EXPECT_EQ(kindName(got.kind), kindName(c.kind)) << c.what;
    }
}

TEST(CompoundFiles, BrokenDirectoryChainsStop) {
    std::vector<Child> children;
    for (int i = 0; i < 12; ++i) children.push_back(stream("S" + std::to_string(i)));
    children.push_back(stream("WordDocument"));  // entry 13, in directory sector 4
    const Compound good = buildCompound(children);
    ASSERT_EQ(good.dirSectors, 4u);
    // The undamaged file must answer Word6, or the Other expected below would prove nothing about
    // the damage.
    ASSERT_EQ(classify(good.bytes).kind, FICompoundWord6);
    // The links changed below are entries of this table: entry n, at fat + 4 * n, names the sector
    // that follows sector n. Breaking entry 2 or 3 cuts off sector 4, where the main stream's
    // entry lies.
    const std::size_t fat = good.sector(0);
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"a sector that points to itself", [=](Bytes& b) { put32(b, fat + 4 * 2, 2); }},
        {"a cycle back to the first", [=](Bytes& b) { put32(b, fat + 4 * 3, 1); }},
        {"a chain that ends early", [=](Bytes& b) { put32(b, fat + 4 * 2, kEnd); }},
        {"a free sector in the chain", [=](Bytes& b) { put32(b, fat + 4 * 2, kFree); }},
        {"a sector past the end", [=](Bytes& b) { put32(b, fat + 4 * 2, 0x00FFFFFF); }},
        {"the FAT's sector past the end", [=](Bytes& b) { put32(b, 0x4C, 0xFFFFFF00); }},
        {"the FAT count too small for the sector", [=](Bytes& b) {
             // The count buildCompound has already written. At 128 entries in each FAT sector, the
             // entry for sector 200 would be in FAT sector 200 / 128 = 1, the second, which this
             // count rules out.
             put32(b, 0x2C, 1);
             put32(b, fat + 4 * 2, 200);  // FAT sector 1, which does not exist
         }},
    };
    for (const auto& c : cases) {
        Bytes b = good.bytes;
        c.damage(b);
        const auto got = classify(b);
        EXPECT_EQ(kindName(got.kind), "Other") << c.what;
        // The file has 6 * 512 = 3072 bytes, so a walk that kept going round a cycle would soon
        // pass this limit.
        EXPECT_LE(got.delivered, 4096u) << c.what;
    }
}

// ---- Bounds on files far larger than the budget ------------------------------------

// A directory chain of a million sectors, far into a file of 768 MiB, each
// sector full of streams chained as right siblings, the FAT sectors past the
// first 109 found through a chain of DIFAT sectors. The walk stops at its
// entry bound or the budget, whichever comes first.
struct MillionSectorDirectory {
    // So far in that the chain cannot be followed from the header's FAT slots: the entry for
    // sector 500000 is in FAT sector 500000 / 128 = 3906, and (3906 - 109) / 127 = 29 puts that
    // one's number in the thirtieth DIFAT sector.
    static constexpr uint64_t kFirst = 500000;  // the directory's first sector
    static constexpr uint64_t kCount = 1000000;
    // Enough FAT sectors to cover everything up to the end of the directory: 1500000 / 128 rounded
    // up is 11719.
    static constexpr uint64_t kFats = (kFirst + kCount + 127) / 128;
    static constexpr uint64_t kFatAt = kFirst + kCount;
    // The header lists the first 109 FAT sectors and each DIFAT sector another 127, so (11719 -
    // 109) / 127 rounded up is 92.
    static constexpr uint64_t kDifats = (kFats - 109 + 126) / 127;
    static constexpr uint64_t kDifatAt = kFatAt + kFats;
    // The last + 1 is the header, which counts as one sector of 512 bytes.
    static constexpr uint64_t kSize = (kDifatAt + kDifats + 1) * 512;

    // Makes the contents of any sector from its number alone, so the file never has to exist in
    // memory or on disk. The regions follow one another as directory, FAT and DIFAT chain; sectors
    // before the directory are zeros.
    static void sectorBytes(uint64_t n, uint8_t out[512]) {  // n: -1 for the header
        Bytes b(512);
        if (n == static_cast<uint64_t>(-1)) {
            const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
            std::memcpy(b.data(), sig, 8);
            put16(b, 0x1C, 0xFFFE);
            put16(b, 0x1E, 9);
            put32(b, 0x2C, kFats);
            put32(b, 0x30, kFirst);
            put32(b, 0x44, kDifatAt);
            put32(b, 0x48, kDifats);
            for (uint32_t i = 0; i < 109; ++i) put32(b, 0x4C + 4 * i, static_cast<uint32_t>(kFatAt + i));
        } else if (n >= kFirst && n < kFirst + kCount) {
            for (uint32_t j = 0; j < 4; ++j) {
                // The entry's number in the whole directory, four to a sector. The root has entry
                // 1 as its child, and each later entry has the next one as right sibling, so the
                // list of streams gives the walk no natural end.
                const uint64_t id = (n - kFirst) * 4 + j;
                putEntry(b, 128 * j, id == 0 ? "Root Entry" : "X", id == 0 ? 5 : 2, kFree,
                         id == 0 ? kFree : static_cast<uint32_t>(id + 1), id == 0 ? 1 : kFree);
            }
        } else if (n >= kFatAt && n < kFatAt + kFats) {
            // Each entry names the sector after its own: the one for sector 500000 holds 500001.
            // No entry holds an end mark, so the directory chain runs on past the last directory
            // sector.
            for (uint32_t w = 0; w < 128; ++w) put32(b, 4 * w, static_cast<uint32_t>((n - kFatAt) * 128 + w + 1));
        } else if (n >= kDifatAt && n < kDifatAt + kDifats) {
            const uint64_t q = n - kDifatAt;
            // 127 FAT sector numbers, continuing after the 109 in the header; the last word of the
            // sector links to the next DIFAT sector or ends that chain.
            for (uint32_t w = 0; w < 127; ++w) put32(b, 4 * w, static_cast<uint32_t>(kFatAt + 109 + q * 127 + w));
            put32(b, 4 * 127, q + 1 < kDifats ? static_cast<uint32_t>(n + 1) : kEnd);
        }
        std::memcpy(out, b.data(), 512);
    }
    static void fill(uint64_t offset, uint8_t* out, uint32_t n) {
        uint8_t sector[512];
        // Neither a real sector number nor the -1 that means the header, so the first byte asked
        // for always builds its sector.
        uint64_t current = static_cast<uint64_t>(-2);
        for (uint32_t i = 0; i < n; ++i) {
            // Unsigned wrap-around is intended: offsets 0 to 511 give 0 - 1, the value sectorBytes
            // takes for the header, and offset 512 gives sector 0.
            const uint64_t s = (offset + i) / 512 - 1;
            // Builds a sector only when the position enters a new one, not for each byte.
            if (s != current) sectorBytes(current = s, sector);
            out[i] = sector[(offset + i) % 512];
        }
    }
};

TEST(CompoundFiles, AMillionSectorDirectoryStopsAtItsBounds) {
    static_assert(MillionSectorDirectory::kFats > 109 + 127, "the FAT reaches into the DIFAT chain");
    fitest::GeneratedFile file(MillionSectorDirectory::kSize, MillionSectorDirectory::fill);
    const auto withBudget = fitest::classifyHandle(FIClassifyCompound, file.handle(), FIExtBudget);
    EXPECT_EQ(kindName(withBudget.kind), "Other");
    EXPECT_LE(withBudget.delivered, FIExtBudget);
    // Given all the bytes it asks for, the walk still ends at its own bounds:
    // 4096 entries and a FAT entry per directory sector, and the DIFAT chain.
    const auto unbounded = fitest::classifyHandle(FIClassifyCompound, file.handle(), uint64_t{1} << 40);
    EXPECT_EQ(kindName(unbounded.kind), "Other");
    // The lower limit shows that the walk really went through about 4000 entries of 128 bytes;
    // without it, a walk that gave up at once would pass too.
    EXPECT_GT(unbounded.delivered, 4000u * 128);
    // 524288 for the entries, 16384 for FAT and DIFAT lookups, 512 for the header and 4096 to
    // spare: 545280 bytes in all, for a file of more than 700 million.
    EXPECT_LE(unbounded.delivered, 4096u * 128 + 2048 * 8 + 512 + 4096);
}

TEST(CompoundFiles, ASmallBudgetEndsTheWalkWithoutAnotherKind) {
    const Bytes doc = fitest::readFile(fitest::fixturePath("extended/word97.doc"));
    // The budgets lie on both sides of the 512-byte header: 511 cannot pay for it, 512 just can,
    // and the larger ones run out somewhere in the directory or later.
    for (uint64_t budget : {0, 100, 511, 512, 600, 700, 1000, 2000}) {
        const auto got = classify(doc, budget);
        EXPECT_TRUE(got.kind == FICompoundNone || got.kind == FICompoundOther || got.kind == FICompoundWord97)
            << budget << ": " << kindName(got.kind);
        EXPECT_LE(got.delivered, budget);
    }
}

}  // namespace

namespace {

// A compound file whose one root stream `name` starts in a sector of its own
// after the directory, `size` bytes long (the FIB or BOF bytes at its start).
Bytes withStream(const std::string& name, uint32_t size, std::initializer_list<int> start) {
    // With the root and one stream the directory is one sector, so the contents go to sector 2, at
    // offset 1536, and the file ends at 2048. Only this one sector exists even when size says
    // 8192, and its FAT entry stays free: enough for readers that look only at the start of the
    // stream.
    Compound c = buildCompound({stream(name)});
    const uint32_t sector = 1 + c.dirSectors;
    c.bytes.resize(c.sector(sector + 1), 0);
    fitest::putBytes(c.bytes, c.sector(sector), start);
    // The entry's start sector is at 0x74 and its size at 0x78. A size under 4096 sends the reader
    // to the mini stream instead, where these bytes are not found; some cases below rely on that.
    put32(c.bytes, c.entry(1) + 0x74, sector);
    put32(c.bytes, c.entry(1) + 0x78, size);
    return c.bytes;
}

// The same, the stream's start the bytes of text.
Bytes withStreamText(const std::string& name, uint32_t size, const std::string& text) {
    Compound c = buildCompound({stream(name)});
    const uint32_t sector = 1 + c.dirSectors;
    c.bytes.resize(c.sector(sector + 1), 0);
    // The text must fit in one sector, since the file ends right after it and std::copy does not
    // check. Zero bytes inside the text are copied too, as compObj needs.
    std::copy(text.begin(), text.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.sector(sector)));
    put32(c.bytes, c.entry(1) + 0x74, sector);
    put32(c.bytes, c.entry(1) + 0x78, size);
    return c.bytes;
}

// A compound file whose one root stream `name`, `size` bytes (under the
// mini-stream cutoff), is the first in the mini stream, which the root
// entry's sector after the directory holds.
Bytes withMiniStreamText(const std::string& name, uint32_t size, const std::string& text) {
    // size has to be below 4096, or the reader would take the stream's start sector for a regular
    // one. The root entry's own size stays zero and the header names no mini FAT.
    Compound c = buildCompound({stream(name)});
    const uint32_t sector = 1 + c.dirSectors;
    c.bytes.resize(c.sector(sector + 1), 0);
    std::copy(text.begin(), text.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.sector(sector)));
    // The root entry's start sector is where the mini stream begins, and the stream's start below
    // is a mini sector number in it. Mini sector 0 is therefore the first byte of this sector.
    put32(c.bytes, c.entry(0) + 0x74, sector);
    put32(c.bytes, c.entry(1) + 0x74, 0);
    put32(c.bytes, c.entry(1) + 0x78, size);
    return c.bytes;
}

// A CompObj stream's start: its 28-byte header, then the user type, the
// clipboard format and the program identifier, each length-prefixed.
std::string compObj(const std::string& userType, const std::string& progId) {
    auto counted = [](const std::string& t) {
        // The length includes the terminator and only its low byte is written, so a text may have
        // at most 254 characters. "MSWorks4" becomes 09 00 00 00, the eight letters and a zero.
        const uint32_t n = static_cast<uint32_t>(t.size() + 1);
        return std::string{static_cast<char>(n), 0, 0, 0} + t + std::string(1, '\0');
    };
    // The four zero bytes are an empty clipboard format, so the program identifier follows
    // directly. For the user type "Microsoft Works" its length field is at 28 + 4 + 16 + 4 = 52.
    return std::string(28, '\x01') + counted(userType) + std::string(4, '\0') + counted(progId);
}

// Runs one named reader over a file in memory and returns the text it wrote; an empty string means
// it gave no name. b has to outlive the handle, which it does because the handle is closed before
// returning.
std::string readerSays(const char* reader, const Bytes& b) {
    IOMemorySpec memory{b.data(), b.size(), nullptr};
    IOHandle* h = nullptr;
    // Equal to no expected value in the table below, so a failed open shows up there as an
    // ordinary mismatch.
    if (IOOpen(&h, IOSpecMemory, &memory, 1) != 0) return "open failed";
    FIExtSource source = FIExtOpen(h);
    // The input also carries the start of the file directly, cut to the file's length when that is
    // shorter than the head size.
    const FIProbeInput in{&source, b.data(), static_cast<uint32_t>(std::min<std::size_t>(b.size(), FIExtHeadSize)),
                          nullptr};
    char out[32];
    const std::size_t n = FIPronomReadName(reader, in, out, sizeof out);
    h->Close(h);
    // Uses the returned length and does not count on a terminator in the buffer.
    return std::string(out, n);
}

TEST(CompoundFiles, AStreamsStartIsReadOnlyFromTheRegularSectors) {
    struct Case {
        const char* what;
        Bytes file;
        const char* name;
        FICompoundStream expected;
    } cases[] = {
        {"a stream in the regular sectors", withStream("WordDocument", 8192, {0xEC, 0xA5, 0xC1, 0x00}), "worddocument",
         FICompoundStreamRead},
        {"a stream shorter than the bytes asked for", withStream("WordDocument", 2, {0xEC, 0xA5}), "WordDocument",
         FICompoundStreamPresent},
        {"no such stream", withStream("Book", 8192, {0x09, 0x08}), "Workbook", FICompoundStreamAbsent},
        {"not a compound file", fitest::text("plain text, long enough to be read as a header or not"), "Book",
         FICompoundStreamAbsent},
    };
    for (const Case& c : cases) {
        IOMemorySpec memory{c.file.data(), c.file.size(), nullptr};
        IOHandle* h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
        FIExtSource source = FIExtOpen(h);
        // Zeroed for each case, so the check of the third byte below cannot pass on bytes left
        // from an earlier one.
        uint8_t out[4] = {};
        // Asks for four bytes. The stream of two bytes is found but cannot supply them, so the
        // answer is Present and not Read. The first case also gives the name in lower case, since
        // names compare without case.
        EXPECT_EQ(FICompoundStreamStart(&source, c.name, out, 4), c.expected) << c.what;
        if (c.expected == FICompoundStreamRead) EXPECT_EQ(out[2], 0xC1) << c.what;
        h->Close(h);
    }
    // A first sector past the end of the file is not read.
    Bytes cut = withStream("WordDocument", 8192, {0xEC, 0xA5, 0xC1, 0x00});
    // Takes away just the sector with the contents: the file shrinks from 2048 to 1536 bytes,
    // exactly where sector 2 would start. The directory is intact, so the stream is still found.
    cut.resize(cut.size() - 512);
    IOMemorySpec memory{cut.data(), cut.size(), nullptr};
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
    FIExtSource source = FIExtOpen(h);
    uint8_t out[4];
    EXPECT_EQ(FICompoundStreamStart(&source, "WordDocument", out, 4), FICompoundStreamPresent);
    h->Close(h);
}

TEST(CompoundFiles, WordAndExcelGenerationsForTheirPuids) {
    // The word cases vary the 16-bit number at bytes 2 and 3, low byte first: C1 00 is 193, 0C 01
    // is 268 and 68 00 is 104. The excel cases vary the version at bytes 4 and 5, where 00 06 is
    // BIFF8 and 00 05 BIFF5. A Workbook stream that cannot be read still answers 8 by its name,
    // whereas a Book stream needs its opening record.
    struct Case {
        const char* what;
        const char* reader;
        Bytes file;
        const char* expected;
    } cases[] = {
        {"Word 97: nFib 193", "word", withStream("WordDocument", 8192, {0xEC, 0xA5, 0xC1, 0x00}), "97-2003"},
        {"Word 2003: nFib 268", "word", withStream("WordDocument", 8192, {0xEC, 0xA5, 0x0C, 0x01}), "97-2003"},
        {"Word 95: nFib 104", "word", withStream("WordDocument", 8192, {0xEC, 0xA5, 0x68, 0x00}), "6.0/95"},
        {"Word 2: nFib 45, no PUID of these", "word", withStream("WordDocument", 8192, {0xDB, 0xA5, 0x2D, 0x00}), ""},
        {"a FIB of the wrong magic", "word", withStream("WordDocument", 8192, {0x00, 0x00, 0xC1, 0x00}), ""},
        {"a mini stream that holds no FIB there", "word",
         withStream("WordDocument", 1000, {0xEC, 0xA5, 0xC1, 0x00}), ""},
        {"Excel 97: BIFF8 in Workbook", "excel", withStream("Workbook", 8192, {0x09, 0x08, 0x10, 0x00, 0x00, 0x06}), "8"},
        {"Excel 95: BIFF5 in Book", "excel", withStream("Book", 8192, {0x09, 0x08, 0x08, 0x00, 0x00, 0x05}), "5/95"},
        {"BIFF8 in a Book stream", "excel", withStream("Book", 8192, {0x09, 0x08, 0x10, 0x00, 0x00, 0x06}), "8"},
        {"a Book stream that does not open with a BOF", "excel", withStream("Book", 8192, {0x01, 0x02}), ""},
        {"a Workbook stream whose start cannot be read", "excel", withStream("Workbook", 4, {0x09, 0x08}), "8"},
        {"neither", "excel", withStream("Sheet", 8192, {0x09, 0x08, 0x10, 0x00, 0x00, 0x06}), ""},
        {"PowerPoint 95", "powerpoint", withStream("Header", 8192, {'M', 'i', 'c', 'r', 'o', 's', 'o', 'f', 't', ' ', '(', 'R', ')', ' ', 'P', 'o', 'w', 'e', 'r', 'P', 'o', 'i', 'n', 't', ' ', '(', 'R', ')', ' ', 'W', 'i', 'n', 'd', 'o', 'w', 's'}), "95"},
        {"another Header stream", "powerpoint", withStream("Header", 8192, {'M', 'i', 'c', 'r', 'o'}), ""},
        // Project and the Works word processor by CompObj's names, in the
        // regular sectors or, as written, a short stream in the mini stream.
        {"Project 2000", "project", withStreamText("CompObj", 8192, compObj("Microsoft Project 9.0", "MSProject.MPP9")),
         "2000-2003"},
        {"Project 2010", "project", withMiniStreamText("CompObj", 97, compObj("Microsoft Project", "MSProject.MPP14")),
         "2010"},
        {"Project 95 beside 4.0's identifier", "project",
         withStreamText("CompObj", 8192, compObj("MSProject.DocFile.4", "MSProject.Project.4_1")), "95"},
        {"Project 4.0", "project", withStreamText("CompObj", 8192, compObj("Microsoft Project 4.0", "MSProject.DocFile.4")),
         "4.0"},
        {"a program identifier that only starts like one", "project",
         withStreamText("CompObj", 8192, compObj("Microsoft Project", "MSProject.MPP99")), ""},
        {"no CompObj stream", "project", withStreamText("Props9", 8192, compObj("", "MSProject.MPP9")), ""},
        {"Works 4", "workstext", withStreamText("CompObj", 8192, compObj("Microsoft Works", "MSWorks4")), "3-4"},
        {"Works 6", "workstext", withMiniStreamText("CompObj", 93, compObj("Quill96 Story Group Class", "MSWorks6")),
         "5-6"},
        {"another class", "workstext", withStreamText("CompObj", 8192, compObj("Microsoft Works 2000", "x")), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(readerSays(c.reader, c.file), c.expected) << c.what;
    // The real Word and Excel files of the fixtures (their main streams in
    // the mini stream).
    EXPECT_EQ(readerSays("word", fitest::readFile(fitest::fixturePath("extended/word97.doc"))), "97-2003");
    // Checks the path through the mini stream on files written by real tools, which the helpers
    // above only imitate with a single stream.
    EXPECT_EQ(readerSays("excel", fitest::readFile(fitest::fixturePath("extended/excel97.xls"))), "8");
}

}  // namespace
