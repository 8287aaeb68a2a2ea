// The record test of detectors 1021 and 1077: the field markers '|' 'N', then
// an at sign (0x40), then '|' 'O', within a stretch of 100 bytes.
#ifndef TAVFI_SRC_DETECTORS_DOCUMENT_FIELD_RECORDS_H
#define TAVFI_SRC_DETECTORS_DOCUMENT_FIELD_RECORDS_H

#include <cstdint>

#include "reader/reader.h"

constexpr uint16_t FIFieldStretchLength = 100;
constexpr uint8_t FIFieldMatched = 5;

// One step of the match state (0 to 5) on the byte read. A byte that makes
// the state fall back is not examined again in the new state.
uint8_t FIFieldStep(uint8_t state, uint16_t byte);

// Seeks to start (from the beginning) and feeds exactly 100 bytes to the
// match state. Answers `answer` when the state is 5 after the 100th byte; 0
// on a failed seek, at the first end value (even once state 5 is reached),
// or when the state is not 5.
uint16_t FIMatchFieldRecord(FIReader* r, int64_t start, uint16_t answer);

#endif
