// The signature program and the walk over it.
#ifndef TAVFI_SRC_ENGINE_PROGRAM_H
#define TAVFI_SRC_ENGINE_PROGRAM_H

#include <cstddef>
#include <cstdint>

#include "reader/reader.h"
#include "tavfi/tavfi.h"  // FIEntryCount, the number of entries

// The byte code: each entry followed by FF E0, then the end marker FF E1.
extern const uint8_t* const FISignatureProgram;
extern const std::size_t FISignatureProgramSize;

// The listing-notation text of entry 1..FIEntryCount, or null.
const char* FIEntrySource(unsigned entry);

// Runs one entry; its answer, or 0. When the answer comes from a detector,
// *detector (if not null) receives the detector's number, else 0.
uint16_t FIRunEntryEx(const uint8_t* entry, FIReader* r, const uint8_t* extension, bool isStorage,
                      const uint8_t* classId, uint16_t* detector);

inline uint16_t FIRunEntry(const uint8_t* entry, FIReader* r, const uint8_t* extension,
                           bool isStorage, const uint8_t* classId) {
    return FIRunEntryEx(entry, r, extension, isStorage, classId, nullptr);
}

// The start of the entry after `entry`, found by scanning for FF E0; null when
// the program is exhausted.
const uint8_t* FINextEntry(const uint8_t* entry);

// What an entry's byte code says about it, worked out once by the walk.
struct FIEntryFacts {
    bool nameOnly;        // its only step before its answer is EXT "...": it tests the
                          // file name's extension and no byte of the file
    bool opensWithClass;  // its first step is CLSID {...}: it answers for a compound
                          // file by the root class identifier
    uint16_t calls;       // the first detector it calls (CALL n); 0 when none
};

// The facts of entry 1..FIEntryCount, or null.
const FIEntryFacts* FIEntryFactsOf(unsigned entry);

struct FIWalkResult {
    uint16_t id;        // 0 when no entry matched
    uint16_t entry;     // 1-based entry number that answered, or 0
    uint16_t detector;  // detector that answered, or 0
};

// Runs the entries in program order until one answers.
FIWalkResult FIWalkProgram(FIReader* r, const uint8_t* extension, bool isStorage,
                           const uint8_t* classId);

#endif
