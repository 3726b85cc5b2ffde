#include "foundation/TQError.h"

#include <array>
#include <string_view>

namespace
{

struct ErrorText
{
    const char* name;
    std::string_view message;
};

// clang-format off
constexpr std::array<ErrorText, kTQErrorCount> kErrorTexts = {{
    {"ok",                        "Ok"},
    {"not_a_file",                "Not a file"},
    {"bad_param",                 "Bad parameter"},
    {"error_scanning_files",      "Error scanning files"},
    {"unknown_snapshot",          "Unknown snapshot"},
    {"error_opening_file",        "Could not open file"},
    {"incomplete_file",           "Incomplete file"},
    {"snapshot_bad_size",         "Snapshot bad size"},
    {"out_of_memory",             "Out of memory"},
    {"not_supported",             "Not supported"},
    {"bad_snapshot",              "Bad snapshot"},
    {"unsupported_hardware",      "Unsupported hardware"},
    {"nested_rzx",                "Nested rzx"},
    {"incomplete_rzx",            "Incomplete rzx"},
    {"error_creating_machine",    "Can't create machine"},
    {"unsupported_by_snapshot",   "Unsupported by snapshot"},
    {"error_saving_file",         "Error saving file"},
    {"error_generating_snapshot", "Error generating snapshot"},
    {"rzx_recording_error",       "General rzx generation error"},
    {"recording_in_progress",     "Recording in progress"},
    {"in_use",                    "In use"},
    {"no_machine",                "No machine available"},
    {"hardware_not_present",      "Hardware not present"},
    {"cancelled",                 "Operation cancelled"},
    {"database_error",            "Database error"},
    {"not_found",                 "Not found"},
    {"not_recording",             "Not recording"},
    {"requires_other_machine",    "Requires other machine"},
    {"requires_peripheral",       "Requires peripheral"},
    {"device_busy",               "Device is busy"},
    {"compression_error",         "Compression error"},
    {"ambiguous_input",           "Ambiguous input"},
    {"locked",                    "Object is locked"},
    {"read_only",                 "Object is read-only"},
    {"assembler_error",           "Assembler error"},
    {"script_error",              "Script error"},
    {"post_assembler_error",      "Post-assembler error"},
    {"prohibited",                "Prohibited"},
    {"unexpected",                "Unexpected"},
    {"already_exists",            "Already exists"},
}};
// clang-format on

static_assert(static_cast<int>(TQError::already_exists) == kTQErrorCount - 1);

} // namespace

std::string TQErrorToString(TQError error)
{
    // Compared as unsigned so that a negative value read from outside also counts as out of range.
    const auto value = static_cast<uint32_t>(error);
    if (value < kErrorTexts.size())
        return std::string(kErrorTexts[value].message);
    return "Status out of range (" + std::to_string(value) + ")";
}

const char* TQErrorName(TQError error)
{
    const auto value = static_cast<uint32_t>(error);
    if (value < kErrorTexts.size())
        return kErrorTexts[value].name;
    return "";
}

ScriptConstants GetTQErrorScriptConstants()
{
    ScriptConstants constants;
    constants.reserve(kErrorTexts.size());
    for (size_t i = 0; i < kErrorTexts.size(); ++i)
        constants.push_back({kErrorTexts[i].name, static_cast<int64_t>(i)});
    return constants;
}
