// Preparing the current block: the common reset of every block start, the kind's own preparation
// (its timings, data and queued phases, or its flow control) and the entry into its first phase.

#include <algorithm>
#include <string>

#include "foundation/Logger.h"
#include "tape/CassetteDeck.h"

namespace
{

constexpr uint16_t kDeckHeaderPilotPulses = 8064;
constexpr uint16_t kDeckDataPilotPulses = 3224;
constexpr uint16_t kStandardPause = 1000;

// Flag bytes below 0x80 (headers) get the long pilot tone.
uint16_t PilotPulsesForFlag(uint8_t flag)
{
    return flag >= 0x80 ? kDeckDataPilotPulses : kDeckHeaderPilotPulses;
}

} // namespace

const CassetteDeck::BlockKind* CassetteDeck::FindBlockKind(TapeBlockId id)
{
    using Id = TapeBlockId;
    using D = CassetteDeck;
    // Kinds without a row (group start and end, descriptions, information, PZX header and browse
    // points) are passed over. "announced": the walk reports the block as playing.
    // clang-format off
    static constexpr BlockKind kKinds[] = {
        {Id::standard_speed_data,  &D::PrepareStandardSpeed,   true},
        {Id::turbo_speed_data,     &D::PrepareTurboSpeed,      true},
        {Id::pure_tone,            &D::PreparePureTone,        true},
        {Id::pulse_sequence,       &D::PreparePulseSequence,   true},
        {Id::pure_data,            &D::PreparePureData,        true},
        {Id::direct_recording,     &D::PrepareDirectRecording, true},
        {Id::csw_recording,        &D::PrepareCSW,             true},
        {Id::generalised_data,     &D::PrepareGeneralised,     true},
        {Id::pause_or_stop,        &D::PreparePause,           false},
        {Id::jump_to_block,        &D::PrepareJump,            false},
        {Id::loop_start,           &D::PrepareLoopStart,       false},
        {Id::loop_end,             &D::PrepareLoopEnd,         false},
        {Id::call_sequence,        &D::PrepareCallSequence,    false},
        {Id::return_from_sequence, &D::PrepareReturn,          false},
        {Id::select_block,         &D::PrepareSelect,          true},
        {Id::stop_if_48k,          &D::PrepareStopIf48K,       false},
        {Id::message,              &D::PrepareMessage,         false},
        {Id::spectrum_tap,         &D::PrepareSpectrumTAP,     true},
        {Id::jupiter_tap,          &D::PrepareJupiterTAP,      true},
        {Id::pzx_pulses,           &D::PreparePZXPulses,       true},
        {Id::pzx_data,             &D::PreparePZXData,         true},
        {Id::pzx_pause,            &D::PreparePZXPause,        true},
        {Id::pzx_stop,             &D::PreparePZXStop,         false},
        {Id::wav_samples,          &D::PrepareWAV,             true},
        {Id::zx80_program,         &D::PrepareZX8xProgram,     true},
        {Id::zx81_program,         &D::PrepareZX8xProgram,     true},
    };
    // clang-format on
    const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [id](const BlockKind& kind) { return kind.id == id; });
    return found != std::end(kKinds) ? found : nullptr;
}

bool CassetteDeck::PrepareBlock(std::optional<uint64_t>& jump_target, bool& stop)
{
    jump_target.reset();
    stop = false;
    m_pendingPhases.clear();
    m_readPosition = 0;
    m_sequencePulseIndex = 0;
    m_pulseEntryIndex = 0;
    m_dataView = {};
    m_bytesToStart = 0;
    m_timing = TimingRecord{};
    m_pulseList.clear();

    if (m_currentBlock >= m_blocks.size())
        return false;
    const TapeBlock& block = m_blocks[m_currentBlock];
    const uint64_t empty_before = m_emptyTAPRun;
    if (const BlockKind* kind = FindBlockKind(block.GetId()))
        (this->*kind->prepare)(block, jump_target, stop);
    // A run of empty blocks is one line and a count, not a line each.
    const bool run_goes_on = m_emptyTAPRun > empty_before && m_currentBlock + 1 < m_blocks.size();
    if (!run_goes_on)
    {
        if (m_emptyTAPRun > 1)
            Logger::Get().Write(LogSeverity::warning,
                                "[CASS] Ignored " + std::to_string(m_emptyTAPRun) +
                                    " StandardZXTap blocks in a row as they have no data");
        m_emptyTAPRun = 0;
    }
    return EnterPendingPhase();
}

void CassetteDeck::SetDataView(const TapeBlock& block)
{
    if (const std::vector<uint8_t>* bytes = block.GetData())
        m_dataView = *bytes;
    m_bytesToStart = static_cast<int64_t>(m_dataView.size());
}

// --- Pulse kinds ---------------------------------------------------------------------------------

void CassetteDeck::PrepareStandardSpeed(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& record = block.GetPayload<CassetteBlock::TZXStandardSpeedDataBlock>();
    if (record.bytes.empty())
        return;
    m_timing.pause = record.pause;
    m_timing.pilotPulseCount = PilotPulsesForFlag(record.bytes[0]);
    SetDataView(block);
    m_pendingPhases = {TapePulsePhase::pilot, TapePulsePhase::sync, TapePulsePhase::data_bits};
    QueuePausePhases();
}

