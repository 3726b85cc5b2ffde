#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/TQError.h"
#include "machine/KeyQueueEntry.h"

// How the keyboard spooler types into a model.
enum class KeyboardAssistMode : uint8_t
{
    none = 0,
    // Each key is held until the ROM shows it took it (the Spectrum's LAST_K).
    wait_for_rom = 1,
    // Each key is held for a fixed count of keyboard reads.
    fixed_press = 2,
};

// What the ROM's line editor shows when the line spooler wants to type the next line.
enum class SpoolLineState : uint8_t
{
    editor_empty = 0,
    editor_holds_text = 1,
    // An error report is shown; its code is given when the model knows it.
    error_shown = 2,
    // The ROM took the typed line and refused it: the editor holds it again, its error marked.
    line_refused = 3,
    // The ROM took the typed line and runs it (a command, or the program it started).
    line_running = 4,
    // The start-up menu waits for a choice; the editor comes after it.
    start_menu = 5,
};

// A ROM that takes typed keys only at a pace of its own: the clock it counts while it waits for a
// key, and the counts that must go by between two looks of the spooler that find it ready.
struct KeyboardAssistPace
{
    uint16_t clock = 0;
    uint16_t interval = 0;
};

// What a model offers the keyboard spooler and the scripts that type for the user: how its ROM
// takes typed keys, how text becomes keys, and when the ROM waits for them. A model hands it out
// through Machine::GetKeyboardAssist; one without typing hands out none.
class MachineKeyboardAssist
{
public:
    virtual ~MachineKeyboardAssist() = default;

    virtual KeyboardAssistMode GetKeyboardAssistMode() const = 0;
    // Fills the entry's key codes from its text, ENTER appended when asked; a failure queues
    // nothing.
    virtual TQError TranslateTextToKeys(KeyQueueEntry& entry) const = 0;
    // True while the ROM waits idle for a key. Asking changes nothing.
    virtual bool IsSystemReadyForKeyboardAssist() const = 0;
    // The pace the ROM takes typed keys at; none when it takes them as soon as it is ready.
    virtual std::optional<KeyboardAssistPace> GetKeyboardAssistPace() const { return std::nullopt; }
    // Keyboard reads to wait before and between keys (wait_for_rom) or to hold a key
    // (fixed_press).
    virtual uint32_t GetSpoolSettleCount() const = 0;
    virtual SpoolLineState GetSpoolLineState(std::optional<uint8_t>& error_code) const = 0;
    // True while the ROM runs a line taken from its editor and its editor takes no keys
    // (fixed_press): a key pressed then is the running program's, and goes up when the line ends.
    virtual bool IsRunningEnteredLine() const { return false; }
    // The report the ROM shows once a command has ended, as the screen shows it; none when it
    // shows none or the model cannot tell.
    virtual std::optional<std::string> GetShownReport() const { return std::nullopt; }
    // Types the keys that pick an entry of the start-up menu; not_supported without one.
    virtual TQError SelectSystemMenu(uint32_t /*entry*/) { return TQError::not_supported; }
    // Types the keys that pick BASIC from the start-up menu; not_supported without one.
    virtual TQError SelectBASICFromMenu() { return TQError::not_supported; }
};
