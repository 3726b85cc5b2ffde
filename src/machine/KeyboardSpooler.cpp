#include "machine/KeyboardSpooler.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include "foundation/ControllerProfile.h"
#include "foundation/FileIO.h"
#include "foundation/TextLines.h"
#include "machine/KeyboardSpoolerTarget.h"

namespace
{

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// Host ticks (half a second) a typed line must stay refused in the editor before the spool stops.
constexpr uint32_t kRefusedTicks = 25;
// Host ticks (five seconds) a spool may wait for the ROM without a word before it says why.
constexpr uint32_t kSilentWaitTicks = 250;

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// A line that starts the typed program: "RUN" alone or followed by a space, in any case.
bool IsRunLine(const std::string& line)
{
    if (line.size() < 3)
        return false;
    for (std::size_t i = 0; i < 3; ++i)
    {
        if (std::toupper(static_cast<unsigned char>(line[i])) != "RUN"[i])
            return false;
    }
    return line.size() == 3 || line[3] == ' ';
}

} // namespace

KeyboardSpooler::KeyboardSpooler(KeyboardSpoolerTarget& target) : m_target(target) {}

TQError KeyboardSpooler::QueueKeys(const std::string& text, bool send_enter)
{
    if (m_target.GetKeyboardAssistMode() == KeyboardAssistMode::none)
        return TQError::not_supported;
    KeyQueueEntry entry;
    entry.text = text;
    entry.sendEnter = send_enter;
    entry.requested = text;
    if (const TQError result = m_target.TranslateTextToKeys(entry); result != TQError::ok)
        return result;
    // A request without keys would hold the queue forever waiting for a key the ROM never takes.
    if (entry.keys.empty())
        return TQError::ok;
    m_keyQueue.push_back(std::move(entry));
    if (m_keyState == SpoolState::idle)
    {
        m_keyState = SpoolState::waiting_until_ready;
        m_countdown = static_cast<int32_t>(m_target.GetSpoolSettleCount());
    }
    return TQError::ok;
}

uint16_t KeyboardSpooler::GetSpooledKey()
{
    if (m_target.GetKeyboardAssistMode() == KeyboardAssistMode::fixed_press)
        return NextKeyFixedPress();
    return NextKeyWaitingForROM();
}

uint16_t KeyboardSpooler::NextKeyFixedPress()
{
    const bool after_enter = m_awaitingEditor;
    if (m_keyState == SpoolState::waiting_until_ready && IsReadyForNextRequest())
    {
        if (after_enter)
            TranslateForTheEditorNow();
        m_keyState = SpoolState::key_held_counted;
        m_countdown = static_cast<int32_t>(m_target.GetSpoolSettleCount());
        m_heldForProgram = m_target.IsRunningEnteredLine();
    }
    if (m_keyState != SpoolState::key_held_counted)
        return kNoKey;
    if (m_heldForProgram && !m_target.IsRunningEnteredLine())
    {
        // The program the key was pressed for has ended: the editor must not take it as typed.
        AdvanceSpoolQueue();
        return kNoKey;
    }
    const uint16_t key = CurrentKey();
    if (--m_countdown <= 0)
        AdvanceSpoolQueue();
    return key;
}

bool KeyboardSpooler::IsReadyOnPace()
{
    if (!m_target.IsSystemReadyForKeyboardAssist())
    {
        m_paceMark.reset();
        return false;
    }
    const std::optional<KeyboardAssistPace> pace = m_target.GetKeyboardAssistPace();
    if (!pace)
        return true;
    // The first look starts the count; a look is ready once the clock has moved on far enough.
    if (m_paceMark && static_cast<uint16_t>(pace->clock - *m_paceMark) <= pace->interval)
        return false;
    const bool started = m_paceMark.has_value();
    m_paceMark = pace->clock;
    return started;
}

