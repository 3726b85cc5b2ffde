/*
 * Checks the table of configuration keys against a hand-written list and tries the functions that
 * move values between that table, a Config object and stored text. The list is parsed into rows
 * and compared with kConfigKeys position by position, so the order of keys counts as much as their
 * types and factory values. Later tests write through SetConfigValue, which checks just the kind
 * of the value, and through StoreReadConfigValue, which also applies the key's range rule. For the
 * reading rules, an in-memory SQLite table turns text into typed values first, so the texts meet
 * the engine's conversions before the rule.
 */
#include "config/ConfigKeys.h"

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "config/ProfileManager.h"

namespace
{

// Every key in stored order: name, type and factory value as the keys are documented. Kept as
// plain text so that it is checked against the table, not derived from it.
constexpr const char* kExpectedKeys = R"(
EmulationSpeedPercent int32 100
ViewExecutionTimes bool false
ShowInformationBarMessages bool true
InformationBarMessageDuration int32 10
PlaySelection int32 0
PlayMode int32 1
PlayTime int32 120
ArchiveFolder wstring ""
ArchiveRescanBeforeUse bool true
Muted bool false
EmulateBeeper bool true
EmulateAY bool true
HearSpeech bool true
HearSamples bool true
BeeperVolume int32 100
AYVolume int32 100
TapeVolume int32 20
SpeechVolume int32 100
SamplesVolume int32 100
LogSpeech bool true
Issue2 bool false
Multiface128For48kSpectrum bool false
Multiface1Visible bool true
LateTimings bool true
EnablePlus3DriveB bool false
EnablePlus3SpeedlockDetection bool true
GenuineKempstonJoystickInterface bool true
VerboseInformation bool false
ShowMachineStateOnLoad bool false
LogToDebugOutput bool false
LogToDatabase bool false
gen.show_hidden_numbers bool false
gen.show_hidden_numbers_only_when_different bool false
gen.show_basic_lines_containing_code bool true
gen.show_version_num bool false
gen.show_manifest_version bool false
gen.spool_at_max_speed bool false
SubstitutePentagon128K bool false
TapeHearNoises bool true
TapeLoadModel int32 9
TapeAutoLoad bool true
TapeFlashLoad bool true
TapeEdgeDetection bool false
TapeUnthrottledLoad bool false
TapeAutoStopStart bool true
TapeAutoShowBrowser bool true
TapeBrowserShowData bool false
TapeBrowserShowMoreInfo bool false
Log bool true
HotKey int32 112
IncludeDefaultArchive bool true
IncludeCompressedFilesInArchive bool false
ImportedFromTQ1 bool false
TakeSnapshotScreenshots bool true
VerticalSync bool true
FirstTimeGUIRun bool true
LastModel int32 1
LoadSnapshotPreview bool true
SaveSnapshotPreview bool true
PreviewAssembly bool false
PreviewShowBASIC bool true
PreviewShowUserVars bool false
DisplayRenderer int32 0
UsingCustomDisplayScale bool false
DisplayScale double 2.0
CustomDisplayScale double 2.0
DisplayBorder int32 50
LastOptionsPage int64 0
PauseWhenMinimised bool true
StartupModel int32 9
AutomaticLoadState bool false
AutomaticSaveState bool true
ShowLogOnStartup bool false
ReopenToolsOnStartup bool false
WindowsOpenAtShutdown int32 0
AutorunSnippetNum int64 0
LastSnippetViewed int64 0
ShiftKeys int32 1
AllowControllerOverrides bool false
CompressZ80Snapshot bool true
CompressSZXSnapshot bool true
EmbedSZXTapeImages bool true
CompressRZXPlaybackData bool true
RZXLastFrameOptimisation bool true
RZXRebuildSnapshotsOnImport bool false
RZXAutoRollbacks bool true
RZXAutoRollbackMinutes int32 5
GIFTargetFPS int32 25
GIFIncludeBorder bool true
GIFOptimiseTransparency bool true
GIFOptimiseSubWindow bool true
ShowZXPrinterWhenPresent bool false
ShowZXPrinterWhenAccessed bool true
ZXPrinterExportLines int32 0
ZXPrinterSaveRollInSZX bool true
IF1Microdrives int32 2
ShowMicrodriveWhenPresent bool false
ShowMicrodriveWhenAccessed bool true
ShowMicrodriveMapToo bool false
FloppyAutoBoot bool true
ShowFloppyWhenPresent bool false
ShowFloppyWhenAccessed bool true
ShowFloppyDiskMap bool false
ShowFloppyDiskMapScaled bool false
ShowFloppyDiskMapSectorAccess bool true
FloppyDiskMapSectorAccessColdTime int32 10
AssemblerLogLevel int32 0
FloppyLogLevel int32 0
TapeLogLevel int32 0
AYLogLevel int32 0
EventLogLevel int32 0
HardwareLogLevel int32 0
DebuggerLogLevel int32 0
ZXInterface1LogLevel int32 0
GameControllerLogLevel int32 0
MsgWinShowTimestamps bool false
MsgWinShowHeaders bool true
MsgWinShowLuaBar bool true
ZX80ShowBASICErrors bool true
ZX80UseZX81ROM bool false
ZX80RAMSize uint16 16
ZX81ShowBASICErrors bool true
ZX81RAMSize uint16 16
JupiterRAMSize uint16 19
AsmShowSuccessfulMessage bool true
AsmOnErrorRunProgram bool false
AsmOnErrorProgramPath wstring ""
AsmOnErrorProgramArgs string ""
DebuggerAssemblerType int32 0
DebuggerExposeSysVars bool true
DebuggerAutoLoadSymbols bool false
DebuggerAutoLoadSource bool false
DebuggerAutoLoadROMSymbols bool false
DebuggerShowOpcodes bool true
DebuggerShowSymbols bool true
DebuggerShowSource bool true
DebuggerShowFullAddress bool false
DebuggerShowCallStack bool true
DebuggerShowRegisters bool false
DebuggerShowMemory bool false
DebuggerUnderlineHyperlinks bool true
DebuggerUppercaseDisassembly bool false
DebuggerSaveBreakpoints bool true
DebuggerShowBreakpointHitMsg bool true
DebuggerResolveInHex bool true
DebuggerUseRegex bool false
DebuggerPeekDisasm bool true
DebuggerUseAsmCache bool true
DebuggerLastPokeAddress uint16 16384
DebuggerLastAssembly string ""
DebuggerAssemblyAutoIncrement bool true
DebuggerTrackChangedMemory bool true
DebuggerAutoExpireTrackedMemory bool false
DebuggerUpdateMemoryWhileRunning bool false
DebuggerBlankLineAfterBranch bool true
DebuggerShowSingleStepTimes bool true
DebuggerShowSingleStepTimesPosition int32 1
DebuggerShowAllDisplayWritesImmediately bool false
SrchFilter string ""
SrchNewestFirst bool false
CalculatorInput string ""
LastSysVarSelected string ""
ControllerKeyProfile string "Default"
ControllerP1Profile string "Default"
ControllerP2Profile string "Default"
)";

