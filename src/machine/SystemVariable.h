#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/NameTables.h"

// What one item of a system variable is, and so how wide it is and how its value is shown.
enum class SystemVariableKind : uint32_t
{
    byte = 0,    // 1 byte
    word = 1,    // 2 bytes, least significant first
    address = 2, // 2 bytes, least significant first, shown with the 8 bytes it points to
    int24 = 3,   // 3 bytes, least significant first
    int32 = 4,   // 4 bytes, least significant first
    number = 5,  // 5 bytes in the ROM's floating-point form
};

// One named field of the block of RAM in which a machine's ROM keeps its BASIC or Forth state.
// Tables of these are constant data; each ends with a row whose address is 0.
struct SystemVariable
{
    std::string_view name;
    uint16_t address = 0;
    uint16_t count = 0; // items of the row's kind
    SystemVariableKind kind = SystemVariableKind::byte;
    std::string_view description;

    // Bytes of one item: 2 for words and addresses, 3, 4 and 5 for the wider kinds, else 1.
    constexpr uint32_t ItemWidth() const
    {
        switch (kind)
        {
        case SystemVariableKind::word:
        case SystemVariableKind::address:
            return 2;
        case SystemVariableKind::int24:
            return 3;
        case SystemVariableKind::int32:
            return 4;
        case SystemVariableKind::number:
            return 5;
        default:
            return 1;
        }
    }
    constexpr uint32_t SizeInBytes() const { return uint32_t{count} * ItemWidth(); }

    // Address in bits 0-15, count in bits 16-31, kind from bit 32 up; scripts see this value.
    constexpr uint64_t Packed() const
    {
        return uint64_t{address} | (uint64_t{count} << 16) | (static_cast<uint64_t>(kind) << 32);
    }
};

// The tables of a model, in the order they are searched and listed; those not used stay null.
// Bit 4 of the attached mask (Interface 1) adds its table on the 16K, 48K, 128 and +2 only.
void GetSystemVariableTables(MachineModel model, uint32_t attached_mask,
                             const SystemVariable*& first, const SystemVariable*& second,
                             const SystemVariable*& third);

// The single tables, each ended by its address-0 row.
namespace sysvars
{
const SystemVariable* Spectrum48Table();
const SystemVariable* Interface1Table();
const SystemVariable* Spectrum128Table();
const SystemVariable* Plus3Table();
const SystemVariable* ZX80Table();
const SystemVariable* ZX81Table();
const SystemVariable* JupiterACETable();
} // namespace sysvars
