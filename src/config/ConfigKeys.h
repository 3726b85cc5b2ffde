#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "config/Config.h"
#include "foundation/TQError.h"

// The configuration keys as data: one row per key with its stored name, its type, the member that
// holds it, its factory value and what happens to a value read back from the database. The factory
// reset, the database serialiser and anything that handles keys by name walk this table; no key is
// handled by code of its own. Rows are in the order the keys are read and written.

// How a key's value is stored. Int32 and Int64 keys may sit in unsigned members; their values are
// then passed around as the signed number of the same bits. WideText keys are paths, held as UTF-8
// like every other text; the database stores them through its UTF-16 interface.
enum class ConfigKeyType : uint8_t
{
    Bool,
    Int32,
    UInt16,
    Int64,
    Double,
    Text,
    WideText,
};

// What is done with a value read back from the database before it is stored.
enum class ConfigReadRuleKind : uint8_t
{
    Keep,          // stored as read
    NeverRead,     // written, never read back
    KeepIn,        // stored only when low <= value <= high; otherwise the member keeps its value
    ClampUnsigned, // taken as unsigned and clamped to low..high (a negative number is huge)
    ClampReal,     // clamped to low..high; a NaN becomes low
    SignExtend32,  // only the low 32 bits count, sign-extended
};

struct ConfigReadRule
{
    ConfigReadRuleKind kind = ConfigReadRuleKind::Keep;
    int64_t low = 0;
    int64_t high = 0;
};

// A key held by the ProfileManager: the profile chosen for a ControllerType.
struct ProfileChoiceKey
{
    int32_t controllerType;

    constexpr bool operator==(const ProfileChoiceKey&) const = default;
};

using ConfigMember = std::variant<bool Config::*, int32_t Config::*, uint32_t Config::*,
                                  uint16_t Config::*, int64_t Config::*, uint64_t Config::*,
                                  double Config::*, std::string Config::*, ProfileChoiceKey>;

// A factory value; the field that matters follows the key's type (a Bool is 0 or 1 in integer).
struct ConfigDefault
{
    int64_t integer = 0;
    double real = 0.0;
    std::string_view text;
};

struct ConfigKey
{
    std::string_view name;
    ConfigKeyType type;
    ConfigMember member;
    ConfigDefault factory;
    ConfigReadRule rule;

    // The three profile choices live in the ProfileManager and are read and written with the
    // profiles, not by the key pass.
    constexpr bool IsProfileKey() const { return std::holds_alternative<ProfileChoiceKey>(member); }
    constexpr bool IsReadByKeyPass() const
    {
        return !IsProfileKey() && rule.kind != ConfigReadRuleKind::NeverRead;
    }
    constexpr bool IsWrittenByKeyPass() const { return !IsProfileKey(); }
};

// A key's value: Bool bool, Int32 int32_t, UInt16 uint16_t, Int64 int64_t, Double double, Text and
// WideText std::string.
using ConfigValue = std::variant<bool, int32_t, uint16_t, int64_t, double, std::string>;

namespace configkeyrows
{
constexpr ConfigDefault Flag(bool value)
{
    return {value ? 1 : 0, 0.0, {}};
}
constexpr ConfigDefault Number(int64_t value)
{
    return {value, 0.0, {}};
}
constexpr ConfigDefault Real(double value)
{
    return {0, value, {}};
}
constexpr ConfigDefault Text(std::string_view value)
{
    return {0, 0.0, value};
}
constexpr ConfigReadRule Keep()
{
    return {ConfigReadRuleKind::Keep, 0, 0};
}
constexpr ConfigReadRule NeverRead()
{
    return {ConfigReadRuleKind::NeverRead, 0, 0};
}
constexpr ConfigReadRule KeepIn(int64_t low, int64_t high)
{
    return {ConfigReadRuleKind::KeepIn, low, high};
}
constexpr ConfigReadRule ClampUnsigned(int64_t low, int64_t high)
{
    return {ConfigReadRuleKind::ClampUnsigned, low, high};
}
constexpr ConfigReadRule ClampReal(int64_t low, int64_t high)
{
    return {ConfigReadRuleKind::ClampReal, low, high};
}
constexpr ConfigReadRule SignExtend32()
{
    return {ConfigReadRuleKind::SignExtend32, 0, 0};
}
} // namespace configkeyrows

inline constexpr std::size_t kConfigKeyCount = 165;

