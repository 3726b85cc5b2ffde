#pragma once

#include <cstdint>
#include <string>

#include "foundation/ScriptConstant.h"

// The result of every operation that can fail: 0 is success. The names are the ones scripts see in
// the constant table "status". Marked nodiscard so that a result is never silently dropped.
// The formatter misreads the attribute and would pull the brace up.
// clang-format off
enum class [[nodiscard]] TQError : int32_t
{
    ok = 0,
    not_a_file = 1,
    bad_param = 2,
    error_scanning_files = 3,
    unknown_snapshot = 4,
    error_opening_file = 5,
    incomplete_file = 6,
    snapshot_bad_size = 7,
    out_of_memory = 8,
    not_supported = 9,
    bad_snapshot = 10,
    unsupported_hardware = 11,
    nested_rzx = 12,
    incomplete_rzx = 13,
    error_creating_machine = 14,
    unsupported_by_snapshot = 15,
    error_saving_file = 16,
    error_generating_snapshot = 17,
    rzx_recording_error = 18,
    recording_in_progress = 19,
    in_use = 20,
    no_machine = 21,
    hardware_not_present = 22,
    cancelled = 23,
    database_error = 24,
    not_found = 25,
    not_recording = 26,
    requires_other_machine = 27,
    requires_peripheral = 28,
    device_busy = 29,
    compression_error = 30,
    ambiguous_input = 31,
    locked = 32,
    read_only = 33,
    assembler_error = 34,
    script_error = 35,
    post_assembler_error = 36,
    prohibited = 37,
    unexpected = 38,
    already_exists = 39,
};
// clang-format on

inline constexpr int kTQErrorCount = 40;

// The message of a result ("Ok", "Could not open file", ...); any value outside 0..39 reads
// "Status out of range (N)" with N as an unsigned 32-bit number.
std::string TQErrorToString(TQError error);

// The scripting name of a result ("ok", "not_a_file", ...); empty outside 0..39.
const char* TQErrorName(TQError error);
// Every result under its scripting name, in value order (the scripts' "status" table).
ScriptConstants GetTQErrorScriptConstants();

inline bool IsOk(TQError error)
{
    return error == TQError::ok;
}
