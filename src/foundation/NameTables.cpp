#include "foundation/NameTables.h"

#include <array>
#include <cctype>

#include "foundation/Utils.h"

namespace
{

struct ModelTexts
{
    const char* display;
    const char* short_display;
};

// clang-format off
constexpr std::array<ModelTexts, kMachineModelCount + 1> kModelTexts = {{
    {"ZX Spectrum 16k",    "16k"},
    {"ZX Spectrum 48k",    "48k"},
    {"ZX Spectrum 128",    "128"},
    {"ZX Spectrum +2",     "+2"},
    {"ZX Spectrum +2A",    "+2A"},
    {"ZX Spectrum +3",     "+3"},
    {"ZX80",               "ZX80"},
    {"ZX81",               "ZX81"},
    {"Cantab Jupiter ACE", "ACE"},
    {"<none>",             "?"},
}};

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

constexpr std::array<const char*, kRomIdCount> kRomNames = {
    "ZX Spectrum 48K",      "ZX Spectrum 128 ROM 0", "ZX Spectrum 128 ROM 1",
    "ZX Spectrum +2 ROM 0", "ZX Spectrum +2 ROM 1",  "ZX Interface 1",
    "ZX Interface 2",       "ZX80",                  "ZX81",
    "ZX Spectrum +3 ROM 0", "ZX Spectrum +3 ROM 1",  "ZX Spectrum +3 ROM 2",
    "ZX Spectrum +3 ROM 3", "Jupiter ACE",           "Currah uSpeech",
    "Currah uSource",       "Multiface 1",           "Multiface 128",
    "Multiface 3",          "Snapshot placeholder",
};

constexpr std::array<const char*, kRamIdCount> kRamNames = {
    "RAM Page 0", "RAM Page 1", "RAM Page 2", "RAM Page 3",    "RAM Page 4",
    "RAM Page 5", "RAM Page 6", "RAM Page 7", "Multiface RAM", "Chroma RAM",
};

struct FileTypeEntry
{
    std::string_view extension;
    FileClass file_class;
};

constexpr std::array<FileTypeEntry, kFileTypeCount> kFileTypes = {{
    {".sna", FileClass::snapshot},   // 0
    {".snx", FileClass::snapshot},   // 1
    {".z80", FileClass::snapshot},   // 2
    {".slt", FileClass::snapshot},   // 3
    {".rzx", FileClass::snapshot},   // 4
    {".scr", FileClass::screenshot}, // 5
    {".mlt", FileClass::screenshot}, // 6
    {".szx", FileClass::snapshot},   // 7
    {".rom", FileClass::snapshot},   // 8
    {".sp",  FileClass::snapshot},   // 9
    {".tap", FileClass::tape},       // 10
    {".csw", FileClass::tape},       // 11
    {".tzx", FileClass::tape},       // 12
    {".pzx", FileClass::tape},       // 13
    {".wav", FileClass::tape},       // 14
    {".dsk", FileClass::disk},       // 15
    {".80",  FileClass::tape},       // 16
    {".o",   FileClass::tape},       // 17
    {".81",  FileClass::tape},       // 18
    {".p",   FileClass::tape},       // 19
    {".p81", FileClass::tape},       // 20
    {".ace", FileClass::snapshot},   // 21
    {".mdr", FileClass::mdrv},       // 22
    {".pok", FileClass::poke},       // 23
    {".lua", FileClass::script},     // 24
    {".s",   FileClass::assembly},   // 25
    {".asm", FileClass::assembly},   // 26
    {".zxs", FileClass::snapshot},   // 27
}};

constexpr std::array<const char*, kFileClassCount> kFileClassNames = {
    "unknown", "snapshot", "tape", "mdrv", "disk", "poke", "script", "assembly", "screenshot",
};

constexpr std::array<const char*, kControllerTypeCount> kControllerTypeNames = {
    "Keyboard", "Controller 1", "Controller 2",
};

constexpr std::array<const char*, kEmulatedJoystickCount> kJoystickNames = {
    "None",
    "Native Cursor Keys",
    "Cursor / AGF / Protek",
    "Sinclair Interface 2, Port 1",
    "Sinclair Interface 2, Port 2",
    "Kempston Interface",
    "Fuller Joystick",
    "Boldfield Joystick",
    "COMCON Interface",
    "Kempston '55' Interface",
};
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
        return kRomNames[value];
    return "ROM # out of range (" + utils::HexByte(value) + ")";
}

std::string RamIdToString(RamId id)
{
    const auto value = static_cast<uint8_t>(id);
    if (id == RamId::none)
        return "None";
    if (value < kRamNames.size())
        return kRamNames[value];
    return "RAM # out of range (" + utils::HexByte(value) + ")";
}

std::string FileClassToString(FileClass file_class)
{
    const auto value = static_cast<uint32_t>(file_class);
    if (value < kFileClassNames.size())
        return kFileClassNames[value];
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
    for (size_t i = 0; i < kFileTypes.size(); ++i)
    {
        // The table is lower case, so folding both sides is the same as folding the extension.
        if (EqualIgnoringCase(kFileTypes[i].extension, extension))
            return static_cast<FileType>(i);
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
        return kControllerTypeNames[value];
    return "<Unknown ControllerType type #" + std::to_string(value) + ">";
}

std::string EmulatedJoystickToString(EmulatedJoystick joystick)
{
    const auto value = static_cast<uint32_t>(joystick);
    if (value < kJoystickNames.size())
        return kJoystickNames[value];
    return "<Unknown EmulatedJoystick type #" + std::to_string(value) + ">";
}
