// Detector 1021 (REWIND 74 00 AT 118 40 00 CALL 1021, which has found 74 00 at offset 0 and 40 00 at
// 118): a record whose field markers '|' 'N', 0x40, '|' 'O' lie in the 100
// bytes from offset 120. Answers 1021 or 0; a file shorter than 220 bytes
// answers 0.
#include "detectors/document/field_records.h"
#include "engine/detectors.h"

uint16_t FIDetect1021(FIReader* r) { return FIMatchFieldRecord(r, 120, 1021); }
