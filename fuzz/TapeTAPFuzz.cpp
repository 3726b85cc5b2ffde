#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::TapeTAP(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.tap");
}
