#include "foundation/NameTables.h"

#include <array>
#include <cctype>

#include "foundation/KeyedTable.h"
#include "foundation/Utils.h"

namespace
{

struct ModelTexts
{
    MachineModel id;
    const char* display;
    const char* short_display;
};

// clang-format off
constexpr std::array<ModelTexts, kMachineModelCount + 1> kModelTexts = {{
    {MachineModel::spectrum16,  "ZX Spectrum 16k",    "16k"},
    {MachineModel::spectrum48,  "ZX Spectrum 48k",    "48k"},
    {MachineModel::spectrum128, "ZX Spectrum 128",    "128"},
    {MachineModel::plus2,       "ZX Spectrum +2",     "+2"},
    {MachineModel::plus2a,      "ZX Spectrum +2A",    "+2A"},
    {MachineModel::plus3,       "ZX Spectrum +3",     "+3"},
    {MachineModel::zx80,        "ZX80",               "ZX80"},
    {MachineModel::zx81,        "ZX81",               "ZX81"},
    {MachineModel::jupiter_ace, "Cantab Jupiter ACE", "ACE"},
    {MachineModel::none,        "<none>",             "?"},
}};
static_assert(IsKeyedByPosition(kModelTexts), "row n must name model n");

struct ModelName
{
    std::string_view name;
    MachineModel model;
};

constexpr std::array<ModelName, kMachineModelCount> kShortModelNames = {{
    {"16k",    MachineModel::spectrum16},
    {"48k",    MachineModel::spectrum48},
    {"128k",   MachineModel::spectrum128},
    {"plus2",  MachineModel::plus2},
    {"plus2a", MachineModel::plus2a},
    {"plus3",  MachineModel::plus3},
    {"zx80",   MachineModel::zx80},
    {"zx81",   MachineModel::zx81},
    {"ace",    MachineModel::jupiter_ace},
}};

constexpr std::array<ModelName, kMachineModelCount> kLongModelNames = {{
    {"ZXSPECTRUM16",     MachineModel::spectrum16},
    {"ZXSPECTRUM48",     MachineModel::spectrum48},
    {"ZXSPECTRUM128",    MachineModel::spectrum128},
    {"ZXSPECTRUMPLUS2",  MachineModel::plus2},
    {"ZXSPECTRUMPLUS2A", MachineModel::plus2a},
    {"ZXSPECTRUMPLUS3",  MachineModel::plus3},
    {"ZX80",             MachineModel::zx80},
    {"ZX81",             MachineModel::zx81},
    {"JUPITERACE",       MachineModel::jupiter_ace},
}};

// A text keyed by an identifier.
template <typename Id> struct IdText
{
    Id id;
    const char* text;
};

constexpr std::array<IdText<RomId>, kRomIdCount> kRomNames = {{
    {RomId::spectrum48,           "ZX Spectrum 48K"},
    {RomId::spectrum128_rom0,     "ZX Spectrum 128 ROM 0"},
    {RomId::spectrum128_rom1,     "ZX Spectrum 128 ROM 1"},
    {RomId::plus2_rom0,           "ZX Spectrum +2 ROM 0"},
    {RomId::plus2_rom1,           "ZX Spectrum +2 ROM 1"},
    {RomId::interface1,           "ZX Interface 1"},
    {RomId::interface2,           "ZX Interface 2"},
    {RomId::zx80,                 "ZX80"},
    {RomId::zx81,                 "ZX81"},
    {RomId::plus3_rom0,           "ZX Spectrum +3 ROM 0"},
    {RomId::plus3_rom1,           "ZX Spectrum +3 ROM 1"},
    {RomId::plus3_rom2,           "ZX Spectrum +3 ROM 2"},
    {RomId::plus3_rom3,           "ZX Spectrum +3 ROM 3"},
    {RomId::jupiter_ace,          "Jupiter ACE"},
    {RomId::currah_uspeech,       "Currah uSpeech"},
    {RomId::currah_usource,       "Currah uSource"},
    {RomId::multiface1,           "Multiface 1"},
    {RomId::multiface128,         "Multiface 128"},
    {RomId::multiface3,           "Multiface 3"},
    {RomId::snapshot_placeholder, "Snapshot placeholder"},
}};
static_assert(IsKeyedByPosition(kRomNames), "row n must name ROM n");

constexpr std::array<IdText<RamId>, kRamIdCount> kRamNames = {{
    {RamId::page0,         "RAM Page 0"},
    {RamId::page1,         "RAM Page 1"},
    {RamId::page2,         "RAM Page 2"},
    {RamId::page3,         "RAM Page 3"},
    {RamId::page4,         "RAM Page 4"},
    {RamId::page5,         "RAM Page 5"},
    {RamId::page6,         "RAM Page 6"},
    {RamId::page7,         "RAM Page 7"},
    {RamId::multiface_ram, "Multiface RAM"},
    {RamId::chroma_ram,    "Chroma RAM"},
}};
static_assert(IsKeyedByPosition(kRamNames), "row n must name RAM page n");

struct FileTypeEntry
{
    FileType id;
    std::string_view extension;
    FileClass file_class;
};

constexpr std::array<FileTypeEntry, kFileTypeCount> kFileTypes = {{
    {FileType::sna,      ".sna", FileClass::snapshot},
    {FileType::snx,      ".snx", FileClass::snapshot},
    {FileType::z80,      ".z80", FileClass::snapshot},
    {FileType::slt,      ".slt", FileClass::snapshot},
    {FileType::rzx,      ".rzx", FileClass::snapshot},
    {FileType::scr,      ".scr", FileClass::screenshot},
    {FileType::mlt,      ".mlt", FileClass::screenshot},
    {FileType::szx,      ".szx", FileClass::snapshot},
    {FileType::rom,      ".rom", FileClass::snapshot},
    {FileType::sp,       ".sp",  FileClass::snapshot},
    {FileType::tap,      ".tap", FileClass::tape},
    {FileType::csw,      ".csw", FileClass::tape},
    {FileType::tzx,      ".tzx", FileClass::tape},
    {FileType::pzx,      ".pzx", FileClass::tape},
    {FileType::wav,      ".wav", FileClass::tape},
    {FileType::dsk,      ".dsk", FileClass::disk},
    {FileType::zx80_80,  ".80",  FileClass::tape},
    {FileType::zx80_o,   ".o",   FileClass::tape},
    {FileType::zx81_81,  ".81",  FileClass::tape},
    {FileType::zx81_p,   ".p",   FileClass::tape},
    {FileType::zx81_p81, ".p81", FileClass::tape},
    {FileType::ace,      ".ace", FileClass::snapshot},
    {FileType::mdr,      ".mdr", FileClass::mdrv},
    {FileType::pok,      ".pok", FileClass::poke},
    {FileType::lua,      ".lua", FileClass::script},
    {FileType::asm_s,    ".s",   FileClass::assembly},
    {FileType::asm_asm,  ".asm", FileClass::assembly},
    {FileType::zxs,      ".zxs", FileClass::snapshot},
}};
static_assert(IsKeyedByPosition(kFileTypes), "row n must describe file type n");

constexpr std::array<IdText<FileClass>, kFileClassCount> kFileClassNames = {{
    {FileClass::unknown,    "unknown"},
    {FileClass::snapshot,   "snapshot"},
    {FileClass::tape,       "tape"},
    {FileClass::mdrv,       "mdrv"},
    {FileClass::disk,       "disk"},
    {FileClass::poke,       "poke"},
    {FileClass::script,     "script"},
    {FileClass::assembly,   "assembly"},
    {FileClass::screenshot, "screenshot"},
}};
static_assert(IsKeyedByPosition(kFileClassNames), "row n must name file class n");

constexpr std::array<IdText<ControllerType>, kControllerTypeCount> kControllerTypeNames = {{
    {ControllerType::keyboard,    "Keyboard"},
    {ControllerType::controller1, "Controller 1"},
    {ControllerType::controller2, "Controller 2"},
}};
static_assert(IsKeyedByPosition(kControllerTypeNames), "row n must name controller n");

constexpr std::array<IdText<EmulatedJoystick>, kEmulatedJoystickCount> kJoystickNames = {{
    {EmulatedJoystick::none,               "None"},
    {EmulatedJoystick::native_cursor_keys, "Native Cursor Keys"},
    {EmulatedJoystick::cursor_agf_protek,  "Cursor / AGF / Protek"},
    {EmulatedJoystick::sinclair_port1,     "Sinclair Interface 2, Port 1"},
    {EmulatedJoystick::sinclair_port2,     "Sinclair Interface 2, Port 2"},
    {EmulatedJoystick::kempston,           "Kempston Interface"},
    {EmulatedJoystick::fuller,             "Fuller Joystick"},
    {EmulatedJoystick::boldfield,          "Boldfield Joystick"},
    {EmulatedJoystick::comcon,             "COMCON Interface"},
    {EmulatedJoystick::kempston55,         "Kempston '55' Interface"},
}};
static_assert(IsKeyedByPosition(kJoystickNames), "row n must name joystick n");
// clang-format on

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The extension of the file name in a path: from the last '.' of the name, the name being what
// follows the last separator, cut at its first ':'. Empty when the name has none.
std::string_view ExtensionOfPathText(std::string_view path)
{
    const size_t separator = path.find_last_of("/\\");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos)
        name = name.substr(0, colon);
    if (name.size() <= 1 || name == "..")
        return {};
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot);
}

} // namespace

