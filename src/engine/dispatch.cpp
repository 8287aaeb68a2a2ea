#include "engine/detectors.h"

// The dispatch table of CallDetector: one line per detector, ascending by
// number. A number that is not here is passed over by the interpreter.
const FIDispatchEntry FIDispatchTable[] = {
    {0, nullptr},  // placeholder so that the table is never empty
};

const unsigned FIDispatchCount = sizeof(FIDispatchTable) / sizeof(FIDispatchTable[0]);

FIDetector FIFindDetector(uint16_t number) {
    for (unsigned i = 0; i < FIDispatchCount; ++i)
        if (FIDispatchTable[i].number == number && FIDispatchTable[i].detect != nullptr)
            return FIDispatchTable[i].detect;
    return nullptr;
}
