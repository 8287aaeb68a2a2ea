// Bounded inflation and the gzip classifier: gzip'd XML documents by their
// first element, streams that are damaged, cut short or inflate a
// thousandfold, and the format inside a gzip stream in the best answer.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "container_support.h"
#include "extended/containers/inflate.h"
#include "extended/set.h"
#include "support.h"
#include "tavfi/tavfi.hpp"

namespace {

using fitest::Bytes;

// text compressed as gzip writes it (windowBits 15 + 16), or as raw deflate.
Bytes compress(const std::string& text, bool gzip = true) {
    // Value-initialised, so zalloc, zfree and opaque are null before deflateInit2 reads them and
    // zlib takes its default allocators.
    z_stream z{};
    // The window bits also choose the wrapper: 16 + 15 = 31 writes a gzip header and trailer,
    // while -15 writes bare deflate blocks with no header and no checksum.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, gzip ? 16 + MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound depends on the settings given to deflateInit2, so it is asked for after that call.
    // The whole output must fit at once, because the single Z_FINISH call below is expected to
    // return Z_STREAM_END.
    Bytes out(deflateBound(&z, text.size()) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to the bytes really written. Tests slice the result by its size and count
    // back from its end, so leftover room would shift their cuts.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What one run of the classifier left behind: its answer, how much of the head it filled, how many
// input bytes the source handed over, and a copy of just the filled part of the head.
struct Gzipped {
    FIGzipKind kind;
    uint32_t length;
    uint64_t delivered;
    std::string head;
};

// Runs the classifier over bytes in memory. The budget caps what the source may read, which lets a
// test stop the reading early and see it in delivered.
Gzipped classify(const Bytes& b, uint64_t budget = FIExtBudget) {
    // An empty vector may return a null data pointer, so empty input is described as zero bytes at
    // a real address.
    static const uint8_t kNothing = 0;
    IOMemorySpec memory{b.empty() ? &kNothing : b.data(), b.size(), nullptr};
    IOHandle* h = nullptr;
    EXPECT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
    FIExtSource s = FIExtOpen(h, budget);
    // The buffer has exactly FIGzipHeadSize bytes of room. The length starts at 0, so the head
    // string comes out empty if nothing is written to it.
    std::vector<uint8_t> head(FIGzipHeadSize);
    uint32_t length = 0;
    const FIGzipKind k = FIClassifyGzip(&s, head.data(), &length);
    h->Close(h);
    return {k, length, s.delivered, std::string(head.begin(), head.begin() + length)};
}

// Comparing names instead of numbers makes a failed expectation readable. A number outside the
// enumeration is printed as such and not used to index the table.
std::string kindName(FIGzipKind k) {
    return k < FIGzipKindCount ? std::string(fi_ext::kinds::kGzipKinds[k]) : "kind " + std::to_string(k);
}

// ---- The inflater -------------------------------------------------------------

uint32_t inflateBytes(const Bytes& b, uint64_t inputLimit, FIStream kind, std::vector<uint8_t>& out,
                      uint64_t* delivered = nullptr) {
    IOMemorySpec memory{b.data(), b.size(), nullptr};
    IOHandle* h = nullptr;
    EXPECT_EQ(IOOpen(&h, IOSpecMemory, &memory, 1), 0);
    FIExtSource s = FIExtOpen(h);
    // The size of out is the output limit: callers choose the room by sizing the vector
    // beforehand. Only the first n bytes are the result, and the vector is not resized to match.
    const uint32_t n = FIInflate(&s, 0, inputLimit, kind, out.data(), static_cast<uint32_t>(out.size()));
    if (delivered != nullptr) *delivered = s.delivered;
    h->Close(h);
    return n;
}

// Inflation can end for three reasons: the stream is complete, the output room is full, or the
// input limit is reached. Each is set up so that the other two cannot be what stopped it.
TEST(Inflate, StopsAtTheStreamsEndAndAtEitherLimit) {
    std::string text;
    // The multiplier scatters the numbers (0, 7919, 15838, ... and 2944 at i = 13), so lines do
    // not repeat. The text then compresses poorly enough for the 5000-byte input limit below to
    // cut the stream well before its end.
    for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
    const Bytes raw = compress(text, false), gz = compress(text, true);
    // About twice the text's size, so the output limit plays no part until the smaller buffer is
    // used.
    std::vector<uint8_t> out(200000);
    // The whole stream, with bytes after it that are not read as more.
    Bytes trailed = raw;
    trailed.insert(trailed.end(), 100, 0xAB);
    // Asserted, because comparing the contents on the next line means something only when the
    // length is right.
    ASSERT_EQ(inflateBytes(trailed, trailed.size(), FIStream::Deflate, out), text.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
    EXPECT_EQ(inflateBytes(gz, gz.size(), FIStream::Gzip, out), text.size());
    // The output limit.
    std::vector<uint8_t> small(1000);
    ASSERT_EQ(inflateBytes(gz, gz.size(), FIStream::Gzip, small), 1000u);
    EXPECT_EQ(std::string(small.begin(), small.end()), text.substr(0, 1000));
    // The input limit: what the first bytes inflate to, and no read past them.
    uint64_t delivered = 0;
    // A raw stream has no header, so the 5000 bytes are all compressed data. Some text must come
    // out, yet less than the whole.
    const uint32_t part = inflateBytes(raw, 5000, FIStream::Deflate, out, &delivered);
    EXPECT_GT(part, 0u);
    EXPECT_LT(part, text.size());
    // delivered counts what the source handed over, so reading ahead past the limit would show
    // here even if the output were right.
    EXPECT_LE(delivered, 5000u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + part), text.substr(0, part));
}

// The sample inflates to 3000 + 40000 + 3000 = 46000 bytes, and out has room for 100000, so a
// short result comes from the damage and not from the buffer.
TEST(Inflate, DamagedStreamsGiveWhatCameBeforeTheDamage) {
    const std::string text(3000, 'a');
    const Bytes gz = compress(text + std::string(40000, 'b') + text);
    std::vector<uint8_t> out(100000);
    const struct {
        const char* what;
        Bytes bytes;
        FIStream kind;
        bool some;  // some output
    } cases[] = {
        {"nothing", {}, FIStream::Gzip, false},
        {"a gzip header alone", Bytes(gz.begin(), gz.begin() + 10), FIStream::Gzip, false},
        {"a raw stream read as gzip", compress(text, false), FIStream::Gzip, false},
        {"cut in the middle", Bytes(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(gz.size() / 2)),
         FIStream::Gzip, true},
        {"a reserved block type", fitest::bytes({0x07, 0x00, 0x00}), FIStream::Deflate, false},
    };
    for (const auto& c : cases) {
        // One zero byte with an input limit of 0 replaces the empty vector, whose data pointer
        // could be null.
        if (c.bytes.empty()) {
            EXPECT_EQ(inflateBytes(Bytes(1), 0, c.kind, out), 0u) << c.what;
            continue;
        }
        const uint32_t n = inflateBytes(c.bytes, c.bytes.size(), c.kind, out);
        EXPECT_EQ(n > 0, c.some) << c.what;
        EXPECT_LE(n, 3000u + 40000u + 3000u) << c.what;
    }
    // Damage after the first bytes: those bytes are kept.
    Bytes bad = gz;
    // Flips bits from the middle up to the last 8 bytes, which are the gzip trailer with checksum
    // and length. The damage therefore sits in the compressed data, after the part that codes the
    // first 3000 letters.
    for (std::size_t i = gz.size() / 2; i < gz.size() - 8; ++i) bad[i] ^= 0x55;
    const uint32_t n = inflateBytes(bad, bad.size(), FIStream::Gzip, out);
    EXPECT_GE(n, 3000u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3000), text);
}

// ---- gzip'd documents --------------------------------------------------------------

TEST(GzipStreams, XmlDocumentsAnswerByTheirFirstElement) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Each text is compressed before it is classified. In the row with the cut name,
    // FIGzipHeadSize - 3 spaces leave room for "<sv" only: the g falls one byte past the head, so
    // the name is incomplete and must not count as svg.
    const struct {
        const char* what;
        std::string text;
        FIGzipKind kind;
    } cases[] = {
        {"SVG", decl + "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", FIGzipSvg},
        {"SVG after a doctype with a subset and a comment",
         decl + "<!DOCTYPE svg [ <!ENTITY a \"<b>\"> ]>\n<!-- <gnm:Workbook> -->\n<svg>", FIGzipSvg},
        {"SVG with a byte-order mark and no declaration", "\xEF\xBB\xBF<svg>", FIGzipSvg},
        {"SVG with its prefix", decl + "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">", FIGzipSvg},
        {"Gnumeric", decl + "<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">", FIGzipGnumeric},
        {"older Gnumeric", decl + "<gmr:Workbook xmlns:gmr=\"http://www.gnome.org/gnumeric/v9\">", FIGzipGnumeric},
        {"Dia", decl + "<dia:diagram xmlns:dia=\"http://www.lysator.liu.se/~alla/dia/\">", FIGzipDia},
        {"GnuCash", decl + "<gnc-v2\n xmlns:gnc=\"http://www.gnucash.org/XML/gnc\">", FIGzipGnuCash},
        {"AbiWord", decl + "<!DOCTYPE abiword PUBLIC \"-//ABISOURCE//DTD AWML 1.0 Strict//EN\" \"x\">\n<abiword>",
         FIGzipAbiWord},
        {"a name that starts like one", decl + "<svgx>", FIGzipOther},
        {"a name in another case", decl + "<SVG>", FIGzipOther},
        {"another document", decl + "<html>", FIGzipOther},
        {"plain text", "Quarterly note\n", FIGzipOther},
        {"the first element past the head", decl + "<!--" + std::string(9000, ' ') + "-->\n<svg>", FIGzipOther},
        {"a comment that does not end", decl + "<!-- <svg>", FIGzipOther},
        {"an element whose name the head cuts", std::string(FIGzipHeadSize - 3, ' ') + "<svg", FIGzipOther},
        {"nothing inflated", "", FIGzipNone},
    };
    for (const auto& c : cases) {
        const Gzipped got = classify(compress(c.text));
        EXPECT_EQ(kindName(got.kind), kindName(c.kind)) << c.what;
        // For every row that inflates to something the head must hold the text's own beginning,
        // cut at FIGzipHeadSize. The empty text has no head to compare.
        if (c.kind != FIGzipNone) {
            EXPECT_EQ(got.head, c.text.substr(0, FIGzipHeadSize)) << c.what;
        }
    }
}

TEST(GzipStreams, DamagedOrHostileStreamsStayWithinTheirBounds) {
    std::string text = "<svg>";
    // Varied ids keep the compressed stream long, so that a third of it still inflates to the
    // opening element.
    for (int i = 0; text.size() < 20000; ++i) text += "<g id=\"" + std::to_string(i * 7919 % 100003) + "\"/>\n";
    const Bytes svg = compress(text);
    Bytes otherMethod = svg;
    // Byte 2 of a gzip header is the compression method, and 8 means deflate. The change is made
    // on a copy because svg itself is cut below.
    otherMethod[2] = 7;
    const Bytes cut(svg.begin(), svg.begin() + static_cast<std::ptrdiff_t>(svg.size() / 3));
    const struct {
        const char* what;
        Bytes bytes;
        FIGzipKind kind;
    } cases[] = {
        {"no gzip stream", fitest::bytes({'<', 's', 'v', 'g', '>'}), FIGzipNone},
        {"another compression method", otherMethod, FIGzipNone},
        {"the magic alone", fitest::bytes({0x1F, 0x8B, 0x08}), FIGzipNone},
        {"cut after the first bytes", cut, FIGzipSvg},
    };
    for (const auto& c : cases) EXPECT_EQ(kindName(classify(c.bytes).kind), kindName(c.kind)) << c.what;

    // 64 MiB in some 64 KiB: the head fills no further than its room (of
    // white space, which may be an XML prolog that goes on: the whole head),
    // and the input read stops at its bound.
    for (char fill : {'\0', ' '}) {
        const Bytes bomb = compress(std::string(64u << 20, fill));
        // Deflate shrinks by about 1032 to 1 at best, so 64 MiB leaves roughly 65 KB. The stream
        // must be clearly longer than the 36 KiB allowed below, or the check on delivered would
        // pass without any bound at work.
        ASSERT_GT(bomb.size(), 40u * 1024);
        const Gzipped got = classify(bomb);
        EXPECT_EQ(kindName(got.kind), "Other");
        EXPECT_GT(got.length, 0u);
        EXPECT_LE(got.length, FIGzipHeadSize);
        // Zeros cannot belong to an XML prolog, so for them any length from 1 to the full head is
        // accepted.
        if (fill == ' ') EXPECT_EQ(got.length, FIGzipHeadSize);
        EXPECT_LE(got.delivered, 36u * 1024);
    }
    const Bytes bomb = compress(std::string(64u << 20, '\0'));
    // A budget below the stream's size ends the reading there.
    EXPECT_LE(classify(bomb, 1000).delivered, 1000u);
}

// ---- Best answers and the format inside ----------------------------------------------

std::string mimeOf(uint16_t id) {
    // An unknown id and a line without a MIME type both give an empty string, so a comparison
    // fails with a message and no null pointer is read.
    const FIExtLine* l = FIExtFind(id);
    return l != nullptr && l->mime != nullptr ? l->mime : "";
}

TEST(GzipStreams, BestAnswersNameTheDocumentAndTheFormatInside) {
    const struct {
        const char* fixture;
        const char* mime;   // the best answer
        const char* inner;  // the format inside ("": none)
    } cases[] = {
        {"extended/svgz.svgz", "image/svg+xml-compressed", "image/svg+xml"},
        {"extended/gnumeric.gnumeric", "application/x-gnumeric", "application/xml"},
        {"extended/dia.dia", "application/x-dia-diagram", "application/xml"},
        {"extended/tar-gz.tar.gz", "application/gzip", "application/x-tar"},
        {"extended/gzip.gz", "application/gzip", "text/plain"},
        {"extended/docx.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", ""},
    };
    for (const auto& c : cases) {
        const std::string path = fitest::fixturePath(c.fixture);
        FIAnswer a{};
        // Asserted, so the first fixture that cannot be identified ends the test before a is read.
        ASSERT_EQ(FIIdFileBest(IOSpecPath, path.c_str(), &a), 0) << c.fixture;
        EXPECT_EQ(mimeOf(a.id), c.mime) << c.fixture;
        // An inner id of 0 means no format inside and is matched with the table's empty string
        // without a lookup.
        EXPECT_EQ(a.inner == 0 ? "" : mimeOf(a.inner), c.inner) << c.fixture;
        // The C++ wrapper carries the same.
        const tavfi::result r = tavfi::identify(std::filesystem::path(path));
        // Ids are compared directly here, so the wrapper must agree with the C call even where two
        // lines share a MIME type.
        EXPECT_EQ(r.inner, a.inner) << c.fixture;
        EXPECT_EQ(r.id, a.id) << c.fixture;
    }
}

// A gzip stream inside a gzip stream: the inner format is the outer
// stream's content as a file of its own, one level deep.
TEST(GzipStreams, TheFormatInsideIsOneLevelDeep) {
    const Bytes inner = compress("<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    // The iterator constructor keeps zero bytes, which the compressed data may contain and which a
    // C string would end at.
    const Bytes outer = compress(std::string(inner.begin(), inner.end()));
    const tavfi::result r = tavfi::identify(std::as_bytes(std::span(outer)));
    EXPECT_EQ(r.mime, "application/gzip");
    // The answer names the gzip'd SVG and not plain SVG: looking inside once reaches the inner
    // stream, and its own content is not followed further.
    EXPECT_EQ(mimeOf(r.inner), "image/svg+xml-compressed");
    // The answer about the bytes themselves is the program's and the lines',
    // with the inner format beside it.
    const tavfi::result svg = tavfi::identify(std::as_bytes(std::span(inner)));
    EXPECT_EQ(svg.mime, "image/svg+xml-compressed");
    EXPECT_EQ(mimeOf(svg.inner), "image/svg+xml");
}

}  // namespace
