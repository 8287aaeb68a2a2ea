// The header-only C++ wrapper, tavfi.hpp.
#include "tavfi/tavfi.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Ends in a slash, so a file name can be appended directly; the failure test also passes it
// unchanged as a path that is a directory.
const std::string kSamples = std::string(TAVFI_SOURCE_DIR) + "/samples/";

// Reads through stream buffer iterators, which skip no whitespace, so binary content arrives byte
// for byte. A file that cannot be opened gives an empty vector rather than an error, so callers
// have to check for that.
std::vector<std::byte> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::byte> out;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) out.push_back(std::byte(*it));
    return out;
}

TEST(CppWrapper, IdentifiesAPathWithNameMimeAndExplanation) {
    const tavfi::result r = tavfi::identify(kSamples + "photo.gif");
    EXPECT_EQ(r.id, 1503);
    EXPECT_TRUE(r.known());
    EXPECT_EQ(r.name, "GIF image");
    EXPECT_EQ(r.mime, "image/gif");
    // The entry number is looked up from the identifier and the signature text, so the test does
    // not depend on where that entry sits in the program.
    const uint16_t gif = fitest::entryAnswering(1503, "GIF8");
    EXPECT_EQ(r.explain.entry, gif);
    EXPECT_EQ(r.explain.detector, 0);
    // The operands are hexadecimal: 37 and 39 are '7' and '9', the byte that tells GIF87a from
    // GIF89a after the shared "GIF8".
    EXPECT_EQ(r.explain.steps, "REWIND \"GIF8\" ONEOF 37 39 => 1503");
    EXPECT_EQ(r.explain.text(), "entry " + std::to_string(gif) + ": REWIND \"GIF8\" ONEOF 37 39 => 1503");
}

TEST(CppWrapper, NothingMatchedHasNoMimeAndNoEntry) {
    // An empty file: no entry of the program matches (the extended set may
    // still name it).
    const tavfi::result r = tavfi::identify(std::span<const std::byte>{}, "");
    EXPECT_EQ(r.core.id, tavfi::unknown_id);
    EXPECT_EQ(r.core.name, "Unknown format");
    EXPECT_TRUE(r.core.mime.empty());
    // Entry 0 means that none matched, which is why explain.matched() is false below.
    EXPECT_EQ(r.core.entry, 0);
    EXPECT_FALSE(r.explain.matched());
    EXPECT_EQ(r.explain.text(), "no entry matched");
    EXPECT_EQ(r.known(), r.id != tavfi::unknown_id);
    // These checks hold only when the extended set names nothing either; the r.core checks above
    // apply in both cases.
    if (!r.known()) {
        EXPECT_EQ(r.rule, tavfi::rule::none);
        EXPECT_EQ(r.name, "Unknown format");
        EXPECT_TRUE(r.mime.empty());
        // mime itself stays empty for an unknown format; only this accessor substitutes the
        // generic type.
        EXPECT_EQ(r.mime_or_default(), "application/octet-stream");
    }
}

