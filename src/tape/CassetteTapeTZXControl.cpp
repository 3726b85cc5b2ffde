// The .tzx blocks that steer playback: pause or stop, groups, jumps, loops, call sequences,
// selections, the stop on a 48K machine and the glue between joined files. Jumps and calls stay
// relative until they are played; only the targets of a selection are made absolute here.

#include "tape/CassetteTapeTZX.h"

#include <algorithm>
#include <string>
#include <utility>

#include "tape/CassetteDeck.h"

// | 0 pause in ms (0 stops the tape) |
TQError CassetteTapeTZX::ParseTZXPauseCommand(uint64_t& consumed, const uint8_t* body,
                                              uint64_t remaining)
{
    consumed = 2;
    if (remaining < 2)
        return Refuse("Pause block is not large enough for a valid .tzx file");
    return AddBlock(0x20, consumed, CassetteBlock::TZXPauseCommandBlock{Word(body)});
}

// | 0 name length L | 1 L name bytes |
TQError CassetteTapeTZX::ParseTZXGroupStart(uint64_t& consumed, const uint8_t* body,
                                            uint64_t remaining)
{
    CassetteBlock::TZXGroupStartBlock record;
    if (const TQError result =
            ReadShortText(consumed, body, remaining,
                          "Group Start block is not large enough to be valid", record.name);
        result != TQError::ok)
        return result;
    return AddBlock(0x21, consumed, std::move(record));
}

// | 0 signed jump in blocks from this one |
TQError CassetteTapeTZX::ParseTZXJumpTo(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    consumed = 2;
    if (remaining < 2)
        return Refuse("Insufficient bytes remaining in file for Jump-To block");
    return AddBlock(0x23, consumed,
                    CassetteBlock::TZXJumpToBlock{static_cast<int16_t>(Word(body))});
}

// | 0 repetitions |
TQError CassetteTapeTZX::ParseTZXLoopStart(uint64_t& consumed, const uint8_t* body,
                                           uint64_t remaining)
{
    consumed = 2;
    if (remaining < 2)
        return Refuse("Loop Start block is not large enough to be valid");
    const uint16_t repetitions = Word(body);
    if (repetitions == 0)
    {
        // Numbered from 0, as the block loop's own lines number blocks.
        Report(LogSeverity::warning,
               "The loop at block #" + std::to_string(GetDeck().GetBlockCount()) +
                   " contains 0 iterations and will probably prevent this tape from loading "
                   "correctly");
    }
    return AddBlock(0x24, consumed, CassetteBlock::TZXLoopStartBlock{repetitions});
}

// | 0 count N | 2 N signed offsets in blocks from this one |
TQError CassetteTapeTZX::ParseTZXCallSequence(uint64_t& consumed, const uint8_t* body,
                                              uint64_t remaining)
{
    const std::string too_short = "Insufficient bytes remaining in file for a Call Sequence block";
    // Four bytes are asked for even when the count is 0.
    if (remaining < 4)
        return Refuse(too_short);
    const uint64_t count = Word(body);
    consumed = 2 + 2 * count;
    if (remaining < consumed)
        return Refuse(too_short);
    CassetteBlock::TZXCallSequence record;
    record.offsets.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        record.offsets.push_back(static_cast<int16_t>(Word(body + 2 + 2 * i)));
    return AddBlock(0x26, consumed, std::move(record));
}

// | 0 length F of the rest | 2 count N | 3 N choices of (signed offset, text length L, L bytes) |
TQError CassetteTapeTZX::ParseTZXSelect(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    const std::string too_short = "Insufficient bytes for Select block";
    if (remaining < 2)
        return Refuse(too_short);
    const uint64_t end = Word(body) + uint64_t{2};
    consumed = end;
    // A length of 0 leaves no room for the count byte.
    if (remaining < end || end < 3)
        return Refuse(too_short);
    const uint8_t count = body[2];
    if (count == 0)
        return Refuse("No selections present for Select block");

    const auto base = static_cast<int32_t>(GetDeck().GetBlockCount());
    CassetteBlock::TZXSelectBlock record;
    uint64_t position = 3;
    for (uint8_t i = 0; i < count; ++i)
    {
        if (position + 3 > end)
            break;
        const int32_t target = base + static_cast<int16_t>(Word(body + position));
        if (target < 0)
            return Refuse("Select block choice entry # " + std::to_string(i) +
                          " has invalid block #" + std::to_string(target));
        const uint64_t text_length = body[position + 2];
        if (position + 3 + text_length > end)
            break;
        const uint8_t* text = body + position + 3;
        record.choices.push_back({target, std::string(text, text + text_length)});
        position += 3 + text_length;
    }
    // A walk that stopped before the last choice fails even when it happens to end at the end.
    if (record.choices.size() != count || position != end)
        return Refuse("Integrity error in Select block");
    return AddBlock(0x28, consumed, std::move(record));
}

// | 0 length, expected to be 0 and taken as 0 whatever it says |
TQError CassetteTapeTZX::ParseTZXStopTapeIf48K(uint64_t& consumed, const uint8_t* body,
                                               uint64_t remaining)
{
    consumed = 4;
    if (remaining < 4)
        return Refuse("Invalid StopTapeIf48K block length");
    const uint32_t length = DWord(body);
    if (length != 0)
    {
        Report(LogSeverity::warning, "Warning: StopTapeIf48K block length is not zero, but " +
                                         std::to_string(length) +
                                         ". It will be considered zero for compatibility.");
    }
    return AddBlock(0x2A, consumed, CassetteBlock::DummyBlockData{});
}

// | 0 the rest of a joined file's header: "XTape!", 0x1A, major, minor |
TQError CassetteTapeTZX::ParseTZXGlue(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    consumed = 9;
    if (remaining < 9)
        return Refuse("Insufficient bytes remaining in file for Glue block");
    CassetteBlock::TZXGlueBlock record;
    std::copy(body, body + 9, record.bytes.begin());
    return AddBlock(0x5A, consumed, std::move(record));
}
