#include "FuzzEntries.h"
#include "FuzzSupport.h"

void fuzzentry::TapeZX80(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.o");
}

void fuzzentry::TapeZX81(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.p");
}

void fuzzentry::TapeZX81Named(Bytes bytes)
{
    fuzzsupport::PlayTapeThroughHost(bytes, "fuzz.p81");
}
