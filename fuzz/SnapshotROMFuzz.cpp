#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotROM(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.rom");
}
