// The best answer: the four rules over the program's answer and the
// extended match, the table of weak program answers, and the whole
// identification through FIIdHandleBest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/program.h"
#include "extended/best.h"
#include "extended/containers/containers.h"
#include "extended/refined.h"
#include "extended/set.h"
#include "support.h"

namespace {

using fitest::Bytes;
using fitest::text;

// The line number of the extended line named `name`; 0 when the set has none.
uint16_t lineNamed(const char* name) {
    // Line numbers run from 1 to the count inclusive, which leaves 0 free to mean that no line has
    // the name. The comparison is of the whole name, and the first match wins.
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i)
        if (std::strcmp(FIExtGetLine(i)->name, name) == 0) return i;
    return 0;
}

// The first line of the given strength that uses no container probe.
uint16_t plainLine(bool strong) {
    // A line passes only if its strength is the one asked for, its test text holds no "PROBE" at
    // all, and its compiled prefix is shorter than 2. The result is 0 when no line qualifies, so a
    // caller must check before using it as a line number.
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        if (l->strong == strong && std::strstr(l->test, "PROBE") == nullptr && l->compiled->prefixLength < 2)
            return i;
    }
    return 0;
}

FIAnswer decide(FIMatch core, uint16_t line) { return FIDecideBest(FIBestFacts{core, line}); }

const char* ruleName(uint16_t r) {
    const char* name = FIRuleName(r);
    return name != nullptr ? name : "?";
}

