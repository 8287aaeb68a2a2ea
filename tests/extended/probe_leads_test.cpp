// The first bytes that probes.def gives a probe: the extended set tries a line
// that begins with such a probe only for files that begin with one of them,
// so a probe that passes a file beginning with any other byte would lose
// that file its answer. Each probe with first bytes, with every argument the
// set gives it, over the fixtures, the samples and a few texts of its own,
// each with its first byte replaced by every value and with every value put
// before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "extended/probes/probes.h"
#include "extended/probes/leads.h"
#include "extended/set.h"
#include "support.h"

#define FI_PROBE(name, function, lead) bool function(const FIProbeInput&, std::string_view);
#include "extended/probes/probes.def"
#undef FI_PROBE

namespace {

using fitest::Bytes;

struct Probe {
    std::string_view name;
    FIProbeFn fn;
    bool (*lead)(std::string_view, uint8_t);
};

const Probe kProbes[] = {
#define FI_PROBE(name, function, lead) {#name, &function, lead},
#include "extended/probes/probes.def"
#undef FI_PROBE
};

// The arguments that the set's lines give a probe ("" for none).
std::set<std::string> argumentsOf(std::string_view probe) {
    std::set<std::string> args;
    const std::string call = "PROBE " + std::string(probe);
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const std::string test = FIExtGetLine(i)->test;
        for (std::size_t at = test.find(call); at != std::string::npos; at = test.find(call, at + 1)) {
            const std::size_t end = at + call.size();
            if (end == test.size() || test[end] == ' ') args.insert("");
            else if (test[end] == '=') args.insert(test.substr(end + 1, test.find(' ', end) - end - 1));
        }
    }
    return args;
}

bool passes(const Probe& p, const std::string& arg, const Bytes& data) {
    IOMemorySpec memory{data.data(), data.size(), nullptr};
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSpecMemory, &memory, 1) != 0) return false;
    FIExtSource source = FIExtOpen(h);
    FIContainerCache cache;
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(data.size(), FIExtHeadSize));
    const FIProbeInput in{&source, data.data(), n, &cache};
    const bool ok = p.fn(in, arg);
    h->Close(h);
    return ok;
}

std::vector<Bytes> inputs() {
    std::vector<Bytes> all;
    for (const char* dir : {"/tests/fixtures", "/samples"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(TAVFI_SOURCE_DIR) + dir))
            if (e.is_regular_file()) {
                // The probes look at the head only: a file is kept to a byte
                // more than that, so that it still reads as cut.
                Bytes b = fitest::readFile(e.path().string());
                if (b.size() > FIExtHeadSize + 1) b.resize(FIExtHeadSize + 1);
                all.push_back(std::move(b));
            }
    const char* texts[] = {
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>\n",
        " \r\n\t<!DOCTYPE html>\n<html><head><title>t</title></head><body>text</body></html>\n",
        "\xEF\xBB\xBF<rss version=\"2.0\"><channel><title>t</title></channel></rss>\n",
        "\n\n{\"name\": \"value\", \"list\": [1, 2, 3], \"more\": {\"a\": true}}\n",
        "\xEF\xBB\xBF[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]",
        "\xEF\xBB\xBFSome text with a mark before it, long enough to be told from chance.\n",
    };
    for (const char* t : texts) all.push_back(fitest::text(t));
    Bytes wide{0xFF, 0xFE};  // UTF-16 with its mark
    for (const char c : std::string("text with a mark, long enough to be told from chance")) wide.insert(wide.end(), {uint8_t(c), 0});
    all.push_back(wide);
    return all;
}

TEST(ProbeLeads, NoProbePassesAFileThatBeginsWithAnotherByte) {
    const std::vector<Bytes> files = inputs();
    unsigned tried = 0;
    for (const Probe& p : kProbes) {
        if (p.lead == nullptr) continue;
        for (const std::string& arg : argumentsOf(p.name)) {
            EXPECT_FALSE(passes(p, arg, {})) << p.name << "=" << arg << " passes an empty file";
            for (const Bytes& file : files) {
                if (file.empty()) continue;
                for (unsigned b = 0; b < 256; ++b) {
                    if (p.lead(arg, static_cast<uint8_t>(b))) continue;
                    Bytes replaced = file, before = file;
                    replaced[0] = static_cast<uint8_t>(b);
                    before.insert(before.begin(), static_cast<uint8_t>(b));
                    EXPECT_FALSE(passes(p, arg, replaced)) << p.name << "=" << arg << " first byte " << b;
                    EXPECT_FALSE(passes(p, arg, before)) << p.name << "=" << arg << " byte " << b << " before";
                }
                ++tried;
            }
        }
    }
    EXPECT_GT(tried, 0u);
}

// The texts of its own pass the probes they are for: the inputs above reach
// past each probe's first look.
TEST(ProbeLeads, TheirOwnTextsPass) {
    auto probe = [](std::string_view name) {
        for (const Probe& p : kProbes)
            if (p.name == name) return p;
        return Probe{};
    };
    const struct {
        const char* probe;
        const char* arg;
        const char* text;
    } cases[] = {
        {"xmlroot", "svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"></svg>\n"},
        {"html", "", " \r\n\t<!DOCTYPE html>\n<html><head><title>t</title></head><body>text</body></html>\n"},
        {"xmlroot", "rss", "\xEF\xBB\xBF<rss version=\"2.0\"><channel><title>t</title></channel></rss>\n"},
        {"json", "", "\n\n{\"name\": \"value\", \"list\": [1, 2, 3], \"more\": {\"a\": true}}\n"},
        {"text", "utf8bom", "\xEF\xBB\xBFSome text with a mark before it, long enough to be told from chance.\n"},
    };
    for (const auto& c : cases) {
        const Probe p = probe(c.probe);
        ASSERT_NE(p.fn, nullptr) << c.probe;
        EXPECT_TRUE(passes(p, c.arg, fitest::text(c.text))) << c.probe << "=" << c.arg;
    }
}

}  // namespace
