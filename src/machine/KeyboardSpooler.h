#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TQError.h"
#include "machine/KeyQueueEntry.h"

struct ControllerProfile;

class KeyboardSpoolerTarget;

// A key code names up to two keys pressed together: the high byte the first key number, the low
// byte the second, 0xFF for no key. 0xFFFF is no key at all.
inline constexpr uint16_t kNoKey = 0xFFFF;

// The resolved code of a controller key bound to the emulated joystick's fire button.
inline constexpr uint16_t kFireKey = 128;

enum class SpoolState : uint32_t
{
    idle = 0,
    waiting_until_ready = 1,
    key_held = 2,        // wait_for_rom: until the ROM shows it took the key
    gap = 3,             // wait_for_rom: released between two keys
    key_held_counted = 4 // fixed_press: for the settle count of reads
};

// Types for the user. The key queue holds requests already translated into keys; the model's
// keyboard port asks GetSpooledKey on every read and holds the key it returns down, so the ROM
// sees ordinary typing at the pace it accepts. The line spooler above it hands one text line at a
// time to the key queue, followed by ENTER, whenever the ROM's editor is empty and idle. Every
// count here is a count of keyboard reads, not of frames.
class KeyboardSpooler
{
public:
    // Largest spool file read.
    static constexpr std::uintmax_t kMaxSpoolFileSize = 33554432;

    explicit KeyboardSpooler(KeyboardSpoolerTarget& target);

    // Translates and queues a request; not_supported when the model has no keyboard assist.
    TQError QueueKeys(const std::string& text, bool send_enter);

    // The key held down at this keyboard read, advancing the typing.
    uint16_t GetSpooledKey();

    // Moves on to the next key, dropping the front request when its keys are done.
    void AdvanceSpoolQueue();

    TQError SpoolFile(const std::filesystem::path& path, bool type_commands);
    TQError Spool(std::string_view bytes, bool type_commands);
    TQError SpoolLines(std::vector<std::string> lines, bool type_commands);
    TQError BeginSpooling(bool type_commands);
    void StopSpooling();

    // Called on every host tick, paused or not: queues the next line when the editor is ready.
    void SpoolFrame();

    // Presses the keys a controller's input stands for through press_key, from a profile whose key
    // names the model has resolved. direction_word holds 1 left, 2 right, 4 up, 8 down, 16 fire;
    // the directions press keys only for the COMCON interface, and a key bound to the joystick's
    // fire sets bit 16 there instead. Fire also presses button 1. An unresolved profile presses
    // nothing.
    static void ApplyControllerToKeyboard(const ControllerProfile& profile,
                                          uint32_t& direction_word, uint64_t button_mask,
                                          const std::function<void(uint16_t)>& press_key);

    SpoolState GetKeyState() const { return m_keyState; }
    bool IsTyping() const { return m_keyState != SpoolState::idle; }
    const std::deque<KeyQueueEntry>& GetKeyQueue() const { return m_keyQueue; }
    TQError GetLastSpoolResult() const { return m_lastSpoolResult; }
    bool IsLineSpoolingActive() const { return m_lineSpoolingActive; }
    const std::vector<std::string>& GetSpoolLines() const { return m_spoolLines; }
    std::size_t GetLineIndex() const { return m_lineIndex; }

private:
    uint16_t CurrentKey() const;
    uint16_t NextKeyWaitingForROM();
    uint16_t NextKeyFixedPress();
    // The ROM is ready for the spooler, at its pace: each look that finds it so uses a beat.
    bool IsReadyOnPace();
    // The ROM is ready, and for a request queued behind one that ended with ENTER, its editor too.
    bool IsReadyForNextRequest();
    // Translates the request about to start again, for the editor as it is now.
    void TranslateForTheEditorNow();
    void PressCurrentKey();
    uint64_t CurrentFrameStart();
    bool IsKeyTaken();
    void ClearKeyQueue();
    void RestoreThrottle();
    void LogLine(const char* what, std::size_t number, const std::string& line);
    // Whether a line from the line index on is still to be typed, not skipped.
    bool HasLineToType() const;
    void CompleteSpooling();
    // Says once why a spool or a typed request that has made no progress for a while waits.
    void NoteWait(const char* reason);
    void ForgetWait();

    // What moves when a spool makes progress: a line handed over, a key typed.
    struct WaitMark
    {
        std::size_t line_index = 0;
        std::size_t queued = 0;
        std::size_t key_index = 0;
        SpoolState key_state = SpoolState::idle;
        bool operator==(const WaitMark&) const = default;
    };

    KeyboardSpoolerTarget& m_target;
    std::deque<KeyQueueEntry> m_keyQueue;
    std::size_t m_keyIndex = 0;
    SpoolState m_keyState = SpoolState::idle;
    int32_t m_countdown = 0;
    // The held key (wait_for_rom): when it went down, the start of the last frame in which the
    // ROM was still ready for it (both in the machine's running T-states), and whether a program
    // reads the keyboard besides the ROM's interrupt, known once the ROM has taken the key.
    uint64_t m_pressTime = 0;
    uint64_t m_lastReadyFrame = 0;
    std::optional<bool> m_programReadsKeys;
    // The last request ended with ENTER: the next waits for the ROM to empty the edit line.
    bool m_awaitingEditor = false;
    // The ROM's pace clock when a look last found it ready; none until the ROM has been seen ready.
    std::optional<uint16_t> m_paceMark;
    // The held key (fixed_press) went down while the ROM ran a line from its editor.
    bool m_heldForProgram = false;
    TQError m_lastSpoolResult = TQError::not_found;
    std::vector<std::string> m_spoolLines;
    std::size_t m_lineIndex = 0;
    bool m_savedThrottle = false;
    bool m_throttleChanged = false;
    bool m_lineSpoolingActive = false;
    bool m_typeCommands = false;
    uint32_t m_refusedTicks = 0;
    WaitMark m_waitMark;
    uint32_t m_waitTicks = 0;
    bool m_waitNoted = false;
};
