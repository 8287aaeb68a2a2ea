// The text probes' shared classification of the head window (made once per
// identification, on first use, and kept in the probe input's cache), and
// the XML root reader that other probes may call on bytes of their own (an
// inflated stream, a container's member).
#ifndef TAVFI_SRC_EXTENDED_PROBES_TEXT_H
#define TAVFI_SRC_EXTENDED_PROBES_TEXT_H

#include <cstdint>
#include <string_view>

// The root element of an XML document in p[0..n), and what the bytes show
// of it. The views point into the bytes.
struct FIXmlRoot {
    bool found = false;        // a prolog read to a root element's name
    bool xml = false;          // with evidence that this is XML: an XML declaration, or a root whose
                               // start tag declares its namespace, or markup well-formed to the root's
                               // end tag (or over the whole window when the data goes on)
    bool declaration = false;  // an XML declaration "<?xml version..."
    bool sgmlDoctype = false;  // a DOCTYPE written other than "<!DOCTYPE": SGML or HTML, never XML
    bool startTagClosed = false;  // the root's start tag ends within the bytes
    std::string_view doctype;      // the DOCTYPE's name, when there is one
    std::string_view doctypeText;  // the whole DOCTYPE declaration
    std::string_view name;         // the root's name, prefix included
    std::string_view localName;    // the root's name without its prefix
    std::string_view ns;           // the namespace its start tag declares for it ("" when none)
    std::string_view startTag;     // the start tag, '<' to '>' (or to the end of the bytes)
};

// Reads the prolog and root of p[0..n) (a UTF-8 byte-order mark, white
// space, the XML declaration, processing instructions, comments and a
// DOCTYPE first). open: the data goes on past n, so markup cut at n is no
// fault. Reads nothing outside p[0..n).
FIXmlRoot FIReadXmlRoot(const uint8_t* p, uint32_t n, bool open);

// The dialect (a kind of xml_dialects.def: "svg", "fodt"...) of a root, or
// "" when no row names it.
std::string_view FIXmlDialect(const FIXmlRoot& root);

// The classification, as the probes keep it; its parts are made as a probe
// first asks for them (the `known` bits).
struct FITextFacts {
    uint8_t known = 0;
    uint8_t encoding = 0;     // text.cpp's Encoding
    bool markup = false;      // no control below 0x80 that text never has
    int16_t kind = -1;        // the best text kind (text_kinds.def), -1: none
    int16_t dialect = -1;     // the XML dialect row (xml_dialects.def), -1: none
    FIXmlRoot xml;
};

#endif
