#include "FastPathZ80.h"

#include "z80/Z80Engine.h"

namespace z80test
{

uint32_t FastPathZ80::Execute(uint32_t n)
{
    return Run<FastPathZ80>(n);
}

} // namespace z80test