bool KeyboardSpooler::IsReadyForNextRequest()
{
    const bool ready = IsReadyOnPace();
    if (!ready || !m_awaitingEditor)
        return ready;
    // The request before this one ended with ENTER: its command runs with the edit line still
    // holding it, and a key pressed meanwhile would be lost when the command ends. The next
    // request starts once the ROM has emptied the edit line.
    std::optional<uint8_t> error_code;
    m_awaitingEditor = m_target.GetSpoolLineState(error_code) == SpoolLineState::editor_holds_text;
    return !m_awaitingEditor;
}

void KeyboardSpooler::TranslateForTheEditorNow()
{
    // The request was translated when it was queued, before the command ahead of it ran: the
    // editor that takes its keys is the one that command left, which may want other keys first.
    if (m_keyQueue.empty() || m_keyIndex != 0)
        return;
    KeyQueueEntry& queued = m_keyQueue.front();
    KeyQueueEntry entry;
    entry.text = queued.requested;
    entry.sendEnter = queued.sendEnter;
    entry.requested = queued.requested;
    if (m_target.TranslateTextToKeys(entry) == TQError::ok && !entry.keys.empty())
        queued = std::move(entry);
}

uint16_t KeyboardSpooler::NextKeyWaitingForROM()
{
    if (m_keyState == SpoolState::idle)
        return kNoKey;
    const bool ready =
        m_keyState != SpoolState::key_held ? IsReadyForNextRequest() : IsReadyOnPace();
    if (m_keyState == SpoolState::waiting_until_ready)
    {
        if (!ready)
            m_countdown = static_cast<int32_t>(m_target.GetSpoolSettleCount());
        else if (--m_countdown <= 0)
            PressCurrentKey();
    }
    else if (m_keyState == SpoolState::gap)
    {
        if (--m_countdown <= 0)
        {
            // A ROM still busy when the gap ends has not asked for the next key yet: wait for it
            // to settle again rather than passing the key over.
            if (ready)
            {
                PressCurrentKey();
            }
            else
            {
                m_keyState = SpoolState::waiting_until_ready;
                m_countdown = static_cast<int32_t>(m_target.GetSpoolSettleCount());
            }
        }
    }
    else if (m_keyState == SpoolState::key_held)
    {
        if (ready)
            m_lastReadyFrame = CurrentFrameStart();
        else if (IsKeyTaken())
            AdvanceSpoolQueue();
    }

    if (m_keyState == SpoolState::key_held && !m_keyQueue.empty())
        return CurrentKey();
    return kNoKey;
}

void KeyboardSpooler::PressCurrentKey()
{
    m_keyState = SpoolState::key_held;
    m_pressTime = m_target.GetRunningTStates();
    m_lastReadyFrame = CurrentFrameStart();
    m_programReadsKeys.reset();
}

uint64_t KeyboardSpooler::CurrentFrameStart()
{
    return m_target.GetRunningTStates() - m_target.GetFrameTStates();
}

bool KeyboardSpooler::IsKeyTaken()
{
    // The ROM's keyboard state shows that the frame's interrupt has taken the key. When nothing
    // else reads the keyboard (the editor waits for the interrupt's keys), the next read is the
    // next frame's interrupt, and the key goes up there. A read in the same frame as the taking
    // is a program that polls the keyboard itself, and the interrupt takes a key as soon as it
    // goes down, perhaps before the program has looked: the key then stays down for a whole frame,
    // so that a program polling once a frame sees it too.
    constexpr uint64_t kFrameSlack = 256;
    if (!m_programReadsKeys)
        m_programReadsKeys = CurrentFrameStart() == m_lastReadyFrame;
    if (!*m_programReadsKeys)
        return true;
    return m_target.GetRunningTStates() - m_pressTime >= m_target.GetFrameLength() + kFrameSlack;
}

