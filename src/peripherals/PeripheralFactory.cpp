#include "peripherals/PeripheralFactory.h"

#include <array>
#include <type_traits>

#include "peripherals/AYSoundBox.h"
#include "peripherals/CheetahSpecDrum.h"
#include "peripherals/ChromaInterface.h"
#include "peripherals/CurrahSource.h"
#include "peripherals/CurrahSpeech.h"
#include "peripherals/ETIColourVideo.h"
#include "peripherals/Interface1.h"
#include "peripherals/Interface2.h"
#include "peripherals/JoystickInterface.h"
#include "peripherals/KempstonMouse.h"
#include "peripherals/Multiface.h"
#include "peripherals/SpeechBox.h"
#include "peripherals/ZXPrinter.h"

namespace
{

using DeviceMaker = std::unique_ptr<Peripheral> (*)(Machine& machine, PeripheralId id,
                                                    std::optional<int32_t> option);

// Makes a device through the constructor its class has: with the id (a class that serves two
// ids), with the option (the microdrive count, the Multiface model), with both, or with the
// machine alone.
template <typename Device>
std::unique_ptr<Peripheral> Make(Machine& machine, PeripheralId id, std::optional<int32_t> option)
{
    if constexpr (std::is_constructible_v<Device, Machine&, PeripheralId, std::optional<int32_t>>)
        return std::make_unique<Device>(machine, id, option);
    else if constexpr (std::is_constructible_v<Device, Machine&, std::optional<int32_t>>)
        return std::make_unique<Device>(machine, option);
    else if constexpr (std::is_constructible_v<Device, Machine&, PeripheralId>)
        return std::make_unique<Device>(machine, id);
    else
        return std::make_unique<Device>(machine);
}

struct DeviceRow
{
    PeripheralId id;
    DeviceMaker make;
};

// The device types of this build, one row each.
// clang-format off
constexpr std::array kDevices = {
    DeviceRow{PeripheralId::kempston_joystick,  Make<KempstonJoystick>},
    DeviceRow{PeripheralId::kempston_mouse,     Make<KempstonMouse>},
    DeviceRow{PeripheralId::fuller_box,         Make<FullerBox>},
    DeviceRow{PeripheralId::fuller_orator,      Make<FullerOrator>},
    DeviceRow{PeripheralId::interface1,         Make<Interface1>},
    DeviceRow{PeripheralId::interface2,         Make<Interface2>},
    DeviceRow{PeripheralId::zx_printer,         Make<ZXPrinter>},
    DeviceRow{PeripheralId::currah_microsource, Make<CurrahSource>},
    DeviceRow{PeripheralId::currah_microspeech, Make<CurrahSpeech>},
    DeviceRow{PeripheralId::qs_soundboard,      Make<QSSoundBoard>},
    DeviceRow{PeripheralId::eme_soundbox,       Make<EMESoundBox>},
    DeviceRow{PeripheralId::eti_colour_video,   Make<ETIColourVideo>},
    DeviceRow{PeripheralId::didaktik_melodik,   Make<DidaktikMelodik>},
    DeviceRow{PeripheralId::multiface,          Make<Multiface>},
    DeviceRow{PeripheralId::cheetah_specdrum,   Make<CheetahSpecDrum>},
    DeviceRow{PeripheralId::dk_3_channel_sound, Make<DK3ChannelSound>},
    DeviceRow{PeripheralId::chroma80,           Make<Chroma80>},
    DeviceRow{PeripheralId::chroma81,           Make<Chroma81>},
    DeviceRow{PeripheralId::big_mouth,          Make<BigMouth>},
    DeviceRow{PeripheralId::zx128_ay,           Make<ZX128AY>},
    DeviceRow{PeripheralId::boldfield_joystick, Make<BoldfieldJoystick>},
    DeviceRow{PeripheralId::dk_speech_synth,    Make<DKSpeechSynth>},
    DeviceRow{PeripheralId::kempston55_joystick, Make<KempstonJoystick>},
    DeviceRow{PeripheralId::brannock_ay,        Make<BrannockAY>},
};
// clang-format on

const DeviceRow* FindDevice(PeripheralId id)
{
    return FindRowBy<&DeviceRow::id>(kDevices, id);
}

} // namespace

bool IsPeripheralBuilt(PeripheralId id)
{
    return FindDevice(id) != nullptr;
}

std::unique_ptr<Peripheral> CreatePeripheral(Machine& machine, PeripheralId id,
                                             std::optional<int32_t> option)
{
    const DeviceRow* row = FindDevice(id);
    if (row == nullptr)
        return nullptr;
    std::unique_ptr<Peripheral> device = row->make(machine, id, option);
    if (device == nullptr || !device->Initialise())
        return nullptr;
    return device;
}
