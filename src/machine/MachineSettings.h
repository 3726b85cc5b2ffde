#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/LogLevel.h"
#include "foundation/NameTables.h"

// How many snippets a breakpoint can run by number; the configuration's snippet store keeps as
// many.
inline constexpr int kBreakpointSnippetCount = 10;

// How a BASIC listing shows a program: the five-byte values the editor hides after each numeric
// literal (all of them, or only those that differ from the digits written before), and whether a
// line that holds machine code rather than BASIC is cut short.
struct BASICListingOptions
{
    bool showHiddenNumbers = false;
    bool showOnlyDifferentNumbers = false;
    bool hideCodeLines = true;
    bool operator==(const BASICListingOptions&) const = default;
};

// The user's choices that the emulation reads, as one plain value. The host makes it from its own
// copy of the run's settings when it makes a machine and whenever settings are applied, and every
// layer below the host reads it from the machine (or from the host's interface where a file is read
// with no machine yet); nothing below the host reads the configuration, so parallel playback
// workers each run on a copy of their own.
//
// The defaults are the configuration's factory values, so a machine a test makes without settings
// behaves as a fresh installation's does.
struct MachineSettings
{
    // Which variant of the hardware is emulated, and the options of the add-on devices.
    struct Hardware
    {
        bool issue2 = false;
        bool lateTimings = true;
        bool multiface128For48k = false;
        bool multiface1Visible = true;
        bool plus3DriveB = false;
        bool plus3SpeedlockDetection = true;
        bool genuineKempstonJoystick = true;
        int32_t interface1Microdrives = 2;
        bool zx80UsesZX81ROM = false;
        // A disk inserted into the +3's drive boots at once.
        bool floppyAutoBoot = true;
        // RAM sizes in KB; a ZX80 or ZX81 set to 1 has 1 KB, anything else 16 KB.
        uint16_t zx80RAMSize = 16;
        uint16_t zx81RAMSize = 16;
        uint16_t jupiterRAMSize = 19;
        bool operator==(const Hardware&) const = default;
    };

    // How much each component logs, and the other switches of diagnostic output.
    struct Logging
    {
        LogLevel event = LogLevel::off;
        LogLevel hardware = LogLevel::off;
        LogLevel tape = LogLevel::off;
        LogLevel ay = LogLevel::off;
        LogLevel floppy = LogLevel::off;
        LogLevel interface1 = LogLevel::off;
        bool speech = true;
        bool verbose = false;
        bool operator==(const Logging&) const = default;
    };

    // How tapes are played and loaded: autoLoad starts the machine afresh and types the loader
    // when a tape is loaded, flashLoad lets standard blocks load at once.
    struct Tape
    {
        bool autoLoad = true;
        bool flashLoad = true;
        bool autoStopStart = true;
        bool edgeDetection = false;
        // The model a tape that names none suggests.
        MachineModel loadModel = MachineModel::none;
        bool operator==(const Tape&) const = default;
    };

    // Volumes in percent, by AudioDeviceKind.
    struct Audio
    {
        int32_t beeperVolume = 100;
        int32_t tapeVolume = 20;
        int32_t ayVolume = 100;
        int32_t speechVolume = 100;
        int32_t samplesVolume = 100;
        bool operator==(const Audio&) const = default;
    };

    // The debugger's and the keyboard assist's choices; the snippets a breakpoint runs by number
    // (1 to 10 at index 0 to 9).
    struct Debugger
    {
        bool showBreakpointHits = true;
        bool resolveInHex = true;
        bool spoolAtMaxSpeed = false;
        std::array<std::string, kBreakpointSnippetCount> snippets{};
        bool operator==(const Debugger&) const = default;
    };

    // Whether the ZX80's and the ZX81's BASIC error reports reach the user, and how the models
    // list a program.
    struct BASIC
    {
        bool zx80ShowErrors = true;
        bool zx81ShowErrors = true;
        BASICListingOptions listing;
        bool operator==(const BASIC&) const = default;
    };

    // How snapshots are read and written.
    struct Snapshots
    {
        bool substitutePentagon128K = false;
        bool allowControllerOverrides = false;
        bool showMachineStateOnLoad = false;
        bool compressZ80 = true;
        bool compressSZX = true;
        bool embedSZXTapes = true;
        bool saveZXPrinterRoll = true;
        bool operator==(const Snapshots&) const = default;
    };

    // How input recordings are made and written: zlib packing of their snapshots and frames,
    // repeated frames written short, and a rollback point every so many minutes (at least one).
    struct Recording
    {
        bool compressRZX = true;
        bool lastFrameOptimisation = true;
        bool autoRollbacks = true;
        int32_t autoRollbackMinutes = 5;
        bool operator==(const Recording&) const = default;
    };

    Hardware hardware;
    Logging logging;
    Tape tape;
    Audio audio;
    Debugger debugger;
    BASIC basic;
    Snapshots snapshots;
    Recording recording;

    bool operator==(const MachineSettings&) const = default;
};
