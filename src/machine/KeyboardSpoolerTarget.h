#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/LogSeverity.h"
#include "foundation/MessageStyle.h"
#include "foundation/TQError.h"
#include "machine/KeyQueueEntry.h"
#include "machine/MachineKeyboardAssist.h"

// What the keyboard spooler asks of the machine it types into (the model decides what "ready"
// means and how text becomes keys) and of the host around it (throttle, user messages, settings,
// log). The machine supplies it; tests script it.
class KeyboardSpoolerTarget
{
public:
    virtual ~KeyboardSpoolerTarget() = default;

    virtual KeyboardAssistMode GetKeyboardAssistMode() = 0;

    // Fills the entry's key codes from its text, ENTER appended when asked; a failure queues
    // nothing.
    virtual TQError TranslateTextToKeys(KeyQueueEntry& entry) = 0;

    // True while the ROM waits idle for a key. Asking changes nothing.
    virtual bool IsSystemReadyForKeyboardAssist() = 0;
    // The pace the ROM takes typed keys at; none when it takes them as soon as it is ready.
    virtual std::optional<KeyboardAssistPace> GetKeyboardAssistPace() { return std::nullopt; }

    // Keyboard reads to wait before and between keys (wait_for_rom) or to hold a key
    // (fixed_press).
    virtual uint32_t GetSpoolSettleCount() = 0;

    // The machine's running T-state count, the T-states into the current frame and the frame's
    // length: a key that the ROM takes while a program also reads the keyboard (wait_for_rom)
    // stays down for a frame, so that the program sees it too.
    virtual uint64_t GetRunningTStates() = 0;
    virtual uint32_t GetFrameTStates() = 0;
    virtual uint32_t GetFrameLength() = 0;

    virtual SpoolLineState GetSpoolLineState(std::optional<uint8_t>& error_code) = 0;
    // The ROM runs a line taken from its editor, which takes no keys meanwhile (fixed_press).
    virtual bool IsRunningEnteredLine() { return false; }
    // The report the ROM shows after a command, as on its screen.
    virtual std::optional<std::string> GetShownReport() { return std::nullopt; }
    // Queues the keys that pick BASIC from the start-up menu.
    virtual TQError SelectBASICFromMenu() { return TQError::not_supported; }

    virtual std::optional<std::string> GetBASICErrorReport() = 0;
    virtual bool IsValidErrorCode(uint8_t code) = 0;
    virtual std::string GetErrorText(uint8_t code) = 0;

    // The Jupiter ACE starts a typed program with the last line, not with a RUN line.
    virtual bool IsJupiterACE() = 0;

    // The setting that lets a line spool run unthrottled.
    virtual bool IsSpoolAtMaxSpeed() = 0;

    // The host's throttle. Setting it tells the host's listeners when the value changes.
    virtual bool GetThrottle() = 0;
    virtual void SetThrottle(bool on) = 0;

    // Queues a user message.
    virtual void AddMessageForUser(const std::string& text, MessageStyle style) = 0;

    virtual void Log(LogSeverity severity, const std::string& text) = 0;
};
