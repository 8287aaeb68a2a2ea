// The best answer: the four rules over the program's answer and the
// extended match, the table of weak program answers, and the whole
// identification through FIIdHandleBest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extended/best.h"
#include "extended/containers.h"
#include "extended/set.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::text;

// The line number of the extended line named `name`; 0 when the set has none.
uint16_t lineNamed(const char* name) {
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i)
        if (std::strcmp(FIExtGetLine(i)->name, name) == 0) return i;
    return 0;
}

// The first line of the given strength that uses no container probe.
uint16_t plainLine(bool strong) {
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        if (l->strong == strong && std::strstr(l->test, "PROBE") == nullptr && l->compiled->prefixLength < 2)
            return i;
    }
    return 0;
}

FIAnswer decide(FIMatch core, uint16_t line, const Bytes& head = {}) {
    return FIDecideBest(FIBestFacts{core, line, head.data(), static_cast<uint32_t>(head.size())});
}

const char* ruleName(uint16_t r) {
    static const char* const names[] = {"none", "container", "strong", "program", "extended"};
    return r < 5 ? names[r] : "?";
}

TEST(BestAnswer, PrecedenceRules) {
    const uint16_t png = lineNamed("PNG image"), word = lineNamed("Word 97-2003 document"),
                   excel = lineNamed("Excel 97-2003 workbook"),
                   docx = lineNamed("Office Open XML word-processing document"), xml = lineNamed("XML document"),
                   html = lineNamed("HTML document");
    ASSERT_TRUE(png && word && excel && docx && xml && html);
    const uint16_t weakLine = plainLine(false);
    const Bytes xmlHead = text("<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html/>");
    const Bytes htmlHead = text("<!DOCTYPE html>\n<html><body></body></html>");
    const struct {
        const char* what;
        FIMatch core;
        uint16_t line;
        Bytes head;
        uint16_t rule;
    } cases[] = {
        {"a PNG that detector 1023 takes", {1023, 222, 1023}, png, {}, FIRuleStrong},
        {"a PNG that detector 1505 takes", {1505, 215, 1505}, png, {}, FIRuleStrong},
        {"an XML document with a DOCTYPE, taken as HTML", {1101, 49, 1101}, xml, xmlHead, FIRuleStrong},
        {"HTML that does not open as XML stays HTML", {1101, 49, 1101}, xml, htmlHead, FIRuleProgram},
        {"XHTML that the HTML line confirms keeps the program's HTML", {1101, 49, 1101}, html, xmlHead,
         FIRuleProgram},
        {"an Excel workbook with the all-zero root class", {1538, 6, 0}, excel, {}, FIRuleContainer},
        {"a workbook whose writer stored Word's class", {1082, 1, 0}, excel, {}, FIRuleContainer},
        {"a Word document whose class no entry names", {1999, 0, 0}, word, {}, FIRuleContainer},
        {"a DOCX the program calls ZIP", {1802, 131, 0}, docx, {}, FIRuleContainer},
        {"a DOCX the program finds by its end record", {1803, 133, 1803}, docx, {}, FIRuleContainer},
        {"1538 from ED DE AD 0B is no compound file", {1538, 23, 0}, png, {}, FIRuleProgram},
        {"a ZIP refinement does not refine a compound file", {1538, 6, 0}, docx, {}, FIRuleProgram},
        {"a strong line does not outweigh an exact entry", {1503, 102, 0}, png, {}, FIRuleProgram},
        {"the program's answer when nothing else matched", {1503, 102, 0}, 0, {}, FIRuleProgram},
        {"1999 and a strong line", {1999, 0, 0}, png, {}, FIRuleExtended},
        {"nothing at all", {1999, 0, 0}, 0, {}, FIRuleNone},
        {"a weak program answer, no extended match", {1023, 222, 1023}, 0, {}, FIRuleProgram},
        {"x.commit: the extension alone against no match", {1801, 135, 0}, 0, {}, FIRuleProgram},
    };
    for (const auto& c : cases) {
        const FIAnswer a = decide(c.core, c.line, c.head);
        EXPECT_EQ(a.rule, c.rule) << c.what << ": got " << ruleName(a.rule);
        const uint16_t want = c.rule == FIRuleProgram ? c.core.id
                              : c.rule == FIRuleNone  ? FIIdUnknown
                                                      : FIExtGetLine(c.line)->id;
        EXPECT_EQ(a.id, want) << c.what;
        EXPECT_EQ(a.line, c.line) << c.what;  // the line is reported whichever rule decided
        EXPECT_EQ(a.core.id, c.core.id) << c.what;
        EXPECT_EQ(a.core.entry, c.core.entry) << c.what;
    }
    if (weakLine != 0) {
        // A weak extended line does not outweigh a weak program answer, but
        // it does outweigh an answer from the extension alone (x.commit).
        EXPECT_EQ(decide({1023, 222, 1023}, weakLine).rule, FIRuleProgram);
        EXPECT_EQ(decide({1801, 135, 0}, weakLine).rule, FIRuleExtended);
        EXPECT_EQ(decide({1512, 115, 0}, weakLine).rule, FIRuleExtended);
        EXPECT_EQ(decide({1999, 0, 0}, weakLine).rule, FIRuleExtended);
        EXPECT_EQ(decide({1999, 0, 0}, weakLine).strong, 0);
    }
}

