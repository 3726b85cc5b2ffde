#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::SnapshotZ80(Bytes bytes)
{
    fuzzsupport::LoadThroughHost(bytes, "fuzz.z80");
}
