#include "machine/KeyboardSpoolerMachineTarget.h"

#include "foundation/Logger.h"
#include "machine/KeyboardSpoolerHost.h"
#include "machine/Machine.h"
#include "machine/MachineBASIC.h"
#include "machine/MachineKeyboardAssist.h"

KeyboardSpoolerMachineTarget::KeyboardSpoolerMachineTarget(Machine& machine,
                                                           KeyboardSpoolerHost* host)
    : m_machine(machine), m_host(host)
{
}

// A model without keyboard assist types nothing, and one without a BASIC reports nothing.

KeyboardAssistMode KeyboardSpoolerMachineTarget::GetKeyboardAssistMode()
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr ? assist->GetKeyboardAssistMode() : KeyboardAssistMode::none;
}

TQError KeyboardSpoolerMachineTarget::TranslateTextToKeys(KeyQueueEntry& entry)
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr ? assist->TranslateTextToKeys(entry) : TQError::not_supported;
}

bool KeyboardSpoolerMachineTarget::IsSystemReadyForKeyboardAssist()
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr && assist->IsSystemReadyForKeyboardAssist();
}

std::optional<KeyboardAssistPace> KeyboardSpoolerMachineTarget::GetKeyboardAssistPace()
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr ? assist->GetKeyboardAssistPace() : std::nullopt;
}

uint32_t KeyboardSpoolerMachineTarget::GetSpoolSettleCount()
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr ? assist->GetSpoolSettleCount() : 0;
}

uint64_t KeyboardSpoolerMachineTarget::GetRunningTStates()
{
    return m_machine.GetAbsoluteTStates();
}

uint32_t KeyboardSpoolerMachineTarget::GetFrameTStates()
{
    return m_machine.GetFrameTStates();
}

uint32_t KeyboardSpoolerMachineTarget::GetFrameLength()
{
    return m_machine.GetTimings().frameLength;
}

SpoolLineState KeyboardSpoolerMachineTarget::GetSpoolLineState(std::optional<uint8_t>& error_code)
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr ? assist->GetSpoolLineState(error_code) : SpoolLineState::editor_empty;
}

std::optional<std::string> KeyboardSpoolerMachineTarget::GetShownReport()
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr ? assist->GetShownReport() : std::nullopt;
}

bool KeyboardSpoolerMachineTarget::IsRunningEnteredLine()
{
    const MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr && assist->IsRunningEnteredLine();
}

TQError KeyboardSpoolerMachineTarget::SelectBASICFromMenu()
{
    MachineKeyboardAssist* assist = m_machine.GetKeyboardAssist();
    return assist != nullptr ? assist->SelectBASICFromMenu() : TQError::not_supported;
}

std::optional<std::string> KeyboardSpoolerMachineTarget::GetBASICErrorReport()
{
    const MachineBASIC* basic = m_machine.GetBASIC();
    return basic != nullptr ? basic->GetBASICErrorReport() : std::nullopt;
}

bool KeyboardSpoolerMachineTarget::IsValidErrorCode(uint8_t code)
{
    const MachineBASIC* basic = m_machine.GetBASIC();
    return basic != nullptr && basic->IsValidErrorCode(code);
}

std::string KeyboardSpoolerMachineTarget::GetErrorText(uint8_t code)
{
    const MachineBASIC* basic = m_machine.GetBASIC();
    return basic != nullptr ? basic->GetErrorText(code) : std::string();
}

bool KeyboardSpoolerMachineTarget::IsJupiterACE()
{
    return m_machine.GetModel() == MachineModel::jupiter_ace;
}

bool KeyboardSpoolerMachineTarget::IsSpoolAtMaxSpeed()
{
    return m_machine.GetSettings().debugger.spoolAtMaxSpeed;
}

bool KeyboardSpoolerMachineTarget::GetThrottle()
{
    return m_host != nullptr && m_host->GetThrottle();
}

void KeyboardSpoolerMachineTarget::SetThrottle(bool on)
{
    if (m_host != nullptr)
        m_host->SetThrottle(on);
}

void KeyboardSpoolerMachineTarget::AddMessageForUser(const std::string& text, MessageStyle style)
{
    if (m_host != nullptr)
        m_host->AddMessageForUser(text, style);
}

void KeyboardSpoolerMachineTarget::Log(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, text);
}
