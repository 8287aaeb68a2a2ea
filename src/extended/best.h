// The best answer of an identification, decided in one place from the
// program's answer and the extended match (best.cpp holds the rules, each
// written once with its reason, and the table of weak program answers).
#ifndef TAVFI_SRC_EXTENDED_BEST_H
#define TAVFI_SRC_EXTENDED_BEST_H

#include <cstdint>

#include "tavfi/tavfi.h"
#include "toolkit/strings/text.h"

// What the rules look at: the program's answer and the extended line that
// matched (1-based, 0 for none); through them, the facts that the build
// worked out about the entry and the line. No byte of the file.
struct FIBestFacts {
    FIMatch core;
    uint16_t line;
};

FIAnswer FIDecideBest(const FIBestFacts& facts);

// Why the program's answer is weak, or null when it is not (or the reason
// it counts as no answer, with *nameOnly set, for an entry that tests only
// the file name's extension).
const char* FIWeakProgramAnswer(const FIBestFacts& facts, bool* nameOnly);

// The text of a reason code (FIAnswer.reason), appended to out; nothing for
// FIReasonNone or a code that no rule gives.
void FIAppendReason(uint16_t reason, LOText& out);

// The container whose contents the extended line recognises when the
// program named that container, or null.
const char* FIContainerRefined(const FIBestFacts& facts);

#endif
