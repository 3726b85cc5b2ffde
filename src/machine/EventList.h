#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Machine;

// One pending (or, for repeating entries, already-run) scheduler entry of the current frame.
struct EventEntry
{
    uint32_t id = 0;
    uint32_t due = 0;           // T-state at which it runs
    uint32_t base = 0;          // T-state it was scheduled for; repeating entries return to it
    uint32_t lateWatermark = 0; // largest lateness seen so far
    bool repeating = false;
};

struct EventRegistration
{
    std::function<void()> handler;
    std::string name;
};

// The per-machine scheduler that drives a frame in T-states. Handlers are registered once and get
// small ids from 1; entries put an id at a T-state of the current frame, once or every frame. The
// frame runner runs the CPU up to the entry at the cursor and then calls RunDue with the CPU's
// counter; the "Frame end" handler sets the frame-ended flag and RunDue then rebases the list for
// the next frame. At most one entry per id; entries stay sorted by due, later requests behind
// earlier ones with the same due. Belongs to its machine's thread: no locks.
class EventList
{
public:
    void SetOwner(Machine* owner) { m_owner = owner; }

    uint32_t Register(std::string name, std::function<void()> handler);

    // Replaces any entry of the id. A one-shot due at or before the CPU's counter goes in at the
    // counter + 1: dropping it would silently lose the pending event (a tape edge would stall).
    void Schedule(uint32_t id, uint32_t tState, bool repeating);
    void Remove(uint32_t id);
    void Clear();

    // The entry at the cursor, or null when this frame has nothing left.
    const EventEntry* GetNextEntry() const;

    // Runs every entry due by now; true when a handler ended the frame (the list is then rebased).
    bool RunDue(uint32_t now);

    void SetFrameEnded() { m_frameEnded = true; }
    bool IsFrameEnded() const { return m_frameEnded; }

    void Dump(const std::string& title) const;
    void DumpState(std::vector<std::string>& lines) const;
    void FormatEntries(std::vector<std::string>& lines) const;
    std::string DescribeEntry(size_t index) const;
    std::string DescribeNextEvent() const;

    const std::vector<EventEntry>& GetEntries() const { return m_entries; }
    size_t GetCursor() const { return m_cursor; }
    const std::string* FindName(uint32_t id) const;

private:
    void EndFrame();
    void EraseAt(size_t index);
    uint32_t CurrentTStates() const;
    uint32_t FrameLength() const;

    Machine* m_owner = nullptr;
    std::map<uint32_t, EventRegistration> m_registrations;
    std::vector<EventEntry> m_entries;
    uint32_t m_nextId = 1;
    size_t m_cursor = 0;
    bool m_frameEnded = false;
};
