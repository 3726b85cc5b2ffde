// How far each .tzx block reaches, read from its own length fields alone: the block loop steps
// over a block it refuses by it (and then makes the targets of jumps, calls and selections count
// the blocks read), and the machine suggestion looks for the hardware block with it before the
// blocks are parsed.

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tape/CassetteDeck.h"
#include "tape/CassetteTapeTZX.h"
#include "tape/TapeImageReading.h"

namespace
{

using tapeimage::Two;

// A file with more faulty blocks than this is not a tape with a fault: its reading stops.
constexpr uint64_t kMaxSkippedBlocks = 4096;

constexpr uint64_t kHeaderSize = 10;

// A body of a fixed part holding a count of width bytes (little-endian) at an offset, then count
// items of a size. A width of 0: the fixed part is the whole body. A length below the minimum
// (where a block's own header is longer than its length field) tells nothing about where the
// next block starts.
struct Reach
{
    uint8_t id;
    uint64_t fixed;
    uint64_t countOffset;
    int countWidth;
    uint64_t itemSize;
    uint64_t minimum = 0;
};

// Every block added to the format after version 1.10 starts with a 4-byte length of the rest, so
// that a reader can step over an id it does not know; this is the rule for the ids not listed
// below (stop if 48K and set signal level among them).
constexpr Reach kExtensionRule{0, 4, 0, 4, 1};

// clang-format off
constexpr Reach kReaches[] = {
    {0x10, 4, 2, 2, 1},   // standard speed data: pause, length, bytes
    {0x11, 18, 15, 3, 1}, // turbo speed data
    {0x12, 4, 0, 0, 0},   // pure tone
    {0x13, 1, 0, 1, 2},   // pulse sequence
    {0x14, 10, 7, 3, 1},  // pure data
    {0x15, 8, 5, 3, 1},   // direct recording
    {0x18, 4, 0, 4, 1, 14}, // CSW recording: the length of the rest, 10 bytes of header
    {0x19, 4, 0, 4, 1, 18}, // generalised data: the length of the rest, 14 bytes of header
    {0x20, 2, 0, 0, 0},   // pause
    {0x21, 1, 0, 1, 1},   // group start
    {0x22, 0, 0, 0, 0},   // group end
    {0x23, 2, 0, 0, 0},   // jump
    {0x24, 2, 0, 0, 0},   // loop start
    {0x25, 0, 0, 0, 0},   // loop end
    {0x26, 2, 0, 2, 2},   // call sequence
    {0x27, 0, 0, 0, 0},   // return
    {0x28, 2, 0, 2, 1, 3}, // select: the length of the rest, a count byte
    {0x30, 1, 0, 1, 1},   // text description
    {0x31, 2, 1, 1, 1},   // message
    {0x32, 2, 0, 2, 1, 3}, // archive information: the length of the rest, a count byte
    {0x33, 1, 0, 1, 3},   // hardware type
    {0x34, 8, 0, 0, 0},   // emulation information
    {0x35, 20, 16, 4, 1}, // custom information
    {0x40, 4, 1, 3, 1},   // snapshot: type, 24-bit length
    {0x5A, 9, 0, 0, 0},   // glue
};
// clang-format on

std::optional<uint64_t> Measure(const Reach& reach, const uint8_t* body, uint64_t remaining)
{
    if (remaining < reach.fixed)
        return std::nullopt;
    uint64_t count = 0;
    for (int i = reach.countWidth - 1; i >= 0; --i)
        count = (count << 8) | body[reach.countOffset + static_cast<uint64_t>(i)];
    const uint64_t length = reach.fixed + count * reach.itemSize;
    if (length > remaining || length < reach.minimum)
        return std::nullopt;
    return length;
}

const Reach& FindReach(uint8_t id)
{
    for (const Reach& reach : kReaches)
    {
        if (reach.id == id)
            return reach;
    }
    return kExtensionRule;
}

// The end of an archive block's strings (each a byte id, a byte length and the text) by their own
// lengths, when it lies in the file.
std::optional<uint64_t> ArchiveStringsEnd(const uint8_t* body, uint64_t remaining)
{
    if (remaining < 3)
        return std::nullopt;
    uint64_t position = 3;
    for (uint64_t i = 0; i < body[2]; ++i)
    {
        if (position + 2 > remaining)
            return std::nullopt;
        position += 2 + uint64_t{body[position + 1]};
        if (position > remaining)
            return std::nullopt;
    }
    return position;
}

} // namespace

std::optional<uint64_t> CassetteTapeTZX::MeasureReach(uint8_t id, const uint8_t* body,
                                                      uint64_t remaining)
{
    const std::optional<uint64_t> stated = Measure(FindReach(id), body, remaining);
    if (id != static_cast<uint8_t>(TapeBlockId::archive_info))
        return stated;

    // Archive blocks whose stated length is one short of their strings are about. When the stated
    // length leads to neither the end of the file nor a block that fits in it, and the strings'
    // own lengths do, the strings tell where the next block starts.
    const auto lands_on_a_block = [&](uint64_t length)
    {
        if (length == remaining)
            return true;
        const uint8_t next = body[length];
        return FindBlockRow(next) != nullptr &&
               Measure(FindReach(next), body + length + 1, remaining - length - 1).has_value();
    };
    if (stated && lands_on_a_block(*stated))
        return stated;
    if (const std::optional<uint64_t> strings = ArchiveStringsEnd(body, remaining);
        strings && lands_on_a_block(*strings))
        return strings;
    return stated;
}

