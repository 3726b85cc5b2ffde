#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::TapeCSW(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.csw");
}