// One row of the list, held as text in all three columns, so that the table's values have to be
// rendered by TypeName and ValueText before they can be compared.
struct ExpectedKey
{
    std::string name;
    std::string type;
    // Keeps the quotes of the list: an empty string factory value is the two characters "", which
    // is what ValueText produces for it.
    std::string factory;
};

// Splits each line at white space, so a name or factory value in the list can't contain a space:
// the extraction would stop there and drop the rest.
std::vector<ExpectedKey> ParseExpectedKeys()
{
    std::vector<ExpectedKey> keys;
    std::istringstream lines(kExpectedKeys);
    std::string line;
    while (std::getline(lines, line))
    {
        // The raw string starts with a line break, so the first line read is empty. Storing it
        // would put a blank row first and shift every later index by one.
        if (line.empty())
            continue;
        std::istringstream fields(line);
        ExpectedKey key;
        fields >> key.name >> key.type >> key.factory;
        keys.push_back(key);
    }
    return keys;
}

// Gives the type words used in the list. The switch has no default, which lets a compiler warn
// when a new enumerator has no case.
std::string TypeName(ConfigKeyType type)
{
    switch (type)
    {
    case ConfigKeyType::Bool:
        return "bool";
    case ConfigKeyType::Int32:
        return "int32";
    case ConfigKeyType::UInt16:
        return "uint16";
    case ConfigKeyType::Int64:
        return "int64";
    case ConfigKeyType::Double:
        return "double";
    case ConfigKeyType::Text:
        return "string";
    case ConfigKeyType::WideText:
        return "wstring";
    }
    // Matches no type word in the list, so a key with an unhandled type fails the comparison
    // instead of passing by accident.
    return "?";
}

