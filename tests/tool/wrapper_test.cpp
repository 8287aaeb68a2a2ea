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

const std::string kSamples = std::string(TAVFI_SOURCE_DIR) + "/samples/";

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
    const uint16_t gif = fitest::entryAnswering(1503, "GIF8");
    EXPECT_EQ(r.explain.entry, gif);
    EXPECT_EQ(r.explain.detector, 0);
    EXPECT_EQ(r.explain.steps, "REWIND \"GIF8\" ONEOF 37 39 => 1503");
    EXPECT_EQ(r.explain.text(), "entry " + std::to_string(gif) + ": REWIND \"GIF8\" ONEOF 37 39 => 1503");
}

TEST(CppWrapper, NothingMatchedHasNoMimeAndNoEntry) {
    const tavfi::result r = tavfi::identify(std::span<const std::byte>{}, "");
    EXPECT_EQ(r.id, tavfi::unknown_id);
    EXPECT_FALSE(r.known());
    EXPECT_EQ(r.name, "Unknown format");
    EXPECT_TRUE(r.mime.empty());
    EXPECT_EQ(r.mime_or_default(), "application/octet-stream");
    EXPECT_FALSE(r.explain.matched());
    EXPECT_EQ(r.explain.text(), "no entry matched");
}

TEST(CppWrapper, MemoryAnswersAsTheFileAndTakesTheExtensionFromTheName) {
    const std::vector<std::byte> tif = bytesOf(kSamples + "scan.tif");
    ASSERT_FALSE(tif.empty());
    EXPECT_EQ(tavfi::identify(tif).id, 1501);
    const std::byte text[] = {std::byte('h'), std::byte('i')};
    EXPECT_EQ(tavfi::identify(text, "picture.tga").id, 1512);  // EXT "TGA" => 1512
    EXPECT_EQ(tavfi::identify(text, "picture.txt").id, 1999);
}

TEST(CppWrapper, FailuresAreErrorCodesOrItsOwnException) {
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
    EXPECT_EQ(tavfi::name_of(2), "");
    EXPECT_EQ(tavfi::mime_of(1999), "");
    EXPECT_EQ(tavfi::describe_entry(fitest::entryAnswering(1503, "GIF8")), "REWIND \"GIF8\" ONEOF 37 39 => 1503");
    EXPECT_EQ(tavfi::describe_entry(0), "");
    EXPECT_EQ(tavfi::describe_entry(FIEntryCount + 1), "");
}

}  // namespace