void CassetteDeck::PrepareTurboSpeed(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& record = block.GetPayload<CassetteBlock::TZXTurboSpeedDataBlock>();
    if (record.bytes.empty())
        return;
    m_timing.pilotPulse = record.pilotPulse;
    m_timing.pilotPulseCount = record.pilotPulseCount;
    m_timing.firstSyncPulse = record.firstSyncPulse;
    m_timing.secondSyncPulse = record.secondSyncPulse;
    m_timing.zeroBitPulse = record.zeroBitPulse;
    m_timing.oneBitPulse = record.oneBitPulse;
    m_timing.usedBits = record.usedBits;
    m_timing.pause = record.pause;
    SetDataView(block);
    m_pendingPhases = {TapePulsePhase::pilot, TapePulsePhase::sync, TapePulsePhase::data_bits};
    QueuePausePhases();
}

void CassetteDeck::PreparePureTone(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& record = block.GetPayload<CassetteBlock::TZXPureToneBlock>();
    m_timing.pilotPulse = record.pulseLength;
    m_timing.pilotPulseCount = record.pulseCount;
    m_pendingPhases = {TapePulsePhase::pilot};
}

void CassetteDeck::PreparePulseSequence(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    m_pulseList = block.GetPayload<CassetteBlock::TZXPulseSequenceBlock>().pulses;
    m_timing.pilotPulseCount = static_cast<uint16_t>(m_pulseList.size());
    m_pendingPhases = {TapePulsePhase::pulse_list};
}

void CassetteDeck::PreparePureData(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& record = block.GetPayload<CassetteBlock::TZXPureDataBlock>();
    m_timing.zeroBitPulse = record.zeroBitPulse;
    m_timing.oneBitPulse = record.oneBitPulse;
    m_timing.usedBits = record.usedBits;
    m_timing.pause = record.pause;
    SetDataView(block);
    m_pendingPhases = {TapePulsePhase::data_bits};
    QueuePausePhases();
}

void CassetteDeck::PrepareDirectRecording(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    m_timing.pause = block.GetPayload<CassetteBlock::TZXDirectRecordingBlock>().pause;
    m_pendingPhases = {TapePulsePhase::direct_recording};
    QueuePausePhases();
}

void CassetteDeck::PrepareCSW(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    m_timing.pause = block.GetPayload<CassetteBlock::CSWBlock>().pause;
    m_pendingPhases = {TapePulsePhase::csw_pulses};
    QueuePausePhases();
}

void CassetteDeck::PrepareGeneralised(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& record = block.GetPayload<CassetteBlock::TZXGeneralisedDataBlock>();
    m_timing.pause = record.pause;
    SetDataView(block);
    if (record.totp != 0)
        m_pendingPhases.push_back(TapePulsePhase::generalised_pilot);
    m_pendingPhases.push_back(TapePulsePhase::generalised_data);
    QueuePausePhases();
}

void CassetteDeck::PreparePause(const TapeBlock& block, std::optional<uint64_t>&, bool& stop)
{
    const uint16_t pause = block.GetPayload<CassetteBlock::TZXPauseCommandBlock>().pause;
    if (pause == 0)
    {
        Stop();
        stop = true;
        return;
    }
    m_timing.pause = pause;
    QueuePausePhases();
}

void CassetteDeck::PrepareSpectrumTAP(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& bytes = block.GetPayload<CassetteBlock::TAPBlock>().bytes;
    if (bytes.empty())
    {
        if (m_emptyTAPRun++ == 0)
            Logger::Get().Write(LogSeverity::warning, "[CASS] Ignoring StandardZXTap block #" +
                                                          std::to_string(m_currentBlock + 1) +
                                                          " as it has no data");
        return;
    }
    m_timing.pilotPulseCount = PilotPulsesForFlag(bytes[0]);
    m_timing.pause = kStandardPause;
    SetDataView(block);
    m_pendingPhases = {TapePulsePhase::pilot, TapePulsePhase::sync, TapePulsePhase::data_bits};
    QueuePausePhases();
}

void CassetteDeck::PrepareJupiterTAP(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    const auto& record = block.GetPayload<CassetteBlock::JupiterTAPBlock>();
    m_timing.pilotPulseCount = record.dataFlag == 0 ? kDeckHeaderPilotPulses : kDeckDataPilotPulses;
    m_timing.pause = kStandardPause;
    SetDataView(block);
    m_pendingPhases = {TapePulsePhase::pilot, TapePulsePhase::sync, TapePulsePhase::data_bits};
    QueuePausePhases();
}

void CassetteDeck::PreparePZXPulses(const TapeBlock&, std::optional<uint64_t>&, bool&)
{
    m_pendingPhases = {TapePulsePhase::pzx_pulses};
}

void CassetteDeck::PreparePZXData(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    SetDataView(block);
    m_pendingPhases = {TapePulsePhase::pzx_data};
}

void CassetteDeck::PreparePZXPause(const TapeBlock&, std::optional<uint64_t>&, bool&)
{
    m_pendingPhases = {TapePulsePhase::pzx_pause};
}

void CassetteDeck::PrepareWAV(const TapeBlock&, std::optional<uint64_t>&, bool&)
{
    m_pendingPhases = {TapePulsePhase::wav_samples};
}

void CassetteDeck::PrepareZX8xProgram(const TapeBlock& block, std::optional<uint64_t>&, bool&)
{
    SetDataView(block);
    m_pendingPhases = {TapePulsePhase::zx8x_signal};
}
