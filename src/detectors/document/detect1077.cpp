// Detector 1077 (AT 118 7C 4E CALL 1077, which has found '|' 'N' at offset 118): a record
// whose field markers '|' 'N', 0x40, '|' 'O' lie in the 100 bytes from
// offset 118, so the two bytes the entry found are met again first. Answers
// 1077 or 0; a file shorter than 218 bytes answers 0.
#include "detectors/document/field_records.h"
#include "engine/detectors.h"

uint16_t FIDetect1077(FIReader* r) { return FIMatchFieldRecord(r, 118, 1077); }