inline constexpr std::array<ConfigKey, kConfigKeyCount> kConfigKeys = []
{
    using namespace configkeyrows;
    // clang-format off
    return std::array<ConfigKey, kConfigKeyCount>{{
    // Emulation, play and archive
    {"EmulationSpeedPercent", ConfigKeyType::Int32, &Config::EmulationSpeedPercent, Number(100), ClampUnsigned(1, 100000)},
    {"ViewExecutionTimes", ConfigKeyType::Bool, &Config::ViewExecutionTimes, Flag(false), Keep()},
    {"ShowInformationBarMessages", ConfigKeyType::Bool, &Config::ShowInformationBarMessages, Flag(true), Keep()},
    {"InformationBarMessageDuration", ConfigKeyType::Int32, &Config::InformationBarMessageDuration, Number(10), Keep()},
    {"PlaySelection", ConfigKeyType::Int32, &Config::PlaySelection, Number(0), KeepIn(0, 1)},
    {"PlayMode", ConfigKeyType::Int32, &Config::PlayMode, Number(1), KeepIn(0, 1)},
    {"PlayTime", ConfigKeyType::Int32, &Config::PlayTime, Number(120), Keep()},
    {"ArchiveFolder", ConfigKeyType::WideText, &Config::ArchiveFolder, Text(""), Keep()},
    {"ArchiveRescanBeforeUse", ConfigKeyType::Bool, &Config::ArchiveRescanBeforeUse, Flag(true), Keep()},
    // Sound
    {"Muted", ConfigKeyType::Bool, &Config::Muted, Flag(false), Keep()},
    {"EmulateBeeper", ConfigKeyType::Bool, &Config::EmulateBeeper, Flag(true), Keep()},
    {"EmulateAY", ConfigKeyType::Bool, &Config::EmulateAY, Flag(true), Keep()},
    {"HearSpeech", ConfigKeyType::Bool, &Config::HearSpeech, Flag(true), Keep()},
    {"HearSamples", ConfigKeyType::Bool, &Config::HearSamples, Flag(true), Keep()},
    {"BeeperVolume", ConfigKeyType::Int32, &Config::BeeperVolume, Number(100), Keep()},
    {"AYVolume", ConfigKeyType::Int32, &Config::AYVolume, Number(100), Keep()},
    {"TapeVolume", ConfigKeyType::Int32, &Config::TapeVolume, Number(20), Keep()},
    {"SpeechVolume", ConfigKeyType::Int32, &Config::SpeechVolume, Number(100), Keep()},
    {"SamplesVolume", ConfigKeyType::Int32, &Config::SamplesVolume, Number(100), Keep()},
    {"LogSpeech", ConfigKeyType::Bool, &Config::LogSpeech, Flag(true), Keep()},
    // Emulated hardware
    {"Issue2", ConfigKeyType::Bool, &Config::Issue2, Flag(false), Keep()},
    {"Multiface128For48kSpectrum", ConfigKeyType::Bool, &Config::Multiface128For48kSpectrum, Flag(false), Keep()},
    {"Multiface1Visible", ConfigKeyType::Bool, &Config::Multiface1Visible, Flag(true), Keep()},
    {"LateTimings", ConfigKeyType::Bool, &Config::LateTimings, Flag(true), Keep()},
    {"EnablePlus3DriveB", ConfigKeyType::Bool, &Config::EnablePlus3DriveB, Flag(false), Keep()},
    {"EnablePlus3SpeedlockDetection", ConfigKeyType::Bool, &Config::EnablePlus3SpeedlockDetection, Flag(true), Keep()},
    {"GenuineKempstonJoystickInterface", ConfigKeyType::Bool, &Config::GenuineKempstonJoystickInterface, Flag(true), Keep()},
    // Information, logging and listings
    {"VerboseInformation", ConfigKeyType::Bool, &Config::VerboseInformation, Flag(false), Keep()},
    {"ShowMachineStateOnLoad", ConfigKeyType::Bool, &Config::ShowMachineStateOnLoad, Flag(false), Keep()},
    {"LogToDebugOutput", ConfigKeyType::Bool, &Config::LogToDebugOutput, Flag(false), Keep()},
    {"LogToDatabase", ConfigKeyType::Bool, &Config::LogToDatabase, Flag(false), Keep()},
    {"gen.show_hidden_numbers", ConfigKeyType::Bool, &Config::gen_show_hidden_numbers, Flag(false), Keep()},
    {"gen.show_hidden_numbers_only_when_different", ConfigKeyType::Bool, &Config::gen_show_hidden_numbers_only_when_different, Flag(false), Keep()},
    {"gen.show_basic_lines_containing_code", ConfigKeyType::Bool, &Config::gen_show_basic_lines_containing_code, Flag(true), Keep()},
    {"gen.show_version_num", ConfigKeyType::Bool, &Config::gen_show_version_num, Flag(false), Keep()},
    {"gen.show_manifest_version", ConfigKeyType::Bool, &Config::gen_show_manifest_version, Flag(false), Keep()},
    {"gen.spool_at_max_speed", ConfigKeyType::Bool, &Config::gen_spool_at_max_speed, Flag(false), Keep()},
    {"SubstitutePentagon128K", ConfigKeyType::Bool, &Config::SubstitutePentagon128K, Flag(false), Keep()},
    // Tape
    {"TapeHearNoises", ConfigKeyType::Bool, &Config::TapeHearNoises, Flag(true), Keep()},
    {"TapeLoadModel", ConfigKeyType::Int32, &Config::TapeLoadModel, Number(9), Keep()},
    {"TapeAutoLoad", ConfigKeyType::Bool, &Config::TapeAutoLoad, Flag(true), Keep()},
    {"TapeFlashLoad", ConfigKeyType::Bool, &Config::TapeFlashLoad, Flag(true), Keep()},
    {"TapeEdgeDetection", ConfigKeyType::Bool, &Config::TapeEdgeDetection, Flag(false), Keep()},
    {"TapeUnthrottledLoad", ConfigKeyType::Bool, &Config::TapeUnthrottledLoad, Flag(false), Keep()},
    {"TapeAutoStopStart", ConfigKeyType::Bool, &Config::TapeAutoStopStart, Flag(true), Keep()},
    {"TapeAutoShowBrowser", ConfigKeyType::Bool, &Config::TapeAutoShowBrowser, Flag(true), Keep()},
    {"TapeBrowserShowData", ConfigKeyType::Bool, &Config::TapeBrowserShowData, Flag(false), Keep()},
    {"TapeBrowserShowMoreInfo", ConfigKeyType::Bool, &Config::TapeBrowserShowMoreInfo, Flag(false), Keep()},
    // Windowed program, archive and previews
    {"Log", ConfigKeyType::Bool, &Config::Log, Flag(true), Keep()},
    {"HotKey", ConfigKeyType::Int32, &Config::HotKey, Number(112), Keep()},
    {"IncludeDefaultArchive", ConfigKeyType::Bool, &Config::IncludeDefaultArchive, Flag(true), Keep()},
    {"IncludeCompressedFilesInArchive", ConfigKeyType::Bool, &Config::IncludeCompressedFilesInArchive, Flag(false), Keep()},
    {"ImportedFromTQ1", ConfigKeyType::Bool, &Config::ImportedFromTQ1, Flag(false), NeverRead()},
    {"TakeSnapshotScreenshots", ConfigKeyType::Bool, &Config::TakeSnapshotScreenshots, Flag(true), Keep()},
    {"VerticalSync", ConfigKeyType::Bool, &Config::VerticalSync, Flag(true), Keep()},
    {"FirstTimeGUIRun", ConfigKeyType::Bool, &Config::FirstTimeGUIRun, Flag(true), Keep()},
    {"LastModel", ConfigKeyType::Int32, &Config::LastModel, Number(1), Keep()},
    {"LoadSnapshotPreview", ConfigKeyType::Bool, &Config::LoadSnapshotPreview, Flag(true), Keep()},
    {"SaveSnapshotPreview", ConfigKeyType::Bool, &Config::SaveSnapshotPreview, Flag(true), Keep()},
    {"PreviewAssembly", ConfigKeyType::Bool, &Config::PreviewAssembly, Flag(false), Keep()},
    {"PreviewShowBASIC", ConfigKeyType::Bool, &Config::PreviewShowBASIC, Flag(true), Keep()},
    {"PreviewShowUserVars", ConfigKeyType::Bool, &Config::PreviewShowUserVars, Flag(false), Keep()},
    // Display, start-up and snippets
    {"DisplayRenderer", ConfigKeyType::Int32, &Config::DisplayRenderer, Number(0), Keep()},
    {"UsingCustomDisplayScale", ConfigKeyType::Bool, &Config::UsingCustomDisplayScale, Flag(false), Keep()},
    {"DisplayScale", ConfigKeyType::Double, &Config::DisplayScale, Real(2.0), ClampReal(1, 4)},
    {"CustomDisplayScale", ConfigKeyType::Double, &Config::CustomDisplayScale, Real(2.0), ClampReal(1, 4)},
    {"DisplayBorder", ConfigKeyType::Int32, &Config::DisplayBorder, Number(50), ClampUnsigned(0, 100)},
    {"LastOptionsPage", ConfigKeyType::Int64, &Config::LastOptionsPage, Number(0), SignExtend32()},
    {"PauseWhenMinimised", ConfigKeyType::Bool, &Config::PauseWhenMinimised, Flag(true), Keep()},
    {"StartupModel", ConfigKeyType::Int32, &Config::StartupModel, Number(9), Keep()},
    {"AutomaticLoadState", ConfigKeyType::Bool, &Config::AutomaticLoadState, Flag(false), Keep()},
    {"AutomaticSaveState", ConfigKeyType::Bool, &Config::AutomaticSaveState, Flag(true), Keep()},
    {"ShowLogOnStartup", ConfigKeyType::Bool, &Config::ShowLogOnStartup, Flag(false), Keep()},
    {"ReopenToolsOnStartup", ConfigKeyType::Bool, &Config::ReopenToolsOnStartup, Flag(false), Keep()},
    {"WindowsOpenAtShutdown", ConfigKeyType::Int32, &Config::WindowsOpenAtShutdown, Number(0), Keep()},
    {"AutorunSnippetNum", ConfigKeyType::Int64, &Config::AutorunSnippetNum, Number(0), ClampUnsigned(0, 10)},
    {"LastSnippetViewed", ConfigKeyType::Int64, &Config::LastSnippetViewed, Number(0), ClampUnsigned(0, 9)},
    {"ShiftKeys", ConfigKeyType::Int32, &Config::ShiftKeys, Number(1), Keep()},
    {"AllowControllerOverrides", ConfigKeyType::Bool, &Config::AllowControllerOverrides, Flag(false), Keep()},
    // Snapshots, recordings and GIF
    {"CompressZ80Snapshot", ConfigKeyType::Bool, &Config::CompressZ80Snapshot, Flag(true), Keep()},
    {"CompressSZXSnapshot", ConfigKeyType::Bool, &Config::CompressSZXSnapshot, Flag(true), Keep()},
    {"EmbedSZXTapeImages", ConfigKeyType::Bool, &Config::EmbedSZXTapeImages, Flag(true), Keep()},
    {"CompressRZXPlaybackData", ConfigKeyType::Bool, &Config::CompressRZXPlaybackData, Flag(true), Keep()},
    {"RZXLastFrameOptimisation", ConfigKeyType::Bool, &Config::RZXLastFrameOptimisation, Flag(true), Keep()},
    {"RZXRebuildSnapshotsOnImport", ConfigKeyType::Bool, &Config::RZXRebuildSnapshotsOnImport, Flag(false), Keep()},
    {"RZXAutoRollbacks", ConfigKeyType::Bool, &Config::RZXAutoRollbacks, Flag(true), Keep()},
    {"RZXAutoRollbackMinutes", ConfigKeyType::Int32, &Config::RZXAutoRollbackMinutes, Number(5), Keep()},
    {"GIFTargetFPS", ConfigKeyType::Int32, &Config::GIFTargetFPS, Number(25), Keep()},
    {"GIFIncludeBorder", ConfigKeyType::Bool, &Config::GIFIncludeBorder, Flag(true), Keep()},
    {"GIFOptimiseTransparency", ConfigKeyType::Bool, &Config::GIFOptimiseTransparency, Flag(true), Keep()},
    {"GIFOptimiseSubWindow", ConfigKeyType::Bool, &Config::GIFOptimiseSubWindow, Flag(true), Keep()},
    // Printer, microdrives and floppy disks
    {"ShowZXPrinterWhenPresent", ConfigKeyType::Bool, &Config::ShowZXPrinterWhenPresent, Flag(false), Keep()},
    {"ShowZXPrinterWhenAccessed", ConfigKeyType::Bool, &Config::ShowZXPrinterWhenAccessed, Flag(true), Keep()},
    {"ZXPrinterExportLines", ConfigKeyType::Int32, &Config::ZXPrinterExportLines, Number(0), Keep()},
    {"ZXPrinterSaveRollInSZX", ConfigKeyType::Bool, &Config::ZXPrinterSaveRollInSZX, Flag(true), Keep()},
    {"IF1Microdrives", ConfigKeyType::Int32, &Config::IF1Microdrives, Number(2), KeepIn(0, 8)},
    {"ShowMicrodriveWhenPresent", ConfigKeyType::Bool, &Config::ShowMicrodriveWhenPresent, Flag(false), Keep()},
    {"ShowMicrodriveWhenAccessed", ConfigKeyType::Bool, &Config::ShowMicrodriveWhenAccessed, Flag(true), Keep()},
    {"ShowMicrodriveMapToo", ConfigKeyType::Bool, &Config::ShowMicrodriveMapToo, Flag(false), Keep()},
    {"FloppyAutoBoot", ConfigKeyType::Bool, &Config::FloppyAutoBoot, Flag(true), Keep()},
    {"ShowFloppyWhenPresent", ConfigKeyType::Bool, &Config::ShowFloppyWhenPresent, Flag(false), Keep()},
    {"ShowFloppyWhenAccessed", ConfigKeyType::Bool, &Config::ShowFloppyWhenAccessed, Flag(true), Keep()},
    {"ShowFloppyDiskMap", ConfigKeyType::Bool, &Config::ShowFloppyDiskMap, Flag(false), Keep()},
    {"ShowFloppyDiskMapScaled", ConfigKeyType::Bool, &Config::ShowFloppyDiskMapScaled, Flag(false), Keep()},
    {"ShowFloppyDiskMapSectorAccess", ConfigKeyType::Bool, &Config::ShowFloppyDiskMapSectorAccess, Flag(true), Keep()},
    {"FloppyDiskMapSectorAccessColdTime", ConfigKeyType::Int32, &Config::FloppyDiskMapSectorAccessColdTime, Number(10), Keep()},
    // Log levels
    {"AssemblerLogLevel", ConfigKeyType::Int32, &Config::AssemblerLogLevel, Number(0), Keep()},
    {"FloppyLogLevel", ConfigKeyType::Int32, &Config::FloppyLogLevel, Number(0), Keep()},
    {"TapeLogLevel", ConfigKeyType::Int32, &Config::TapeLogLevel, Number(0), Keep()},
    {"AYLogLevel", ConfigKeyType::Int32, &Config::AYLogLevel, Number(0), Keep()},
    {"EventLogLevel", ConfigKeyType::Int32, &Config::EventLogLevel, Number(0), Keep()},
    {"HardwareLogLevel", ConfigKeyType::Int32, &Config::HardwareLogLevel, Number(0), Keep()},
    {"DebuggerLogLevel", ConfigKeyType::Int32, &Config::DebuggerLogLevel, Number(0), Keep()},
    {"ZXInterface1LogLevel", ConfigKeyType::Int32, &Config::ZXInterface1LogLevel, Number(0), Keep()},
    {"GameControllerLogLevel", ConfigKeyType::Int32, &Config::GameControllerLogLevel, Number(0), Keep()},
    // Message window
    {"MsgWinShowTimestamps", ConfigKeyType::Bool, &Config::MsgWinShowTimestamps, Flag(false), Keep()},
    {"MsgWinShowHeaders", ConfigKeyType::Bool, &Config::MsgWinShowHeaders, Flag(true), Keep()},
    {"MsgWinShowLuaBar", ConfigKeyType::Bool, &Config::MsgWinShowLuaBar, Flag(true), Keep()},
    // ZX80, ZX81 and Jupiter ACE
    {"ZX80ShowBASICErrors", ConfigKeyType::Bool, &Config::ZX80ShowBASICErrors, Flag(true), Keep()},
    {"ZX80UseZX81ROM", ConfigKeyType::Bool, &Config::ZX80UseZX81ROM, Flag(false), Keep()},
    {"ZX80RAMSize", ConfigKeyType::UInt16, &Config::ZX80RAMSize, Number(16), Keep()},
    {"ZX81ShowBASICErrors", ConfigKeyType::Bool, &Config::ZX81ShowBASICErrors, Flag(true), Keep()},
    {"ZX81RAMSize", ConfigKeyType::UInt16, &Config::ZX81RAMSize, Number(16), Keep()},
    {"JupiterRAMSize", ConfigKeyType::UInt16, &Config::JupiterRAMSize, Number(19), Keep()},
    // Assembler
    {"AsmShowSuccessfulMessage", ConfigKeyType::Bool, &Config::AsmShowSuccessfulMessage, Flag(true), Keep()},
    {"AsmOnErrorRunProgram", ConfigKeyType::Bool, &Config::AsmOnErrorRunProgram, Flag(false), Keep()},
    {"AsmOnErrorProgramPath", ConfigKeyType::WideText, &Config::AsmOnErrorProgramPath, Text(""), Keep()},
    {"AsmOnErrorProgramArgs", ConfigKeyType::Text, &Config::AsmOnErrorProgramArgs, Text(""), Keep()},
    // Debugger
    {"DebuggerAssemblerType", ConfigKeyType::Int32, &Config::DebuggerAssemblerType, Number(0), Keep()},
    {"DebuggerExposeSysVars", ConfigKeyType::Bool, &Config::DebuggerExposeSysVars, Flag(true), Keep()},
    {"DebuggerAutoLoadSymbols", ConfigKeyType::Bool, &Config::DebuggerAutoLoadSymbols, Flag(false), Keep()},
    {"DebuggerAutoLoadSource", ConfigKeyType::Bool, &Config::DebuggerAutoLoadSource, Flag(false), Keep()},
    {"DebuggerAutoLoadROMSymbols", ConfigKeyType::Bool, &Config::DebuggerAutoLoadROMSymbols, Flag(false), Keep()},
    {"DebuggerShowOpcodes", ConfigKeyType::Bool, &Config::DebuggerShowOpcodes, Flag(true), Keep()},
    {"DebuggerShowSymbols", ConfigKeyType::Bool, &Config::DebuggerShowSymbols, Flag(true), Keep()},
    {"DebuggerShowSource", ConfigKeyType::Bool, &Config::DebuggerShowSource, Flag(true), Keep()},
    {"DebuggerShowFullAddress", ConfigKeyType::Bool, &Config::DebuggerShowFullAddress, Flag(false), Keep()},
    {"DebuggerShowCallStack", ConfigKeyType::Bool, &Config::DebuggerShowCallStack, Flag(true), Keep()},
    {"DebuggerShowRegisters", ConfigKeyType::Bool, &Config::DebuggerShowRegisters, Flag(false), Keep()},
    {"DebuggerShowMemory", ConfigKeyType::Bool, &Config::DebuggerShowMemory, Flag(false), Keep()},
    {"DebuggerUnderlineHyperlinks", ConfigKeyType::Bool, &Config::DebuggerUnderlineHyperlinks, Flag(true), Keep()},
    {"DebuggerUppercaseDisassembly", ConfigKeyType::Bool, &Config::DebuggerUppercaseDisassembly, Flag(false), Keep()},
    {"DebuggerSaveBreakpoints", ConfigKeyType::Bool, &Config::DebuggerSaveBreakpoints, Flag(true), Keep()},
    {"DebuggerShowBreakpointHitMsg", ConfigKeyType::Bool, &Config::DebuggerShowBreakpointHitMsg, Flag(true), Keep()},
    {"DebuggerResolveInHex", ConfigKeyType::Bool, &Config::DebuggerResolveInHex, Flag(true), Keep()},
    {"DebuggerUseRegex", ConfigKeyType::Bool, &Config::DebuggerUseRegex, Flag(false), Keep()},
    {"DebuggerPeekDisasm", ConfigKeyType::Bool, &Config::DebuggerPeekDisasm, Flag(true), Keep()},
    {"DebuggerUseAsmCache", ConfigKeyType::Bool, &Config::DebuggerUseAsmCache, Flag(true), Keep()},
    {"DebuggerLastPokeAddress", ConfigKeyType::UInt16, &Config::DebuggerLastPokeAddress, Number(16384), Keep()},
    {"DebuggerLastAssembly", ConfigKeyType::Text, &Config::DebuggerLastAssembly, Text(""), Keep()},
    {"DebuggerAssemblyAutoIncrement", ConfigKeyType::Bool, &Config::DebuggerAssemblyAutoIncrement, Flag(true), Keep()},
    {"DebuggerTrackChangedMemory", ConfigKeyType::Bool, &Config::DebuggerTrackChangedMemory, Flag(true), Keep()},
    {"DebuggerAutoExpireTrackedMemory", ConfigKeyType::Bool, &Config::DebuggerAutoExpireTrackedMemory, Flag(false), Keep()},
    {"DebuggerUpdateMemoryWhileRunning", ConfigKeyType::Bool, &Config::DebuggerUpdateMemoryWhileRunning, Flag(false), Keep()},
    {"DebuggerBlankLineAfterBranch", ConfigKeyType::Bool, &Config::DebuggerBlankLineAfterBranch, Flag(true), Keep()},
    {"DebuggerShowSingleStepTimes", ConfigKeyType::Bool, &Config::DebuggerShowSingleStepTimes, Flag(true), Keep()},
    {"DebuggerShowSingleStepTimesPosition", ConfigKeyType::Int32, &Config::DebuggerShowSingleStepTimesPosition, Number(1), Keep()},
    {"DebuggerShowAllDisplayWritesImmediately", ConfigKeyType::Bool, &Config::DebuggerShowAllDisplayWritesImmediately, Flag(false), Keep()},
    // Search, calculator and system variables
    {"SrchFilter", ConfigKeyType::Text, &Config::SrchFilter, Text(""), Keep()},
    {"SrchNewestFirst", ConfigKeyType::Bool, &Config::SrchNewestFirst, Flag(false), Keep()},
    {"CalculatorInput", ConfigKeyType::Text, &Config::CalculatorInput, Text(""), Keep()},
    {"LastSysVarSelected", ConfigKeyType::Text, &Config::LastSysVarSelected, Text(""), Keep()},
    // Controller profiles
    {"ControllerKeyProfile", ConfigKeyType::Text, ProfileChoiceKey{0}, Text("Default"), Keep()},
    {"ControllerP1Profile", ConfigKeyType::Text, ProfileChoiceKey{1}, Text("Default"), Keep()},
    {"ControllerP2Profile", ConfigKeyType::Text, ProfileChoiceKey{2}, Text("Default"), Keep()},
    }};
    // clang-format on
}();

