#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "config/DebugMemoryTabRecord.h"
#include "config/MessagesShown.h"
#include "config/PerModelPeripherals.h"
#include "config/ROMSettings.h"
#include "config/RecentFiles.h"
#include "config/SnapCustomList.h"
#include "config/SnapCustomRecord.h"
#include "config/SnippetStore.h"
#include "config/TextHistory.h"
#include "config/WindowPlacement.h"
#include "foundation/NameTables.h"

class Database;

// Every setting of the program in one object, reached through Config::Get.
//
// The named keys are public members, spelled as their keys (a "." in a key becomes "_"), so every
// subsystem reads them directly. The one table in config/ConfigKeys.h gives each key its type,
// factory value and reading rule; everything that walks the keys (the factory reset, the
// serialiser) goes through that table, so a key is declared here and there and nowhere else. The
// suite's windowed program shares the stored keys, which is why many of them mean nothing to this
// program: they are kept so that they survive a round trip.
//
// Beside the keys the object holds the lists and tables stored in tables of their own, each with
// the changed flag the serialiser writes it by. The three controller-profile keys belong to the
// ProfileManager.
class Config
{
public:
    // The single configuration, made with factory settings on first use (thread-safe).
    static Config& Get();

    // Use Get; a separate object is only for tests.
    Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // The factory reset: every key to its factory value, and the lists and tables as a new
    // configuration has them (recent-file lists emptied, text histories kept but marked changed,
    // snippets and per-file customisations back to the built-in ones). Kind and database stay.
    void SetDefaults();
    // Replaces the per-file customisations by the built-in records.
    void SetDefaultSnapCustom();
    // Puts the built-in snippets into all ten places.
    void AddDefaultSnippets();
    // The default peripheral mask of a model (bit n is PeripheralId n).
    void SetPeripheral(uint32_t model, int32_t mask);
    // Adds or replaces the customisation of the record's digest.
    void SetSnapCustom(SnapCustomRecord record);

    // 0 as made; the command-line front end sets 1. Kind 2 selects the table "configuration" and
    // archive set 0 (nothing in this program sets it).
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    // The open database, or null; set by the command-line front end.
    Database* GetDatabase() const { return m_database; }
    void SetDatabase(Database* database) { m_database = database; }

    // The list stored under a rec_type (see kRecentLists); null for a number that is not one.
    RecentFiles* GetRecentFiles(int32_t rec_type);
    const RecentFiles* GetRecentFiles(int32_t rec_type) const;
    TextHistory* GetTextHistory(int32_t rec_type);
    const TextHistory* GetTextHistory(int32_t rec_type) const;

    SnippetStore& GetSnippets() { return m_snippets; }
    const SnippetStore& GetSnippets() const { return m_snippets; }
    PerModelPeripherals& GetPeripherals() { return m_peripherals; }
    const PerModelPeripherals& GetPeripherals() const { return m_peripherals; }
    SnapCustomList& GetSnapCustoms() { return m_snapCustoms; }
    const SnapCustomList& GetSnapCustoms() const { return m_snapCustoms; }
    std::array<WindowPlacement, kWindowPlacementCount>& GetWindowPlacements() { return m_windows; }
    const std::array<WindowPlacement, kWindowPlacementCount>& GetWindowPlacements() const
    {
        return m_windows;
    }
    MessagesShown& GetMessagesShown() { return m_messagesShown; }
    const MessagesShown& GetMessagesShown() const { return m_messagesShown; }
    // Debugger memory tabs by tab number (1 or more). The map has no changed flag of its own: each
    // record carries one.
    std::map<int32_t, DebugMemoryTabRecord>& GetDebugMemoryTabs() { return m_debugMemoryTabs; }
    const std::map<int32_t, DebugMemoryTabRecord>& GetDebugMemoryTabs() const
    {
        return m_debugMemoryTabs;
    }
    // ROM settings by RomId (0..19).
    std::array<ROMSettings, kRomIdCount>& GetROMSettings() { return m_romSettings; }
    const std::array<ROMSettings, kRomIdCount>& GetROMSettings() const { return m_romSettings; }

    // The keys, in the order of the key table. Texts are UTF-8; ArchiveFolder and
    // AsmOnErrorProgramPath are paths.

