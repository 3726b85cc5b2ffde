/*
 * Describes each configuration key as a row of constant data and proves the table consistent while
 * compiling. A row joins a stored name, a storage type, a pointer to the member holding the value,
 * a factory value and a reading rule; small constexpr builders keep the rows short. Values travel
 * between the rows and callers as a ConfigValue variant, whose alternative follows the key's type.
 * A value from the database enters through StoreReadConfigValue, which applies the row's rule,
 * while SetConfigValue stores it unaltered. The static_asserts at the end stop the build when a
 * row is missing, repeated or typed wrongly, so adding a key means a new row and a higher
 * kConfigKeyCount.
 */
#pragma once

#include <algorithm>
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
    // Pairs only with a bool member; its factory value travels as 0 or 1 in
    // ConfigDefault::integer.
    Bool,
    // Fits an int32_t or a uint32_t member. With an unsigned member, 4294967295 is passed around
    // as -1, because the 32 bits are kept and only their reading changes.
    Int32,
    // Has a ConfigValue alternative of its own, so 0..65535 is carried without the signed reading
    // that the wider unsigned members get.
    UInt16,
    // Fits an int64_t or a uint64_t member; an unsigned value of 2^63 or more appears as a
    // negative number while it is passed around.
    Int64,
    Double,
    // The three profile choices use this type too, although they have no string member in
    // ConfigValues.
    Text,
    // Shares the std::string member type with Text, so the compile-time checks cannot tell the two
    // apart. Whoever adds a row must pick this one for a path.
    WideText,
};

// What is done with a value read back from the database before it is stored.
enum class ConfigReadRuleKind : uint8_t
{
    Keep,          // stored as read
    // Such a key stays out of IsReadByKeyPass but remains in IsWrittenByKeyPass. ImportedFromTQ1
    // is the one row that uses it.
    NeverRead,     // written, never read back
    // Rejects instead of correcting. IF1Microdrives has the limits 0..8: a stored 8 is taken,
    // while 9 or -1 leaves the member as it was, which is 2 if it still has its factory value.
    KeepIn,        // stored only when low <= value <= high; otherwise the member keeps its value
    // Corrects instead of rejecting. With the limits 1..100000 of EmulationSpeedPercent, 0 becomes
    // 1 and 250000 becomes 100000. A stored -1 also becomes 100000, not 1, since as an unsigned
    // number it lies above the upper limit.
    ClampUnsigned, // taken as unsigned and clamped to low..high (a negative number is huge)
    // With the limits 1..4 of DisplayScale, 0.5 becomes 1 and 7.5 becomes 4. A NaN gives 1, the
    // lower limit, and not the factory value 2.0.
    ClampReal,     // clamped to low..high; a NaN becomes low
    // The upper half of a 64-bit number is dropped: 4294967297 (2^32 + 1) becomes 1, and
    // 4294967295 becomes -1 because bit 31 is set.
    SignExtend32,  // only the low 32 bits count, sign-extended
};

// A rule kind with its limits. The defaults make an empty rule mean Keep, and the limits have a
// meaning only for KeepIn, ClampUnsigned and ClampReal; the builders for the other kinds set both
// to 0.
struct ConfigReadRule
{
    ConfigReadRuleKind kind = ConfigReadRuleKind::Keep;
    // Lower limit, itself an allowed value. It is a whole number even for ClampReal, so a
    // fractional limit for a Double key cannot be expressed here.
    int64_t low = 0;
    // Upper limit, also an allowed value: PlayMode with 0..1 accepts both 0 and 1.
    int64_t high = 0;
};

// A key held by the ProfileManager: the profile chosen for a ControllerType.
struct ProfileChoiceKey
{
    // A plain number, not a typed enumerator. The table uses 0, 1 and 2, one for each profile row,
    // and AreMembersUnique fails the build if two rows carry the same number.
    int32_t controllerType;

    // AreMembersUnique compares the entries of each ConfigMember alternative with ==. Member
    // pointers have that operator built in; this struct needs it declared, and constexpr, for the
    // check to run while compiling.
    constexpr bool operator==(const ProfileChoiceKey&) const = default;
};

using ConfigMember =
    std::variant<bool ConfigValues::*, int32_t ConfigValues::*, uint32_t ConfigValues::*,
                 uint16_t ConfigValues::*, int64_t ConfigValues::*, uint64_t ConfigValues::*,
                 double ConfigValues::*, std::string ConfigValues::*, ProfileChoiceKey>;

// A factory value; the field that matters follows the key's type (a Bool is 0 or 1 in integer).
struct ConfigDefault
{
    // Serves Bool, Int32, UInt16 and Int64 alike. Nothing here narrows it, so a row must give a
    // number that fits its own type, for example at most 65535 for a UInt16 key.
    int64_t integer = 0;
    // Read for Double keys; the Number and Flag builders leave it at 0.0.
    double real = 0.0;
    // A view that owns nothing. The rows pass string literals, which live as long as the program;
    // a view of a temporary string would dangle.
    std::string_view text;
};

