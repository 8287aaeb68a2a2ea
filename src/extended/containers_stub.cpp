// Until the container classifiers land (compound.cpp, zip.cpp), every file
// is classified as no container. Weak definitions: the classifiers' own
// take their place, and this file goes when they arrive.
#include "extended/containers.h"

__attribute__((weak)) FICompoundKind FIClassifyCompound(FIExtSource*) { return FICompoundNone; }
__attribute__((weak)) FIZipKind FIClassifyZip(FIExtSource*) { return FIZipNone; }
