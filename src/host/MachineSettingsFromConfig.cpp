#include "host/MachineSettingsFromConfig.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <variant>

#include "config/Config.h"
#include "config/ConfigKeys.h"
#include "config/SnippetStore.h"

// The machine's settings carry every stored snippet, numbered alike.
static_assert(kBreakpointSnippetCount == SnippetStore::kSnippetCount);

namespace
{

// Stores a key's value in the settings field the member path leads to, converted to the field's
// type (every key of the table is a number or a flag).
template <auto... Path> void StoreSetting(MachineSettings& settings, const ConfigValue& value)
{
    auto& field = (settings.*....*Path);
    using Field = std::remove_reference_t<decltype(field)>;
    std::visit(
        [&field](const auto& stored)
        {
            if constexpr (std::is_arithmetic_v<std::decay_t<decltype(stored)>>)
                field = static_cast<Field>(stored);
        },
        value);
}

using SH = MachineSettings::Hardware;
using SL = MachineSettings::Logging;
using ST = MachineSettings::Tape;
using SA = MachineSettings::Audio;
using SD = MachineSettings::Debugger;
using SB = MachineSettings::BASIC;
using SS = MachineSettings::Snapshots;
using SR = MachineSettings::Recording;

template <auto Field> constexpr auto kHardware = &StoreSetting<&MachineSettings::hardware, Field>;
template <auto Field> constexpr auto kLogging = &StoreSetting<&MachineSettings::logging, Field>;
template <auto Field> constexpr auto kTape = &StoreSetting<&MachineSettings::tape, Field>;
template <auto Field> constexpr auto kAudio = &StoreSetting<&MachineSettings::audio, Field>;
template <auto Field> constexpr auto kDebugger = &StoreSetting<&MachineSettings::debugger, Field>;
template <auto Field> constexpr auto kBASIC = &StoreSetting<&MachineSettings::basic, Field>;
template <auto Field>
constexpr auto kListing = &StoreSetting<&MachineSettings::basic, &SB::listing, Field>;
template <auto Field> constexpr auto kSnapshots = &StoreSetting<&MachineSettings::snapshots, Field>;
template <auto Field> constexpr auto kRecording = &StoreSetting<&MachineSettings::recording, Field>;

// clang-format off
constexpr MachineSettingsKey kRows[] = {
    {"Issue2",                                      kHardware<&SH::issue2>},
    {"LateTimings",                                 kHardware<&SH::lateTimings>},
    {"Multiface128For48kSpectrum",                  kHardware<&SH::multiface128For48k>},
    {"Multiface1Visible",                           kHardware<&SH::multiface1Visible>},
    {"EnablePlus3DriveB",                           kHardware<&SH::plus3DriveB>},
    {"EnablePlus3SpeedlockDetection",               kHardware<&SH::plus3SpeedlockDetection>},
    {"GenuineKempstonJoystickInterface",            kHardware<&SH::genuineKempstonJoystick>},
    {"IF1Microdrives",                              kHardware<&SH::interface1Microdrives>},
    {"ZX80UseZX81ROM",                              kHardware<&SH::zx80UsesZX81ROM>},
    {"FloppyAutoBoot",                              kHardware<&SH::floppyAutoBoot>},
    {"ZX80RAMSize",                                 kHardware<&SH::zx80RAMSize>},
    {"ZX81RAMSize",                                 kHardware<&SH::zx81RAMSize>},
    {"JupiterRAMSize",                              kHardware<&SH::jupiterRAMSize>},
    {"EventLogLevel",                               kLogging<&SL::event>},
    {"HardwareLogLevel",                            kLogging<&SL::hardware>},
    {"TapeLogLevel",                                kLogging<&SL::tape>},
    {"AYLogLevel",                                  kLogging<&SL::ay>},
    {"FloppyLogLevel",                              kLogging<&SL::floppy>},
    {"ZXInterface1LogLevel",                        kLogging<&SL::interface1>},
    {"LogSpeech",                                   kLogging<&SL::speech>},
    {"VerboseInformation",                          kLogging<&SL::verbose>},
    {"TapeAutoLoad",                                kTape<&ST::autoLoad>},
    {"TapeFlashLoad",                               kTape<&ST::flashLoad>},
    {"TapeAutoStopStart",                           kTape<&ST::autoStopStart>},
    {"TapeEdgeDetection",                           kTape<&ST::edgeDetection>},
    {"TapeLoadModel",                               kTape<&ST::loadModel>},
    {"BeeperVolume",                                kAudio<&SA::beeperVolume>},
    {"TapeVolume",                                  kAudio<&SA::tapeVolume>},
    {"AYVolume",                                    kAudio<&SA::ayVolume>},
    {"SpeechVolume",                                kAudio<&SA::speechVolume>},
    {"SamplesVolume",                               kAudio<&SA::samplesVolume>},
    {"DebuggerShowBreakpointHitMsg",                kDebugger<&SD::showBreakpointHits>},
    {"DebuggerResolveInHex",                        kDebugger<&SD::resolveInHex>},
    {"gen.spool_at_max_speed",                      kDebugger<&SD::spoolAtMaxSpeed>},
    {"ZX80ShowBASICErrors",                         kBASIC<&SB::zx80ShowErrors>},
    {"ZX81ShowBASICErrors",                         kBASIC<&SB::zx81ShowErrors>},
    {"gen.show_hidden_numbers",                     kListing<&BASICListingOptions::showHiddenNumbers>},
    {"gen.show_hidden_numbers_only_when_different", kListing<&BASICListingOptions::showOnlyDifferentNumbers>},
    {"gen.show_basic_lines_containing_code",        kListing<&BASICListingOptions::hideCodeLines>},
    {"SubstitutePentagon128K",                      kSnapshots<&SS::substitutePentagon128K>},
    {"AllowControllerOverrides",                    kSnapshots<&SS::allowControllerOverrides>},
    {"ShowMachineStateOnLoad",                      kSnapshots<&SS::showMachineStateOnLoad>},
    {"CompressZ80Snapshot",                         kSnapshots<&SS::compressZ80>},
    {"CompressSZXSnapshot",                         kSnapshots<&SS::compressSZX>},
    {"EmbedSZXTapeImages",                          kSnapshots<&SS::embedSZXTapes>},
    {"ZXPrinterSaveRollInSZX",                      kSnapshots<&SS::saveZXPrinterRoll>},
    {"CompressRZXPlaybackData",                     kRecording<&SR::compressRZX>},
    {"RZXLastFrameOptimisation",                    kRecording<&SR::lastFrameOptimisation>},
    {"RZXAutoRollbacks",                            kRecording<&SR::autoRollbacks>},
    {"RZXAutoRollbackMinutes",                      kRecording<&SR::autoRollbackMinutes>},
};
// clang-format on

constexpr bool NamesAKey(std::string_view name)
{
    return std::any_of(kConfigKeys.begin(), kConfigKeys.end(),
                       [name](const ConfigKey& key)
                       { return key.name == name && !key.IsProfileKey(); });
}

constexpr bool EveryRowNamesAKeyOnce()
{
    for (size_t i = 0; i < std::size(kRows); ++i)
    {
        if (!NamesAKey(kRows[i].key) || kRows[i].store == nullptr)
            return false;
        for (size_t j = 0; j < i; ++j)
        {
            if (kRows[j].key == kRows[i].key)
                return false;
        }
    }
    return true;
}
static_assert(EveryRowNamesAKeyOnce());

} // namespace

std::span<const MachineSettingsKey> GetMachineSettingsKeys()
{
    return kRows;
}

MachineSettings MakeMachineSettings(const ConfigValues& config, const SnippetStore& snippets)
{
    MachineSettings settings;
    for (const MachineSettingsKey& row : kRows)
        row.store(settings, GetConfigValue(config, *FindConfigKey(row.key)));
    for (int number = 1; number <= kBreakpointSnippetCount; ++number)
        settings.debugger.snippets[static_cast<size_t>(number - 1)] = snippets.Find(number)->code;
    return settings;
}
