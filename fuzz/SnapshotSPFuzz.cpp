#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotSP(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.sp");
}
