#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotSNX(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.snx");
}
