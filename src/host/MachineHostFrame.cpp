// The main loop's side of MachineHost: the tick, frame pacing, running a frame and pausing.

#include "host/MachineHost.h"

#include "config/Config.h"
#include "lua/LuaInterface.h"
#include "machine/FrameRunner.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"

namespace
{

constexpr const char* kDDFDMessage =
    "Emulation has been paused due to running 64K's worth of DD/FD prefixes!";

} // namespace

bool MachineHost::Tick(int64_t now_ns)
{
    m_lua->Tick(now_ns);
    if (!m_machine)
        return false;

    if (m_keyboardSpooler)
        m_keyboardSpooler->SpoolFrame();

    bool result = false;
    if (m_runState == 1)
    {
        if (m_machine->AdvancesFlashWhilePaused() && IsFrameDue(now_ns))
        {
            m_machine->AdvanceFlash();
            result = true;
        }
    }
    else
    {
        tolz80::Z80& cpu = m_machine->GetZ80();
        const uint32_t frame_length = m_machine->GetTimings().frameLength;
        if (frame_length != 0 && cpu.tStates >= frame_length)
            m_machine->SetFrameTStates(cpu.tStates % frame_length);
        if (IsFrameDue(now_ns))
        {
            RunFrame(now_ns);
            result = true;
        }
    }
    // A running GIF recording takes every Nth frame here once the recorder is in place.
    return result;
}

bool MachineHost::IsTapeRunningUnthrottled() const
{
    return m_tapeDeck && !m_tapeDeck->IsStoppedOrRecording() && Config::Get().TapeUnthrottledLoad;
}

bool MachineHost::IsFrameDue(int64_t now_ns)
{
    if (!m_nextFrameDueValid)
    {
        m_nextFrameDueNs = now_ns;
        m_nextFrameDueValid = true;
    }

    if (now_ns < m_nextFrameDueNs)
    {
        if (m_runState == 1)
            return false;
        if (m_throttle && !IsTapeRunningUnthrottled())
            return false;
    }

    uint32_t speed = Config::Get().EmulationSpeedPercent;
    if (speed == 0)
        speed = 100;
    const int64_t period_ns = static_cast<int64_t>(2000000u / speed) * 1000;
    // Frames that fell behind are not made up: the due time jumps past now in one step.
    if (period_ns > 0 && m_nextFrameDueNs <= now_ns)
        m_nextFrameDueNs += ((now_ns - m_nextFrameDueNs) / period_ns + 1) * period_ns;
    return true;
}

void MachineHost::PauseForStop()
{
    Pause(true);
}

void MachineHost::RunFrame(int64_t now_ns)
{
    if (!m_machine)
        return;

    if (m_machine->GetEventList().GetCursor() == 0)
    {
        // The recorded frame of a playing input recording is taken here once playback exists.
        m_frameStartNs = now_ns;
        m_frameStartRecorded = true;
        m_frameTimes.MarkFrameStart(now_ns);
    }

    const FrameRunResult result = FrameRunner::RunFrame(*m_machine, IsPlayingRZX());
    if (result.ddfdLoop)
    {
        PauseForStop();
        AddMessageForUser(kDDFDMessage, MessageStyle::info);
    }
    if (result.outcome == FrameRunResult::Outcome::breakpoint)
    {
        PauseForStop();
        NotifyListeners(HostEvent::breakpoint_hit, static_cast<uint32_t>(result.token));
    }
}

bool MachineHost::Pause(bool pause)
{
    const bool was_paused = m_runState == 1;
    if (pause == was_paused)
        return was_paused;
    m_runState = pause ? 1 : 0;
    NotifyListeners(HostEvent::pause_state, pause ? 1 : 0);
    return was_paused;
}

std::optional<int64_t> MachineHost::GetNextFrameDue() const
{
    if (!m_nextFrameDueValid)
        return std::nullopt;
    return m_nextFrameDueNs;
}

std::optional<int64_t> MachineHost::GetFrameStartTime() const
{
    if (!m_frameStartRecorded)
        return std::nullopt;
    return m_frameStartNs;
}

bool MachineHost::IsPlayingRZX() const
{
    // No recording player exists until the recording layer brings one.
    return false;
}

// --- GIF recording -------------------------------------------------------------------------------

TQError MachineHost::StartGIFRecording(const std::filesystem::path& /*path*/, int32_t /*fps*/,
                                       bool /*include_border*/)
{
    if (!m_machine)
        return TQError::no_machine;
    // The GIF encoder is not part of this build yet.
    return TQError::not_supported;
}

TQError MachineHost::SaveGIF(const std::filesystem::path& path, bool include_border)
{
    // A recording of no frames per second that takes the display once.
    return StartGIFRecording(path, 0, include_border);
}