// An aggregate, so the order of its fields is the order of the columns in kConfigKeys. Moving a
// field here means moving that column in every row.
struct ConfigKey
{
    // The text that identifies the key outside the program, independent of the member's C++ name:
    // "gen.show_hidden_numbers" is held in gen_show_hidden_numbers, since an identifier cannot
    // contain a dot. Renaming the member is harmless to stored data, while changing this text
    // breaks the link to values saved under the old name.
    std::string_view name;
    // Partly repeats what the member pointer's type tells, but is needed because one type covers
    // two member kinds (Int32 for int32_t and uint32_t) and one member kind serves two types
    // (std::string for Text and WideText). MemberFitsType keeps the two columns in agreement.
    ConfigKeyType type;
    // A pointer to member and not to an object, so the same row works on any ConfigValues,
    // including the one inside a Config. The variant's alternative records the exact member type;
    // profile rows carry a ProfileChoiceKey here instead.
    ConfigMember member;
    // Built by Flag, Number, Real or Text. The builder has to match the type column, because a
    // value put in another field would leave the field that is read at 0, 0.0 or empty.
    ConfigDefault factory;
    // Concerns values coming back from the database only; SetConfigValue passes it by, so a caller
    // may store a number outside these limits.
    ConfigReadRule rule;

    // The three profile choices live in the ProfileManager and are read and written with the
    // profiles, not by the key pass.
    constexpr bool IsProfileKey() const { return std::holds_alternative<ProfileChoiceKey>(member); }
    // Tells a reading loop whether to ask the database for this row. Of the 165 rows, the three
    // profile choices and the single NeverRead key drop out, which leaves 161.
    constexpr bool IsReadByKeyPass() const
    {
        // Both tests are needed: a profile row has the rule Keep, so the rule alone would let it
        // through.
        return !IsProfileKey() && rule.kind != ConfigReadRuleKind::NeverRead;
    }
    // Wider than IsReadByKeyPass, since a NeverRead key is still saved. That gives 162 rows
    // written against 161 read.
    constexpr bool IsWrittenByKeyPass() const { return !IsProfileKey(); }
};

// A key's value: Bool bool, Int32 int32_t, UInt16 uint16_t, Int64 int64_t, Double double, Text and
// WideText std::string.
using ConfigValue = std::variant<bool, int32_t, uint16_t, int64_t, double, std::string>;

namespace configkeyrows
{
// Builds the factory value of a Bool key. Taking a bool keeps any other number out of the row, so
// integer holds 0 or 1.
constexpr ConfigDefault Flag(bool value)
{
    return {value ? 1 : 0, 0.0, {}};
}
// Builds the factory value for the three whole-number types. It accepts the whole int64_t range
// and does not know the row's type, so the fit is up to the row.
constexpr ConfigDefault Number(int64_t value)
{
    return {value, 0.0, {}};
}
// Builds the factory value of a Double key. Writing Number(2) there would compile but set integer
// and leave real at 0.0.
constexpr ConfigDefault Real(double value)
{
    return {0, value, {}};
}
// Builds the factory value for both Text and WideText, as the two are UTF-8 in memory. In the
// table this function and the enumerator T::Text stand side by side without clashing, because the
// enumerator is scoped.
constexpr ConfigDefault Text(std::string_view value)
{
    return {0, 0.0, value};
}
// The rule for rows whose stored value needs no limits. It is written out in each such row, so the
// choice is visible in the table.
constexpr ConfigReadRule Keep()
{
    return {ConfigReadRuleKind::Keep, 0, 0};
}
// Excludes a row from reading by way of IsReadByKeyPass.
constexpr ConfigReadRule NeverRead()
{
    return {ConfigReadRuleKind::NeverRead, 0, 0};
}
// For choices where a value out of range has no sensible nearest neighbour. Both limits are
// inclusive, and low must not exceed high or nothing would ever be accepted.
constexpr ConfigReadRule KeepIn(int64_t low, int64_t high)
{
    return {ConfigReadRuleKind::KeepIn, low, high};
}
// For quantities where the nearest limit is a usable substitute. Limits should be non-negative,
// because the comparison is unsigned; LastSnippetViewed with 0..9 turns a stored 12 into 9.
constexpr ConfigReadRule ClampUnsigned(int64_t low, int64_t high)
{
    return {ConfigReadRuleKind::ClampUnsigned, low, high};
}
// Takes its limits as int64_t although it serves Double keys. An argument such as 1.5 would be
// converted to 1 on the way in, so only whole limits work.
constexpr ConfigReadRule ClampReal(int64_t low, int64_t high)
{
    return {ConfigReadRuleKind::ClampReal, low, high};
}
// Takes no limits, since every 32-bit pattern is accepted. It is used by an Int64 key, whose
// member is wide enough to hold more than the rule lets through.
constexpr ConfigReadRule SignExtend32()
{
    return {ConfigReadRuleKind::SignExtend32, 0, 0};
}
} // namespace configkeyrows