void KeyboardSpooler::AdvanceSpoolQueue()
{
    if (!m_keyQueue.empty())
    {
        if (m_target.GetKeyboardAssistMode() == KeyboardAssistMode::fixed_press)
        {
            m_keyState = SpoolState::waiting_until_ready;
        }
        else
        {
            m_keyState = SpoolState::gap;
            m_countdown = static_cast<int32_t>(m_target.GetSpoolSettleCount());
        }
        if (++m_keyIndex >= m_keyQueue.front().keys.size())
        {
            m_keyIndex = 0;
            m_awaitingEditor = m_keyQueue.front().sendEnter;
            m_keyQueue.pop_front();
        }
    }
    if (m_keyQueue.empty())
        ClearKeyQueue();
}

uint16_t KeyboardSpooler::CurrentKey() const
{
    if (m_keyQueue.empty())
        return kNoKey;
    const auto& keys = m_keyQueue.front().keys;
    return m_keyIndex < keys.size() ? keys[m_keyIndex] : kNoKey;
}

void KeyboardSpooler::ClearKeyQueue()
{
    m_keyQueue.clear();
    m_keyIndex = 0;
    m_keyState = SpoolState::idle;
    m_countdown = 0;
    m_awaitingEditor = false;
}

TQError KeyboardSpooler::SpoolFile(const std::filesystem::path& path, bool type_commands)
{
    StopSpooling();
    std::vector<uint8_t> bytes;
    if (!utils::ReadFile(path, bytes, kMaxSpoolFileSize))
        return TQError::error_opening_file;
    return Spool(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 type_commands);
}

TQError KeyboardSpooler::Spool(std::string_view bytes, bool type_commands)
{
    std::vector<std::string> lines;
    utils::ForEachLine(bytes,
                       [&lines](std::string_view line, uint64_t)
                       {
                           lines.emplace_back(line);
                           return true;
                       });
    return SpoolLines(std::move(lines), type_commands);
}

TQError KeyboardSpooler::SpoolLines(std::vector<std::string> lines, bool type_commands)
{
    StopSpooling();
    m_spoolLines = std::move(lines);
    m_lineIndex = 0;
    return BeginSpooling(type_commands);
}

TQError KeyboardSpooler::BeginSpooling(bool type_commands)
{
    // A model that takes no typed keys would hold the lines forever, never ready for the first.
    if (m_target.GetKeyboardAssistMode() == KeyboardAssistMode::none)
    {
        m_spoolLines.clear();
        m_lastSpoolResult = TQError::not_supported;
        return TQError::not_supported;
    }
    if (m_target.IsSpoolAtMaxSpeed() && m_target.GetThrottle())
    {
        m_savedThrottle = true;
        m_throttleChanged = true;
        m_target.SetThrottle(false);
    }
    m_typeCommands = type_commands;
    // The typed requests' wait before the spool is not the spool's.
    ForgetWait();
    m_target.Log(LogSeverity::info,
                 "[MACH] " + std::to_string(m_spoolLines.size()) + " lines will be spooled");
    if (m_spoolLines.empty())
    {
        m_lastSpoolResult = TQError::ok;
        // Nothing will ever stop this spool, so nothing else would give the throttle back.
        RestoreThrottle();
    }
    else
    {
        m_lineSpoolingActive = true;
    }
    return TQError::ok;
}

void KeyboardSpooler::StopSpooling()
{
    if (!m_lineSpoolingActive)
        return;
    ClearKeyQueue();
    m_spoolLines.clear();
    m_lineIndex = 0;
    m_lineSpoolingActive = false;
    ForgetWait();
    RestoreThrottle();
}

void KeyboardSpooler::ForgetWait()
{
    m_waitMark = {};
    m_waitTicks = 0;
    m_waitNoted = false;
}

void KeyboardSpooler::RestoreThrottle()
{
    if (!m_throttleChanged)
        return;
    m_target.SetThrottle(m_savedThrottle);
    m_throttleChanged = false;
}

void KeyboardSpooler::LogLine(const char* what, std::size_t number, const std::string& line)
{
    char padded[32];
    std::snprintf(padded, sizeof(padded), "%5zu", number);
    m_target.Log(LogSeverity::info, std::string("[MACH] ") + what + padded + "/" +
                                        std::to_string(m_spoolLines.size()) + ": " + line);
}

