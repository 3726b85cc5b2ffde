#pragma once

#include <cstdint>

// The kinds of block a tape deck holds. The values below 0x80 are the block ids of the TZX format;
// from 0x80 up they name the blocks of the other formats and of captured saves.
enum class TapeBlockId : uint32_t
{
    standard_speed_data = 0x10,
    turbo_speed_data = 0x11,
    pure_tone = 0x12,
    pulse_sequence = 0x13,
    pure_data = 0x14,
    direct_recording = 0x15,
    csw_recording = 0x18,
    generalised_data = 0x19,
    pause_or_stop = 0x20,
    group_start = 0x21,
    group_end = 0x22,
    jump_to_block = 0x23,
    loop_start = 0x24,
    loop_end = 0x25,
    call_sequence = 0x26,
    return_from_sequence = 0x27,
    select_block = 0x28,
    stop_if_48k = 0x2A,
    set_signal_level = 0x2B, // named for descriptions only; no reader makes it
    text_description = 0x30,
    message = 0x31,
    archive_info = 0x32,
    hardware_type = 0x33,
    custom_info = 0x35,
    glue = 0x5A,
    spectrum_tap = 0x80,
    jupiter_tap = 0x81,
    pzx_header = 0x82,
    pzx_browse = 0x83,
    pzx_pulses = 0x84,
    pzx_data = 0x85,
    pzx_pause = 0x86,
    pzx_stop = 0x87,
    wav_samples = 0x88,
    zx80_program = 0x89,
    zx81_program = 0x8A,
};
