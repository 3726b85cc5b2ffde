#pragma once

#include "machine/Machine.h"

class Model : public Machine
{
public:
    Result Reset() override;
};
