#pragma once

#include <cstdint>
#include <string>

#include "foundation/ScriptConstant.h"

namespace tolz80
{

// Why an assembly stopped. The numbers are those the scripts see in their asm_status table.
enum class AssemblerStatus : int32_t
{
    ok = 0,
    no_target = 1,
    target_unsupported = 2,
    unknown_target = 3,
    save_file_error = 4,
    load_file_error = 5,
    bad_path = 6,
    max_nested_includes = 7,
    max_nested_macros = 8,
    insufficient_arguments = 9,
    extra_arguments = 10,
    unknown_directive = 11,
    bad_instruction = 12,
    forward_reference_failure = 13,
    bad_label = 14,
    local_label_without_parent = 15,
    duplicate_label = 16,
    duplicate_identifier = 17,
    internal_error = 18,
    struct_without_label = 19,
    duplicate_struct_member = 20,
    address_overflow = 21,
    evaluator_error = 22,
    number_out_of_range = 23,
    nesting_prohibited = 24,
    decode_error = 25,
    multiple_elses = 26,
    out_of_context = 27,
    bad_struct_name = 28,
    duplicate_struct_name = 29,
    invalid_macro_name = 30,
    duplicate_macro_name = 31,
    assert_failed = 32,
    unrecognised_value = 33,
    bad_value = 34,
    expected_value = 35,
    local_label_prohibited = 36,
};

inline constexpr int32_t kAssemblerStatusCount = 37;

// "Ok" .. "Local label prohibited"; "Bad status #<n>" for any other value.
std::string AssemblerStatusName(int32_t status);
// The scripts' names: "ok" .. "local_label_prohibited"; empty for any other value.
std::string AssemblerStatusScriptName(int32_t status);
// Every status under its scripting name, in value order (the scripts' "asm_status" table).
ScriptConstants GetAssemblerStatusScriptConstants();

// What the block on top of the assembler's block stack is doing with the lines it reads.
enum class ParseState : int32_t
{
    code = 0,
    structure = 1,
    macro = 2,
    rept = 3,
    within_if_true = 4,
    within_if_false = 5,
};

// "Code", "Struct", "Macro", "Rept", "Within If (true)", "Within If (false)"; "Unknown ParseState"
// for any other value.
std::string ParseStateName(int32_t state);

} // namespace tolz80
