// The extended set as compiled from formats.def: its lines in order of
// precedence (numbered from 1, as FIAnswer.line and FIDescribeLine count
// them), the match of a file against them, and the lookups by identifier.
#ifndef TAVFI_SRC_EXTENDED_SET_H
#define TAVFI_SRC_EXTENDED_SET_H

#include <cstdint>
#include <string_view>

#include "extended/notation.h"
#include "extended/probes/probes.h"

struct FIExtLine {
    uint16_t id;
    bool strong;
    const char* name;
    const char* mime;        // null when none
    const char* extensions;  // null or "" when none
    const char* test;        // the test as written
    const fi_ext::Line* compiled;
    // Worked out at build time from the test:
    uint8_t refines;         // bit c: the line recognises what is inside container c
                             // (FIContainer, refined.h)
    uint8_t kind;            // the container kind it names (containers.h), 0 for none
    uint16_t parent;         // the identifier of its parent format, 0 for none
    uint16_t twin;           // the first program identifier (names.def) whose MIME type is
                             // the line's, 0 for none: the same format by its MIME type
    bool markup;             // an XML or HTML document, or a kind of one (its parents
                             // reach the line of PROBE xml or of PROBE html)
    const char* evidence;    // what its probe found, in words (a text kind, a container
                             // kind), null when it calls no such probe
};

uint16_t FIExtLineCount();
// Line 1..FIExtLineCount(), or null.
const FIExtLine* FIExtGetLine(uint32_t line);
// The line of an extended identifier, or null.
const FIExtLine* FIExtFind(uint16_t id);
// The least extended identifier above id, or 0 when there is none.
uint16_t FIExtIdAbove(uint16_t id);

// The steps of a line, and the pool their bytes sit in.
const fi_ext::Step* FIExtSteps(const FIExtLine* line);
const uint8_t* FIExtPool();
// The probe functions and names, by the number that a Probe step carries.
const FIProbeFn* FIExtProbes();
std::string_view FIExtProbeName(uint16_t probe);

// Runs steps[0..count) (alternatives separated by OpOr) over a file: true
// when an alternative passes. Reads past the head go through in.source.
bool FIExtRunTest(const fi_ext::Step* steps, uint32_t count, const uint8_t* pool, const FIProbeFn* probes,
                  const FIProbeInput& in);

// The first line (1-based) that the file passes, trying only the lines that
// its first byte allows; 0 when none does.
uint16_t FIExtMatch(const FIProbeInput& in);

#endif