void KeyboardSpooler::SpoolFrame()
{
    const WaitMark mark{m_lineIndex, m_keyQueue.size(), m_keyIndex, m_keyState};
    if (mark != m_waitMark)
    {
        m_waitMark = mark;
        m_waitTicks = 0;
        m_waitNoted = false;
    }
    else if (m_waitTicks < kSilentWaitTicks)
    {
        ++m_waitTicks;
    }
    if (!m_lineSpoolingActive)
    {
        // A typed request behind a command that ended with ENTER waits for the editor to let the
        // command go.
        if (m_keyState == SpoolState::waiting_until_ready && m_awaitingEditor)
            NoteWait("the editor still holds the command before it");
        // The pace goes on between requests, so that the next starts on its beat.
        if (!IsReadyOnPace())
            return;
        if (auto report = m_target.GetBASICErrorReport())
            m_target.AddMessageForUser(*report, MessageStyle::error);
        return;
    }
    if (m_keyState != SpoolState::idle)
    {
        NoteWait("the ROM has stopped taking its keys");
        return;
    }
    std::optional<uint8_t> error_code;
    if (!IsReadyOnPace())
    {
        if (m_waitTicks == kSilentWaitTicks && !m_waitNoted)
        {
            NoteWait(m_target.GetSpoolLineState(error_code) == SpoolLineState::start_menu
                         ? "the start menu is shown and takes no typed keys"
                         : "the ROM is not reading keys for its editor");
        }
        return;
    }

    const SpoolLineState editor = m_target.GetSpoolLineState(error_code);
    if (editor == SpoolLineState::editor_holds_text)
    {
        NoteWait("the editor has not finished with it");
        return;
    }
    if (editor != SpoolLineState::line_refused)
        m_refusedTicks = 0;
    if (editor == SpoolLineState::start_menu)
    {
        // Typed lines go to BASIC: it is chosen from the menu as a user would.
        if (const TQError result = m_target.SelectBASICFromMenu(); result != TQError::ok)
        {
            m_target.AddMessageForUser("Spooling unable to choose BASIC from the start menu: "
                                       "choose it with tolq.keyboard_assist_select_system_menu",
                                       MessageStyle::error);
            StopSpooling();
            m_lastSpoolResult = result;
            return;
        }
        m_target.Log(LogSeverity::info, "[MACH] Spooling chooses BASIC from the start menu");
        return;
    }
    if (editor == SpoolLineState::line_refused)
    {
        // A ROM still working on the line can look the same for a moment: the refusal counts once
        // it has lasted.
        if (++m_refusedTicks < kRefusedTicks)
            return;
        m_refusedTicks = 0;
        m_target.AddMessageForUser("Spooling unable to enter line " + std::to_string(m_lineIndex) +
                                       ": the editor refused it and marks the error in it",
                                   MessageStyle::error);
        StopSpooling();
        m_lastSpoolResult = TQError::cancelled;
        return;
    }
    if (editor == SpoolLineState::line_running)
    {
        // The ROM has taken the line and runs it: the spool is done when nothing is left to type,
        // and the next line waits for the editor otherwise.
        if (!HasLineToType())
            CompleteSpooling();
        else
            NoteWait("the program it started still runs");
        return;
    }
    if (editor == SpoolLineState::editor_empty && m_lineIndex > 0)
    {
        if (const auto report = m_target.GetShownReport())
        {
            m_target.Log(LogSeverity::info, "[MACH] Line " + std::to_string(m_lineIndex) +
                                                " ended with the report: " + *report);
        }
    }
    if (editor == SpoolLineState::error_shown)
    {
        std::string message = "Spooling unable to enter line " + std::to_string(m_lineIndex) +
                              " due to editor showing error";
        if (error_code && m_target.IsValidErrorCode(*error_code))
            message += ": " + m_target.GetErrorText(*error_code);
        m_target.AddMessageForUser(message, MessageStyle::error);
        StopSpooling();
        m_lastSpoolResult = TQError::cancelled;
        return;
    }

    while (m_lineIndex < m_spoolLines.size())
    {
        const std::size_t number = m_lineIndex + 1;
        const std::string line = Trim(m_spoolLines[m_lineIndex]);
        if (line.empty() || line.front() == '#')
        {
            LogLine("Skipping line ", number, line);
            ++m_lineIndex;
            continue;
        }
        if (!m_typeCommands && !std::isdigit(static_cast<unsigned char>(line.front())))
        {
            LogLine("Skipping cmd. ", number, line);
            ++m_lineIndex;
            continue;
        }
        LogLine("Spooling line ", number, line);
        const bool starts_program =
            m_target.IsJupiterACE() ? number == m_spoolLines.size() : IsRunLine(line);
        if (starts_program)
            RestoreThrottle();
        if (const TQError result = QueueKeys(line, true); result != TQError::ok)
        {
            StopSpooling();
            m_lastSpoolResult = result;
            m_target.AddMessageForUser("Error spooling line " + std::to_string(number),
                                       MessageStyle::info);
            return;
        }
        ++m_lineIndex;
        return;
    }

    CompleteSpooling();
}

