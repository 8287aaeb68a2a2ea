// The library's version at run time.
#include "tavfi/tavfi.h"

extern "C" {

uint32_t FIGetVersion(void) { return TAVFI_VERSION_NUMBER; }

}  // extern "C"
