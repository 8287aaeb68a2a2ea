// A gzip stream classified by the first bytes it inflates to: the XML
// document's first element against the rules of kinds.def. The first
// kFirstOutput bytes are inflated, and only where an XML prolog runs past
// them up to FIGzipHeadSize (inflated afresh), from at most kMaxInput bytes
// of the file: inflation costs by the bytes it writes, and a first element
// comes within the first KiB in nearly every document.
#include <cstring>
#include <string_view>

#include "extended/containers/containers.h"
#include "extended/containers/inflate.h"

namespace {

constexpr uint32_t kMaxInput = 32 * 1024;
constexpr uint32_t kFirstOutput = 1024;
static_assert(kFirstOutput <= FIGzipHeadSize);

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name of the XML document's first element: past a byte-order mark,
// white space, the declaration, processing instructions, comments and a
// document type declaration (with its internal subset); empty when the text
// is no XML document or ends first (*cut: it ends first).
std::string_view rootElement(std::string_view x, bool* cut) {
    *cut = false;
    if (x.substr(0, 3) == "\xEF\xBB\xBF") x.remove_prefix(3);
    for (;;) {
        std::size_t i = 0;
        while (i < x.size() && space(x[i])) ++i;
        x.remove_prefix(i);
        if (x.empty()) *cut = true;
        if (x.empty() || x[0] != '<') return {};
        std::size_t end = std::string_view::npos;
        if (x.substr(0, 2) == "<?") {
            end = x.find("?>");
            if (end != std::string_view::npos) end += 2;
        } else if (x.substr(0, 4) == "<!--") {
            end = x.find("-->");
            if (end != std::string_view::npos) end += 3;
        } else if (x.substr(0, 2) == "<!") {
            // <!DOCTYPE ... [ internal subset ] >
            bool subset = false;
            for (std::size_t k = 2; k < x.size(); ++k) {
                if (x[k] == '[') subset = true;
                else if (x[k] == ']') subset = false;
                else if (x[k] == '>' && !subset) {
                    end = k + 1;
                    break;
                }
            }
        } else {
            std::size_t n = 1;
            while (n < x.size() && !space(x[n]) && x[n] != '>' && x[n] != '/') ++n;
            if (n == x.size()) *cut = true;  // the name may go on past the window
            if (n == x.size() || n == 1) return {};
            return x.substr(1, n - 1);
        }
        if (end == std::string_view::npos) {
            *cut = true;
            return {};
        }
        x.remove_prefix(end);
    }
}

}  // namespace

FIGzipKind FIClassifyGzip(FIExtSource* s, uint8_t* head, uint32_t* length) {
    *length = 0;
    uint8_t magic[3];
    if (s == nullptr || !FIExtReadExact(s, 0, magic, 3) || magic[0] != 0x1F || magic[1] != 0x8B || magic[2] != 8)
        return FIGzipNone;
    *length = FIInflate(s, 0, kMaxInput, FIStream::Gzip, head, kFirstOutput);
    if (*length == 0) return FIGzipNone;
    bool cut = false;
    std::string_view root = rootElement(std::string_view(reinterpret_cast<const char*>(head), *length), &cut);
    if (root.empty() && cut && *length == kFirstOutput) {
        *length = FIInflate(s, 0, kMaxInput, FIStream::Gzip, head, FIGzipHeadSize);
        root = rootElement(std::string_view(reinterpret_cast<const char*>(head), *length), &cut);
    }
    if (root.empty()) return FIGzipOther;
    for (std::size_t k = 0; k < FIGzipKindCount; ++k) {
        const fi_ext::kinds::Rule& r = fi_ext::kinds::kGzip.rule[k];
        for (std::size_t a = 0; a < r.count; ++a)
            if (r.alt[a].test[0].text == root) return static_cast<FIGzipKind>(k);
    }
    return FIGzipOther;
}

// Each gzip alternative is one test: the root element's name.
namespace {
constexpr bool oneTestEach() {
    for (const fi_ext::kinds::Rule& r : fi_ext::kinds::kGzip.rule)
        for (std::size_t a = 0; a < r.count; ++a)
            if (r.alt[a].count != 1) return false;
    return true;
}
static_assert(oneTestEach(), "a gzip rule in kinds.def names one root element per alternative");
}  // namespace