TEST(CppWrapper, ResultCarriesTheBestAnswerAndTheProgramsBesideIt) {
    // A PNG named .tga: entry 115 answers from the extension alone, the
    // extended set from the bytes.
    std::vector<std::byte> png;
    // The list holds int because 0x89 does not fit a signed char without narrowing. The bytes are
    // the 8-byte PNG signature, a big-endian chunk length of 13 and the chunk type IHDR.
    for (int b : std::initializer_list<int>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'})
        png.push_back(std::byte(b));
    // Grows the 16 header bytes to 64; the added bytes are zero.
    png.resize(64);
    const tavfi::result r = tavfi::identify(png, "picture.tga");
    EXPECT_EQ(r.name, "PNG image");
    EXPECT_EQ(r.mime, "image/png");
    EXPECT_GE(r.id, FIExtendedFirst);
    EXPECT_EQ(r.rule, tavfi::rule::extended);
    EXPECT_STREQ(tavfi::rule_name(r.rule), "extended");
    EXPECT_TRUE(r.strong);
    EXPECT_NE(tavfi::describe_line(r.line).find("'PNG'"), std::string::npos);
    EXPECT_EQ(r.core.id, 1512);
    EXPECT_EQ(r.core.name, tavfi::name_of(1512));
    EXPECT_EQ(r.core.entry, 115);
    EXPECT_EQ(r.core.detector, 0);
    // explain follows the program's own match, entry 115, even though the extended set supplied
    // the winning name and identifier.
    EXPECT_EQ(r.explain.entry, 115);

    // The opposite case: when the program's answer wins, the top-level fields equal those in core.
    const tavfi::result gif = tavfi::identify(kSamples + "photo.gif");
    EXPECT_EQ(gif.rule, tavfi::rule::core);
    EXPECT_EQ(gif.id, gif.core.id);
    EXPECT_EQ(gif.mime, gif.core.mime);
    EXPECT_EQ(tavfi::describe_line(0), "");
}

TEST(CppWrapper, ResultSaysWhyAndWhatTheAnswerIsAKindOf) {
    std::vector<std::byte> png;
    for (int b : std::initializer_list<int>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'})
        png.push_back(std::byte(b));
    png.resize(64);
    // The extension alone set aside: the reason says so, in the result and
    // in the whole description.
    const tavfi::result r = tavfi::identify(png, "picture.tga");
    // The reason is masked before comparing, because the kind occupies only part of its bits.
    EXPECT_EQ(r.reason & FIReasonKind, FIReasonNameOnly);
    EXPECT_NE(r.reason_text().find("extension"), std::string::npos) << r.reason_text();
    EXPECT_NE(r.describe().find("; because " + r.reason_text()), std::string::npos) << r.describe();
    // Returns 0 when the extension agrees with the answer, otherwise the identifier that the
    // extension stands for: .tga gives 1512, the same value core.id has for this input in the test
    // above.
    EXPECT_EQ(r.extension_mismatch("picture.png"), 0);
    EXPECT_EQ(r.extension_mismatch("picture.tga"), 1512);

    // An SVG image is XML, which is text: the chain nearest first, and
    // is_a along it. The text kind's evidence is in the reason.
    const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\"/>\n";
    std::vector<std::byte> bytes;
    for (char c : svg) bytes.push_back(std::byte(c));
    const tavfi::result image = tavfi::identify(bytes, "x.svg");
    ASSERT_EQ(image.mime, "image/svg+xml");
    // Has to be an ASSERT: the lines below index parents[0] and parents[1], which would be out of
    // bounds in a shorter chain.
    ASSERT_GE(image.parents.size(), 2u);
    EXPECT_EQ(tavfi::mime_of(image.parents[0]), "application/xml");
    EXPECT_EQ(tavfi::mime_of(image.parents[1]), "text/plain");
    EXPECT_EQ(image.parents, tavfi::parents_of(image.id));
    EXPECT_TRUE(image.is_a(image.parents[0]));
    // A format counts as a kind of itself, although parents begins with the nearest ancestor.
    EXPECT_TRUE(image.is_a(image.id));
    EXPECT_FALSE(image.is_a(1503));
    EXPECT_NE(image.reason_text().find("root name"), std::string::npos) << image.reason_text();

    // The program's exact answer has no parent and nothing to explain.
    const tavfi::result gif = tavfi::identify(kSamples + "photo.gif");
    EXPECT_TRUE(gif.parents.empty());
    EXPECT_EQ(gif.reason_text(), "");
}

TEST(CppWrapper, MemoryAnswersAsTheFileAndTakesTheExtensionFromTheName) {
    const std::vector<std::byte> tif = bytesOf(kSamples + "scan.tif");
    // Stops here if the sample could not be read, so that an empty buffer is not mistaken for a
    // wrong identification.
    ASSERT_FALSE(tif.empty());
    // No name is passed, so the answer rests on the bytes alone.
    EXPECT_EQ(tavfi::identify(tif).id, 1501);
    const std::byte text[] = {std::byte('h'), std::byte('i')};
    const tavfi::result tga = tavfi::identify(text, "picture.tga"), txt = tavfi::identify(text, "picture.txt");
    EXPECT_EQ(tga.core.id, 1512);  // EXT "TGA" => 1512
    EXPECT_EQ(txt.core.id, 1999);
    // The extension alone does not outweigh what the bytes say.
    EXPECT_EQ(tga.id, txt.id);
    EXPECT_EQ(tga.rule, txt.rule);
}

TEST(CppWrapper, FailuresAreErrorCodesOrItsOwnException) {
    // Starts out holding an error so that the check after the successful call proves the code was
    // cleared, not merely left untouched.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(tavfi::identify(kSamples + "photo.gif", ec).has_value());
    EXPECT_FALSE(ec);  // cleared on success

    const struct {
        std::string path;
        std::errc code;
    } failures[] = {
        {kSamples + "no-such-file.gif", std::errc::no_such_file_or_directory},
        {kSamples, std::errc::is_a_directory},
    };
    for (const auto& f : failures) {
        EXPECT_FALSE(tavfi::identify(f.path, ec).has_value()) << f.path;
        EXPECT_EQ(ec, f.code) << f.path;
        // A try block instead of EXPECT_THROW, because the code, path and message of the caught
        // exception are examined. ADD_FAILURE is reached only if the call returns normally.
        try {
            tavfi::identify(f.path);
            ADD_FAILURE() << "no exception for " << f.path;
        } catch (const tavfi::error& e) {
            EXPECT_EQ(e.code(), f.code);
            EXPECT_EQ(e.path(), f.path);
            EXPECT_NE(std::string(e.what()).find(f.path), std::string::npos) << e.what();
        }
    }
    // The exception is a std::system_error, catchable as one.
    EXPECT_THROW(tavfi::identify(kSamples + "no-such-file.gif"), std::system_error);
}

TEST(CppWrapper, LookupsByIdentifierAndEntry) {
    EXPECT_EQ(tavfi::name_of(1802), "ZIP archive");
    EXPECT_EQ(tavfi::mime_of(1802), "application/zip");
    // An identifier with no name gives an empty string, not the "Unknown format" text.
    EXPECT_EQ(tavfi::name_of(2), "");
    EXPECT_EQ(tavfi::mime_of(1999), "");
    EXPECT_EQ(tavfi::describe_entry(fitest::entryAnswering(1503, "GIF8")), "REWIND \"GIF8\" ONEOF 37 39 => 1503");
    // Entries count from 1 to FIEntryCount, so 0 and FIEntryCount + 1 are the nearest values
    // outside the range, and both give an empty string.
    EXPECT_EQ(tavfi::describe_entry(0), "");
    EXPECT_EQ(tavfi::describe_entry(FIEntryCount + 1), "");
}

}  // namespace
