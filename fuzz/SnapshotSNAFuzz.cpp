#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotSNA(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.sna");
}
