#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotACE(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.ace");
}