    // Emulation, play and archive
    uint32_t EmulationSpeedPercent{};
    bool ViewExecutionTimes{};
    bool ShowInformationBarMessages{};
    int32_t InformationBarMessageDuration{};
    int32_t PlaySelection{};
    int32_t PlayMode{};
    int32_t PlayTime{};
    std::string ArchiveFolder;
    bool ArchiveRescanBeforeUse{};

    // Sound
    bool Muted{};
    bool EmulateBeeper{};
    bool EmulateAY{};
    bool HearSpeech{};
    bool HearSamples{};
    int32_t BeeperVolume{};
    int32_t AYVolume{};
    int32_t TapeVolume{};
    int32_t SpeechVolume{};
    int32_t SamplesVolume{};
    bool LogSpeech{};

    // Emulated hardware
    bool Issue2{};
    bool Multiface128For48kSpectrum{};
    bool Multiface1Visible{};
    bool LateTimings{};
    bool EnablePlus3DriveB{};
    bool EnablePlus3SpeedlockDetection{};
    bool GenuineKempstonJoystickInterface{};

    // Information, logging and listings
    bool VerboseInformation{};
    bool ShowMachineStateOnLoad{};
    bool LogToDebugOutput{};
    bool LogToDatabase{};
    bool gen_show_hidden_numbers{};
    bool gen_show_hidden_numbers_only_when_different{};
    bool gen_show_basic_lines_containing_code{};
    bool gen_show_version_num{};
    bool gen_show_manifest_version{};
    bool gen_spool_at_max_speed{};
    bool SubstitutePentagon128K{};

    // Tape
    bool TapeHearNoises{};
    int32_t TapeLoadModel{};
    bool TapeAutoLoad{};
    bool TapeFlashLoad{};
    bool TapeEdgeDetection{};
    bool TapeUnthrottledLoad{};
    bool TapeAutoStopStart{};
    bool TapeAutoShowBrowser{};
    bool TapeBrowserShowData{};
    bool TapeBrowserShowMoreInfo{};

    // Windowed program, archive and previews
    bool Log{};
    int32_t HotKey{};
    bool IncludeDefaultArchive{};
    bool IncludeCompressedFilesInArchive{};
    bool ImportedFromTQ1{};
    bool TakeSnapshotScreenshots{};
    bool VerticalSync{};
    bool FirstTimeGUIRun{};
    int32_t LastModel{};
    bool LoadSnapshotPreview{};
    bool SaveSnapshotPreview{};
    bool PreviewAssembly{};
    bool PreviewShowBASIC{};
    bool PreviewShowUserVars{};

    // Display, start-up and snippets
    int32_t DisplayRenderer{};
    bool UsingCustomDisplayScale{};
    double DisplayScale{};
    double CustomDisplayScale{};
    uint32_t DisplayBorder{};
    int64_t LastOptionsPage{};
    bool PauseWhenMinimised{};
    int32_t StartupModel{};
    bool AutomaticLoadState{};
    bool AutomaticSaveState{};
    bool ShowLogOnStartup{};
    bool ReopenToolsOnStartup{};
    int32_t WindowsOpenAtShutdown{};
    uint64_t AutorunSnippetNum{};
    uint64_t LastSnippetViewed{};
    int32_t ShiftKeys{};
    bool AllowControllerOverrides{};

    // Snapshots, recordings and GIF
    bool CompressZ80Snapshot{};
    bool CompressSZXSnapshot{};
    bool EmbedSZXTapeImages{};
    bool CompressRZXPlaybackData{};
    bool RZXLastFrameOptimisation{};
    bool RZXRebuildSnapshotsOnImport{};
    bool RZXAutoRollbacks{};
    int32_t RZXAutoRollbackMinutes{};
    int32_t GIFTargetFPS{};
    bool GIFIncludeBorder{};
    bool GIFOptimiseTransparency{};
    bool GIFOptimiseSubWindow{};

    // Printer, microdrives and floppy disks
    bool ShowZXPrinterWhenPresent{};
    bool ShowZXPrinterWhenAccessed{};
    int32_t ZXPrinterExportLines{};
    bool ZXPrinterSaveRollInSZX{};
    int32_t IF1Microdrives{};
    bool ShowMicrodriveWhenPresent{};
    bool ShowMicrodriveWhenAccessed{};
    bool ShowMicrodriveMapToo{};
    bool FloppyAutoBoot{};
    bool ShowFloppyWhenPresent{};
    bool ShowFloppyWhenAccessed{};
    bool ShowFloppyDiskMap{};
    bool ShowFloppyDiskMapScaled{};
    bool ShowFloppyDiskMapSectorAccess{};
    int32_t FloppyDiskMapSectorAccessColdTime{};