TEST(BestAnswer, WeakTableHasItsReasons) {
    bool nameOnly = false;
    // Every entry that tests the extension alone, and no other entry.
    for (uint16_t e = 1; e <= FIEntryCount; ++e) {
        char steps[512];
        ASSERT_EQ(FIDescribeEntry(e, steps, sizeof steps), 0);
        const std::string s(steps);
        const bool extOnly = s.rfind("EXT ", 0) == 0 && s.find(' ', s.find('"', 5) + 1) == s.find('"', 5) + 1 &&
                             s.find("=>") == s.find('"', 5) + 2;
        const char* why = FIWeakProgramAnswer(FIBestFacts{{1000, e, 0}, 0, nullptr, 0}, &nameOnly);
        EXPECT_EQ(why != nullptr && nameOnly, extOnly) << "entry " << e << ": " << s;
    }
    for (uint16_t d : {1003, 1023, 1034, 1505, 1518}) {
        const char* why = FIWeakProgramAnswer(FIBestFacts{{d, 200, d}, 0, nullptr, 0}, &nameOnly);
        ASSERT_NE(why, nullptr) << d;
        EXPECT_GT(std::strlen(why), 20u) << d;
        EXPECT_FALSE(nameOnly);
    }
    // 1035 comes from detector 1023 too.
    EXPECT_NE(FIWeakProgramAnswer(FIBestFacts{{1035, 222, 1023}, 0, nullptr, 0}, &nameOnly), nullptr);
    // 1101 only for a document that opens as XML (after a byte-order mark,
    // white space), or whose DOCTYPE names a root other than html.
    for (const char* head : {"<?xml version='1.0'?><!DOCTYPE x>", "\xEF\xBB\xBF<?xml ", " \r\n<?xml ",
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD\">", "<!doctype htmlx>"}) {
        const Bytes b = text(head);
        EXPECT_NE(FIWeakProgramAnswer(FIBestFacts{{1101, 49, 1101}, 0, b.data(), uint32_t(b.size())}, &nameOnly),
                  nullptr)
            << head;
    }
    for (const char* head : {"<!DOCTYPE html>", "<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">",
                             "\xEF\xBB\xBF <!DOCTYPE html[", "<html><?xml ", "<?xm", "<!DOCTYPE", "<!DOCTYPE >",
                             "<!DOCTYPEhtml>"}) {
        const Bytes b = text(head);
        EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1101, 49, 1101}, 0, b.data(), uint32_t(b.size())}, &nameOnly),
                  nullptr)
            << head;
    }
    // Detector 1201 is weak only for its "other version byte" answer.
    EXPECT_NE(FIWeakProgramAnswer(FIBestFacts{{1202, 207, 1201}, 0, nullptr, 0}, &nameOnly), nullptr);
    EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1201, 207, 1201}, 0, nullptr, 0}, &nameOnly), nullptr);
    // Exact entries are not weak; nor is 1999.
    EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1503, 102, 0}, 0, nullptr, 0}, &nameOnly), nullptr);
    EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1999, 0, 0}, 0, nullptr, 0}, &nameOnly), nullptr);
}

