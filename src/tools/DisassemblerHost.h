#pragma once

class Machine;

// What the disassembler front end needs of the host that owns the machine: the machine itself,
// asked for again on every byte read, since the host may replace it between two reads.
class DisassemblerHost
{
public:
    virtual ~DisassemblerHost() = default;

    // Null while the host has no machine.
    virtual Machine* GetMachine() const = 0;
};
