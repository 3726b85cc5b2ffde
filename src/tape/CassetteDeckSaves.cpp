// Blocks the emulated ROMs save while the deck records: each capture takes the bytes from the
// machine's memory and appends a block of the machine's own kind, as a parser would have made it.

#include <string>
#include <utility>
#include <vector>

#include "machine/Machine.h"
#include "tape/CassetteDeck.h"
#include "tape/TapeDeckHost.h"

namespace
{

// The count bytes from start through the machine's read map; addresses wrap at 64 KB.
void AppendMemory(const Machine& machine, uint16_t start, uint32_t count,
                  std::vector<uint8_t>& bytes)
{
    for (uint32_t i = 0; i < count; ++i)
        bytes.push_back(machine.ReadByte(static_cast<uint16_t>(start + i)));
}

uint8_t XorOf(const std::vector<uint8_t>& bytes)
{
    uint8_t result = 0;
    for (uint8_t b : bytes)
        result ^= b;
    return result;
}

// Where the ZX80 and ZX81 programs start in memory: the ZX80 saves from its system variables at
// 0x4000, the ZX81 from 0x4009 (its first eight system variables are not saved).
constexpr uint16_t kZX80SaveStart = 0x4000;
constexpr uint16_t kZX81SaveStart = 0x4009;

} // namespace

void CassetteDeck::Record()
{
    RemovePendingEdge();
    m_pendingPhases.clear();
    m_dataView = {};
    m_readPosition = 0;
    m_bytesToStart = 0;
    startPending = false;
    m_currentBlock = m_blocks.size();
    SetPhase(TapePulsePhase::recording);
    SendStateEvent();
}

bool CassetteDeck::AddSavedTAPBlock(uint16_t start, uint16_t count, bool data)
{
    const Machine* machine = GetMachine();
    if (!IsRecording() || count == 0 || machine == nullptr)
        return false;
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data ? 0xFF : 0x00)};
    AppendMemory(*machine, start, count, bytes);
    bytes.push_back(XorOf(bytes));
    const uint64_t length = bytes.size();
    return AppendSavedBlock(TapeBlockId::spectrum_tap, length,
                            CassetteBlock::TAPBlock{std::move(bytes)});
}

bool CassetteDeck::AddSavedJupiterBlock(uint16_t start, uint16_t count, int32_t value)
{
    const Machine* machine = GetMachine();
    if (!IsRecording() || count == 0 || machine == nullptr)
        return false;
    std::vector<uint8_t> bytes;
    AppendMemory(*machine, start, count, bytes);
    bytes.push_back(XorOf(bytes));
    const uint64_t length = bytes.size();
    return AppendSavedBlock(TapeBlockId::jupiter_tap, length,
                            CassetteBlock::JupiterTAPBlock{std::move(bytes), value});
}

bool CassetteDeck::AddSavedZX80Block(uint16_t length)
{
    const Machine* machine = GetMachine();
    if (!IsRecording() || length == 0 || machine == nullptr)
        return false;
    std::vector<uint8_t> bytes;
    AppendMemory(*machine, kZX80SaveStart, length, bytes);
    return AppendSavedBlock(TapeBlockId::zx80_program, length,
                            CassetteBlock::ZX80Block{std::move(bytes)});
}

bool CassetteDeck::AddSavedZX81Block(uint16_t length, const std::string& name)
{
    const Machine* machine = GetMachine();
    if (!IsRecording() || length == 0 || machine == nullptr)
        return false;
    std::vector<uint8_t> bytes;
    AppendMemory(*machine, kZX81SaveStart, length, bytes);
    return AppendSavedBlock(TapeBlockId::zx81_program, length,
                            CassetteBlock::ZX81Block{std::move(bytes), name});
}

bool CassetteDeck::AppendSavedBlock(TapeBlockId id, uint64_t length, TapePayload payload)
{
    // No image lies behind a saved block: file offset 0, its bytes live in its payload.
    if (AddBlock(id, 0, length, std::move(payload)) != TQError::ok)
        return false;
    m_tapeModified = true;
    m_host.NotifyListeners(HostEvent::tape_loaded, m_tapeId);
    return true;
}
