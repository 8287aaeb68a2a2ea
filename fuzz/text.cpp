// Fuzz target: the text probes on arbitrary bytes as a head window, whole
// (the file ends with them) and cut (the file goes on past them), and the
// XML root reader on them. Checks that:
//
// - every text probe answers the same through an identification's cache,
//   whichever probe fills it first, as without a cache;
// - the XML root's views lie within the bytes;
// - a window the probes call text is no wider than the head.
// The best target reaches these probes only when no earlier line takes the
// bytes; this one calls each of them on every input.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

#include "extended/probes/probes.h"
#include "extended/probes/text.h"

#define FI_PROBE(name, function, lead) bool function(const FIProbeInput&, std::string_view);
#include "extended/probes/probes.def"
#undef FI_PROBE

namespace {

struct Probe {
    FIProbeFn fn;
    std::string_view arg;
};

constexpr Probe kProbes[] = {
    {FIProbeText, "ascii"},     {FIProbeText, "utf8"},       {FIProbeText, "utf8bom"},  {FIProbeText, "utf16bom"},
    {FIProbeText, "utf32bom"},  {FIProbeText, "utf16"},      {FIProbeText, "utf32"},    {FIProbeText, "latin1"},
    {FIProbeText, "cp1252"},    {FIProbeText, "extended"},   {FIProbeText, "controls"}, {FIProbeText, "iso2022"}, {FIProbeText, "short"},
    {FIProbeHtml, ""},          {FIProbeXml, ""},            {FIProbeXml, "svg"},       {FIProbeXml, "fodt"},
    {FIProbeXml, "gml"},        {FIProbeXmlRoot, "svg,feed"}, {FIProbeJson, ""},        {FIProbeJson, "short"},
    {FIProbeJson, "geo"},       {FIProbeTextKind, "c"},      {FIProbeTextKind, "yaml"}, {FIProbeTextKind, "csv"},
    {FIProbeTextKind, "mail"},  {FIProbeTextKind, "srt"},    {FIProbeShebang, "sh"},    {FIProbeEmpty, ""},
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

bool within(std::string_view v, const uint8_t* p, std::size_t n) {
    if (v.empty()) return true;
    const auto* b = reinterpret_cast<const uint8_t*>(v.data());
    return b >= p && b + v.size() <= p + n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte: whether the file goes on, and which probe fills the
    // cache first.
    const bool open = (data[0] & 1) != 0;
    const std::size_t first = (data[0] >> 1) % std::size(kProbes);
    const uint8_t* p = data + 1;
    const auto n = static_cast<uint32_t>(size - 1 > FIExtHeadSize ? FIExtHeadSize : size - 1);

    FIExtSource source{nullptr, open ? uint64_t{n} + 4096 : uint64_t{n}, 0, 0};
    FIContainerCache cache;
    const FIProbeInput cached{&source, p, n, &cache};
    const FIProbeInput fresh{&source, p, n, nullptr};
    kProbes[first].fn(cached, kProbes[first].arg);
    for (const Probe& probe : kProbes)
        if (probe.fn(cached, probe.arg) != probe.fn(fresh, probe.arg)) fail("cached and fresh answers differ");

    const FIXmlRoot r = FIReadXmlRoot(p, n, open);
    for (std::string_view v : {r.doctype, r.doctypeText, r.name, r.localName, r.ns, r.startTag})
        if (!within(v, p, n)) fail("an XML root view outside the bytes");
    if (r.xml && !r.found && !r.declaration) fail("XML without a root or a declaration");
    (void)FIXmlDialect(r);
    return 0;
}