// Renders a value in the notation of the list by looking at which alternative the variant holds.
// The three integer types share the last branch, so the width is checked through TypeName and not
// here.
std::string ValueText(const ConfigValue& value)
{
    return std::visit(
        [](const auto& held) -> std::string
        {
            using Held = std::decay_t<decltype(held)>;
            // Bool needs its own branch: std::to_string would promote it to int and give 1 where
            // the list says true.
            if constexpr (std::is_same_v<Held, bool>)
                return held ? "true" : "false";
            else if constexpr (std::is_same_v<Held, std::string>)
                return "\"" + held + "\"";
            else if constexpr (std::is_same_v<Held, double>)
            {
                // One fixed decimal turns 2.0 into "2.0", as the list writes it; a stream with
                // default settings would print "2". A factory value with more decimals would be
                // rounded here.
                std::ostringstream text;
                text.setf(std::ios::fixed);
                text.precision(1);
                text << held;
                return text.str();
            }
            else
                return std::to_string(held);
        },
        value);
}

} // namespace

TEST(ConfigKeysTest, TableHoldsEveryKeyInStoredOrderWithTypeAndFactoryValue)
{
    const std::vector<ExpectedKey> expected = ParseExpectedKeys();
    // Guards the list itself against a lost or doubled line. Both sizes are asserted and not just
    // expected, because the loop uses one index for both sequences.
    ASSERT_EQ(expected.size(), 165u);
    ASSERT_EQ(kConfigKeys.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        const ConfigKey& key = kConfigKeys[i];
        EXPECT_EQ(key.name, expected[i].name);
        EXPECT_EQ(TypeName(key.type), expected[i].type);
        // The factory value comes from the table row alone; no Config object takes part in this
        // test.
        EXPECT_EQ(ValueText(GetFactoryValue(key)), expected[i].factory);
    }
}

TEST(ConfigKeysTest, TypeCountsAndKeyPasses)
{
    // One slot for each of the seven types that TypeName knows. The enumerator is used as the
    // index, so the enumerators have to stay numbered from 0 to 6.
    int counts[7] = {};
    int read_by_pass = 0;
    int written_by_pass = 0;
    for (const ConfigKey& key : kConfigKeys)
    {
        ++counts[static_cast<int>(key.type)];
        read_by_pass += key.IsReadByKeyPass() ? 1 : 0;
        written_by_pass += key.IsWrittenByKeyPass() ? 1 : 0;
    }
    // The seven counts add up to the 165 rows: 112 + 34 + 3 + 4 + 2 + 8 + 2. A new key changes one
    // of them as well as the total in the test above.
    EXPECT_EQ(counts[static_cast<int>(ConfigKeyType::Bool)], 112);
    EXPECT_EQ(counts[static_cast<int>(ConfigKeyType::Int32)], 34);
    EXPECT_EQ(counts[static_cast<int>(ConfigKeyType::Int64)], 3);
    EXPECT_EQ(counts[static_cast<int>(ConfigKeyType::UInt16)], 4);
    EXPECT_EQ(counts[static_cast<int>(ConfigKeyType::Double)], 2);
    EXPECT_EQ(counts[static_cast<int>(ConfigKeyType::Text)], 8);
    EXPECT_EQ(counts[static_cast<int>(ConfigKeyType::WideText)], 2);
    // Of 165 keys the three profile keys take part in neither pass, which leaves 162 written.
    // ImportedFromTQ1 is written but not read, which leaves 161.
    EXPECT_EQ(read_by_pass, 161);
    EXPECT_EQ(written_by_pass, 162);

    const ConfigKey* imported = FindConfigKey("ImportedFromTQ1");
    ASSERT_NE(imported, nullptr);
    EXPECT_FALSE(imported->IsReadByKeyPass());
    EXPECT_TRUE(imported->IsWrittenByKeyPass());
    // Profile keys stay out of both passes because their values live in the ProfileManager and not
    // in a plain member of Config.
    for (const char* name : {"ControllerKeyProfile", "ControllerP1Profile", "ControllerP2Profile"})
    {
        SCOPED_TRACE(name);
        const ConfigKey* key = FindConfigKey(name);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(key->IsProfileKey());
        EXPECT_FALSE(key->IsReadByKeyPass());
        EXPECT_FALSE(key->IsWrittenByKeyPass());
    }
}

