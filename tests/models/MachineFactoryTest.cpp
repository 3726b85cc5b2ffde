#include "models/MachineFactory.h"
#include "machine/MachineSettings.h"

#include <gtest/gtest.h>

#include "machine/Machine.h"

namespace
{

// Every model number, and one past them: the factory makes exactly the models it says it has,
// each of the model asked for, and nothing for the others.
TEST(MachineFactoryTest, MakesTheBuiltModelsAndNothingElse)
{
    for (int32_t number = -1; number <= kMachineModelCount + 1; ++number)
    {
        const auto model = static_cast<MachineModel>(number);
        SCOPED_TRACE(MachineModelToString(model));
        const std::unique_ptr<Machine> machine = MakeMachine(model, nullptr, MachineSettings{});
        ASSERT_EQ(machine != nullptr, IsMachineBuilt(model));
        if (machine != nullptr)
        {
            EXPECT_EQ(machine->GetModel(), model);
        }
    }
    EXPECT_TRUE(IsMachineBuilt(MachineModel::spectrum16));
    EXPECT_TRUE(IsMachineBuilt(MachineModel::spectrum48));
    EXPECT_TRUE(IsMachineBuilt(MachineModel::spectrum128));
    EXPECT_TRUE(IsMachineBuilt(MachineModel::plus2));
    EXPECT_TRUE(IsMachineBuilt(MachineModel::zx80));
    EXPECT_TRUE(IsMachineBuilt(MachineModel::zx81));
    EXPECT_TRUE(IsMachineBuilt(MachineModel::jupiter_ace));
    EXPECT_FALSE(IsMachineBuilt(MachineModel::none));
}

} // namespace