TEST(BestAnswer, PrecedenceRules) {
    const uint16_t png = lineNamed("PNG image"), word = lineNamed("Word 97-2003 document"),
                   excel = lineNamed("Excel 97-2003 workbook"),
                   docx = lineNamed("Office Open XML word-processing document"), xml = lineNamed("XML document"),
                   html = lineNamed("HTML document");
    ASSERT_TRUE(png && word && excel && docx && xml && html);
    const uint16_t cfb = lineNamed("Compound File Binary file"), pe = lineNamed("PE32 executable");
    ASSERT_TRUE(cfb && pe);
    const uint16_t weakLine = plainLine(false), svg = lineNamed("SVG image"), ascii = lineNamed("ASCII text");
    ASSERT_TRUE(svg && ascii);
    const uint16_t zip = FIReasonContainer | FIContainerZip << 8, compound = FIReasonContainer | FIContainerCompound << 8;
    const struct {
        const char* what;
        FIMatch core;
        uint16_t line;
        uint16_t rule;
        uint16_t reason;  // the kind, or the whole code where the detail is known here
    } cases[] = {
        {"a PNG that detector 1023 takes", {1023, 222, 1023}, png, FIRuleStrong, FIReasonWeak},
        {"a PNG that detector 1505 takes", {1505, 215, 1505}, png, FIRuleStrong, FIReasonWeak},
        {"an XML document with a DOCTYPE, taken as HTML", {1101, 49, 1101}, xml, FIRuleStrong, FIReasonWeak},
        {"an SVG image (a kind of XML) taken as HTML", {1101, 49, 1101}, svg, FIRuleStrong, FIReasonWeak},
        {"HTML or XHTML that the HTML line confirms keeps the program's HTML", {1101, 49, 1101}, html,
         FIRuleCore, FIReasonConfirmed},
        {"markup that the extended set calls text is no reason to doubt 1101", {1101, 49, 1101}, ascii,
         FIRuleCore, FIReasonNone},
        {"an Excel workbook with the all-zero root class", {1538, 6, 0}, excel, FIRuleContainer,
         uint16_t(compound | FICompoundExcel97)},
        {"a workbook whose writer stored Word's class", {1082, 1, 0}, excel, FIRuleContainer,
         uint16_t(compound | FICompoundExcel97)},
        {"a Word document whose class no entry names", {1999, 0, 0}, word, FIRuleContainer,
         uint16_t(compound | FICompoundWord97)},
        {"a DOCX the program calls ZIP", {1802, 131, 0}, docx, FIRuleContainer, uint16_t(zip | FIZipDocx)},
        {"a DOCX the program finds by its end record", {1803, 133, 1803}, docx, FIRuleContainer,
         uint16_t(zip | FIZipDocx)},
        {"a PE file the program calls MZ", {1800, 138, 0}, pe, FIRuleContainer,
         uint16_t(FIReasonContainer | FIContainerMz << 8)},
        // 1538 has no MIME type: a strong match that says what the file is
        // wins, though not as what is inside a container.
        {"a compound file of no known kind, all-zero class", {1538, 6, 0}, cfb, FIRuleInformative, FIReasonNoMime},
        {"1538 from ED DE AD 0B is no compound file", {1538, 23, 0}, png, FIRuleInformative, FIReasonNoMime},
        {"a ZIP refinement does not refine a compound file", {1538, 6, 0}, docx, FIRuleInformative,
         FIReasonNoMime},
        {"a strong line does not outweigh an exact entry", {1503, 102, 0}, png, FIRuleCore, FIReasonNone},
        {"the program's answer when nothing else matched", {1503, 102, 0}, 0, FIRuleCore, FIReasonNone},
        {"1999 and a strong line", {1999, 0, 0}, png, FIRuleExtended, FIReasonNone},
        {"nothing at all", {1999, 0, 0}, 0, FIRuleNone, FIReasonNone},
        {"a weak program answer, no extended match", {1023, 222, 1023}, 0, FIRuleCore, FIReasonNone},
        {"x.commit: the extension alone against no match", {1801, 135, 0}, 0, FIRuleCore, FIReasonNone},
        {"x.tga: the extension alone against a strong match", {1512, 115, 0}, png, FIRuleExtended,
         FIReasonNameOnly},
    };
    for (const auto& c : cases) {
        const FIAnswer a = decide(c.core, c.line);
        EXPECT_EQ(a.rule, c.rule) << c.what << ": got " << ruleName(a.rule);
        const uint16_t want = c.rule == FIRuleCore ? c.core.id
                              : c.rule == FIRuleNone  ? FIIdUnknown
                                                      : FIExtGetLine(c.line)->id;
        EXPECT_EQ(a.id, want) << c.what;
        EXPECT_EQ(a.line, c.line) << c.what;  // the line is reported whichever rule decided
        EXPECT_EQ(a.core.id, c.core.id) << c.what;
        EXPECT_EQ(a.core.entry, c.core.entry) << c.what;
        EXPECT_EQ((c.reason & FIReasonDetail) != 0 ? a.reason : a.reason & FIReasonKind, c.reason) << c.what;
        // The text names the rule, and says why wherever there is a reason.
        char why[2048];
        ASSERT_EQ(FIDescribeAnswer(&a, why, sizeof why), 0);
        EXPECT_EQ(std::string(why).rfind(std::string("rule ") + ruleName(c.rule), 0), 0u) << why;
        EXPECT_EQ(std::strstr(why, "; because ") != nullptr, c.reason != FIReasonNone) << c.what << ": " << why;
    }
    if (weakLine != 0) {
        // A weak extended line does not outweigh a weak program answer, but
        // it does outweigh an answer from the extension alone (x.commit).
        EXPECT_EQ(decide({1023, 222, 1023}, weakLine).rule, FIRuleCore);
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
        const char* why = FIWeakProgramAnswer(FIBestFacts{{1000, e, 0}, 0}, &nameOnly);
        EXPECT_EQ(why != nullptr && nameOnly, extOnly) << "entry " << e << ": " << s;
    }
    for (uint16_t d : {1003, 1023, 1034, 1505, 1518}) {
        const char* why = FIWeakProgramAnswer(FIBestFacts{{d, 200, d}, 0}, &nameOnly);
        ASSERT_NE(why, nullptr) << d;
        EXPECT_GT(std::strlen(why), 20u) << d;
        EXPECT_FALSE(nameOnly);
    }
    // 1035 comes from detector 1023 too.
    EXPECT_NE(FIWeakProgramAnswer(FIBestFacts{{1035, 222, 1023}, 0}, &nameOnly), nullptr);
    // 1101 only where the extended set finds markup: exactly the lines of
    // XML or HTML and their kinds.
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i)
        EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1101, 49, 1101}, i}, &nameOnly) != nullptr,
                  FIExtGetLine(i)->markup)
            << FIExtGetLine(i)->name;
    EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1101, 49, 1101}, 0}, &nameOnly), nullptr);
    const struct {
        const char* name;
        bool markup;
    } markup[] = {{"XML document", true}, {"HTML document", true},     {"SVG image", true},
                  {"RSS feed", true},     {"XSLT stylesheet", true},   {"ASCII text", false},
                  {"PNG image", false},   {"Python script", false},    {"JSON document", false}};
    for (const auto& m : markup) {
        const uint16_t l = lineNamed(m.name);
        ASSERT_NE(l, 0) << m.name;
        EXPECT_EQ(FIExtGetLine(l)->markup, m.markup) << m.name;
    }
    // Detector 1201 is weak only for its "other version byte" answer.
    EXPECT_NE(FIWeakProgramAnswer(FIBestFacts{{1202, 207, 1201}, 0}, &nameOnly), nullptr);
    EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1201, 207, 1201}, 0}, &nameOnly), nullptr);
    // Exact entries are not weak; nor is 1999.
    EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1503, 102, 0}, 0}, &nameOnly), nullptr);
    EXPECT_EQ(FIWeakProgramAnswer(FIBestFacts{{1999, 0, 0}, 0}, &nameOnly), nullptr);
}