FIAnswer best(const Bytes& data, const char* name = nullptr) {
    IOMemorySpec memory{data.data(), data.size(), name};
    FIAnswer a{};
    EXPECT_EQ(FIIdFileBest(IOSpecMemory, &memory, &a), 0);
    return a;
}

Bytes pngBytes() {
    Bytes b = fitest::bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    b.resize(64, 0);
    return b;
}

TEST(BestAnswer, WholeIdentificationKeepsTheProgramsAnswerBesideTheBest) {
    const Bytes png = pngBytes();
    const FIAnswer a = best(png, "x.tga");  // entry 115 answers 1512 from the extension alone
    EXPECT_EQ(a.core.id, 1512);
    EXPECT_EQ(a.core.entry, 115);
    EXPECT_EQ(a.id, FIExtGetLine(lineNamed("PNG image"))->id);
    EXPECT_EQ(a.rule, FIRuleExtended);
    EXPECT_EQ(a.strong, 1);

    // The program's answer is exactly FIIdHandleExplain's, for every sample.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TAVFI_SOURCE_DIR) + "/samples")) {
        const Bytes data = fitest::readFile(entry.path().string());
        const std::string name = entry.path().filename().string();
        const FIMatch m = fitest::identifyMatch(data, name.c_str());
        const FIAnswer b = best(data, name.c_str());
        EXPECT_TRUE(m.id == b.core.id && m.entry == b.core.entry && m.detector == b.core.detector) << name;
        EXPECT_EQ(b.rule == FIRuleNone, b.id == FIIdUnknown) << name;
        EXPECT_EQ(b.rule == FIRuleProgram, b.id == m.id && m.id != FIIdUnknown) << name;
    }
}

const char* nameOf(uint16_t id) {
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr ? l->name : "(not extended)";
}

TEST(BestAnswer, FilesWhoseProgramAnswerIsOutweighed) {
    // Files from real tools that a statistical detector takes, and texts
    // named so that an extension-only entry answers.
    const struct {
        const char* file;   // under fixtures/best, or null for the bytes below
        const char* bytes;
        const char* name;
        uint16_t core;
        uint16_t rule;
        const char* best;   // a part of the best answer's name
    } cases[] = {
        {"gzip-1202.gz", nullptr, nullptr, 1202, FIRuleStrong, "gzip"},
        {"pyc-1505.pyc", nullptr, nullptr, 1505, FIRuleStrong, "Python"},
        {"pyc-1518.pyc", nullptr, nullptr, 1518, FIRuleStrong, "Python"},
        {"utf8-1023.vim", nullptr, nullptr, 1023, FIRuleStrong, "Vim script"},
        {"magick-1034.bmp", nullptr, nullptr, 1034, FIRuleStrong, "BMP"},
        {nullptr,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xkbConfigRegistry SYSTEM \"xkb.dtd\">\n"
         "<xkbConfigRegistry version=\"1.1\">\n  <modelList>\n  </modelList>\n</xkbConfigRegistry>\n",
         "base.xml", 1101, FIRuleStrong, "XML"},
        {nullptr,
         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
         "  <type>accessibility</type>\n</busconfig>\n",
         "accessibility.conf", 1101, FIRuleStrong, "XML"},
        {nullptr, "Notes to self, plain text.\n", "readme.commit", 1801, FIRuleExtended, "text"},
        {nullptr, "Notes to self, plain text.\n", "x.compiled", 1801, FIRuleExtended, "text"},
    };
    for (const auto& c : cases) {
        const Bytes data = c.file != nullptr ? fitest::readFile(fitest::fixturePath(std::string("best/") + c.file))
                                             : text(c.bytes);
        ASSERT_FALSE(data.empty()) << (c.file ? c.file : c.name);
        const FIAnswer a = best(data, c.name != nullptr ? c.name : c.file);
        const std::string what = c.file != nullptr ? c.file : c.name;
        EXPECT_EQ(a.core.id, c.core) << what;
        EXPECT_EQ(a.rule, c.rule) << what << ": " << ruleName(a.rule);
        EXPECT_NE(std::string(nameOf(a.id)).find(c.best), std::string::npos) << what << ": " << nameOf(a.id);
    }
}