// Must equal the number of rows. One row too many does not compile, as the array has no place for
// it; one too few leaves an element with an empty name, which AreRowsFilled rejects.
inline constexpr std::size_t kConfigKeyCount = 165;

// Built by a lambda called on the spot, so that the using directive and the short name T stay out
// of every file that includes this header. Being inline constexpr, the table is one object for the
// whole program and its rows have stable addresses. The outer braces belong to std::array and the
// inner ones to the array within it. Each &Config:: expression takes the type of a ConfigValues
// member pointer, which selects the matching alternative of ConfigMember.
inline constexpr std::array<ConfigKey, kConfigKeyCount> kConfigKeys = []
{
    using namespace configkeyrows;
    using T = ConfigKeyType;
    // clang-format off
    return std::array<ConfigKey, kConfigKeyCount>{{
        // Emulation, play and archive
        {"EmulationSpeedPercent",                       T::Int32,    &Config::EmulationSpeedPercent,                       Number(100),     ClampUnsigned(1, 100000)},
        {"ViewExecutionTimes",                          T::Bool,     &Config::ViewExecutionTimes,                          Flag(false),     Keep()},
        {"ShowInformationBarMessages",                  T::Bool,     &Config::ShowInformationBarMessages,                  Flag(true),      Keep()},
        {"InformationBarMessageDuration",               T::Int32,    &Config::InformationBarMessageDuration,               Number(10),      Keep()},
        {"PlaySelection",                               T::Int32,    &Config::PlaySelection,                               Number(0),       KeepIn(0, 1)},
        {"PlayMode",                                    T::Int32,    &Config::PlayMode,                                    Number(1),       KeepIn(0, 1)},
        {"PlayTime",                                    T::Int32,    &Config::PlayTime,                                    Number(120),     Keep()},
        {"ArchiveFolder",                               T::WideText, &Config::ArchiveFolder,                               Text(""),        Keep()},
        {"ArchiveRescanBeforeUse",                      T::Bool,     &Config::ArchiveRescanBeforeUse,                      Flag(true),      Keep()},
        // Sound
        {"Muted",                                       T::Bool,     &Config::Muted,                                       Flag(false),     Keep()},
        {"EmulateBeeper",                               T::Bool,     &Config::EmulateBeeper,                               Flag(true),      Keep()},
        {"EmulateAY",                                   T::Bool,     &Config::EmulateAY,                                   Flag(true),      Keep()},
        {"HearSpeech",                                  T::Bool,     &Config::HearSpeech,                                  Flag(true),      Keep()},
        {"HearSamples",                                 T::Bool,     &Config::HearSamples,                                 Flag(true),      Keep()},
        {"BeeperVolume",                                T::Int32,    &Config::BeeperVolume,                                Number(100),     Keep()},
        {"AYVolume",                                    T::Int32,    &Config::AYVolume,                                    Number(100),     Keep()},
        {"TapeVolume",                                  T::Int32,    &Config::TapeVolume,                                  Number(20),      Keep()},
        {"SpeechVolume",                                T::Int32,    &Config::SpeechVolume,                                Number(100),     Keep()},
        {"SamplesVolume",                               T::Int32,    &Config::SamplesVolume,                               Number(100),     Keep()},
        {"LogSpeech",                                   T::Bool,     &Config::LogSpeech,                                   Flag(true),      Keep()},
        // Emulated hardware
        {"Issue2",                                      T::Bool,     &Config::Issue2,                                      Flag(false),     Keep()},
        {"Multiface128For48kSpectrum",                  T::Bool,     &Config::Multiface128For48kSpectrum,                  Flag(false),     Keep()},
        {"Multiface1Visible",                           T::Bool,     &Config::Multiface1Visible,                           Flag(true),      Keep()},
        {"LateTimings",                                 T::Bool,     &Config::LateTimings,                                 Flag(true),      Keep()},
        {"EnablePlus3DriveB",                           T::Bool,     &Config::EnablePlus3DriveB,                           Flag(false),     Keep()},
        {"EnablePlus3SpeedlockDetection",               T::Bool,     &Config::EnablePlus3SpeedlockDetection,               Flag(true),      Keep()},
        {"GenuineKempstonJoystickInterface",            T::Bool,     &Config::GenuineKempstonJoystickInterface,            Flag(true),      Keep()},
        // Information, logging and listings
        {"VerboseInformation",                          T::Bool,     &Config::VerboseInformation,                          Flag(false),     Keep()},
        {"ShowMachineStateOnLoad",                      T::Bool,     &Config::ShowMachineStateOnLoad,                      Flag(false),     Keep()},
        {"LogToDebugOutput",                            T::Bool,     &Config::LogToDebugOutput,                            Flag(false),     Keep()},
        {"LogToDatabase",                               T::Bool,     &Config::LogToDatabase,                               Flag(false),     Keep()},
        {"gen.show_hidden_numbers",                     T::Bool,     &Config::gen_show_hidden_numbers,                     Flag(false),     Keep()},
        {"gen.show_hidden_numbers_only_when_different", T::Bool,     &Config::gen_show_hidden_numbers_only_when_different, Flag(false),     Keep()},
        {"gen.show_basic_lines_containing_code",        T::Bool,     &Config::gen_show_basic_lines_containing_code,        Flag(true),      Keep()},
        {"gen.show_version_num",                        T::Bool,     &Config::gen_show_version_num,                        Flag(false),     Keep()},
        {"gen.show_manifest_version",                   T::Bool,     &Config::gen_show_manifest_version,                   Flag(false),     Keep()},
        {"gen.spool_at_max_speed",                      T::Bool,     &Config::gen_spool_at_max_speed,                      Flag(false),     Keep()},
        {"SubstitutePentagon128K",                      T::Bool,     &Config::SubstitutePentagon128K,                      Flag(false),     Keep()},
        // Tape
        {"TapeHearNoises",                              T::Bool,     &Config::TapeHearNoises,                              Flag(true),      Keep()},
        {"TapeLoadModel",                               T::Int32,    &Config::TapeLoadModel,                               Number(9),       Keep()},
        {"TapeAutoLoad",                                T::Bool,     &Config::TapeAutoLoad,                                Flag(true),      Keep()},
        {"TapeFlashLoad",                               T::Bool,     &Config::TapeFlashLoad,                               Flag(true),      Keep()},
        {"TapeEdgeDetection",                           T::Bool,     &Config::TapeEdgeDetection,                           Flag(false),     Keep()},
        {"TapeUnthrottledLoad",                         T::Bool,     &Config::TapeUnthrottledLoad,                         Flag(false),     Keep()},
        {"TapeAutoStopStart",                           T::Bool,     &Config::TapeAutoStopStart,                           Flag(true),      Keep()},
        {"TapeAutoShowBrowser",                         T::Bool,     &Config::TapeAutoShowBrowser,                         Flag(true),      Keep()},
        {"TapeBrowserShowData",                         T::Bool,     &Config::TapeBrowserShowData,                         Flag(false),     Keep()},
        {"TapeBrowserShowMoreInfo",                     T::Bool,     &Config::TapeBrowserShowMoreInfo,                     Flag(false),     Keep()},
        // Windowed program, archive and previews
        {"Log",                                         T::Bool,     &Config::Log,                                         Flag(true),      Keep()},
        {"HotKey",                                      T::Int32,    &Config::HotKey,                                      Number(112),     Keep()},
        {"IncludeDefaultArchive",                       T::Bool,     &Config::IncludeDefaultArchive,                       Flag(true),      Keep()},
        {"IncludeCompressedFilesInArchive",             T::Bool,     &Config::IncludeCompressedFilesInArchive,             Flag(false),     Keep()},
        {"ImportedFromTQ1",                             T::Bool,     &Config::ImportedFromTQ1,                             Flag(false),     NeverRead()},
        {"TakeSnapshotScreenshots",                     T::Bool,     &Config::TakeSnapshotScreenshots,                     Flag(true),      Keep()},
        {"VerticalSync",                                T::Bool,     &Config::VerticalSync,                                Flag(true),      Keep()},
        {"FirstTimeGUIRun",                             T::Bool,     &Config::FirstTimeGUIRun,                             Flag(true),      Keep()},
        {"LastModel",                                   T::Int32,    &Config::LastModel,                                   Number(1),       Keep()},
        {"LoadSnapshotPreview",                         T::Bool,     &Config::LoadSnapshotPreview,                         Flag(true),      Keep()},
        {"SaveSnapshotPreview",                         T::Bool,     &Config::SaveSnapshotPreview,                         Flag(true),      Keep()},
        {"PreviewAssembly",                             T::Bool,     &Config::PreviewAssembly,                             Flag(false),     Keep()},
        {"PreviewShowBASIC",                            T::Bool,     &Config::PreviewShowBASIC,                            Flag(true),      Keep()},
        {"PreviewShowUserVars",                         T::Bool,     &Config::PreviewShowUserVars,                         Flag(false),     Keep()},
        // Display, start-up and snippets
        {"DisplayRenderer",                             T::Int32,    &Config::DisplayRenderer,                             Number(0),       Keep()},
        {"UsingCustomDisplayScale",                     T::Bool,     &Config::UsingCustomDisplayScale,                     Flag(false),     Keep()},
        {"DisplayScale",                                T::Double,   &Config::DisplayScale,                                Real(2.0),       ClampReal(1, 4)},
        {"CustomDisplayScale",                          T::Double,   &Config::CustomDisplayScale,                          Real(2.0),       ClampReal(1, 4)},
        {"DisplayBorder",                               T::Int32,    &Config::DisplayBorder,                               Number(50),      ClampUnsigned(0, 100)},
        {"LastOptionsPage",                             T::Int64,    &Config::LastOptionsPage,                             Number(0),       SignExtend32()},
        {"PauseWhenMinimised",                          T::Bool,     &Config::PauseWhenMinimised,                          Flag(true),      Keep()},
        {"StartupModel",                                T::Int32,    &Config::StartupModel,                                Number(9),       Keep()},
        {"AutomaticLoadState",                          T::Bool,     &Config::AutomaticLoadState,                          Flag(false),     Keep()},
        {"AutomaticSaveState",                          T::Bool,     &Config::AutomaticSaveState,                          Flag(true),      Keep()},
        {"ShowLogOnStartup",                            T::Bool,     &Config::ShowLogOnStartup,                            Flag(false),     Keep()},
        {"ReopenToolsOnStartup",                        T::Bool,     &Config::ReopenToolsOnStartup,                        Flag(false),     Keep()},
        {"WindowsOpenAtShutdown",                       T::Int32,    &Config::WindowsOpenAtShutdown,                       Number(0),       Keep()},
        {"AutorunSnippetNum",                           T::Int64,    &Config::AutorunSnippetNum,                           Number(0),       ClampUnsigned(0, 10)},
        {"LastSnippetViewed",                           T::Int64,    &Config::LastSnippetViewed,                           Number(0),       ClampUnsigned(0, 9)},
        {"ShiftKeys",                                   T::Int32,    &Config::ShiftKeys,                                   Number(1),       Keep()},
        {"AllowControllerOverrides",                    T::Bool,     &Config::AllowControllerOverrides,                    Flag(false),     Keep()},
        // Snapshots, recordings and GIF
        {"CompressZ80Snapshot",                         T::Bool,     &Config::CompressZ80Snapshot,                         Flag(true),      Keep()},
        {"CompressSZXSnapshot",                         T::Bool,     &Config::CompressSZXSnapshot,                         Flag(true),      Keep()},
        {"EmbedSZXTapeImages",                          T::Bool,     &Config::EmbedSZXTapeImages,                          Flag(true),      Keep()},
        {"CompressRZXPlaybackData",                     T::Bool,     &Config::CompressRZXPlaybackData,                     Flag(true),      Keep()},
        {"RZXLastFrameOptimisation",                    T::Bool,     &Config::RZXLastFrameOptimisation,                    Flag(true),      Keep()},
        {"RZXRebuildSnapshotsOnImport",                 T::Bool,     &Config::RZXRebuildSnapshotsOnImport,                 Flag(false),     Keep()},
        {"RZXAutoRollbacks",                            T::Bool,     &Config::RZXAutoRollbacks,                            Flag(true),      Keep()},
        {"RZXAutoRollbackMinutes",                      T::Int32,    &Config::RZXAutoRollbackMinutes,                      Number(5),       Keep()},
        {"GIFTargetFPS",                                T::Int32,    &Config::GIFTargetFPS,                                Number(25),      Keep()},
        {"GIFIncludeBorder",                            T::Bool,     &Config::GIFIncludeBorder,                            Flag(true),      Keep()},
        {"GIFOptimiseTransparency",                     T::Bool,     &Config::GIFOptimiseTransparency,                     Flag(true),      Keep()},
        {"GIFOptimiseSubWindow",                        T::Bool,     &Config::GIFOptimiseSubWindow,                        Flag(true),      Keep()},
        // Printer, microdrives and floppy disks
        {"ShowZXPrinterWhenPresent",                    T::Bool,     &Config::ShowZXPrinterWhenPresent,                    Flag(false),     Keep()},
        {"ShowZXPrinterWhenAccessed",                   T::Bool,     &Config::ShowZXPrinterWhenAccessed,                   Flag(true),      Keep()},
        {"ZXPrinterExportLines",                        T::Int32,    &Config::ZXPrinterExportLines,                        Number(0),       Keep()},
        {"ZXPrinterSaveRollInSZX",                      T::Bool,     &Config::ZXPrinterSaveRollInSZX,                      Flag(true),      Keep()},
        {"IF1Microdrives",                              T::Int32,    &Config::IF1Microdrives,                              Number(2),       KeepIn(0, 8)},
        {"ShowMicrodriveWhenPresent",                   T::Bool,     &Config::ShowMicrodriveWhenPresent,                   Flag(false),     Keep()},
        {"ShowMicrodriveWhenAccessed",                  T::Bool,     &Config::ShowMicrodriveWhenAccessed,                  Flag(true),      Keep()},
        {"ShowMicrodriveMapToo",                        T::Bool,     &Config::ShowMicrodriveMapToo,                        Flag(false),     Keep()},
        {"FloppyAutoBoot",                              T::Bool,     &Config::FloppyAutoBoot,                              Flag(true),      Keep()},
        {"ShowFloppyWhenPresent",                       T::Bool,     &Config::ShowFloppyWhenPresent,                       Flag(false),     Keep()},
        {"ShowFloppyWhenAccessed",                      T::Bool,     &Config::ShowFloppyWhenAccessed,                      Flag(true),      Keep()},
        {"ShowFloppyDiskMap",                           T::Bool,     &Config::ShowFloppyDiskMap,                           Flag(false),     Keep()},
        {"ShowFloppyDiskMapScaled",                     T::Bool,     &Config::ShowFloppyDiskMapScaled,                     Flag(false),     Keep()},
        {"ShowFloppyDiskMapSectorAccess",               T::Bool,     &Config::ShowFloppyDiskMapSectorAccess,               Flag(true),      Keep()},
        {"FloppyDiskMapSectorAccessColdTime",           T::Int32,    &Config::FloppyDiskMapSectorAccessColdTime,           Number(10),      Keep()},
        // Log levels
        {"AssemblerLogLevel",                           T::Int32,    &Config::AssemblerLogLevel,                           Number(0),       Keep()},
        {"FloppyLogLevel",                              T::Int32,    &Config::FloppyLogLevel,                              Number(0),       Keep()},
        {"TapeLogLevel",                                T::Int32,    &Config::TapeLogLevel,                                Number(0),       Keep()},
        {"AYLogLevel",                                  T::Int32,    &Config::AYLogLevel,                                  Number(0),       Keep()},
        {"EventLogLevel",                               T::Int32,    &Config::EventLogLevel,                               Number(0),       Keep()},
        {"HardwareLogLevel",                            T::Int32,    &Config::HardwareLogLevel,                            Number(0),       Keep()},
        {"DebuggerLogLevel",                            T::Int32,    &Config::DebuggerLogLevel,                            Number(0),       Keep()},
        {"ZXInterface1LogLevel",                        T::Int32,    &Config::ZXInterface1LogLevel,                        Number(0),       Keep()},
        {"GameControllerLogLevel",                      T::Int32,    &Config::GameControllerLogLevel,                      Number(0),       Keep()},
        // Message window
        {"MsgWinShowTimestamps",                        T::Bool,     &Config::MsgWinShowTimestamps,                        Flag(false),     Keep()},
        {"MsgWinShowHeaders",                           T::Bool,     &Config::MsgWinShowHeaders,                           Flag(true),      Keep()},
        {"MsgWinShowLuaBar",                            T::Bool,     &Config::MsgWinShowLuaBar,                            Flag(true),      Keep()},
        // ZX80, ZX81 and Jupiter ACE
        {"ZX80ShowBASICErrors",                         T::Bool,     &Config::ZX80ShowBASICErrors,                         Flag(true),      Keep()},
        {"ZX80UseZX81ROM",                              T::Bool,     &Config::ZX80UseZX81ROM,                              Flag(false),     Keep()},
        {"ZX80RAMSize",                                 T::UInt16,   &Config::ZX80RAMSize,                                 Number(16),      Keep()},
        {"ZX81ShowBASICErrors",                         T::Bool,     &Config::ZX81ShowBASICErrors,                         Flag(true),      Keep()},
        {"ZX81RAMSize",                                 T::UInt16,   &Config::ZX81RAMSize,                                 Number(16),      Keep()},
        {"JupiterRAMSize",                              T::UInt16,   &Config::JupiterRAMSize,                              Number(19),      Keep()},
        // Assembler
        {"AsmShowSuccessfulMessage",                    T::Bool,     &Config::AsmShowSuccessfulMessage,                    Flag(true),      Keep()},
        {"AsmOnErrorRunProgram",                        T::Bool,     &Config::AsmOnErrorRunProgram,                        Flag(false),     Keep()},
        {"AsmOnErrorProgramPath",                       T::WideText, &Config::AsmOnErrorProgramPath,                       Text(""),        Keep()},
        {"AsmOnErrorProgramArgs",                       T::Text,     &Config::AsmOnErrorProgramArgs,                       Text(""),        Keep()},
        // Debugger
        {"DebuggerAssemblerType",                       T::Int32,    &Config::DebuggerAssemblerType,                       Number(0),       Keep()},
        {"DebuggerExposeSysVars",                       T::Bool,     &Config::DebuggerExposeSysVars,                       Flag(true),      Keep()},
        {"DebuggerAutoLoadSymbols",                     T::Bool,     &Config::DebuggerAutoLoadSymbols,                     Flag(false),     Keep()},
        {"DebuggerAutoLoadSource",                      T::Bool,     &Config::DebuggerAutoLoadSource,                      Flag(false),     Keep()},
        {"DebuggerAutoLoadROMSymbols",                  T::Bool,     &Config::DebuggerAutoLoadROMSymbols,                  Flag(false),     Keep()},
        {"DebuggerShowOpcodes",                         T::Bool,     &Config::DebuggerShowOpcodes,                         Flag(true),      Keep()},
        {"DebuggerShowSymbols",                         T::Bool,     &Config::DebuggerShowSymbols,                         Flag(true),      Keep()},
        {"DebuggerShowSource",                          T::Bool,     &Config::DebuggerShowSource,                          Flag(true),      Keep()},
        {"DebuggerShowFullAddress",                     T::Bool,     &Config::DebuggerShowFullAddress,                     Flag(false),     Keep()},
        {"DebuggerShowCallStack",                       T::Bool,     &Config::DebuggerShowCallStack,                       Flag(true),      Keep()},
        {"DebuggerShowRegisters",                       T::Bool,     &Config::DebuggerShowRegisters,                       Flag(false),     Keep()},
        {"DebuggerShowMemory",                          T::Bool,     &Config::DebuggerShowMemory,                          Flag(false),     Keep()},
        {"DebuggerUnderlineHyperlinks",                 T::Bool,     &Config::DebuggerUnderlineHyperlinks,                 Flag(true),      Keep()},
        {"DebuggerUppercaseDisassembly",                T::Bool,     &Config::DebuggerUppercaseDisassembly,                Flag(false),     Keep()},
        {"DebuggerSaveBreakpoints",                     T::Bool,     &Config::DebuggerSaveBreakpoints,                     Flag(true),      Keep()},
        {"DebuggerShowBreakpointHitMsg",                T::Bool,     &Config::DebuggerShowBreakpointHitMsg,                Flag(true),      Keep()},
        {"DebuggerResolveInHex",                        T::Bool,     &Config::DebuggerResolveInHex,                        Flag(true),      Keep()},
        {"DebuggerUseRegex",                            T::Bool,     &Config::DebuggerUseRegex,                            Flag(false),     Keep()},
        {"DebuggerPeekDisasm",                          T::Bool,     &Config::DebuggerPeekDisasm,                          Flag(true),      Keep()},
        {"DebuggerUseAsmCache",                         T::Bool,     &Config::DebuggerUseAsmCache,                         Flag(true),      Keep()},
        {"DebuggerLastPokeAddress",                     T::UInt16,   &Config::DebuggerLastPokeAddress,                     Number(16384),   Keep()},
        {"DebuggerLastAssembly",                        T::Text,     &Config::DebuggerLastAssembly,                        Text(""),        Keep()},
        {"DebuggerAssemblyAutoIncrement",               T::Bool,     &Config::DebuggerAssemblyAutoIncrement,               Flag(true),      Keep()},
        {"DebuggerTrackChangedMemory",                  T::Bool,     &Config::DebuggerTrackChangedMemory,                  Flag(true),      Keep()},
        {"DebuggerAutoExpireTrackedMemory",             T::Bool,     &Config::DebuggerAutoExpireTrackedMemory,             Flag(false),     Keep()},
        {"DebuggerUpdateMemoryWhileRunning",            T::Bool,     &Config::DebuggerUpdateMemoryWhileRunning,            Flag(false),     Keep()},
        {"DebuggerBlankLineAfterBranch",                T::Bool,     &Config::DebuggerBlankLineAfterBranch,                Flag(true),      Keep()},
        {"DebuggerShowSingleStepTimes",                 T::Bool,     &Config::DebuggerShowSingleStepTimes,                 Flag(true),      Keep()},
        {"DebuggerShowSingleStepTimesPosition",         T::Int32,    &Config::DebuggerShowSingleStepTimesPosition,         Number(1),       Keep()},
        {"DebuggerShowAllDisplayWritesImmediately",     T::Bool,     &Config::DebuggerShowAllDisplayWritesImmediately,     Flag(false),     Keep()},
        // Search, calculator and system variables
        {"SrchFilter",                                  T::Text,     &Config::SrchFilter,                                  Text(""),        Keep()},
        {"SrchNewestFirst",                             T::Bool,     &Config::SrchNewestFirst,                             Flag(false),     Keep()},
        {"CalculatorInput",                             T::Text,     &Config::CalculatorInput,                             Text(""),        Keep()},
        {"LastSysVarSelected",                          T::Text,     &Config::LastSysVarSelected,                          Text(""),        Keep()},
        // Controller profiles
        {"ControllerKeyProfile",                        T::Text,     ProfileChoiceKey{0},                                  Text("Default"), Keep()},
        {"ControllerP1Profile",                         T::Text,     ProfileChoiceKey{1},                                  Text("Default"), Keep()},
        {"ControllerP2Profile",                         T::Text,     ProfileChoiceKey{2},                                  Text("Default"), Keep()},
    }};
    // clang-format on
}();