// Runs the whole identification over bytes in memory, which must stay alive during the call; a
// null name means that no extension is known. The check is an EXPECT because a function that
// returns a value cannot use ASSERT, so after a failure the caller goes on with the zeroed answer.
FIAnswer best(const Bytes& data, const char* name = nullptr) {
    IOMemorySpec memory{data.data(), data.size(), name};
    FIAnswer a{};
    EXPECT_EQ(FIIdFileBest(IOSpecMemory, &memory, &a), 0);
    return a;
}

// The eight signature bytes, a big-endian chunk length of 13 and the type IHDR, padded with zeros
// to 64 bytes. The header fields stay zero: this is enough to be recognised, not a picture that
// decodes.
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
        EXPECT_EQ(b.rule == FIRuleCore, b.id == m.id && m.id != FIIdUnknown) << name;
    }
}

// Only extended ids can be looked up here. An id of the program's own gives the fallback text, so
// the caller can search and print the result without a null check.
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
        // The source reads through the handle, so the classifier has to finish before the handle
        // is closed. A known compound file that classifies as none means the build cannot do this
        // at all, and the rest of the test is then skipped.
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
    // The program gives three different ids for the three files, each from a different entry, yet
    // the streams lead to the same name every time. The program's id and entry must still be
    // reported beside it.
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
    // A value other than 0 is planted so that the check after the failing call proves the answer
    // was cleared and not merely left alone.
    a.id = 7;
    EXPECT_EQ(FIIdHandleBest(nullptr, &a), 0xFFFF);
    EXPECT_EQ(a.id, 0);
    const Bytes png = pngBytes();
    IOMemorySpec memory{png.data(), png.size(), nullptr};
    IOHandle* h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
    EXPECT_EQ(FIIdHandleBest(h, nullptr), 0xFFFF);
    // This uses the handle that was just refused for a null answer, so the refusal must leave it
    // open and usable.
    ASSERT_EQ(FIIdHandleBest(h, &a), 0);
    // Starts at 1 so that the 0 expected below can only have been written by Tell: identification
    // has to leave the handle at the start of the data.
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
        // This handle serves the bytes through its Read slot, while best() lends the same bytes in
        // place. Line and rule are compared as well as the id, because two different routes could
        // end at the same id.
        fitest::MemoryFile counted(data);
        FIAnswer viaRead{}, lent{};
        ASSERT_EQ(FIIdHandleBest(counted.handle(), &viaRead), 0);
        lent = best(data);
        EXPECT_EQ(viaRead.id, lent.id);
        EXPECT_EQ(viaRead.line, lent.line);
        EXPECT_EQ(viaRead.rule, lent.rule);
    }
}

