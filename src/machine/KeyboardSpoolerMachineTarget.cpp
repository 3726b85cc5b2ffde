#include "machine/KeyboardSpoolerMachineTarget.h"

#include "config/Config.h"
#include "foundation/Logger.h"
#include "machine/KeyboardSpoolerHost.h"
#include "machine/Machine.h"

KeyboardSpoolerMachineTarget::KeyboardSpoolerMachineTarget(Machine& machine,
                                                           KeyboardSpoolerHost* host)
    : m_machine(machine), m_host(host)
{
}

uint32_t KeyboardSpoolerMachineTarget::GetKeyboardAssistMode()
{
    return m_machine.GetKeyboardAssistMode();
}

TQError KeyboardSpoolerMachineTarget::TranslateTextToKeys(KeyQueueEntry& entry)
{
    return m_machine.TranslateTextToKeys(entry);
}

bool KeyboardSpoolerMachineTarget::IsSystemReadyForKeyboardAssist()
{
    return m_machine.IsSystemReadyForKeyboardAssist();
}

uint32_t KeyboardSpoolerMachineTarget::GetSpoolSettleCount()
{
    return m_machine.GetSpoolSettleCount();
}

uint32_t KeyboardSpoolerMachineTarget::IsReadyToSpoolLine(std::optional<uint8_t>& error_code)
{
    return m_machine.IsReadyToSpoolLine(error_code);
}

std::optional<std::string> KeyboardSpoolerMachineTarget::GetBASICErrorReport()
{
    return m_machine.GetBASICErrorReport();
}

bool KeyboardSpoolerMachineTarget::IsValidErrorCode(uint8_t code)
{
    return m_machine.IsValidErrorCode(code);
}

std::string KeyboardSpoolerMachineTarget::GetErrorText(uint8_t code)
{
    return m_machine.GetErrorText(code);
}

bool KeyboardSpoolerMachineTarget::IsJupiterACE()
{
    return m_machine.GetModel() == MachineModel::jupiter_ace;
}

bool KeyboardSpoolerMachineTarget::IsSpoolAtMaxSpeed()
{
    return Config::Get().gen_spool_at_max_speed;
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
