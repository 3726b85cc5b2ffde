/*
 * Walks a ZXST file block by block and hands each known block to a handler that works on the
 * machine created for the file. Decode checks the file header, picks the machine and resets the
 * per-load state, then calls DecodeBlock until too few bytes remain or a block fails. DecodeBlock
 * measures the block at m_offset, finds its row in the table and calls the handler with the same
 * index. The m_block fields describe the current block, and CheckBlockSize relies on them, so it
 * has meaning only inside a handler. The inflate helpers draw on one budget for the whole file.
 */
#include "snapshots/SnapshotReaderSZX.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/Logger.h"
#include "machine/MachineSettings.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotHost.h"

namespace
{

constexpr const char* kSnapshotSZXTag = "[SZXR] ";

// The machine ids of the header; the Pentagon 128K (7) loads only into a substitute 128.
// clang-format off
constexpr std::array<MachineModel, 6> kMachineIds = {
    MachineModel::spectrum16,  MachineModel::spectrum48, MachineModel::spectrum128,
    MachineModel::plus2,       MachineModel::plus2a,     MachineModel::plus3,
};
// Ids 0 to 5 index the array above; 6 is in neither place, so a file with it ends as unsupported
// hardware.
constexpr uint8_t kPentagonId = 7;

// A row's position is the block's index and must match the order of s_handlers: index 4 is RAMP
// here and ParseRAMPageBlock there. A row moved in one array alone would send blocks to the wrong
// handler. In the CRTR row, 45 less the 8-byte header leaves 37 bytes of data, one of them
// variable, yet 36 are accepted.
constexpr std::array<SZXBlockKind, SnapshotReaderSZX::kBlockKindCount> kBlockKinds = {{
    {.id = {'C', 'R', 'T', 'R'},  .minimumLength = 45, .acceptedFrom = 36},
    {.id = {'Z', '8', '0', 'R'},  .minimumLength = 45, .acceptedFrom = 37},
    {.id = {'S', 'P', 'C', 'R'},  .minimumLength = 16, .acceptedFrom = 8},
    {.id = {'R', 'O', 'M', '\0'}, .minimumLength = 15, .acceptedFrom = 7},
    {.id = {'R', 'A', 'M', 'P'},  .minimumLength = 12, .acceptedFrom = 4},
    {.id = {'A', 'Y', '\0', '\0'},.minimumLength = 26, .acceptedFrom = 18},
    {.id = {'M', 'F', 'C', 'E'},  .minimumLength = 11, .acceptedFrom = 3},
    {.id = {'I', 'F', '1', '\0'}, .minimumLength = 49, .acceptedFrom = 40},
    {.id = {'M', 'D', 'R', 'V'},  .minimumLength = 21, .acceptedFrom = 13},
    {.id = {'I', 'F', '2', 'R'},  .minimumLength = 13, .acceptedFrom = 5},
    {.id = {'Z', 'X', 'P', 'R'},  .minimumLength = 10, .acceptedFrom = 2},
    {.id = {'Z', 'X', 'P', 'P'},  .minimumLength = 21, .acceptedFrom = 13},
    {.id = {'K', 'E', 'Y', 'B'},  .minimumLength = 13, .acceptedFrom = 5},
    {.id = {'J', 'O', 'Y', '\0'}, .minimumLength = 14, .acceptedFrom = 6},
    {.id = {'U', 'S', 'P', 'E'},  .minimumLength = 9,  .acceptedFrom = 1},
    {.id = {'+', '3', '\0', '\0'},.minimumLength = 10, .acceptedFrom = 2},
    {.id = {'D', 'S', 'K', '\0'}, .minimumLength = 16, .acceptedFrom = 8},
    {.id = {'T', 'A', 'P', 'E'},  .minimumLength = 37, .acceptedFrom = 29},
    {.id = {'A', 'M', 'X', 'M'},  .minimumLength = 15, .acceptedFrom = 7},
    {.id = {'F', 'L', 'O', 'R'},  .minimumLength = 10, .acceptedFrom = 2},
    {.id = {'D', 'R', 'U', 'M'},  .minimumLength = 9,  .acceptedFrom = 1},
}};
// clang-format on

static_assert(std::all_of(kBlockKinds.begin(), kBlockKinds.end(),
                          [](const SZXBlockKind& kind)
                          { return kind.acceptedFrom <= kind.minimumLength - 8; }));

} // namespace