std::string MachineModelToString(MachineModel model)
{
    const auto value = static_cast<uint32_t>(model);
    if (value < kModelTexts.size())
        return kModelTexts[value].display;
    return "?";
}

std::string MachineModelToShortString(MachineModel model)
{
    const auto value = static_cast<uint32_t>(model);
    if (value < kModelTexts.size())
        return kModelTexts[value].short_display;
    return "?";
}

MachineModel MachineModelFromName(std::string_view name)
{
    for (const auto& entry : kShortModelNames)
    {
        if (EqualIgnoringCase(entry.name, name))
            return entry.model;
    }
    for (const auto& entry : kLongModelNames)
    {
        if (EqualIgnoringCase(entry.name, name))
            return entry.model;
    }
    return MachineModel::none;
}

std::vector<std::string> GetModelHelpLines()
{
    std::vector<std::string> lines;
    lines.reserve(kShortModelNames.size());
    for (const auto& entry : kShortModelNames)
        lines.push_back(std::string(entry.name) + " = " + MachineModelToString(entry.model));
    return lines;
}

std::vector<std::string> GetModelTargetNames()
{
    std::vector<std::string> names;
    names.reserve(kShortModelNames.size() + kLongModelNames.size());
    for (const auto& entry : kShortModelNames)
        names.emplace_back(entry.name);
    for (const auto& entry : kLongModelNames)
        names.emplace_back(entry.name);
    return names;
}

