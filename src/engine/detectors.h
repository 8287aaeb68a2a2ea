// The special detectors that entries of the signature program call by number.
// Each takes only the reader and answers an identifier, or 0 for no match;
// it may read, seek and leave the reader anywhere.
#ifndef TAVFI_SRC_ENGINE_DETECTORS_H
#define TAVFI_SRC_ENGINE_DETECTORS_H

#include <cstdint>

#include "reader/reader.h"

using FIDetector = uint16_t (*)(FIReader* r);

// Document detectors.
uint16_t FIDetect1003(FIReader* r);
uint16_t FIDetect1007(FIReader* r);
uint16_t FIDetect1010(FIReader* r);
uint16_t FIDetect1018(FIReader* r);
uint16_t FIDetect1019(FIReader* r);
uint16_t FIDetect1020(FIReader* r);
uint16_t FIDetect1021(FIReader* r);
uint16_t FIDetect1025(FIReader* r);
uint16_t FIDetect1034(FIReader* r);
uint16_t FIDetect1041(FIReader* r);
uint16_t FIDetect1077(FIReader* r);
uint16_t FIDetect1101(FIReader* r);
// Function-code stream detector.
uint16_t FIDetect1023(FIReader* r);
// Spreadsheet and database detectors.
uint16_t FIDetect1201(FIReader* r);
uint16_t FIDetect1206(FIReader* r);
uint16_t FIDetect1210(FIReader* r);
uint16_t FIDetect1212(FIReader* r);
uint16_t FIDetect1213(FIReader* r);
uint16_t FIDetect1416(FIReader* r);
// Graphics and archive detectors.
uint16_t FIDetect1504(FIReader* r);
uint16_t FIDetect1505(FIReader* r);
uint16_t FIDetect1515(FIReader* r);
uint16_t FIDetect1518(FIReader* r);
uint16_t FIDetect1528(FIReader* r);
uint16_t FIDetect1544(FIReader* r);
uint16_t FIDetect1803(FIReader* r);
uint16_t FIDetect1807(FIReader* r);

// The detector for a CallDetector number, or null when the number is not in
// the dispatch table (the step is then passed over).
FIDetector FIFindDetector(uint16_t number);

// Every number in the dispatch table, in ascending order.
struct FIDispatchEntry {
    uint16_t number;
    FIDetector detect;
};
extern const FIDispatchEntry FIDispatchTable[];
extern const unsigned FIDispatchCount;

#endif