// clang-format off
const std::array<SnapshotReaderSZX::BlockHandler, SnapshotReaderSZX::kBlockKindCount> SnapshotReaderSZX::s_handlers = {
    &SnapshotReaderSZX::ParseCreatorBlock,       &SnapshotReaderSZX::ParseZ80RegsBlock,
    &SnapshotReaderSZX::ParseSpecRegsBlock,      &SnapshotReaderSZX::ParseROMBlock,
    &SnapshotReaderSZX::ParseRAMPageBlock,       &SnapshotReaderSZX::ParseAYBlock,
    &SnapshotReaderSZX::ParseMultifaceBlock,     &SnapshotReaderSZX::ParseInterface1Block,
    &SnapshotReaderSZX::ParseMicrodriveBlock,    &SnapshotReaderSZX::ParseInterface2ROMBlock,
    &SnapshotReaderSZX::ParseZXPrinterBlock,     &SnapshotReaderSZX::ParsePaperRollBlock,
    &SnapshotReaderSZX::ParseKeyboardBlock,      &SnapshotReaderSZX::ParseJoystickBlock,
    &SnapshotReaderSZX::ParseMicroSpeechBlock,   &SnapshotReaderSZX::ParsePlus3Block,
    &SnapshotReaderSZX::ParseDiskFileBlock,      &SnapshotReaderSZX::ParseTapeBlock,
    &SnapshotReaderSZX::ParseMouseBlock,         &SnapshotReaderSZX::ParseFullerOratorBlock,
    &SnapshotReaderSZX::ParseSpecDrumBlock,
};
// clang-format on

const std::array<SZXBlockKind, SnapshotReaderSZX::kBlockKindCount>& SnapshotReaderSZX::BlockKinds()
{
    return kBlockKinds;
}

size_t SnapshotReaderSZX::FindBlockKind(memview id)
{
    if (id.Size() < 4)
        return kUnknownBlock;
    for (size_t index = 0; index < kBlockKinds.size(); ++index)
    {
        // Raw bytes are compared, zero padding included, so AY matches only when two zero bytes
        // follow it.
        if (std::memcmp(kBlockKinds[index].id.data(), id.Data(), 4) == 0)
            return index;
    }
    return kUnknownBlock;
}

SnapshotReaderSZX::SnapshotReaderSZX(SnapshotHost& host, std::shared_ptr<DataSource> source)
    : SnapshotReader(host, FileType::szx, std::move(source))
{
}

SnapshotReaderSZX::~SnapshotReaderSZX() = default;

void SnapshotReaderSZX::ReportListed(LogSeverity severity, const std::string& text)
{
    Report(kSnapshotSZXTag, severity, text);
}

void SnapshotReaderSZX::LogOnly(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, kSnapshotSZXTag + text);
}

// The view comes by value, so skipping the header moves this copy and leaves the caller's view on
// the whole block.
memview SnapshotReaderSZX::BlockData(memview block)
{
    (void)block.Skip(kBlockHeaderSize);
    return block;
}

