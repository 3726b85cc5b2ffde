// The block walk: which block plays next, with the tape's jumps, loops, call sequences, stops and
// messages carried out on the way, and where the tape ends.

#include <algorithm>
#include <string>

#include "foundation/Logger.h"
#include "machine/Machine.h"
#include "tape/CassetteDeck.h"
#include "tape/TapeDeckHost.h"

bool CassetteDeck::GoToBlock(uint64_t index)
{
    m_currentBlock = index;
    const uint64_t now = GetAbsoluteNow();
    previousEdgeTime = now;
    m_lastActivityTime = now;
    edgeLateness = 0;
    m_progressOverride.reset();
    m_lastSentProgress.reset();

    // Jumps and calls can go round without ever reaching a block that plays. A walk that visits
    // more blocks than the tape holds without playing one is such a cycle: it stops the tape.
    uint64_t visits = 0;
    while (m_currentBlock < m_blocks.size())
    {
        if (++visits > m_blocks.size())
        {
            Logger::Get().Write(
                1, "[CASS] Stopping the tape at block #" + std::to_string(m_currentBlock) +
                       ": its jumps, loops and calls pass more than " +
                       std::to_string(m_blocks.size()) + " blocks without playing one");
            break;
        }
        std::optional<uint64_t> jump_target;
        bool stop = false;
        if (PrepareBlock(jump_target, stop))
        {
            const BlockKind* kind = FindBlockKind(m_blocks[m_currentBlock].GetId());
            if (kind != nullptr && kind->announced)
                LogNowPlaying();
            SendStateEvent();
            return true;
        }
        if (stop)
            break;
        m_currentBlock = jump_target ? *jump_target : m_currentBlock + 1;
    }

    m_currentBlock = m_blocks.empty() ? 0 : std::min<uint64_t>(m_currentBlock, m_blocks.size() - 1);
    Stop();
    LogNowPlaying();
    SendStateEvent();
    return false;
}

// --- Flow-control kinds --------------------------------------------------------------------------

void CassetteDeck::PrepareJump(const TapeBlock& block, std::optional<uint64_t>& jump_target, bool&)
{
    const int16_t jump = block.GetPayload<CassetteBlock::TZXJumpToBlock>().relativeJump;
    // A target before the first or after the last block is ignored.
    const uint64_t target = m_currentBlock + static_cast<uint64_t>(static_cast<int64_t>(jump));
    if (target < m_blocks.size())
        jump_target = target;
}

void CassetteDeck::PrepareLoopStart(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    m_loopStart = m_currentBlock;
    m_loopRepetitions = block.GetPayload<CassetteBlock::TZXLoopStartBlock>().repetitions;
}

void CassetteDeck::PrepareLoopEnd(const TapeBlock&, std::optional<uint64_t>& jump_target, bool&)
{
    if (!m_loopStart)
        return;
    // 16-bit: a loop of 0 repetitions plays 65,536 times.
    m_loopRepetitions = static_cast<uint16_t>(m_loopRepetitions - 1);
    if (m_loopRepetitions == 0)
        m_loopStart.reset();
    else
        jump_target = *m_loopStart + 1;
}

void CassetteDeck::PrepareCallSequence(const TapeBlock& block, std::optional<uint64_t>& jump_target,
                                       bool& stop)
{
    if (m_callOrigin)
        return; // calls do not nest
    m_callOrigin = m_currentBlock;
    const auto& offsets = block.GetPayload<CassetteBlock::TZXCallSequence>().offsets;
    m_callOffsets.assign(offsets.begin(), offsets.end());
    PrepareReturn(block, jump_target, stop);
}

void CassetteDeck::PrepareReturn(const TapeBlock&, std::optional<uint64_t>& jump_target, bool&)
{
    if (!m_callOrigin)
        return;
    // Call targets are relative to the call block and not range-checked: one outside the tape
    // ends the walk as the end of the tape does.
    if (m_callOffsets.empty())
    {
        jump_target = *m_callOrigin + 1;
        m_callOrigin.reset();
        return;
    }
    jump_target =
        *m_callOrigin + static_cast<uint64_t>(static_cast<int64_t>(m_callOffsets.front()));
    m_callOffsets.pop_front();
}

void CassetteDeck::PrepareSelect(const TapeBlock&, std::optional<uint64_t>&, bool& stop)
{
    // No one here chooses among the offered blocks: the tape stops at the selection.
    Stop();
    stop = true;
}

void CassetteDeck::PrepareStopIf48K(const TapeBlock&, std::optional<uint64_t>&, bool& stop)
{
    const Machine* machine = GetMachine();
    if (machine == nullptr || machine->GetModel() != MachineModel::spectrum48)
        return;
    Stop();
    stop = true;
}

void CassetteDeck::PrepareMessage(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& lines = block.GetPayload<CassetteBlock::TZXMessageBlock>().lines;
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i != 0)
            text += '\n';
        text += lines[i];
    }
    m_host.AddMessageForUser(text, 0);
}

void CassetteDeck::PreparePZXStop(const TapeBlock& block, std::optional<uint64_t>&, bool& stop)
{
    const uint16_t flags = block.GetPayload<CassetteBlock::PZXSTOPBlock>().flags;
    const Machine* machine = GetMachine();
    const bool is_48k = machine != nullptr && machine->GetModel() == MachineModel::spectrum48;
    if (flags == 1 && !is_48k)
        return;
    Stop();
    stop = true;
}
