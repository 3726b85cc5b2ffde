#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotSZX(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.szx");
}