TEST(BestAnswer, CompoundFileStreamsOutweighTheRootClass) {
    const Bytes plain = fitest::readFile(fitest::fixturePath("best/excel-class.xls"));
    ASSERT_FALSE(plain.empty());
    {
        IOMemorySpec memory{plain.data(), plain.size(), nullptr};
        IOHandle* h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
        FIExtSource s = FIExtOpen(h);
        const FICompoundKind k = FIClassifyCompound(&s);
        h->Close(h);
        if (k == FICompoundNone) GTEST_SKIP() << "no compound-file classifier in this build";
    }
    const struct {
        const char* file;
        uint16_t core;
        uint16_t entry;
    } cases[] = {
        {"excel-class.xls", 1424, 2},       // the class says a spreadsheet: the streams agree
        {"excel-zero-class.xls", 1538, 6},  // the all-zero class
        {"excel-word-class.xls", 1082, 1},  // a writer stored a word-processing class
    };
    for (const auto& c : cases) {
        const FIAnswer a = best(fitest::readFile(fitest::fixturePath(std::string("best/") + c.file)), c.file);
        EXPECT_EQ(a.core.id, c.core) << c.file;
        EXPECT_EQ(a.core.entry, c.entry) << c.file;
        EXPECT_EQ(a.rule, FIRuleContainer) << c.file << ": " << ruleName(a.rule);
        EXPECT_STREQ(nameOf(a.id), "Excel 97-2003 workbook") << c.file;
    }
}

TEST(BestAnswer, NullArgumentsAndHandlePosition) {
    FIAnswer a{};
    a.id = 7;
    EXPECT_EQ(FIIdHandleBest(nullptr, &a), 0xFFFF);
    EXPECT_EQ(a.id, 0);
    const Bytes png = pngBytes();
    IOMemorySpec memory{png.data(), png.size(), nullptr};
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
    EXPECT_EQ(FIIdHandleBest(h, nullptr), 0xFFFF);
    ASSERT_EQ(FIIdHandleBest(h, &a), 0);
    uint64_t pos = 1;
    EXPECT_EQ(h->Tell(h, &pos), 0);
    EXPECT_EQ(pos, 0u);
    h->Close(h);
    EXPECT_EQ(FIIdFileBest(IOSpecPath, "/no/such/file", &a), 0xFFFF);
    EXPECT_EQ(FIIdFileBest(IOSpecPath, "/no/such/file", nullptr), 0xFFFF);
}

TEST(BestAnswer, CountingHandleAndLentBytesAnswerAlike) {
    // The extended layer's reads through a handle's Read slot and through
    // bytes lent in place give the same answers (and the budget counts both
    // the same way).
    for (const Bytes& data : {pngBytes(), text("<?xml version=\"1.0\"?><a/>"), Bytes{}, Bytes(20000, 0x41)}) {
        fitest::MemoryFile counted(data);
        FIAnswer viaRead{}, lent{};
        ASSERT_EQ(FIIdHandleBest(counted.handle(), &viaRead), 0);
        lent = best(data);
        EXPECT_EQ(viaRead.id, lent.id);
        EXPECT_EQ(viaRead.line, lent.line);
        EXPECT_EQ(viaRead.rule, lent.rule);
    }
}

}  // namespace
