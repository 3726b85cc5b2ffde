#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/KeyedTable.h"
#include "foundation/NameTables.h"

// What the program asks of a machine model beyond its name: one row per model, so that a new
// model is a new row here rather than a new case wherever models differ. Code that means one
// particular machine (the +3's disk drive, a format's own model byte) still names the model.

// Models that share a ROM's keyboard, character set and BASIC. The key names follow the family.
enum class ModelFamily : uint8_t
{
    spectrum = 0,
    zx8x = 1, // the ZX80 and ZX81
    jupiter_ace = 2,
    none = 3,
};

// The memory paging a Spectrum decodes: the 128's port $7FFD, or that and the +2A/+3's $1FFD.
enum class PagingPorts : uint8_t
{
    none = 0,
    port_7ffd = 1,
    ports_7ffd_1ffd = 2,
};

// Which system-variable tables the model's ROM keeps (the 128 and +3 tables extend the 48K one).
enum class SystemVariableSet : uint8_t
{
    none = 0,
    spectrum48 = 1,
    spectrum128 = 2,
    plus3 = 3,
    zx80 = 4,
    zx81 = 5,
    jupiter_ace = 6,
};

// The Multiface that fits the model, numbered as the device's model option counts them; the 16K
// and 48K take the Multiface One unless a setting asks for the 128.
enum class MultifaceVariant : int8_t
{
    none = -1,
    one = 0,
    m128 = 1,
    three = 2,
};

static_assert(kFileTypeCount <= 32, "a savable set is a 32-bit mask of file types");
constexpr uint32_t FileTypeBit(FileType type)
{
    return 1u << static_cast<uint32_t>(type);
}

struct ModelTraits
{
    MachineModel id;
    ModelFamily family;
    uint16_t ram_kb; // as built; the ZX80, ZX81 and ACE add more from a setting
    PagingPorts paging;
    uint32_t savable; // FileTypeBit of each snapshot type the model can be saved as
    FileType default_snapshot;
    SystemVariableSet system_variables;
    MultifaceVariant multiface;

    constexpr bool IsSpectrum() const { return family == ModelFamily::spectrum; }
    // The 16K and 48K: a Spectrum without paging.
    constexpr bool Is48KFamily() const { return IsSpectrum() && paging == PagingPorts::none; }
    // The 128, +2, +2A and +3: RAM banks and ROMs switched through $7FFD.
    constexpr bool HasPagingPorts() const { return paging != PagingPorts::none; }
    constexpr bool CanSave(FileType type) const
    {
        return type != FileType::unknown && (savable & FileTypeBit(type)) != 0;
    }
};

namespace model_traits_detail
{
using F = ModelFamily;
using P = PagingPorts;
using S = SystemVariableSet;
using M = MultifaceVariant;

constexpr uint32_t kSave48 = FileTypeBit(FileType::sna) | FileTypeBit(FileType::snx) |
                             FileTypeBit(FileType::z80) | FileTypeBit(FileType::scr) |
                             FileTypeBit(FileType::mlt) | FileTypeBit(FileType::szx) |
                             FileTypeBit(FileType::sp);
constexpr uint32_t kSave128 = FileTypeBit(FileType::sna) | FileTypeBit(FileType::z80) |
                              FileTypeBit(FileType::scr) | FileTypeBit(FileType::mlt) |
                              FileTypeBit(FileType::szx);
// The +2A/+3 paging has no room in a .sna file.
constexpr uint32_t kSavePlus3 = FileTypeBit(FileType::z80) | FileTypeBit(FileType::scr) |
                                FileTypeBit(FileType::mlt) | FileTypeBit(FileType::szx);
constexpr uint32_t kSaveACE = FileTypeBit(FileType::ace);

// clang-format off
inline constexpr std::array<ModelTraits, kMachineModelCount + 1> kModelTraits = {{
    // model                     family          RAM  paging                savable     default snapshot   system variables  Multiface
    {MachineModel::spectrum16,  F::spectrum,     16, P::none,            kSave48,    FileType::szx,     S::spectrum48,    M::one},
    {MachineModel::spectrum48,  F::spectrum,     48, P::none,            kSave48,    FileType::szx,     S::spectrum48,    M::one},
    {MachineModel::spectrum128, F::spectrum,    128, P::port_7ffd,       kSave128,   FileType::szx,     S::spectrum128,   M::m128},
    {MachineModel::plus2,       F::spectrum,    128, P::port_7ffd,       kSave128,   FileType::szx,     S::spectrum128,   M::m128},
    {MachineModel::plus2a,      F::spectrum,    128, P::ports_7ffd_1ffd, kSavePlus3, FileType::szx,     S::plus3,         M::three},
    {MachineModel::plus3,       F::spectrum,    128, P::ports_7ffd_1ffd, kSavePlus3, FileType::szx,     S::plus3,         M::three},
    {MachineModel::zx80,        F::zx8x,          1, P::none,            0,          FileType::unknown, S::zx80,          M::none},
    {MachineModel::zx81,        F::zx8x,          1, P::none,            0,          FileType::unknown, S::zx81,          M::none},
    {MachineModel::jupiter_ace, F::jupiter_ace,   3, P::none,            kSaveACE,   FileType::ace,     S::jupiter_ace,   M::none},
    {MachineModel::none,        F::none,          0, P::none,            0,          FileType::unknown, S::none,          M::none},
}};
// clang-format on
static_assert(kModelTraits.size() == kMachineModelCount + 1, "one row per model, then none");
static_assert(IsKeyedByPosition(kModelTraits), "row n must describe model n");
} // namespace model_traits_detail

// The row of a model; values outside the models (none, or one cast in from a file) get the none
// row, which answers no to every question.
constexpr const ModelTraits& Traits(MachineModel model)
{
    const auto index = static_cast<uint32_t>(model);
    const auto& rows = model_traits_detail::kModelTraits;
    return index < rows.size() ? rows[index] : rows[static_cast<size_t>(MachineModel::none)];
}