// The row of a key by its exact name (case-sensitive); null when there is none.
const ConfigKey* FindConfigKey(std::string_view name);

// The key's factory value.
ConfigValue GetFactoryValue(const ConfigKey& key);

// The key's current value. The profile keys are read from the configuration's ProfileManager.
ConfigValue GetConfigValue(const Config& config, const ConfigKey& key);
// The same from a settings value, which holds every key but the three profile choices: those give
// their factory value here.
ConfigValue GetConfigValue(const ConfigValues& config, const ConfigKey& key);

// Stores a value as it is, without the reading rule; bad_param when the value's kind does not fit
// the key's type. The profile keys go to the configuration's ProfileManager.
TQError SetConfigValue(Config& config, const ConfigKey& key, const ConfigValue& value);

// Stores a value read back from the database through the key's reading rule. False when the rule
// (or the value's kind) leaves the member unchanged.
bool StoreReadConfigValue(Config& config, const ConfigKey& key, const ConfigValue& value);

namespace configkeyrows
{
// Compares the type column with the alternative held in the member column. Without this check a
// row could, for instance, call a uint16_t member Int32, and code that trusts the type column
// would ask the variant for an alternative it does not hold.
constexpr bool MemberFitsType(const ConfigKey& key)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a type is added.
    switch (key.type)
    {
    case ConfigKeyType::Bool:
        return std::holds_alternative<bool ConfigValues::*>(key.member);
    case ConfigKeyType::Int32:
        // Either signedness is accepted because Int32 describes the 32 stored bits, not how the
        // member reads them.
        return std::holds_alternative<int32_t ConfigValues::*>(key.member) ||
               std::holds_alternative<uint32_t ConfigValues::*>(key.member);
    case ConfigKeyType::UInt16:
        return std::holds_alternative<uint16_t ConfigValues::*>(key.member);
    case ConfigKeyType::Int64:
        // The same allowance as for Int32, at 64 bits.
        return std::holds_alternative<int64_t ConfigValues::*>(key.member) ||
               std::holds_alternative<uint64_t ConfigValues::*>(key.member);
    case ConfigKeyType::Double:
        return std::holds_alternative<double ConfigValues::*>(key.member);
    case ConfigKeyType::Text:
        // A profile row passes as Text because its value is a profile name, such as the factory
        // value "Default".
        return std::holds_alternative<std::string ConfigValues::*>(key.member) ||
               key.IsProfileKey();
    case ConfigKeyType::WideText:
        // Profile rows are not accepted here: a profile's name is text and not a path.
        return std::holds_alternative<std::string ConfigValues::*>(key.member);
    }
    // Reached when a type has no case above. Returning false makes AreRowsFilled fail for any row
    // that uses such a type, so a forgotten case stops the build.
    return false;
}

