// Detector 1023, plain: the scan loop one byte at a time. A text byte (below
// FIFirstCode1023) adds one to the count; a function code is handled as the
// code table says (FIHandleCode1023, shared with the detector: only the loop
// is tuned); the end of the data ends the scan; a score that reaches the
// threshold ends it too.
#include "detectors/codestream/detect1023.h"
#include "reference/plain.h"

uint16_t fiplain::detect1023(FIReader* r) {
    if (FIReaderSeek(r, 0, 0) != 0) return 0;
    FIScan1023 s{};
    do {
        uint16_t b = FIReadByte(r);
        if (b == FIEnd) {
            s.count = FIScan1023Budget;
            b = 0;
        }
        if (b < FIFirstCode1023) {
            ++s.count;
        } else {
            if (!FIHandleCode1023(r, &s, b)) return 0;
            if (s.score >= FIScan1023Threshold) s.count = FIScan1023Budget;
        }
    } while (s.count < FIScan1023Budget);
    return FIVerdict1023(s);
}