std::string RomIdToString(RomId id)
{
    const auto value = static_cast<uint8_t>(id);
    if (id == RomId::none)
        return "None";
    if (value < kRomNames.size())
        return kRomNames[value].text;
    return "ROM # out of range (" + utils::HexByte(value) + ")";
}

std::string RamIdToString(RamId id)
{
    const auto value = static_cast<uint8_t>(id);
    if (id == RamId::none)
        return "None";
    if (value < kRamNames.size())
        return kRamNames[value].text;
    return "RAM # out of range (" + utils::HexByte(value) + ")";
}

std::string FileClassToString(FileClass file_class)
{
    const auto value = static_cast<uint32_t>(file_class);
    if (value < kFileClassNames.size())
        return kFileClassNames[value].text;
    return "<bad class>";
}

std::string FileTypeToExtension(FileType type)
{
    const auto value = static_cast<uint32_t>(type);
    if (value < kFileTypes.size())
        return std::string(kFileTypes[value].extension);
    return ".???";
}

FileClass FileTypeToFileClass(FileType type)
{
    const auto value = static_cast<uint32_t>(type);
    if (value < kFileTypes.size())
        return kFileTypes[value].file_class;
    return FileClass::unknown;
}

FileType FileTypeFromPath(const std::filesystem::path& path)
{
    // Native path text is UTF-8 here, so no conversion is needed before comparing.
    const std::string_view extension = ExtensionOfPathText(path.native());
    if (extension.size() < 2)
        return FileType::unknown;
    for (const FileTypeEntry& entry : kFileTypes)
    {
        // The table is lower case, so folding both sides is the same as folding the extension.
        if (EqualIgnoringCase(entry.extension, extension))
            return entry.id;
    }
    return FileType::unknown;
}

FileType FileTypeFromPathOrSize(uint64_t size, const std::filesystem::path& path)
{
    const FileType type = FileTypeFromPath(path);
    if (type != FileType::unknown)
        return type;
    if (size == 6912)
        return FileType::scr;
    if (size == 49179)
        return FileType::sna;
    return FileType::unknown;
}

bool IsZipPath(const std::filesystem::path& path)
{
    return EqualIgnoringCase(ExtensionOfPathText(path.native()), ".zip");
}

std::vector<std::string> GetTapeExtensions()
{
    std::vector<std::string> extensions;
    for (const auto& entry : kFileTypes)
    {
        if (entry.file_class == FileClass::tape)
            extensions.emplace_back(entry.extension);
    }
    return extensions;
}

std::string ControllerTypeToString(ControllerType type)
{
    const auto value = static_cast<uint32_t>(type);
    if (value < kControllerTypeNames.size())
        return kControllerTypeNames[value].text;
    return "<Unknown ControllerType type #" + std::to_string(value) + ">";
}

std::string EmulatedJoystickToString(EmulatedJoystick joystick)
{
    const auto value = static_cast<uint32_t>(joystick);
    if (value < kJoystickNames.size())
        return kJoystickNames[value].text;
    return "<Unknown EmulatedJoystick type #" + std::to_string(value) + ">";
}
