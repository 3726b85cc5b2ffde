#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/PerModelPeripherals.h"
#include "config/ROMSettings.h"
#include "foundation/NameTables.h"

// The settings of a run as a value: every named key, the add-on peripherals of each model and the
// ROM files chosen for each ROM. The configuration is one of these plus the stored lists; a host
// takes a copy of its own, so that its run-time switches (hex display, speed, tape flags) change
// only that host, and parallel hosts share nothing they write.
//
// The named keys are public members, spelled as their keys (a "." in a key becomes "_"). The one
// table in config/ConfigKeys.h gives each key its type, factory value and reading rule; everything
// that walks the keys (the factory reset, the serialiser) goes through that table, so a key is
// declared here and there and nowhere else. The suite's windowed program shares the stored keys,
// which is why many of them mean nothing to this program: they are kept so that they survive a
// round trip.
struct ConfigValues
{
    // 0 as made; the command-line front end sets 1. Kind 2 selects the table "configuration" and
    // archive set 0 (nothing in this program sets it).
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }

    // The default peripheral mask of a model (bit n is PeripheralId n).
    void SetPeripheral(uint32_t model, int32_t mask) { m_peripherals.Set(model, mask); }
    PerModelPeripherals& GetPeripherals() { return m_peripherals; }
    const PerModelPeripherals& GetPeripherals() const { return m_peripherals; }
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
    int32_t m_kind = 0;
    PerModelPeripherals m_peripherals;
    std::array<ROMSettings, kRomIdCount> m_romSettings;
};