TEST(BestAnswer, EntryFactsAgreeWithTheirSteps) {
    // What the walk works out from the byte code, against the entries' text.
    unsigned nameOnly = 0, withClass = 0, calling = 0;
    for (uint16_t e = 1; e <= FIEntryCount; ++e) {
        char steps[512];
        ASSERT_EQ(FIDescribeEntry(e, steps, sizeof steps), 0);
        const std::string s(steps);
        const FIEntryFacts* f = FIEntryFactsOf(e);
        ASSERT_NE(f, nullptr) << e;
        const std::size_t close = s.rfind("EXT \"", 0) == 0 ? s.find('"', 5) : std::string::npos;
        EXPECT_EQ(f->nameOnly, close != std::string::npos && s.compare(close + 1, 4, " => ") == 0) << e << ": " << s;
        EXPECT_EQ(f->opensWithClass, s.rfind("CLSID ", 0) == 0) << e << ": " << s;
        const std::size_t call = s.find("CALL ");
        EXPECT_EQ(f->calls, call == std::string::npos ? 0 : std::stoi(s.substr(call + 5))) << e << ": " << s;
        nameOnly += f->nameOnly, withClass += f->opensWithClass, calling += f->calls != 0;
    }
    EXPECT_GT(nameOnly, 0u);
    EXPECT_GT(withClass, 0u);
    EXPECT_GT(calling, 0u);
    EXPECT_EQ(FIEntryFactsOf(0), nullptr);
    EXPECT_EQ(FIEntryFactsOf(FIEntryCount + 1), nullptr);
}

TEST(BestAnswer, LinesKnowTheContainersTheyRefine) {
    // Every line that names a container kind refines that container, and no
    // line that only says "a container" (bare, or =other) does.
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        const std::string t(l->test);
        for (const auto& [container, probe] : {std::pair{FIContainerZip, "PROBE zip="},
                                               std::pair{FIContainerCompound, "PROBE compound="}}) {
            const std::size_t at = t.find(probe);
            const bool names = at != std::string::npos && t.compare(at + std::strlen(probe), 5, "other") != 0;
            EXPECT_EQ((l->refines >> container & 1) != 0, names) << l->name;
            if (names) EXPECT_NE(l->kind, 0) << l->name;
        }
        EXPECT_EQ((l->refines >> FIContainerMz & 1) != 0, t.rfind("'MZ' ", 0) == 0) << l->name;
    }
}

TEST(BestAnswer, LinesKnowTheirTwinAndEvidence) {
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        // The twin: the first program identifier of the line's MIME type.
        uint16_t twin = 0;
        for (int32_t more = 1, cursor = 0; more != 0 && twin == 0;) {
            uint16_t c = static_cast<uint16_t>(cursor), id = 0;
            more = cursor == 0 ? FIGetFirstId(&c, &id, nullptr, 0) : FIGetNextId(&c, &id, nullptr, 0);
            cursor = c;
            const char* mime = more != 0 ? LOGetMimeType(id) : nullptr;
            if (l->mime != nullptr && mime != nullptr && std::strcmp(mime, l->mime) == 0) twin = id;
        }
        EXPECT_EQ(l->twin, twin) << l->name;
        // Evidence for every text kind, markup and container kind it names.
        const std::string t(l->test);
        const bool told = t.find("PROBE text=") != std::string::npos || t.find("PROBE html") != std::string::npos ||
                          t.find("PROBE xml") != std::string::npos || t.find("PROBE json") != std::string::npos ||
                          t.find("PROBE shebang=") != std::string::npos || t.find("PROBE zip=") != std::string::npos ||
                          t.find("PROBE compound=") != std::string::npos || t.find("PROBE empty") != std::string::npos;
        EXPECT_EQ(l->evidence != nullptr, told) << l->name;
    }
    EXPECT_EQ(FIExtGetLine(lineNamed("HTML document"))->twin, 1101);
    EXPECT_EQ(std::string_view(FIExtGetLine(lineNamed("Word 97-2003 document"))->evidence),
              FICompoundKindEvidence[FICompoundWord97]);
    EXPECT_EQ(std::string_view(FIExtGetLine(lineNamed("Office Open XML word-processing document"))->evidence),
              FIZipKindEvidence[FIZipDocx]);
    // The reason of an answer from a text line says what the probe found.
    const FIAnswer text = decide({1999, 0, 0}, lineNamed("UTF-16 text with byte-order mark"));
    char why[1024];
    ASSERT_EQ(FIDescribeReason(&text, why, sizeof why), 0);
    EXPECT_NE(std::strstr(why, "byte-order mark FF FE or FE FF"), nullptr) << why;
    // Not where the program's answer stands.
    const FIAnswer gif = decide({1503, 102, 0}, lineNamed("GIF image"));
    ASSERT_EQ(FIDescribeReason(&gif, why, sizeof why), 0);
    EXPECT_STREQ(why, "");
}

