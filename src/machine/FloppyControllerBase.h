#pragma once

#include <string>
#include <vector>

// What the machine needs of the +3 floppy controller it owns: destruction with the machine, and a
// description of each present drive for the state dump.
class FloppyControllerBase
{
public:
    virtual ~FloppyControllerBase() = default;
    virtual void DumpDrives(std::vector<std::string>& lines) const = 0;
};