// The checks below stay well inside a compiler's budget of constant-evaluation steps: names are
// sorted once instead of compared pairwise, and members are taken out of their variants once per
// alternative and then compared as plain values.
constexpr bool AreNamesUnique()
{
    // A copy of the names only, because sorting needs to move elements and the table itself is
    // constant and must keep its reading order.
    std::array<std::string_view, kConfigKeys.size()> names{};
    for (std::size_t i = 0; i < kConfigKeys.size(); ++i)
        names[i] = kConfigKeys[i].name;
    // Brings equal names next to each other. For 165 names, comparing every pair would take up to
    // 165 * 164 / 2 = 13530 string comparisons; sorting needs far fewer.
    std::sort(names.begin(), names.end());
    // After sorting, a duplicate can only be a direct neighbour, so finding no equal pair (the end
    // iterator) means all names differ. The comparison is case-sensitive, as is the lookup by
    // name: "Log" and "log" would count as two keys.
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// Handles one alternative of ConfigMember per instantiation and then calls itself for the next,
// from index 0 to 8. Rows of different alternatives are never compared, because members of
// different types cannot be the same member. Two rows on one member would make a walk over the
// table write it twice, the later row winning.
template <std::size_t Index = 0> constexpr bool AreMembersUnique()
{
    // Ends the recursion at index 9, one past the last alternative. It has to be if constexpr:
    // with a plain if, the other branch would still be compiled and would ask for a tenth
    // alternative that does not exist.
    if constexpr (Index == std::variant_size_v<ConfigMember>)
        return true;
    else
    {
        // Sized for the whole table, since the number of rows with this alternative is not known
        // beforehand. The braces give every element a value, which constant evaluation needs in an
        // array that is filled only in part.
        std::array<std::variant_alternative_t<Index, ConfigMember>, kConfigKeys.size()> members{};
        // The number of filled elements. The rest are null pointers or, for profile choices,
        // controller type 0; comparing them would report duplicates that are not in the table.
        std::size_t count = 0;
        for (const ConfigKey& key : kConfigKeys)
        {
            // Gives null when the row holds another alternative, so the row is skipped here and
            // picked up by the instantiation for its own index.
            if (const auto* member = std::get_if<Index>(&key.member))
                members[count++] = *member;
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            // Stopping at j < i visits each pair once and never compares an element with itself.
            // With the three profile rows the pairs are (1,0), (2,0) and (2,1).
            for (std::size_t j = 0; j < i; ++j)
            {
                if (members[i] == members[j])
                    return false;
            }
        }
        // Reached only when this alternative has no duplicate, so the final result is true only if
        // all nine alternatives pass.
        return AreMembersUnique<Index + 1>();
    }
}

// Checks each row by itself, while the two other checks compare rows with each other.
constexpr bool AreRowsFilled()
{
    for (const ConfigKey& key : kConfigKeys)
    {
        // The empty name is what exposes a row left out. Such an element is zeroed, which makes it
        // a Bool with a null bool member pointer, and MemberFitsType alone would accept that.
        if (key.name.empty() || !MemberFitsType(key))
            return false;
    }
    return true;
}
} // namespace configkeyrows

// Every row filled, names and members unique, every member of the type its row says.
static_assert(configkeyrows::AreRowsFilled());
// Lets a lookup by name have one possible answer, whatever the order of the rows.
static_assert(configkeyrows::AreNamesUnique());
// Guards against a row copied for a new key whose member column was left unchanged; the names
// would differ, so only this check notices it.
static_assert(configkeyrows::AreMembersUnique());