// The identifier of the extended format named `name`.
uint16_t idNamed(const char* name) {
    const uint16_t line = lineNamed(name);
    return line != 0 ? FIExtGetLine(line)->id : 0;
}

TEST(BestAnswer, ParentsFormChainsToTheGeneralFormat) {
    const struct {
        const char* format;
        std::vector<const char*> chain;  // its parents, nearest first
    } cases[] = {
        {"Office Open XML word-processing document", {"ZIP archive"}},
        {"Word 97-2003 document", {"Compound File Binary file"}},
        {"SVG image", {"XML document", "Plain text"}},
        {"Atom feed", {"XML document", "Plain text"}},
        {"Android package", {"Java archive", "ZIP archive"}},
        {"Canon CR2 raw image", {"TIFF image"}},
        {"Adobe DNG raw image", {"TIFF image"}},
        {"Debian binary package", {"ar archive"}},
        {"Encapsulated PostScript", {"PostScript document"}},
        {"X.509 certificate", {"PEM data"}},
        {"Ogg Opus audio", {"Ogg stream"}},
        {"PE32 executable", {"MS-DOS executable"}},
        {"Bash script", {"Plain text"}},
        {"ZIP archive", {}},
        {"Compound File Binary file", {}},
        {"Plain text", {}},
        {"PNG image", {}},
        {"GIF image", {}},
    };
    for (const auto& c : cases) {
        uint16_t id = idNamed(c.format);
        ASSERT_NE(id, 0) << c.format;
        std::vector<std::string> got, want(c.chain.begin(), c.chain.end());
        for (uint16_t p = LOGetParent(id); p != 0 && got.size() < 10; p = LOGetParent(p)) got.push_back(nameOf(p));
        EXPECT_EQ(got, want) << c.format;
    }
    // The program's identifiers name bytes and have no parents; nor has an
    // identifier that is no format.
    for (uint16_t id : {1503, 1538, 1802, 1999, 9999, 65534}) EXPECT_EQ(LOGetParent(id), 0) << id;
}

