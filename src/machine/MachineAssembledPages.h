#pragma once

#include "foundation/TQError.h"
#include "machine/AssembledPage.h"

// Which part of each assembled page goes into memory.
enum class AssembledPageRange : uint8_t
{
    // The whole page (the flat space from $4000): a fresh machine takes the assembly as its memory.
    whole_page,
    // Only the range written: the assembly goes over what the machine holds.
    written_range,
};

// A model that takes the assembler's pages into its memory, handed out through
// Machine::GetAssembledPages; none for a model that cannot place them.
class MachineAssembledPages
{
public:
    virtual ~MachineAssembledPages() = default;

    virtual TQError LoadAssembledPages(const AssembledPageMap& pages, AssembledPageRange range) = 0;
};
