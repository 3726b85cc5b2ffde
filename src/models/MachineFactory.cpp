#include "models/MachineFactory.h"

#include <array>

#include "models/Jupiter.h"
#include "models/Speccy128.h"
#include "models/Speccy48.h"
#include "models/SpeccyPlus3.h"
#include "models/ZX81.h"

namespace
{

using MachineMaker = std::unique_ptr<Machine> (*)(MachineModel model, HostServices* host,
                                                  const MachineSettings& settings);

template <typename Model>
std::unique_ptr<Machine> Make(MachineModel model, HostServices* host,
                              const MachineSettings& settings)
{
    return std::make_unique<Model>(model, host, settings);
}

struct MachineRow
{
    MachineModel model;
    MachineMaker make;
};

// The models of this build, one row each.
// clang-format off
constexpr std::array kMachines = {
    MachineRow{MachineModel::spectrum16, Make<Speccy48>},
    MachineRow{MachineModel::spectrum48, Make<Speccy48>},
    MachineRow{MachineModel::spectrum128, Make<Speccy128>},
    MachineRow{MachineModel::plus2, Make<Speccy128>},
    MachineRow{MachineModel::plus2a, Make<SpeccyPlus3>},
    MachineRow{MachineModel::plus3, Make<SpeccyPlus3>},
    MachineRow{MachineModel::zx80, Make<ZX81>},
    MachineRow{MachineModel::zx81, Make<ZX81>},
    MachineRow{MachineModel::jupiter_ace, Make<Jupiter>},
};
// clang-format on

const MachineRow* FindMachine(MachineModel model)
{
    return FindRowBy<&MachineRow::model>(kMachines, model);
}

} // namespace

std::unique_ptr<Machine> MakeMachine(MachineModel model, HostServices* host,
                                     const MachineSettings& settings)
{
    const MachineRow* row = FindMachine(model);
    return row != nullptr ? row->make(model, host, settings) : nullptr;
}

bool IsMachineBuilt(MachineModel model)
{
    return FindMachine(model) != nullptr;
}

void ConnectTapeDeck(Machine& machine, SpeccyTapeDeck* deck)
{
    if (auto* speccy = dynamic_cast<Speccy*>(&machine); speccy != nullptr)
        speccy->SetTapeDeck(deck);
}