TEST(ConfigKeysTest, FindIsExactAndCaseSensitive)
{
    // Asserted first, since the next line dereferences the result and an unknown name gives a null
    // pointer.
    ASSERT_NE(FindConfigKey("gen.show_hidden_numbers"), nullptr);
    EXPECT_EQ(FindConfigKey("gen.show_hidden_numbers")->name, "gen.show_hidden_numbers");
    // The Config member is spelled with an underscore where the stored key has a dot; the lookup
    // accepts the stored spelling alone.
    EXPECT_EQ(FindConfigKey("gen_show_hidden_numbers"), nullptr);
    EXPECT_EQ(FindConfigKey("latetimings"), nullptr);
    // A name that is just the beginning of LateTimings has to fail too, which rules out a prefix
    // comparison.
    EXPECT_EQ(FindConfigKey("LateTiming"), nullptr);
    EXPECT_EQ(FindConfigKey(""), nullptr);
}

TEST(ConfigKeysTest, EveryKeyStartsAtItsFactoryValueAndRoundTripsThroughItsMember)
{
    auto config = std::make_unique<Config>();
    for (const ConfigKey& key : kConfigKeys)
    {
        SCOPED_TRACE(std::string(key.name));
        // A profile key reads from the ProfileManager, which has its own test below.
        if (key.IsProfileKey())
            continue;
        EXPECT_EQ(GetConfigValue(*config, key), GetFactoryValue(key));
    }

    // A distinct value per key, written through the table and read back through it, proves that
    // no two rows share a member and that every row reaches its own.
    int n = 0;
    // Runs parallel to kConfigKeys: entry i is the value given to row i.
    std::vector<ConfigValue> written;
    for (const ConfigKey& key : kConfigKeys)
    {
        // Counted before the profile keys are skipped, so n is the row's index plus one for every
        // row, whatever is left out.
        ++n;
        if (key.IsProfileKey())
        {
            // A placeholder for the skipped row. Without it the later entries would move up and be
            // compared with the wrong keys.
            written.emplace_back();
            continue;
        }
        ConfigValue value;
        switch (key.type)
        {
        case ConfigKeyType::Bool:
            // A bool has just two values, so the opposite of the factory value is the one that
            // shows the write arrived.
            value = !std::get<bool>(GetFactoryValue(key));
            break;
        case ConfigKeyType::Int32:
            // Numbers start at 1001 for the first row. This is far outside the range of some keys,
            // such as IF1Microdrives, and still accepted, because SetConfigValue applies no range
            // rule.
            value = static_cast<int32_t>(1000 + n);
            break;
        case ConfigKeyType::UInt16:
            // With 165 rows the highest possible number is 1165, well within 16 bits, so the cast
            // loses nothing and the values stay distinct.
            value = static_cast<uint16_t>(1000 + n);
            break;
        case ConfigKeyType::Int64:
            value = static_cast<int64_t>(1000 + n);
            break;
        case ConfigKeyType::Double:
            // Multiples of a quarter are exact in binary, so the later comparison with == needs no
            // tolerance.
            value = 0.25 * n;
            break;
        case ConfigKeyType::Text:
        case ConfigKeyType::WideText:
            // Both text types take a plain std::string; ConfigValue has no wide alternative, and a
            // conversion for WideText keys is left to the setter and getter.
            value = "text " + std::to_string(n);
            break;
        }
        EXPECT_EQ(SetConfigValue(*config, key, value), TQError::ok) << key.name;
        written.push_back(value);
    }
    // A separate loop after all writes matters: if two rows shared a member, the later write would
    // have replaced the earlier number and the earlier row would fail. Reading back straight after
    // each write would miss that.
    for (std::size_t i = 0; i < kConfigKeys.size(); ++i)
    {
        if (!kConfigKeys[i].IsProfileKey())
        {
            EXPECT_EQ(GetConfigValue(*config, kConfigKeys[i]), written[i]) << kConfigKeys[i].name;
        }
    }
    // Looks at two members directly, past the table, so a setter and getter that agree with each
    // other on a wrong place would still be caught. The speed is row 1, hence 1001.
    EXPECT_EQ(config->EmulationSpeedPercent, 1001u);
    EXPECT_EQ(config->gen_show_hidden_numbers, true);
}

