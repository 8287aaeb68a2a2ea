#include "engine/detectors.h"

// The dispatch table of CallDetector: one line per detector, ascending by
// number. A number that is not here is passed over by the interpreter.
const FIDispatchEntry FIDispatchTable[] = {
    {1003, FIDetect1003},
    {1007, FIDetect1007},
    {1010, FIDetect1010},
    {1018, FIDetect1018},
    {1019, FIDetect1019},
    {1020, FIDetect1020},
    {1021, FIDetect1021},
    {1023, FIDetect1023},
    {1025, FIDetect1025},
    {1034, FIDetect1034},
    {1041, FIDetect1041},
    {1077, FIDetect1077},
    {1101, FIDetect1101},
    {1201, FIDetect1201},
    {1206, FIDetect1206},
    {1210, FIDetect1210},
    {1212, FIDetect1212},
    {1213, FIDetect1213},
    {1416, FIDetect1416},
    {1504, FIDetect1504},
    {1505, FIDetect1505},
    {1515, FIDetect1515},
    {1518, FIDetect1518},
    {1528, FIDetect1528},
    {1544, FIDetect1544},
    {1803, FIDetect1803},
    {1807, FIDetect1807},
};

const unsigned FIDispatchCount = sizeof(FIDispatchTable) / sizeof(FIDispatchTable[0]);

FIDetector FIFindDetector(uint16_t number) {
    for (unsigned i = 0; i < FIDispatchCount; ++i)
        if (FIDispatchTable[i].number == number && FIDispatchTable[i].detect != nullptr)
            return FIDispatchTable[i].detect;
    return nullptr;
}