uint16_t SnapshotReaderSZX::Word(memview data, uint64_t offset)
{
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

// The bytes 78 56 34 12 give 0x12345678. The high word is made unsigned before the shift, as a
// word of 0x8000 or more would otherwise reach the sign bit of an int.
uint32_t SnapshotReaderSZX::Dword(memview data, uint64_t offset)
{
    return static_cast<uint32_t>(Word(data, offset)) |
           (static_cast<uint32_t>(Word(data, offset + 2)) << 16);
}

void SnapshotReaderSZX::ClearBlockFields()
{
    m_blockName.clear();
    m_blockLength = 0;
    m_blockMinimum = 0;
    m_blockDataLength = 0;
}

uint64_t SnapshotReaderSZX::GetBytesRemaining() const
{
    const uint64_t size = GetDataSize();
    // An offset at or past the end gives 0; the plain difference could wrap to a huge unsigned
    // count.
    return m_offset < size ? size - m_offset : 0;
}

TQError SnapshotReaderSZX::Decode()
{
    ClearBlockFields();
    const memview data(GetData());
    if (data.Size() < kHeaderSize)
    {
        ReportListed(LogSeverity::error,
                     "The .szx file is only " + std::to_string(data.Size()) + " bytes long");
        return TQError::bad_snapshot;
    }
    if (std::memcmp(data.Data(), "ZXST", 4) != 0)
    {
        ReportListed(LogSeverity::error, "Missing header of 'ZXST'");
        return TQError::bad_snapshot;
    }
    const uint8_t major = data[4];
    const uint8_t minor = data[5];
    const uint8_t machine_id = data[6];
    const uint8_t flags = data[7];
    // Version 1.4 becomes 0x0104, or 260.
    m_version = static_cast<uint16_t>((major << 8) | minor);
    ReportListed(LogSeverity::info, "SZX version " + std::to_string(major) + "." +
                                        std::to_string(minor) + ". Machine id " +
                                        std::to_string(machine_id));

    MachineModel model = MachineModel::none;
    if (machine_id < kMachineIds.size())
    {
        model = kMachineIds[machine_id];
    }
    else if (machine_id == kPentagonId &&
             m_host.GetMachineSettings().snapshots.substitutePentagon128K)
    {
        model = MachineModel::spectrum128;
        ReportListed(LogSeverity::info, "Substituting a Spectrum 128 for a Pentagon 128K");
        m_host.AddMessageForUser(
            "Using a Spectrum 128 in place of a Pentagon 128K. The file may not run as expected.",
            MessageStyle::warning);
    }
    if (model == MachineModel::none)
        return TQError::unsupported_hardware;
    if (!CreateMachine(model) || GetSpeccy() == nullptr)
        return TQError::error_creating_machine;

    Speccy& speccy = *GetSpeccy();
    if (speccy.SupportsLateTimings())
        speccy.SetupTimings((flags & 0x01) != 0);

    // State left by an earlier Decode is dropped here: the budget is full again, and the
    // remembered RAM page blocks are cleared so that none is taken for a copy already applied to
    // the new machine.
    m_offset = kHeaderSize;
    m_inflateLeft = kMaximumInflatedBytes;
    m_skippedBlocks = 0;
    m_namedUnknownIds.clear();
    m_lastRAMPage.fill(memview());
    TQError status = TQError::ok;
    // A tail shorter than a block header ends the loop without an error and only brings the
    // warning below. A block that succeeds moves the offset by at least 8 bytes, even with no
    // data, so the loop always ends.
    while (GetBytesRemaining() >= kBlockHeaderSize && status == TQError::ok)
    {
        status = DecodeBlock();
        ClearBlockFields();
    }
    ReportSkippedBlocks();
    // A failed block can bring this warning too: one refused by DecodeBlock's own checks leaves
    // the offset at its start and so counts as remaining.
    if (m_offset != data.Size())
    {
        ReportListed(LogSeverity::warning,
                     "Unexpected bytes remaining after parsing all SZX blocks: " +
                         std::to_string(GetBytesRemaining()));
    }
    return status;
}

// The claimed length is checked against the limit and the file, then against the least length of
// the block's row, so a handler can read its fixed fields without testing for them. A refusal here
// returns before the offset moves; a handler's failure is returned after it has moved.
TQError SnapshotReaderSZX::DecodeBlock()
{
    if (GetBytesRemaining() < kBlockHeaderSize)
    {
        ReportListed(LogSeverity::error, "Not enough bytes remaining to complete a ZXSTBLOCK");
        return TQError::bad_snapshot;
    }
    memview rest(GetData());
    (void)rest.Skip(m_offset);

    m_blockName.clear();
    for (uint64_t i = 0; i < 4; ++i)
    {
        const uint8_t byte = rest[i];
        // Padding is left out of the name, so AY and two zeros print as AY; the lookup below uses
        // the raw bytes instead.
        if (byte == 0)
            continue;
        if (byte < 32 || byte > 127)
        {
            ReportListed(LogSeverity::error, "Encountered a block header with invalid characters");
            return TQError::bad_snapshot;
        }
        m_blockName += static_cast<char>(byte);
    }

    m_blockMinimum = 0;
    m_blockLength = Dword(rest, 4);
    if (m_blockLength > kMaximumBlockSize)
    {
        ReportListed(LogSeverity::error, "Block " + m_blockName + " is larger than " +
                                             std::to_string(kMaximumBlockSize) +
                                             " bytes: " + std::to_string(m_blockLength));
        return TQError::bad_snapshot;
    }
    if (kBlockHeaderSize + m_blockLength > rest.Size())
    {
        ReportListed(LogSeverity::error,
                     "Block " + m_blockName +
                         " is reporting itself larger than the remaining file length");
        return TQError::bad_snapshot;
    }

    const size_t index = FindBlockKind(rest);
    if (index != kUnknownBlock)
    {
        // The minimum becomes a data length that still counts one variable byte. For RAMP it is 12
        // - 8 = 4, so a block of 16387 data bytes has 16387 + 1 - 4 = 16384 variable ones. A CRTR
        // block of 36 bytes, against a minimum of 37, has 0.
        m_blockMinimum = kBlockKinds[index].minimumLength - kBlockHeaderSize;
        // Below the minimum for the accepted short blocks: their variable part is then empty.
        m_blockDataLength =
            m_blockLength + 1 >= m_blockMinimum ? m_blockLength + 1 - m_blockMinimum : 0;
    }
    if (m_host.GetMachineSettings().logging.verbose)
    {
        LogOnly(LogSeverity::info, "Processing block " + m_blockName + " (" +
                                       std::to_string(m_blockLength) + " bytes)");
    }
    if (index != kUnknownBlock && m_blockLength < kBlockKinds[index].acceptedFrom)
    {
        LogOnly(LogSeverity::error, "The " + m_blockName + " block size is reported as " +
                                        std::to_string(m_blockLength) +
                                        ", but expected a minimum of " +
                                        std::to_string(kBlockKinds[index].acceptedFrom));
        return TQError::bad_snapshot;
    }

    const memview block(rest.Data(), kBlockHeaderSize + m_blockLength);
    TQError result = TQError::ok;
    const BlockHandler handler = index != kUnknownBlock ? s_handlers[index] : nullptr;
    if (handler != nullptr)
    {
        (this->*handler)(block, result);
    }
    else
    {
        // A flood of unknown blocks gives a few lines and a count, not a line each.
        ++m_skippedBlocks;
        const std::array<uint8_t, 4> id = {rest[0], rest[1], rest[2], rest[3]};
        // An id is named once, and at most eight ids are; further blocks still count in
        // m_skippedBlocks.
        if (m_namedUnknownIds.size() < kNamedUnknownBlocks &&
            std::find(m_namedUnknownIds.begin(), m_namedUnknownIds.end(), id) ==
                m_namedUnknownIds.end())
        {
            m_namedUnknownIds.push_back(id);
            std::string hex;
            for (const uint8_t byte : id)
            {
                char digits[4];
                std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(byte));
                hex += digits;
            }
            LogOnly(LogSeverity::info,
                    "Skipping unhandled block type of 0x" + hex + " (" + m_blockName + ")");
        }
    }
    m_offset += kBlockHeaderSize + m_blockLength;
    return result;
}