// The row of a key by its exact name (case-sensitive); null when there is none.
const ConfigKey* FindConfigKey(std::string_view name);

// The key's factory value.
ConfigValue GetFactoryValue(const ConfigKey& key);

// The key's current value. The profile keys are read from ProfileManager::Get().
ConfigValue GetConfigValue(const Config& config, const ConfigKey& key);

// Stores a value as it is, without the reading rule; bad_param when the value's kind does not fit
// the key's type. The profile keys go to ProfileManager::Get().
TQError SetConfigValue(Config& config, const ConfigKey& key, const ConfigValue& value);

// Stores a value read back from the database through the key's reading rule. False when the rule
// (or the value's kind) leaves the member unchanged.
bool StoreReadConfigValue(Config& config, const ConfigKey& key, const ConfigValue& value);

namespace configkeyrows
{
constexpr bool MemberFitsType(const ConfigKey& key)
{
    switch (key.type)
    {
    case ConfigKeyType::Bool:
        return std::holds_alternative<bool Config::*>(key.member);
    case ConfigKeyType::Int32:
        return std::holds_alternative<int32_t Config::*>(key.member) ||
               std::holds_alternative<uint32_t Config::*>(key.member);
    case ConfigKeyType::UInt16:
        return std::holds_alternative<uint16_t Config::*>(key.member);
    case ConfigKeyType::Int64:
        return std::holds_alternative<int64_t Config::*>(key.member) ||
               std::holds_alternative<uint64_t Config::*>(key.member);
    case ConfigKeyType::Double:
        return std::holds_alternative<double Config::*>(key.member);
    case ConfigKeyType::Text:
        return std::holds_alternative<std::string Config::*>(key.member) || key.IsProfileKey();
    case ConfigKeyType::WideText:
        return std::holds_alternative<std::string Config::*>(key.member);
    }
    return false;
}

constexpr bool IsTableSound()
{
    for (std::size_t i = 0; i < kConfigKeys.size(); ++i)
    {
        if (kConfigKeys[i].name.empty() || !MemberFitsType(kConfigKeys[i]))
            return false;
        for (std::size_t j = 0; j < i; ++j)
        {
            if (kConfigKeys[i].name == kConfigKeys[j].name ||
                kConfigKeys[i].member == kConfigKeys[j].member)
                return false;
        }
    }
    return true;
}
} // namespace configkeyrows

// Every row filled, names and members unique, every member of the type its row says.
static_assert(configkeyrows::IsTableSound());
