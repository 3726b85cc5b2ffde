#pragma once

#include <array>
#include <cstdint>

#include "machine/Peripheral.h"

// The order in which a Spectrum offers port accesses to its attached devices. Where several
// devices answer one read, the later one's value stands; the built-in AY of the 128K models is
// asked between kSpeccyReadPollOrder and the Currah units, and an answer from the MicroSource
// ends the read at once. Every device in kSpeccyWritePollOrder is offered every write, also after
// one has answered.
// clang-format off
inline constexpr std::array<PeripheralId, 10> kSpeccyReadPollOrder = {
    PeripheralId::zx_printer,        PeripheralId::interface1,
    PeripheralId::multiface,         PeripheralId::fuller_box,
    PeripheralId::fuller_orator,     PeripheralId::kempston_joystick,
    PeripheralId::kempston55_joystick, PeripheralId::kempston_mouse,
    PeripheralId::didaktik_melodik,  PeripheralId::dk_speech_synth,
};

inline constexpr PeripheralId kSpeccyReadAfterAY = PeripheralId::currah_microspeech;
inline constexpr PeripheralId kSpeccyReadLast = PeripheralId::currah_microsource;

inline constexpr std::array<PeripheralId, 10> kSpeccyWritePollOrder = {
    PeripheralId::fuller_orator,     PeripheralId::currah_microspeech,
    PeripheralId::zx_printer,        PeripheralId::interface1,
    PeripheralId::multiface,         PeripheralId::fuller_box,
    PeripheralId::didaktik_melodik,  PeripheralId::cheetah_specdrum,
    PeripheralId::dk_speech_synth,   PeripheralId::dk_3_channel_sound,
};
// clang-format on
