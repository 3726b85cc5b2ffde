#pragma once

#include "foundation/LogSeverity.h"
#include "foundation/MessageStyle.h"
#include "machine/KeyboardSpoolerTarget.h"

class KeyboardSpoolerHost;
class Machine;

// The keyboard spooler's view of a machine: the model's keyboard-assist operations, the
// configuration's max-speed setting, the host's throttle and message queue, and the log. Without a
// host the throttle reads as off and is never switched, and messages are dropped.
class KeyboardSpoolerMachineTarget : public KeyboardSpoolerTarget
{
public:
    KeyboardSpoolerMachineTarget(Machine& machine, KeyboardSpoolerHost* host);

    KeyboardAssistMode GetKeyboardAssistMode() override;
    TQError TranslateTextToKeys(KeyQueueEntry& entry) override;
    bool IsSystemReadyForKeyboardAssist() override;
    std::optional<KeyboardAssistPace> GetKeyboardAssistPace() override;
    uint32_t GetSpoolSettleCount() override;
    uint64_t GetRunningTStates() override;
    uint32_t GetFrameTStates() override;
    uint32_t GetFrameLength() override;
    SpoolLineState GetSpoolLineState(std::optional<uint8_t>& error_code) override;
    std::optional<std::string> GetShownReport() override;
    bool IsRunningEnteredLine() override;
    TQError SelectBASICFromMenu() override;
    std::optional<std::string> GetBASICErrorReport() override;
    bool IsValidErrorCode(uint8_t code) override;
    std::string GetErrorText(uint8_t code) override;
    bool IsJupiterACE() override;
    bool IsSpoolAtMaxSpeed() override;
    bool GetThrottle() override;
    void SetThrottle(bool on) override;
    void AddMessageForUser(const std::string& text, MessageStyle style) override;
    void Log(LogSeverity severity, const std::string& text) override;

private:
    Machine& m_machine;
    KeyboardSpoolerHost* m_host;
};
