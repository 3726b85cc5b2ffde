#pragma once

#include "foundation/Result.h"

class Machine
{
public:
    virtual ~Machine() = default;
    virtual Result Reset() = 0;
};