void SnapshotReaderSZX::ReportSkippedBlocks()
{
    // Three unknown blocks with different ids have each been named, so no count follows; three
    // with the same id gave one line, and the count of 3 is added.
    if (m_skippedBlocks > m_namedUnknownIds.size())
        LogOnly(LogSeverity::info,
                "Skipped " + std::to_string(m_skippedBlocks) + " blocks of unhandled types");
    m_skippedBlocks = 0;
    m_namedUnknownIds.clear();
}

void SnapshotReaderSZX::ReportInflateBudget()
{
    ReportListed(LogSeverity::error, "The packed blocks of the file inflate to more than " +
                                         std::to_string(kMaximumInflatedBytes) + " bytes");
}

// The whole cap is charged up front, not what the block turns out to inflate to, and a refusal
// charges nothing. With a cap of 16384 bytes the full budget of 67108864 covers 4096 calls, and
// the next one fails.
bool SnapshotReaderSZX::TakeInflateBudget(uint64_t cap, TQError& result)
{
    if (InflateAllowance(cap) < cap)
    {
        ReportInflateBudget();
        result = TQError::compression_error;
        return false;
    }
    ChargeInflated(cap);
    return true;
}

bool SnapshotReaderSZX::CheckBlockSize(uint64_t n, TQError& result)
{
    // The minimum already counts one variable byte, hence the - 1: a RAMP block asked for 16384
    // bytes needs 16384 + 4 - 1 = 16387. Handlers run for known kinds alone, whose minimum is at
    // least 1, so asking for 0 bytes does not wrap.
    const uint64_t required = n + m_blockMinimum - 1;
    if (m_blockLength >= required)
        return true;
    ReportListed(LogSeverity::error, "Insufficient data in block " + m_blockName + ". Expected " +
                                         std::to_string(required) + " bytes, but is only " +
                                         std::to_string(m_blockLength));
    result = TQError::bad_snapshot;
    return false;
}