// The kind of the variant has to match the key's type exactly. Nothing is converted, and a refused
// value leaves the member as it was.
TEST(ConfigKeysTest, SetRefusesAValueOfAnotherKind)
{
    auto config = std::make_unique<Config>();
    const ConfigKey& late = *FindConfigKey("LateTimings");
    const ConfigKey& ram = *FindConfigKey("ZX80RAMSize");
    const ConfigKey& path = *FindConfigKey("ArchiveFolder");
    EXPECT_EQ(SetConfigValue(*config, late, int32_t{0}), TQError::bad_param);
    // The number 4 would fit a 16-bit member, but it is refused because it arrives as an int32.
    EXPECT_EQ(SetConfigValue(*config, ram, int32_t{4}), TQError::bad_param);
    EXPECT_EQ(SetConfigValue(*config, path, 1.0), TQError::bad_param);
    EXPECT_TRUE(config->LateTimings);
    EXPECT_EQ(config->ZX80RAMSize, 16);
    // The reading function is as strict: the text "0" isn't parsed for a bool key. Turning text
    // into the key's type is the work of the database column reader, done beforehand.
    EXPECT_FALSE(StoreReadConfigValue(*config, late, std::string("0")));
    EXPECT_TRUE(config->LateTimings);
}

TEST(ConfigKeysTest, UnsignedMembersTravelAsTheSignedNumberOfTheSameBits)
{
    auto config = std::make_unique<Config>();
    // The member is a 32-bit unsigned number while the table carries int32, so -1 becomes
    // 4294967295 in the member and comes back as -1. Nothing clamps it on this path.
    EXPECT_EQ(SetConfigValue(*config, *FindConfigKey("EmulationSpeedPercent"), int32_t{-1}),
              TQError::ok);
    EXPECT_EQ(config->EmulationSpeedPercent, 0xFFFFFFFFu);
    EXPECT_EQ(GetConfigValue(*config, *FindConfigKey("EmulationSpeedPercent")),
              ConfigValue(int32_t{-1}));
    // The same for 64 bits: -2 is stored as 2^64 - 2, although the reading rule for this key would
    // limit it to 10.
    EXPECT_EQ(SetConfigValue(*config, *FindConfigKey("AutorunSnippetNum"), int64_t{-2}),
              TQError::ok);
    EXPECT_EQ(config->AutorunSnippetNum, 0xFFFFFFFFFFFFFFFEu);
}

// A profile key has no value of its own: getting and setting it goes straight to the manager's
// choices, entry 1 for ControllerP1Profile.
TEST(ConfigKeysTest, ProfileKeysAreTheProfileManagersChoices)
{
    auto config = std::make_unique<Config>();
    ProfileManager& manager = config->GetProfiles();
    const ConfigKey& p1 = *FindConfigKey("ControllerP1Profile");
    EXPECT_EQ(GetConfigValue(*config, p1), ConfigValue(std::string("Default")));
    EXPECT_EQ(SetConfigValue(*config, p1, std::string("Arcade")), TQError::ok);
    EXPECT_EQ(manager.GetChoices()[1].profileName, "Arcade");
    // Entry 0 is looked at as well, to show that the write reached one choice and not its
    // neighbour.
    EXPECT_EQ(manager.GetChoices()[0].profileName, "Default");

    // The factory reset leaves the profile choices alone.
    config->SetDefaults();
    EXPECT_EQ(manager.GetChoices()[1].profileName, "Arcade");
    manager.Reset();
}

