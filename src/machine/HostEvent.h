#pragma once

#include <cstdint>

// The codes through which a host and its parts tell the host's listeners about changes.
enum class HostEvent : uint32_t
{
    microdrive_activity = 0,
    microdrive_cartridge = 1,
    machine_created = 2,
    printer_output = 3,
    peripheral_attached = 4,
    peripheral_detached = 5,
    pause_state = 6,
    audio_muted = 7,
    throttle = 8,
    tape_loaded = 9,
    tape_ejected = 10,
    tape_block_started = 11,
    tape_progress = 12,
    tape_state = 13,
    snapshot_loaded = 14,
    breakpoint_hit = 15,
    input_recording = 16,
    hex_display = 17,
    disk_motor = 20,
    disk_changed = 21,
    floppy_sector = 22,
    breakpoint_list = 23,
    tape_block_prepared = 24,
    file_loaded = 26,
    gif_recording = 29,
    debugger_stops = 30,
};
