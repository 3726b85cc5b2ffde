#include "models/Model.h"

#include <vector>

#include "foundation/Result.h"

Result Model::Reset()
{
    return Result::ok;
}
