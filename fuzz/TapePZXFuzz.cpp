#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::TapePZX(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.pzx");
}