TEST(BestAnswer, ExtensionMismatchAsTheToolReportsIt) {
    const uint16_t gif = 1503, tiff = 1501;
    const struct {
        uint16_t id;
        const char* name;
        uint32_t flags;
        uint16_t want;
    } cases[] = {
        {gif, "photo.gif", 0, 0},
        {gif, "dir/photo.GIF", 0, 0},          // either case
        {gif, "photo.tif", 0, tiff},
        {gif, "a.b/photo.TIF", 0, tiff},       // the last component's extension
        {gif, "photo", 0, 0},                  // no extension
        {gif, ".tif", 0, 0},                   // a hidden file's name, no extension
        {gif, "photo.", 0, 0},
        {gif, "photo.nosuchextension", 0, 0},  // nobody's
        {gif, "photo.abcdefghijklmnopq", 0, 0},
        {FIIdUnknown, "x.tif", 0, 0},          // no extensions to judge by
        {gif, "x.docx", FIMismatchCoreOnly, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FIExtensionMismatch(c.id, c.name, c.flags), c.want) << c.name;
    // An extended format's extension counts unless only the program's do.
    const uint16_t owner = FIExtensionMismatch(gif, "x.docx", 0);
    ASSERT_GE(owner, FIExtendedFirst);
    EXPECT_NE(std::string(LOGetExtensions(owner)).find("docx"), std::string::npos);
    EXPECT_EQ(FIExtensionMismatch(gif, nullptr, 0), 0);

    // Within a family (formats with a parent in common) a name of another
    // member's is no mismatch: ASCII text named after a text kind, an XML
    // dialect named .xml; digits alone are no extension to judge by; a text
    // file named as another family's format still is.
    auto idOf = [](const char* name) { return FIExtGetLine(lineNamed(name))->id; };
    const struct {
        const char* format;
        const char* name;
        const char* owner;  // null: no mismatch
    } family[] = {
        {"ASCII text", "setup.py", nullptr},
        {"ASCII text", "notes.rst", nullptr},
        {"XML document", "mesa.conf", nullptr},
        {"RDF document", "feed.xml", nullptr},
        {"ELF shared object", "libvulkan.so.1", nullptr},
        {"Tcl source", "it.msg", "Outlook message"},
    };
    for (const auto& c : family)
        EXPECT_EQ(FIExtensionMismatch(idOf(c.format), c.name, 0), c.owner != nullptr ? idOf(c.owner) : 0)
            << c.format << " named " << c.name;
    EXPECT_EQ(FIExtensionMismatch(idOf("ASCII text"), "photo.gif", 0), gif);
}

TEST(BestAnswer, RuleNamesAndTexts) {
    const char* names[] = {"none", "container", "strong", "program", "extended", "informative"};
    for (uint16_t r = 0; r < 6; ++r) EXPECT_STREQ(FIRuleName(r), names[r]) << r;
    EXPECT_EQ(FIRuleName(6), nullptr);
    EXPECT_EQ(FIRuleName(0xFFFF), nullptr);

    char buf[2048];
    const FIMatch none{FIIdUnknown, 0, 0}, gif{1503, 102, 0}, html{1101, 49, 1101};
    ASSERT_EQ(FIDescribeMatch(&none, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "no entry matched");
    ASSERT_EQ(FIDescribeMatch(&gif, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "entry 102: REWIND \"GIF8\" ONEOF 37 39 => 1503");
    ASSERT_EQ(FIDescribeMatch(&html, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "entry 49, detector 1101: CALL 1101");
    EXPECT_EQ(FIDescribeMatch(nullptr, buf, sizeof buf), 0xFFFF);
    EXPECT_EQ(FIDescribeAnswer(nullptr, buf, sizeof buf), 0xFFFF);

    // Cut to the room there is, and always ended.
    const FIAnswer weak = decide({1023, 222, 1023}, lineNamed("PNG image"));
    ASSERT_EQ(FIDescribeAnswer(&weak, buf, sizeof buf), 0);
    const std::string whole(buf);
    EXPECT_NE(whole.find("; because the program's answer is weak (detector 1023): statistical"), std::string::npos)
        << whole;
    char small[16];
    ASSERT_EQ(FIDescribeAnswer(&weak, small, sizeof small), 0);
    EXPECT_EQ(std::string(small), whole.substr(0, sizeof small - 1));
    EXPECT_EQ(FIDescribeAnswer(&weak, nullptr, 0), 0);
    const FIAnswer inside = decide({1802, 131, 0}, lineNamed("Office Open XML word-processing document"));
    ASSERT_EQ(FIDescribeAnswer(&inside, buf, sizeof buf), 0);
    EXPECT_NE(std::string(buf).find("the program named a ZIP archive and the extended line recognises its members "
                                    "as kind docx"),
              std::string::npos)
        << buf;
}

TEST(BestAnswer, CompoundFilesOfNoKnownKind) {
    // samples/storage.ole: the all-zero root class (entry 6's 1538), and no
    // stream of a known kind.
    const Bytes data = fitest::readFile(std::string(TAVFI_SOURCE_DIR) + "/samples/storage.ole");
    ASSERT_FALSE(data.empty());
    const FIAnswer a = best(data, "storage.ole");
    EXPECT_EQ(a.core.id, 1538);
    EXPECT_EQ(a.rule, FIRuleInformative);
    EXPECT_EQ(a.reason, FIReasonNoMime);
    EXPECT_EQ(a.id, idNamed("Compound File Binary file"));
}

}  // namespace
