// The detectors that entries of the signature program call by number, as the
// registry (engine/detectors.def) lists them: their declarations, the table
// of rows, and the lookup that CallDetector makes.
#ifndef TAVFI_SRC_ENGINE_DETECTORS_H
#define TAVFI_SRC_ENGINE_DETECTORS_H

#include <cstddef>
#include <cstdint>

#include "reader/reader.h"

using FIDetector = uint16_t (*)(FIReader* r);

#define FI_DETECTOR(number, function, answers, summary) uint16_t function(FIReader* r);
#include "engine/detectors.def"
#undef FI_DETECTOR

// The most identifiers one detector can answer.
constexpr std::size_t FIMaxAnswers = 4;

struct FIDetectorRow {
    uint16_t number;
    FIDetector detect;
    uint16_t answers[FIMaxAnswers];  // the identifiers it can answer; 0 fills the rest
    const char* summary;
};

#define FI_ANSWER_LIST(...) __VA_ARGS__
inline constexpr FIDetectorRow FIDetectors[] = {
#define FI_DETECTOR(number, function, answers, summary) {number, function, {FI_ANSWER_LIST answers}, summary},
#include "engine/detectors.def"
#undef FI_DETECTOR
};
#undef FI_ANSWER_LIST

constexpr unsigned FIDetectorCount = sizeof(FIDetectors) / sizeof(FIDetectors[0]);

// The row of detector `number`, or null.
constexpr const FIDetectorRow* FIFindDetectorRow(uint16_t number) {
    for (const FIDetectorRow& row : FIDetectors)
        if (row.number == number) return &row;
    return nullptr;
}

// Whether detector `number` is registered and can answer `id`.
constexpr bool FIDetectorCanAnswer(uint16_t number, uint16_t id) {
    const FIDetectorRow* row = FIFindDetectorRow(number);
    if (row == nullptr || id == 0) return false;
    for (uint16_t a : row->answers)
        if (a == id) return true;
    return false;
}

// The detector for a CallDetector number, or null when no detector has the
// number (the step is then passed over). Looked up in a table indexed by the
// number, made once at compile time.
FIDetector FIFindDetector(uint16_t number);

#endif
