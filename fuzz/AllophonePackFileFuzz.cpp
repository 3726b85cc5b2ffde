#include <filesystem>
#include <memory>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "host/MachineHost.h"
#include "machine/Machine.h"
#include "peripherals/AllophonePack.h"
#include "peripherals/SP0256AL2.h"
#include "z80/Z80.h"

// The bytes as the pack file in the scratch folder, read by a pack of their own (the process's
// pack keeps the first table it loads). A pack that loads is played: every code written to a chip
// on a 48K, two at a time, caught up through two frames each, so that every entry's samples are
// read to their end.
void fuzzentry::AllophonePackFile(Bytes bytes)
{
    (void)fuzzsupport::WriteInputFile(AllophonePack::kFileName, bytes);
    AllophonePack pack([] { return std::filesystem::current_path(); });
    if (!pack.Load())
        return;
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost();
    Machine* machine = host->CreateMachine(MachineModel::spectrum48);
    if (machine == nullptr)
        return;
    SP0256AL2 chip(*machine, pack);
    uint32_t& t_states = machine->GetZ80().tStates;
    const uint32_t frame_length = machine->GetTimings().frameLength;
    for (uint32_t code = 0; code < AllophonePack::kCodeCount; code += 2)
    {
        t_states = 0;
        chip.StartFrame();
        chip.WriteAllophone(static_cast<uint8_t>(code), false);
        chip.WriteAllophone(static_cast<uint8_t>(code + 1), false);
        for (int frame = 0; frame < 2; ++frame)
        {
            t_states = frame_length / 2;
            chip.CatchUp();
            t_states = frame_length;
            chip.EndFrame();
            t_states = 0;
            chip.StartFrame();
        }
    }
}
