#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotZXS(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.zxs");
}