    // Log levels
    int32_t AssemblerLogLevel{};
    int32_t FloppyLogLevel{};
    int32_t TapeLogLevel{};
    int32_t AYLogLevel{};
    int32_t EventLogLevel{};
    int32_t HardwareLogLevel{};
    int32_t DebuggerLogLevel{};
    int32_t ZXInterface1LogLevel{};
    int32_t GameControllerLogLevel{};

    // Message window
    bool MsgWinShowTimestamps{};
    bool MsgWinShowHeaders{};
    bool MsgWinShowLuaBar{};

    // ZX80, ZX81 and Jupiter ACE
    bool ZX80ShowBASICErrors{};
    bool ZX80UseZX81ROM{};
    uint16_t ZX80RAMSize{};
    bool ZX81ShowBASICErrors{};
    uint16_t ZX81RAMSize{};
    uint16_t JupiterRAMSize{};

    // Assembler
    bool AsmShowSuccessfulMessage{};
    bool AsmOnErrorRunProgram{};
    std::string AsmOnErrorProgramPath;
    std::string AsmOnErrorProgramArgs;

    // Debugger
    int32_t DebuggerAssemblerType{};
    bool DebuggerExposeSysVars{};
    bool DebuggerAutoLoadSymbols{};
    bool DebuggerAutoLoadSource{};
    bool DebuggerAutoLoadROMSymbols{};
    bool DebuggerShowOpcodes{};
    bool DebuggerShowSymbols{};
    bool DebuggerShowSource{};
    bool DebuggerShowFullAddress{};
    bool DebuggerShowCallStack{};
    bool DebuggerShowRegisters{};
    bool DebuggerShowMemory{};
    bool DebuggerUnderlineHyperlinks{};
    bool DebuggerUppercaseDisassembly{};
    bool DebuggerSaveBreakpoints{};
    bool DebuggerShowBreakpointHitMsg{};
    bool DebuggerResolveInHex{};
    bool DebuggerUseRegex{};
    bool DebuggerPeekDisasm{};
    bool DebuggerUseAsmCache{};
    uint16_t DebuggerLastPokeAddress{};
    std::string DebuggerLastAssembly;
    bool DebuggerAssemblyAutoIncrement{};
    bool DebuggerTrackChangedMemory{};
    bool DebuggerAutoExpireTrackedMemory{};
    bool DebuggerUpdateMemoryWhileRunning{};
    bool DebuggerBlankLineAfterBranch{};
    bool DebuggerShowSingleStepTimes{};
    int32_t DebuggerShowSingleStepTimesPosition{};
    bool DebuggerShowAllDisplayWritesImmediately{};

    // Search, calculator and system variables
    std::string SrchFilter;
    bool SrchNewestFirst{};
    std::string CalculatorInput;
    std::string LastSysVarSelected;
    // (The controller-profile keys are the ProfileManager's choices.)

private:
    // Stored under the rec_types 1, 8, 2, 3, 4, 5, 6, 10, 16, 15 and 7, 14, 9, 11, 12, 13, 17.
    static constexpr std::array<int32_t, 10> kFileListTypes{1, 8, 2, 3, 4, 5, 6, 10, 16, 15};
    static constexpr std::array<int32_t, 7> kHistoryTypes{7, 14, 9, 11, 12, 13, 17};

    int32_t m_kind = 0;
    Database* m_database = nullptr;
    std::array<RecentFiles, kFileListTypes.size()> m_recentFiles;
    std::array<TextHistory, kHistoryTypes.size()> m_histories;
    PerModelPeripherals m_peripherals;
    std::array<WindowPlacement, kWindowPlacementCount> m_windows;
    MessagesShown m_messagesShown;
    std::map<int32_t, DebugMemoryTabRecord> m_debugMemoryTabs;
    std::array<ROMSettings, kRomIdCount> m_romSettings;
    SnapCustomList m_snapCustoms;
    SnippetStore m_snippets;
};
