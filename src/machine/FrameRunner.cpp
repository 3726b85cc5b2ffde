#include "machine/FrameRunner.h"

#include "machine/Machine.h"

FrameRunResult FrameRunner::RunFrame(Machine& machine, bool recording_playing)
{
    FrameRunResult result;
    EventList& events = machine.GetEventList();
    tolz80::Z80& cpu = machine.GetZ80();

    for (;;)
    {
        const EventEntry* entry = events.GetNextEntry();
        if (entry == nullptr)
        {
            result.outcome = FrameRunResult::Outcome::no_events;
            return result;
        }

        const uint32_t frame_length = machine.GetTimings().frameLength;
        uint32_t target = entry->due;
        // Entries at or past the frame length belong to a later frame, except the repeating one
        // exactly at the end: that is "Frame end" itself.
        if (target >= frame_length && !(entry->repeating && target == frame_length))
        {
            result.outcome = FrameRunResult::Outcome::no_events;
            return result;
        }
        // While a recording plays the frame ends when its fetch count is used up.
        if (target >= frame_length && recording_playing)
            target = 0x7FFFFFFF;

        if (cpu.tStates < target)
        {
            machine.SetElapsedBase(cpu.tStates);
            const uint32_t used = cpu.Execute(target - cpu.tStates);
            machine.SetElapsedTStates(machine.GetElapsedTStates() + used);
            machine.SetElapsedBase(cpu.tStates);

            switch (cpu.executionState)
            {
            case tolz80::ExecutionState::exit_requested:
                if (cpu.exitToken == 0)
                    continue; // an earlier entry went in: look at the list again
                result.outcome = FrameRunResult::Outcome::breakpoint;
                result.token = cpu.exitToken;
                return result;
            case tolz80::ExecutionState::ddfd_loop:
                result.ddfdLoop = true;
                break;
            case tolz80::ExecutionState::r_countdown_zero:
                events.RunDue(frame_length);
                result.outcome = FrameRunResult::Outcome::recorded_frame_done;
                return result;
            default:
                break;
            }
        }

        if (events.RunDue(cpu.tStates))
        {
            result.outcome = FrameRunResult::Outcome::frame_ended;
            return result;
        }
    }
}
