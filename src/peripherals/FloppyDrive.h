#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peripherals/FloppyDisk.h"

// One drive unit of the +3's floppy controller: the disk it holds, the head (side and track) and
// the disk's rotation, with the controller's bookkeeping for the unit.
//
// Rotation is counted in sector slots, not in time: each RotateDisk turns the disk by one slot.
// From the index hole a track of SC sectors takes SC + 1 calls per revolution: one to leave the
// hole, then one per sector, and the call that passes the last sector also reports the hole. The
// slot and the hole belong to the drive, not to the track, so they survive seeks and side changes;
// a slot beyond a new track's count sends the head to the hole at the next call.
class FloppyDrive
{
public:
    enum class State : uint32_t
    {
        idle = 0,
        recalibrating = 1,
        seeking = 2,
        reading = 3,
        writing = 4,
    };

    FloppyDrive();
    ~FloppyDrive();

    // Turns the disk one slot; fills the id and sets id_passed when a sector passed the head. True
    // when the head is now over the index hole, or the track under it has no sectors or does not
    // exist. Logging is the controller's choice.
    bool RotateDisk(SectorId& id, bool& id_passed, bool logging = false);
    // Takes the disk out; a drive that held one returns its head to track 0 and the index hole.
    void EjectDisk();
    // A present unit starts idle with its controller fields cleared; an absent one loses its disk.
    void SetPresent(bool present);
    void Describe(std::vector<std::string>& lines) const;
    // Writes the description to the log, whatever the log level.
    void LogDescription() const;

    FloppyDisk& GetDisk() { return m_disk; }
    const FloppyDisk& GetDisk() const { return m_disk; }
    uint8_t GetUnit() const { return m_unit; }
    void SetUnit(uint8_t unit) { m_unit = unit; }
    uint8_t GetCurrentHead() const { return m_currentHead; }
    void SetCurrentHead(uint8_t head) { m_currentHead = head; }
    uint8_t GetHeadPosition() const { return m_headPosition; }
    void SetHeadPosition(uint8_t position) { m_headPosition = position; }
    uint8_t GetMaxHeadPosition() const { return m_maxHeadPosition; }
    uint8_t GetSectorSlot() const { return m_sectorSlot; }
    bool IsOverIndexHole() const { return m_overIndexHole; }
    bool IsPresent() const { return m_present; }
    State GetState() const { return m_state; }
    void SetState(State state) { m_state = state; }
    bool IsMoving() const { return m_state == State::recalibrating || m_state == State::seeking; }
    // Puts the head over the index hole at slot 0, as a command that starts at the hole does.
    void GoToIndexHole()
    {
        m_sectorSlot = 0;
        m_overIndexHole = true;
    }
    uint32_t GetStepCount() const { return m_stepCount; }
    void SetStepCount(uint32_t count) { m_stepCount = count; }
    bool IsBusy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }
    uint8_t GetNCN() const { return m_ncn; }
    void SetNCN(uint8_t value) { m_ncn = value; }
    uint8_t GetPCN() const { return m_pcn; }
    void SetPCN(uint8_t value) { m_pcn = value; }
    uint64_t GetLastStepTime() const { return m_lastStepTime; }
    void SetLastStepTime(uint64_t time) { m_lastStepTime = time; }
    bool IsReady() const { return m_ready; }
    void SetReady(bool ready) { m_ready = ready; }
    bool IsInterruptPending() const { return m_interruptPending; }
    void SetInterruptPending(bool pending) { m_interruptPending = pending; }
    uint8_t GetST0() const { return m_st0; }
    void SetST0(uint8_t value) { m_st0 = value; }

private:
    FloppyDisk m_disk;
    uint8_t m_unit = 0;
    uint8_t m_currentHead = 0;
    uint8_t m_headPosition = 0;
    uint8_t m_maxHeadPosition = 79;
    uint8_t m_sectorSlot = 0;
    bool m_overIndexHole = true;
    State m_state = State::idle;
    uint32_t m_stepCount = 0;
    bool m_interruptPending = false;
    bool m_present = false;
    bool m_busy = false;
    uint8_t m_ncn = 0;
    uint8_t m_pcn = 0;
    uint8_t m_st0 = 0;
    bool m_ready = false;
    uint64_t m_lastStepTime = 0;
};
