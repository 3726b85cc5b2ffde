#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::TapeWAV(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.wav");
}