bool KeyboardSpooler::HasLineToType() const
{
    for (std::size_t i = m_lineIndex; i < m_spoolLines.size(); ++i)
    {
        const std::string line = Trim(m_spoolLines[i]);
        if (line.empty() || line.front() == '#')
            continue;
        if (m_typeCommands || std::isdigit(static_cast<unsigned char>(line.front())))
            return true;
    }
    return false;
}

void KeyboardSpooler::NoteWait(const char* reason)
{
    // Once per wait, when it has lasted: the spool goes on waiting.
    if (m_waitTicks < kSilentWaitTicks || m_waitNoted)
        return;
    m_waitNoted = true;
    if (!m_lineSpoolingActive)
    {
        const std::string request =
            m_keyQueue.empty() ? std::string() : m_keyQueue.front().requested;
        m_target.AddMessageForUser("Typing has waited 5 seconds before \"" + request +
                                       "\": " + reason,
                                   MessageStyle::info);
        return;
    }
    const std::string where = m_lineIndex == 0 ? std::string("before line 1")
                                               : "after line " + std::to_string(m_lineIndex);
    m_target.AddMessageForUser("Spooling has waited 5 seconds " + where + ": " + reason +
                                   " (tolq.stop_spooling ends the spool)",
                               MessageStyle::info);
}

void KeyboardSpooler::CompleteSpooling()
{
    StopSpooling();
    m_lastSpoolResult = TQError::ok;
    m_target.Log(LogSeverity::info, "[MACH] Spooling complete");
}

void KeyboardSpooler::ApplyControllerToKeyboard(const ControllerProfile& profile,
                                                uint32_t& direction_word, uint64_t button_mask,
                                                const std::function<void(uint16_t)>& press_key)
{
    if (!profile.resolved)
        return;
    constexpr uint32_t kFireBit = 16;
    const uint32_t flags = direction_word;
    auto press = [&](uint16_t key)
    {
        if (key == kFireKey)
            direction_word |= kFireBit;
        else
            press_key(key);
    };

    if (flags != 0 && profile.emulatedJoystick == EmulatedJoystick::comcon)
    {
        for (std::size_t i = 0; i < profile.resolvedDirections.size(); ++i)
        {
            if ((flags & (1u << i)) != 0)
                press(profile.resolvedDirections[i]);
        }
    }

    uint64_t buttons = button_mask;
    if ((flags & kFireBit) != 0)
        buttons |= 1;
    const auto& keys = profile.resolvedButtons;
    for (std::size_t i = 0; i < keys.size() && i < 64 && (buttons >> i) != 0; ++i)
    {
        if ((buttons >> i) & 1)
            press(keys[i]);
    }
}