bool CassetteTapeTZX::SkipRefusedBlock(uint8_t id, const uint8_t* body, uint64_t remaining)
{
    const std::optional<uint64_t> reach = MeasureReach(id, body, remaining);
    if (!reach)
        return false;
    if (m_skippedBefore.size() == kMaxSkippedBlocks)
    {
        Report(LogSeverity::error, "More than " + std::to_string(kMaxSkippedBlocks) +
                                       " blocks of this .tzx file are faulty: reading stops");
        return false;
    }
    m_skippedBefore.push_back(GetDeck().GetBlockCount());
    std::ostringstream hex;
    hex << std::hex << static_cast<uint32_t>(id);
    Report(LogSeverity::warning,
           "Skipping TZX block #" + Two(GetDeck().GetBlockCount()) + " (id 0x" + hex.str() +
               " at offset " + std::to_string(m_bodyOffset - 1) + ", length " +
               std::to_string(*reach + 1) + "): the blocks after it are read");
    m_readPosition += *reach;
    return true;
}

void CassetteTapeTZX::RetargetPastSkippedBlocks()
{
    if (m_skippedBefore.empty())
        return;
    // Where in the file each block stepped over stood, counting all its blocks.
    std::vector<int64_t> places;
    for (const uint64_t before : m_skippedBefore)
        places.push_back(static_cast<int64_t>(before + places.size()));
    // The blocks stepped over before a block read (its index), and before a place in the file.
    const auto skipped_up_to_block = [&](int64_t index)
    {
        return static_cast<int64_t>(std::upper_bound(m_skippedBefore.begin(), m_skippedBefore.end(),
                                                     static_cast<uint64_t>(index)) -
                                    m_skippedBefore.begin());
    };
    const auto skipped_before_place = [&](int64_t place)
    {
        return static_cast<int64_t>(std::lower_bound(places.begin(), places.end(), place) -
                                    places.begin());
    };
    // A target of block index + offset in the file, made a target among the blocks read.
    const auto retarget = [&](int64_t index, int64_t offset)
    {
        const int64_t place = index + skipped_up_to_block(index) + offset;
        return place < 0 ? place - index : place - skipped_before_place(place) - index;
    };

    std::vector<TapeBlock>& blocks = GetDeck().GetBlocks();
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto index = static_cast<int64_t>(i);
        switch (blocks[i].GetId())
        {
        case TapeBlockId::jump_to_block:
        {
            auto& jump = blocks[i].GetPayload<CassetteBlock::TZXJumpToBlock>().relativeJump;
            jump = static_cast<int16_t>(retarget(index, jump));
            break;
        }
        case TapeBlockId::call_sequence:
            for (int16_t& offset : blocks[i].GetPayload<CassetteBlock::TZXCallSequence>().offsets)
                offset = static_cast<int16_t>(retarget(index, offset));
            break;
        case TapeBlockId::select_block:
            for (CassetteBlock::SelectChoice& choice :
                 blocks[i].GetPayload<CassetteBlock::TZXSelectBlock>().choices)
                choice.target =
                    static_cast<int32_t>(index + retarget(index, choice.target - index));
            break;
        default:
            break;
        }
    }
}

MachineModel CassetteTapeTZX::GetSuggestedModel()
{
    // Computer ids of the hardware block, and the information value "runs on this machine".
    struct Computer
    {
        uint8_t id;
        MachineModel model;
    };
    static constexpr Computer kComputers[] = {
        {12, MachineModel::zx80},
        {13, MachineModel::zx81},
        {26, MachineModel::jupiter_ace},
    };
    constexpr uint8_t kComputerType = 0;
    constexpr uint8_t kRunsOnThisMachine = 0;

    // A model the settings name for tapes holds over what the tape says.
    const MachineModel named = CassetteTape::GetSuggestedModel();
    if (named != MachineModel::none)
        return named;

    const std::vector<uint8_t>& bytes = GetBytes();
    const uint64_t size = bytes.size();
    for (uint64_t position = kHeaderSize; position < size;)
    {
        const uint8_t id = bytes[position];
        const uint8_t* body = bytes.data() + position + 1;
        const std::optional<uint64_t> reach = MeasureReach(id, body, size - position - 1);
        if (!reach)
            break;
        if (id == static_cast<uint8_t>(TapeBlockId::hardware_type))
        {
            for (uint64_t entry = 0; entry < body[0]; ++entry)
            {
                const uint8_t* fields = body + 1 + 3 * entry;
                if (fields[0] != kComputerType || fields[2] != kRunsOnThisMachine)
                    continue;
                for (const Computer& computer : kComputers)
                {
                    if (computer.id == fields[1])
                        return computer.model;
                }
            }
        }
        position += 1 + *reach;
    }
    return named;
}