namespace
{

// Reads a stored text back as the serialiser does: the engine converts the text column to the
// type of the key's reader. nullopt for a NULL text.
class ColumnReader
{
public:
    // Opens a private database that lives in memory as long as the connection. The checks are
    // EXPECT because gtest's ASSERT returns from the function, which a constructor doesn't allow.
    ColumnReader()
    {
        EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db, "CREATE TABLE kv (v TEXT);", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // sqlite3_close refuses to close while a statement is still open, so Read has to finalise both
    // of its statements on the way out.
    ~ColumnReader() { sqlite3_close(m_db); }

    // Stores the text as the sole row and fetches it with the accessor for the key's type. A NULL
    // gives 0 for the number types and nullopt for the text types; text without leading digits,
    // such as "fast", gives 0 as well.
    std::optional<ConfigValue> Read(ConfigKeyType type, const std::optional<std::string>& stored)
    {
        // Empties the table first, so the SELECT below can't return the row of an earlier call.
        sqlite3_exec(m_db, "DELETE FROM kv;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO kv VALUES (?);", -1, &insert, nullptr);
        // A parameter that is left unbound counts as NULL, which is how a missing text gets
        // stored. SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
        if (stored)
            sqlite3_bind_text(insert, 1, stored->data(), static_cast<int>(stored->size()),
                              SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_finalize(insert);

        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT v FROM kv;", -1, &select, nullptr);
        EXPECT_EQ(sqlite3_step(select), SQLITE_ROW);
        std::optional<ConfigValue> value;
        switch (type)
        {
        case ConfigKeyType::Bool:
            // Goes through the integer conversion, so "2" is true, while the word "true" converts
            // to 0 and reads as false.
            value = sqlite3_column_int(select, 0) != 0;
            break;
        case ConfigKeyType::Int32:
            value = static_cast<int32_t>(sqlite3_column_int(select, 0));
            break;
        case ConfigKeyType::UInt16:
            // The cast keeps the low 16 bits: 70000 - 65536 = 4464.
            value = static_cast<uint16_t>(sqlite3_column_int(select, 0));
            break;
        case ConfigKeyType::Int64:
            value = static_cast<int64_t>(sqlite3_column_int64(select, 0));
            break;
        case ConfigKeyType::Double:
            value = sqlite3_column_double(select, 0);
            break;
        case ConfigKeyType::Text:
        case ConfigKeyType::WideText:
            // A null pointer means the column is NULL and leaves value empty; an empty text gives
            // a pointer to an empty string and so a real value. The string is copied here because
            // the engine's buffer ends with the finalise below.
            if (const unsigned char* text = sqlite3_column_text(select, 0))
                value = std::string(reinterpret_cast<const char*>(text));
            break;
        }
        sqlite3_finalize(select);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

// One read to try: the key, the state before, the stored text and the state expected afterwards.
struct ReadCase
{
    const char* key;
    const char*
        before; // the member's value before the read, as stored text; null keeps the factory value
    std::optional<std::string> stored;
    // The result expected from StoreReadConfigValue: true when the member was set, even to a
    // clamped value, and false when the value was refused and the member left alone.
    bool kept;
    const char* after; // the member afterwards, as the same kind of text
};

} // namespace

// Shows the kinds of rule side by side. EmulationSpeedPercent is clamped to 1..100000, and "-5"
// ends at the top because the member is unsigned. PlayMode refuses 2 and keeps its value.
// LastOptionsPage keeps the low 32 bits with their sign: 5000000000 - 4294967296 = 705032704, and
// 4294967295 becomes -1.
TEST(ConfigKeysTest, ReadingRulesOnGoodAndBadTexts)
{
    // clang-format off
    const ReadCase cases[] = {
        {"LateTimings",                  nullptr, "0",          true,  "0"},
        {"LateTimings",                  nullptr, "true",       true,  "0"},
        {"Issue2",                       nullptr, "1",          true,  "1"},
        {"Issue2",                       nullptr, "2",          true,  "1"},
        {"Issue2",                       nullptr, "",           true,  "0"},
        {"EmulationSpeedPercent",        nullptr, "250",        true,  "250"},
        {"EmulationSpeedPercent",        nullptr, "0",          true,  "1"},
        {"EmulationSpeedPercent",        nullptr, "250000",     true,  "100000"},
        {"EmulationSpeedPercent",        nullptr, "-5",         true,  "100000"},
        {"EmulationSpeedPercent",        nullptr, "fast",       true,  "1"},
        {"EmulationSpeedPercent",        nullptr, "12abc",      true,  "12"},
        {"EmulationSpeedPercent",        nullptr, "2.9",        true,  "2"},
        {"EmulationSpeedPercent",        nullptr, "100000",     true,  "100000"},
        {"EmulationSpeedPercent",        nullptr, "1",          true,  "1"},
        {"PlayMode",                     "0",     "1",          true,  "1"},
        {"PlayMode",                     "0",     "2",          false, "0"},
        {"PlayMode",                     "0",     "-1",         false, "0"},
        {"PlaySelection",                "1",     "0",          true,  "0"},
        {"PlaySelection",                "1",     "7",          false, "1"},
        {"IF1Microdrives",               "3",     "8",          true,  "8"},
        {"IF1Microdrives",               "3",     "0",          true,  "0"},
        {"IF1Microdrives",               "3",     "9",          false, "3"},
        {"IF1Microdrives",               "3",     "-1",         false, "3"},
        {"DisplayScale",                 nullptr, "1.5",        true,  "1.5"},
        {"DisplayScale",                 nullptr, "0.5",        true,  "1"},
        {"DisplayScale",                 nullptr, "9",          true,  "4"},
        {"DisplayScale",                 nullptr, "big",        true,  "1"},
        {"CustomDisplayScale",           nullptr, "4.0",        true,  "4"},
        {"CustomDisplayScale",           nullptr, "-3",         true,  "1"},
        {"DisplayBorder",                nullptr, "40",         true,  "40"},
        {"DisplayBorder",                nullptr, "150",        true,  "100"},
        {"DisplayBorder",                nullptr, "-1",         true,  "100"},
        {"AutorunSnippetNum",            nullptr, "12",         true,  "10"},
        {"AutorunSnippetNum",            nullptr, "3",          true,  "3"},
        {"AutorunSnippetNum",            nullptr, "-1",         true,  "10"},
        {"LastSnippetViewed",            nullptr, "12",         true,  "9"},
        {"LastSnippetViewed",            nullptr, "9",          true,  "9"},
        {"LastOptionsPage",              nullptr, "7",          true,  "7"},
        {"LastOptionsPage",              nullptr, "4294967295", true,  "-1"},
        {"LastOptionsPage",              nullptr, "5000000000", true,  "705032704"},
        {"LastOptionsPage",              nullptr, "-5",         true,  "-5"},
        {"ZX80RAMSize",                  nullptr, "1",          true,  "1"},
        {"ZX80RAMSize",                  nullptr, "70000",      true,  "4464"},
        {"DebuggerLastPokeAddress",      nullptr, "65535",      true,  "65535"},
        {"ImportedFromTQ1",              "0",     "1",          false, "0"},
        {"TapeLoadModel",                nullptr, "-7",         true,  "-7"},
        {"SrchFilter",                   "old",   "new text",   true,  "new text"},
        {"SrchFilter",                   "old",   "",           true,  ""},
        {"AsmOnErrorProgramPath",        nullptr, "/usr/bin/ed", true, "/usr/bin/ed"},
    };
    // clang-format on

    ColumnReader reader;
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " <- " + (c.stored ? "\"" + *c.stored + "\"" : "NULL"));
        // A new object for each case, so a value left by one case can't decide the next one for
        // the same key.
        auto config = std::make_unique<Config>();
        const ConfigKey* key = FindConfigKey(c.key);
        ASSERT_NE(key, nullptr);
        // A start value other than the factory one tells "kept" from "reset": PlayMode starts at 0
        // while its factory value is 1, so a refused "2" that leaves 0 proves that the member
        // wasn't touched.
        if (c.before != nullptr)
        {
            const auto before = reader.Read(key->type, std::string(c.before));
            ASSERT_TRUE(before.has_value());
            ASSERT_EQ(SetConfigValue(*config, *key, *before), TQError::ok);
        }
        const auto read = reader.Read(key->type, c.stored);
        // Would fail for a text key with a NULL, the one combination for which the reader gives no
        // value; the cases therefore hold no such row.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(StoreReadConfigValue(*config, *key, *read), c.kept);
        // The expected text goes through the same reader, so the comparison is between typed
        // values: "4.0" stored and "4" expected are the same double.
        EXPECT_EQ(GetConfigValue(*config, *key), *reader.Read(key->type, std::string(c.after)));
    }
}
