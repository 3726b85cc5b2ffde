#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotSCR(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.scr");
}
