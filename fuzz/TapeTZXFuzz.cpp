#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::TapeTZX(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.tzx");
}
