#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace fitest;

namespace {

// Detector 1101 alone, handed a reader that has already read a few bytes, as
// the walk hands it on: the detector must seek to the start itself.
Detected detect(const std::string& s) { return detectRun(FIDetect1101, text(s), {.readFirst = 3}); }

std::string spaces(std::size_t n) { return std::string(n, ' '); }

}  // namespace

TEST(Detect1101, WholeIdentificationOfTagsAtTheStart) {
    const char* taken[] = {
        "<HTML>",
        "  \r\n<head>",
        "<!DOCTYPE HTML PUBLIC>",
        "<title lang=en>",              // the space ends the name
        "<!-- x --><html>",             // a comment is a tag whose name does not qualify
        "<!doctypex>",                  // !doctype need only begin the name
        "<HtmlPlus>",
        "\t<body>\n<p>\n<TITLE>",       // earlier tags that do not qualify are passed over
        "<html lang=\"en\">\n<head><title>Notes</title></head>\n<body>words</body></html>\n",
    };
    for (const char* s : taken) {
        EXPECT_TRUE(detectedAs(identifyMatch(text(s), "page.htm"), 1101, 1101)) << s;
    }
}

TEST(Detect1101, NamesAndGapsThatDoNotQualify) {
    const char* refused[] = {
        "",
        "Hello <html>",     // only tags and white space may come first
        "<htmlx>",
        "<html\r\n>",       // a line break does not end a name
        "<html\t>",         // nor does a tab
        "<htm>",
        "<!doctyp>",
        "<p>text<html>",
        "<b>\f<html>",      // form feed is not white space here
        "<ht",              // the end of the data inside a name
    };
    for (const char* s : refused) {
        EXPECT_EQ(detect(s).id, 0) << s;
        EXPECT_NE(identify(text(s)), 1101) << s;
    }
    EXPECT_EQ(detect(std::string("\0<html>", 7)).id, 0);  // NUL before the tag
}

TEST(Detect1101, ReaderStandsAfterTheLastByteRead) {
    EXPECT_EQ(detect("<html>rest").tell, 6u);
    EXPECT_EQ(detect("<title lang=en>rest").tell, 15u);  // the rest of the tag is read up to '>'
    EXPECT_EQ(detect("<p> x").tell, 5u);                // stopped at the x
}

// The name loop counts every byte, '>' included: a '>' that is the 160th
// consumed byte closes the tag, one that would be the 161st is never read.
TEST(Detect1101, ConsumedLimitInAName) {
    EXPECT_EQ(detect(spaces(154) + "<html>").id, 1101);
    EXPECT_EQ(detect(spaces(155) + "<html>").id, 0);
    EXPECT_EQ(detect(spaces(155) + "<html>").tell, 160u);
    EXPECT_EQ(detect(spaces(158) + "<h").id, 0);
}

// After a space, the rest of the tag is read up to its '>', which is not
// counted; the one byte read once the count has reached 160 is not counted
// either, and closes the tag when it is a '>'.
TEST(Detect1101, ConsumedLimitAfterASpace) {
    const std::string head = "<title ";  // 7 counted bytes
    EXPECT_EQ(detect(head + std::string(153, 'x') + ">").id, 1101);  // '>' is byte 161, read at the limit
    EXPECT_EQ(detect(head + std::string(154, 'x') + ">").id, 0);
    EXPECT_EQ(detect(head + std::string(154, 'x') + ">").tell, 161u);
    // A space that is itself the 160th consumed byte: the next byte is the
    // one read at the limit.
    EXPECT_EQ(detect(spaces(154) + "<html >").id, 1101);
    EXPECT_EQ(detect(spaces(154) + "<html x>").id, 0);
    // The end of the data after a space is counted until the limit.
    EXPECT_EQ(detect("<p x").id, 0);
}

// Closing '>' bytes after a space are not counted, so tags with attributes
// let the scan reach beyond the first 160 bytes of the file.
TEST(Detect1101, UncountedClosingBytesStretchTheScan) {
    std::string tags;
    for (int i = 0; i < 38; ++i) tags += "<b x>";  // 4 counted bytes each
    EXPECT_EQ(detect(tags + "<html>").id, 1101);     // 152 + 6 counted; the '>' is byte 196
    EXPECT_EQ(detect(tags + "<b x><html>").id, 0);   // 156 + 4: the limit falls inside the name
}

// A name is cut after 120 bytes and is not compared; the next pass then
// starts with the gap, or directly with a new name when the 120th byte was a
// '<'.
TEST(Detect1101, NameBufferLimit) {
    EXPECT_EQ(detect("<" + std::string(119, 'a') + "><html>").id, 1101);
    EXPECT_EQ(detect("<" + std::string(120, 'a') + "><html>").id, 0);   // the '>' meets the gap
    EXPECT_EQ(detect("<" + std::string(120, 'a') + " <html>").id, 1101);  // cut name, then a gap
    EXPECT_EQ(detect("<" + std::string(119, 'a') + "<html>").id, 1101);  // 120th byte '<' opens a tag
    EXPECT_EQ(detect("<" + std::string(119, 'a') + "<html>").tell, 126u);
    EXPECT_EQ(detect("<" + std::string(118, 'a') + "<html>").id, 0);   // a '<' inside a name is a name byte
    // The end of the data fills the name with 0xFF until the cut; the gap
    // then meets the end value.
    EXPECT_EQ(detect("<htm").id, 0);
    EXPECT_EQ(detect("<htm").tell, 1u + 120u + 1u);
}

TEST(Detect1101, FailedSeekAnswersZero) {
    EXPECT_EQ(detectAlone(FIDetect1101, text("<html>"), {.failSeeks = true}), 0);
}

// A page written by makeinfo: a long DOCTYPE with attributes, then <html>.
TEST(Detect1101, TexinfoPage) {
    const Bytes page = readFile(fixturePath("document/1101_texinfo.html"));
    ASSERT_GT(page.size(), 1000u);
    EXPECT_TRUE(detectedAs(identifyMatch(page, "Thread-Safety.html"), 1101, 1101));
}
