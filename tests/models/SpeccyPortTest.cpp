/*
 * Checks what port reads and writes do on a 48K machine as the keyboard, a key spooler, attached
 * devices and a tape deck take part. A read is offered to the devices first, and the ULA's byte,
 * made of key bits and the EAR level, appears on an even port when no device answers. A write
 * passes the devices in another order and reaches the ULA only if none of them claims it. The tape
 * tests put a scripted deck behind the same port: it can supply the EAR level or the whole byte,
 * and it can take a block from a trapped ROM save.
 */
#include "models/Speccy.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "machine/KeyboardInput.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "models/SpeccyPortPolling.h"
#include "models/SpeccyTapeDeck.h"

namespace
{

using speccytest::MachineOptions;
using speccytest::Rig;

// A key on the matrix: row i answers address line A(8 + i), bit b is the key's data bit.
struct MatrixKey
{
    uint32_t row;
    uint32_t bit;
};

constexpr MatrixKey kCapsShift{0, 0};
constexpr MatrixKey kV{0, 4};
constexpr MatrixKey kA{1, 0};
constexpr MatrixKey kO{5, 1};
constexpr MatrixKey kSpace{7, 0};
constexpr MatrixKey kM{7, 2};

// Pressed keys read as 0 in bits 0-4, and bit 6 is the EAR level. With the level low an idle read
// is 0xBF; CAPS SHIFT and V clear bits 0 and 4, which gives 0xAE. A 0 in the port's high byte
// selects a row, so high byte 0 merges the eight of them.
struct KeyboardReadCase
{
    const char* name;
    std::vector<MatrixKey> held;
    uint16_t port;
    uint8_t lastFE;
    bool issue2;
    uint8_t expected;
};

// clang-format off
const KeyboardReadCase kKeyboardReadCases[] = {
    {"nothing held",                         {},               0xFEFE, 0x00, false, 0xBF},
    {"CAPS SHIFT on its half-row",           {kCapsShift},     0xFEFE, 0x00, false, 0xBE},
    {"CAPS SHIFT not on another half-row",   {kCapsShift},     0xFDFE, 0x00, false, 0xBF},
    {"two keys of one half-row",             {kCapsShift, kV}, 0xFEFE, 0x00, false, 0xAE},
    {"high byte 0 reads every half-row",     {kA, kO},         0x00FE, 0x00, false, 0xBC},
    {"two half-rows selected, a third not",  {kA, kSpace},     0xFCFE, 0x00, false, 0xBE},
    {"key with the EAR output high",         {kSpace},         0x7FFE, 0x10, false, 0xFE},
    {"key with MIC high on an Issue 2",      {kM},             0x7FFE, 0x08, true,  0xFB},
    {"key with MIC high on an Issue 3",      {kM},             0x7FFE, 0x08, false, 0xBB},
    {"key on a half-row not selected",       {kA},             0xFBFE, 0x00, false, 0xBF},
};
// clang-format on

TEST(SpeccyPortTest, KeyboardRowsAndEARBits)
{
    for (const KeyboardReadCase& c : kKeyboardReadCases)
    {
        SCOPED_TRACE(c.name);
        MachineOptions options;
        options.issue2 = c.issue2;
        Rig rig(options);
        KeyboardInput input;
        // The input holds pressed keys as 1 bits; the port read inverts them.
        for (const MatrixKey& key : c.held)
            input.baseRows[key.row] |= static_cast<uint8_t>(1u << key.bit);
        // The machine rebuilds its rows when this count changes, so a change to baseRows has to be
        // followed by a step of it.
        ++input.changeCount;
        rig.M().SetKeyboardInput(&input);
        // With no tape deck attached, bit 6 follows this output: 0x10 raises it on either issue,
        // 0x08 only on an Issue 2.
        rig.M().WritePort(0x00FE, c.lastFE);
        EXPECT_EQ(rig.M().ReadPort(c.port), c.expected);
    }
}

// Bits 0-2 of a code give the half-row and the bits above them the key, both counted opposite to
// the matrix: row = 7 - half-row, bit = 4 - key. V is half-row 7, key 0, hence row 0, bit 4. A key
// number above 4 sets nothing.
struct KeyCodeCase
{
    const char* name;
    uint16_t code;
    int row; // -1: nothing set
    uint32_t bit;
};

// clang-format off
const KeyCodeCase kKeyCodeCases[] = {
    {"SPACE: half-row 0, key 4",  0x00 | (4 << 3), 7, 0},
    {"ENTER: half-row 1, key 4",  0x01 | (4 << 3), 6, 0},
    {"CAPS SHIFT: half-row 7",    0x07 | (4 << 3), 0, 0},
    {"V: half-row 7, key 0",      0x07,            0, 4},
    {"5: half-row 4, key 0",      0x04,            3, 4},
    {"no key",                    0xFF,            -1, 0},
    {"key number beyond the row", 0x02 | (5 << 3), -1, 0},
};
// clang-format on

TEST(SpeccyPortTest, KeyCodesNameAHalfRowAndADataBit)
{
    Rig rig{MachineOptions()};
    for (const KeyCodeCase& c : kKeyCodeCases)
    {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 8> matrix{};
        rig.M().SetKeyInMatrix(matrix, c.code);
        std::array<uint8_t, 8> expected{};
        if (c.row >= 0)
            expected[static_cast<size_t>(c.row)] = static_cast<uint8_t>(1u << c.bit);
        EXPECT_EQ(matrix, expected);
    }
}

TEST(SpeccyPortTest, KeyBitsAreCachedUntilTheInputChanges)
{
    Rig rig{MachineOptions()};
    KeyboardInput input;
    input.baseRows[1] = 0x01; // A
    input.changeCount = 1;
    rig.M().SetKeyboardInput(&input);
    rig.M().WritePort(0x00FE, 0x00); // EAR output low
    EXPECT_EQ(rig.M().ReadPort(0xFDFE), 0xBE);

    // Released without telling anybody: the cached bits stand for the same high byte, and a
    // different high byte is worked out from the rows built at the last change.
    input.baseRows[1] = 0x00;
    EXPECT_EQ(rig.M().ReadPort(0xFDFE), 0xBE);
    EXPECT_EQ(rig.M().ReadPort(0x00FE), 0xBE);

    // The cache keeps only bits 0-4: the EAR output written since then still shows.
    rig.M().WritePort(0x00FE, 0x10);
    // Bit 0 is still low from the stale A key, while bit 6 already shows the new output: 0xBE
    // becomes 0xFE.
    EXPECT_EQ(rig.M().ReadPort(0x00FE), 0xFE);

    // Only now are the rows rebuilt, and the released key disappears.
    ++input.changeCount;
    EXPECT_EQ(rig.M().ReadPort(0x00FE), 0xFF);
}

TEST(SpeccyPortTest, ExtendedKeysPressAShiftedPair)
{
    Rig rig{MachineOptions()};
    KeyboardInput input;
    input.stateWords[static_cast<size_t>(ControllerType::keyboard)] = 0x0040; // DELETE
    input.changeCount = 1;
    rig.M().SetKeyboardInput(&input);
    rig.M().WritePort(0x00FE, 0x00);           // EAR output low
    // DELETE is typed as CAPS SHIFT with 0, so bit 0 goes low in row 0 and in row 4 and the SPACE
    // row stays idle.
    EXPECT_EQ(rig.M().ReadPort(0xFEFE), 0xBE); // CAPS SHIFT
    EXPECT_EQ(rig.M().ReadPort(0xEFFE), 0xBE); // 0
    EXPECT_EQ(rig.M().ReadPort(0x7FFE), 0xBF);
    // The shifted pair goes into the machine's own rows; the caller's input is left as it was.
    EXPECT_EQ(input.baseRows, (std::array<uint8_t, 8>{}));
}

// A keyboard spooler that types the key codes it is given, with the ROM always ready.
class ScriptedTarget : public KeyboardSpoolerMachineTarget
{
public:
    ScriptedTarget(Machine& machine, std::vector<uint16_t> keys)
        : KeyboardSpoolerMachineTarget(machine, nullptr), m_keys(std::move(keys))
    {
    }
    // Ignores the queued text and hands over the scripted codes, so the string given to QueueKeys
    // does not decide what is typed.
    TQError TranslateTextToKeys(KeyQueueEntry& entry) override
    {
        entry.keys = m_keys;
        return TQError::ok;
    }
    bool IsSystemReadyForKeyboardAssist() override { return true; }
    uint32_t GetSpoolSettleCount() override { return 1; }

private:
    std::vector<uint16_t> m_keys;
};

TEST(SpeccyPortTest, SpooledKeyIsSeenWhileTheMatrixIsNotRead)
{
    Rig rig{MachineOptions()};
    KeyboardInput input;
    input.baseRows[1] = 0x01; // A held by the user
    input.changeCount = 1;
    rig.M().SetKeyboardInput(&input);
    rig.M().WritePort(0x00FE, 0x00); // EAR output low

    // CAPS SHIFT (half-row 7, key 4) together with Z (half-row 7, key 3).
    const uint16_t caps_z = static_cast<uint16_t>(((0x07 | (4 << 3)) << 8) | (0x07 | (3 << 3)));
    ScriptedTarget target(rig.M(), {caps_z});
    KeyboardSpooler spooler(target);
    rig.M().SetKeyboardSpooler(&spooler);
    ASSERT_EQ(spooler.QueueKeys("z", false), TQError::ok);

    EXPECT_EQ(rig.M().ReadPort(0xFEFE), 0xBC);
    EXPECT_EQ(rig.M().ReadPort(0xFDFE), 0xBF); // the user's A is not read while typing
    EXPECT_EQ(rig.M().ReadPort(0x00FE), 0xBC);
    EXPECT_EQ(rig.M().GetKeyboardSpooler(), &spooler);
}

// --- Device polling ------------------------------------------------------------------------------

// A device that notes every access offered to it in a log shared by all devices.
class PollDevice : public Peripheral
{
public:
    PollDevice(Machine& machine, PeripheralId id, std::vector<uint32_t>& log)
        : Peripheral(machine, id), m_log(log)
    {
    }
    bool IsPageable() const override { return false; }
    // Logs the call whether or not the device answers, so the log shows who was asked. The return
    // value says if it answered, and value is left untouched when it did not.
    bool ReadPort(uint16_t /*address*/, uint8_t& value) override
    {
        m_log.push_back(PeripheralIndex(GetId()));
        if (readValue)
            value = *readValue;
        return readValue.has_value();
    }
    bool WritePort(uint16_t /*address*/, uint8_t /*value*/) override
    {
        m_log.push_back(PeripheralIndex(GetId()));
        return answersWrites;
    }

    std::optional<uint8_t> readValue;
    bool answersWrites = false;

private:
    std::vector<uint32_t>& m_log;
};

// Every device a 48K accepts, attached.
class PollRig
{
public:
    PollRig() : rig(MachineOptions())
    {
        // The factory must be set before the first SetPeripheral, which builds its device through
        // it. It keeps this, and the devices keep a reference to log, so a PollRig has to stay
        // where it was built.
        rig.host.factory = [this](Machine& machine, PeripheralId id)
        { return std::make_unique<PollDevice>(machine, id, log); };
        for (uint32_t index = 0; index < kPeripheralCount; ++index)
        {
            const PeripheralId id = PeripheralAt(index);
            // Refused devices are skipped, so the expected poll orders hold only the ids a 48K
            // takes.
            if (rig.M().CanAttachPeripheral(id))
            {
                EXPECT_TRUE(rig.M().SetPeripheral(id, true));
            }
        }
    }
    PollDevice& Device(uint32_t index)
    {
        // The cast holds because the factory makes nothing but PollDevice. The index must name an
        // attached device.
        return *static_cast<PollDevice*>(rig.M().GetPeripheral(PeripheralAt(index)));
    }

    Rig rig;
    std::vector<uint32_t> log;
};

TEST(SpeccyPortTest, DevicesArePolledInTheFixedOrders)
{
    PollRig poll;
    (void)poll.rig.M().ReadPort(0x00FE);
    // Neither order follows the ids, and the two lists differ: 0, 22, 1 and 8 are asked only on
    // reads, 14 and 17 only on writes.
    EXPECT_EQ(poll.log, (std::vector<uint32_t>{6, 4, 13, 2, 3, 0, 22, 1, 12, 16, 7, 8}));

    poll.log.clear();
    poll.rig.M().WritePort(0x00FE, 0x01);
    EXPECT_EQ(poll.log, (std::vector<uint32_t>{3, 7, 6, 4, 13, 2, 12, 14, 16, 17}));
    EXPECT_EQ(poll.rig.M().GetLastFEValue(), 0x01); // nobody answered: the ULA took it
}

// An answer does not stop the polling; a later one replaces it. Later means later in the poll
// order, not a higher id: 13 is asked before 1, so 0x33 from device 1 beats 0x44.
struct PollReadCase
{
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> answers; // device id, value
    uint16_t port;
    uint8_t expected;
    size_t polled; // devices asked
};

// clang-format off
const PollReadCase kPollReadCases[] = {
    {"nobody answers an even port: the ULA",  {},                               0x00FE, 0xA0, 12},
    {"nobody answers an odd port: the bus",   {},                               0x00FF, 0xFF, 12},
    {"one device answers, no ULA",            {{6, 0x11}},                      0x00FE, 0x11, 12},
    {"the later answer wins",                 {{6, 0x11}, {16, 0x22}},          0x00FE, 0x22, 12},
    {"the later answer wins, reverse ids",    {{1, 0x33}, {13, 0x44}},          0x001F, 0x33, 12},
    {"MicroSpeech after the list",            {{16, 0x22}, {7, 0x55}},          0x00FE, 0x55, 12},
    {"MicroSource ends the read",             {{16, 0x22}, {7, 0x55}, {8, 0x66}}, 0x00FE, 0x66, 12},
};
// clang-format on

TEST(SpeccyPortTest, PolledReadAnswers)
{
    for (const PollReadCase& c : kPollReadCases)
    {
        SCOPED_TRACE(c.name);
        PollRig poll;
        KeyboardInput input;
        input.baseRows.fill(0x1F); // every key: shows whenever the ULA answers
        input.changeCount = 1;
        poll.rig.M().SetKeyboardInput(&input);
        poll.rig.M().WritePort(0x00FE, 0x00);
        // Drops the entries made by the border write above, so that polled counts the read alone.
        poll.log.clear();
        for (const auto& [id, value] : c.answers)
            poll.Device(id).readValue = value;
        // At T-state 0 the beam is outside the display, so an unanswered odd port reads 0xFF and
        // no screen byte.
        poll.rig.CPU().tStates = 0; // outside the display fetch
        EXPECT_EQ(poll.rig.M().ReadPort(c.port), c.expected);
        EXPECT_EQ(poll.log.size(), c.polled);
    }
}

TEST(SpeccyPortTest, AnsweredWriteNeverReachesTheULA)
{
    PollRig poll;
    poll.Device(12).answersWrites = true;
    const auto log_before = poll.rig.M().GetCanvas()->GetBorderLog().size();
    poll.rig.M().WritePort(0x00FE, 0x07);
    EXPECT_EQ(poll.log.size(), 10u); // the devices after it are still offered the write
    // The latch keeps the value it had before, not the 0x07 written, and the border log does not
    // grow either.
    EXPECT_EQ(poll.rig.M().GetLastFEValue(), 0x18);
    EXPECT_EQ(poll.rig.M().GetCanvas()->GetBorderLog().size(), log_before);
}

TEST(SpeccyPortTest, DetachedDeviceIsNoLongerPolled)
{
    PollRig poll;
    ASSERT_TRUE(poll.rig.M().SetPeripheral(PeripheralId::zx_printer, false));
    (void)poll.rig.M().ReadPort(0x00FE);
    // The printer has id 6 and was first in the read order, so device 4 now leads and 11 of the 12
    // remain.
    EXPECT_EQ(poll.log.front(), 4u);
    EXPECT_EQ(poll.log.size(), 11u);
    const auto& events = poll.rig.host.events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(HostEvent::peripheral_detached, 6u));
}

// --- Tape ----------------------------------------------------------------------------------------

class FakeTapeDeck : public SpeccyTapeDeck
{
public:
    struct Block
    {
        uint16_t start;
        uint16_t length;
        uint8_t flag;
        bool operator==(const Block&) const = default;
    };

    bool IsTapeLoaded() const override { return loaded; }
    bool IsPlaying() const override { return playing; }
    bool IsPaused() const override { return paused; }
    bool IsRecording() const override { return recording; }
    bool GetEarLevel() const override { return ear; }
    // Counts the offer before deciding. Returning false leaves the machine to build the byte
    // itself; returning true replaces the whole byte.
    bool OnEarRead(SpeccyFlashLoader&, uint8_t& value) override
    {
        ++earReads;
        if (!loaderValue)
            return false;
        value = *loaderValue;
        return true;
    }
    bool AddSavedTAPBlock(uint16_t start, uint16_t length, uint8_t flag) override
    {
        // Length 0 is refused here because a save of one byte has only its flag and leaves no data
        // for a block.
        if (!recording || length == 0 || !accepts)
            return false;
        blocks.push_back({start, length, flag});
        return true;
    }

    bool loaded = true;
    bool playing = false;
    bool paused = false;
    bool recording = false;
    bool ear = false;
    bool accepts = true;
    std::optional<uint8_t> loaderValue;
    int earReads = 0;
    std::vector<Block> blocks;
};

// A playing tape sets bit 6 in place of the EAR output: a low level beats 0x10 and gives 0xBF.
// Paused or stopped, the deck is still offered the read once, but the output level shows. Without
// a tape it is not asked at all.
struct EarCase
{
    const char* name;
    bool loaded;
    bool playing;
    bool paused;
    bool ear;
    uint8_t lastFE;
    std::optional<uint8_t> loaderValue;
    uint8_t expected;
    int earReads;
};

// clang-format off
const EarCase kEarCases[] = {
    {"no tape",                       false, true,  false, true,  0x00, std::nullopt, 0xBF, 0},
    {"playing, EAR high",             true,  true,  false, true,  0x00, std::nullopt, 0xFF, 1},
    {"playing, EAR low over output",  true,  true,  false, false, 0x10, std::nullopt, 0xBF, 1},
    {"paused",                        true,  true,  true,  true,  0x00, std::nullopt, 0xBF, 1},
    {"stopped",                       true,  false, false, true,  0x00, std::nullopt, 0xBF, 1},
    {"loader answers",                true,  true,  false, true,  0x00, 0x5A,         0x5A, 1},
    {"loader answers, deck stopped",  true,  false, false, false, 0x00, 0x21,         0x21, 1},
};
// clang-format on

TEST(SpeccyPortTest, EARBitFollowsThePlayingTape)
{
    for (const EarCase& c : kEarCases)
    {
        SCOPED_TRACE(c.name);
        Rig rig{MachineOptions()};
        FakeTapeDeck deck;
        deck.loaded = c.loaded;
        deck.playing = c.playing;
        deck.paused = c.paused;
        deck.ear = c.ear;
        deck.loaderValue = c.loaderValue;
        rig.M().SetTapeDeck(&deck);
        rig.M().WritePort(0x00FE, c.lastFE);
        EXPECT_EQ(rig.M().ReadPort(0xFEFE), c.expected);
        EXPECT_EQ(deck.earReads, c.earReads);
    }
}

// The registers of the ROM's SA-BYTES at its first OUT: IX the start, DE the length, A' the flag.
void SetSaveRegisters(Rig& rig)
{
    // These values meet the trap's register conditions: interrupts off, B 0, A' 0xFF, and a block
    // that ends below the top of memory. The refusal cases start from here and break one condition
    // at a time.
    SpecZ80& cpu = rig.CPU();
    cpu.IFF1 = false;
    cpu.SetAF(0x1E45);
    cpu.SetAF2(0xFF81);
    cpu.SetBC(0x003B);
    cpu.SetIX(0x8000);
    cpu.SetDE(0x0011);
    cpu.SetSP(0x9000);
    cpu.PC = 0x04D8;
    // Little-endian return address 0x1234 at SP, for the trap to return to.
    const uint8_t return_address[] = {0x34, 0x12};
    rig.Poke(0x9000, return_address);
}

TEST(SpeccyPortTest, SaveTrapCompletesTheROMRoutine)
{
    Rig rig{MachineOptions()};
    FakeTapeDeck deck;
    deck.recording = true;
    rig.M().SetTapeDeck(&deck);
    SetSaveRegisters(rig);

    // Only the low byte of the port has to be 0xFE; the high byte 0x7F does not prevent the trap.
    rig.M().WritePort(0x7FFE, 0x02); // MIC low, red border
    ASSERT_EQ(deck.blocks.size(), 1u);
    // The flag byte is counted in DE but is not part of the block: start 0x8000 + 1, length 0x11 -
    // 1. The flag itself reaches the deck as 1 for 0xFF and 0 for 0x00.
    EXPECT_EQ(deck.blocks[0], (FakeTapeDeck::Block{0x8001, 0x0010, 1}));
    const SpecZ80& cpu = rig.CPU();
    // The registers end as if the routine had run: DE counted down past zero, AF and AF'
    // exchanged, IX advanced by 0x11 to 0x8011, and the return address popped, so SP is 2 higher.
    EXPECT_EQ(cpu.DE(), 0xFFFF);
    EXPECT_EQ(cpu.AF(), 0xFF81);
    EXPECT_EQ(cpu.AF2(), 0x1E45);
    EXPECT_EQ(cpu.IX(), 0x8011);
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_EQ(cpu.SP(), 0x9002);
    EXPECT_EQ(rig.M().GetLastFEValue(), 0x02);
}

// One change to a state that would otherwise be trapped. For the block past the top, 0xFFF0 + 0x11
// = 0x10001, one byte more than memory holds.
struct SaveRefusalCase
{
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(Rig&, FakeTapeDeck&);
    uint16_t port;
    uint8_t value;
};

// clang-format off
const SaveRefusalCase kSaveRefusalCases[] = {
    {"interrupts enabled",      [](Rig& r, FakeTapeDeck&) { r.CPU().IFF1 = true; },      0x00FE, 0x00},
    {"flag byte neither 0 nor FF", [](Rig& r, FakeTapeDeck&) { r.CPU().SetAF2(0x5581); }, 0x00FE, 0x00},
    {"B not 0",                 [](Rig& r, FakeTapeDeck&) { r.CPU().SetBC(0x013B); },    0x00FE, 0x00},
    {"block past the top",      [](Rig& r, FakeTapeDeck&) { r.CPU().SetIX(0xFFF0); },    0x00FE, 0x00},
    {"length 0",                [](Rig& r, FakeTapeDeck&) { r.CPU().SetDE(0x0000); },    0x00FE, 0x00},
    {"MIC high",                [](Rig&, FakeTapeDeck&) {},                              0x00FE, 0x08},
    {"even port other than FE", [](Rig&, FakeTapeDeck&) {},                              0x00FC, 0x00},
    {"deck not recording",      [](Rig&, FakeTapeDeck& d) { d.recording = false; },      0x00FE, 0x00},
    {"deck refuses the block",  [](Rig&, FakeTapeDeck& d) { d.accepts = false; },        0x00FE, 0x00},
    {"length 1: nothing after the flag", [](Rig& r, FakeTapeDeck&) { r.CPU().SetDE(0x0001); }, 0x00FE, 0x00},
};
// clang-format on

TEST(SpeccyPortTest, SaveTrapLeavesTheCPUAloneUnlessAllConditionsHold)
{
    for (const SaveRefusalCase& c : kSaveRefusalCases)
    {
        SCOPED_TRACE(c.name);
        Rig rig{MachineOptions()};
        FakeTapeDeck deck;
        deck.recording = true;
        rig.M().SetTapeDeck(&deck);
        SetSaveRegisters(rig);
        c.change(rig, deck);
        const SpecZ80& cpu = rig.CPU();
        // Taken after the change, which may itself alter a register, so the comparison shows only
        // what the write did.
        const std::array<uint16_t, 6> before = {cpu.AF(), cpu.AF2(), cpu.DE(),
                                                cpu.IX(), cpu.SP(),  cpu.PC};
        rig.M().WritePort(c.port, c.value);
        EXPECT_TRUE(deck.blocks.empty());
        EXPECT_EQ(
            (std::array<uint16_t, 6>{cpu.AF(), cpu.AF2(), cpu.DE(), cpu.IX(), cpu.SP(), cpu.PC}),
            before);
        EXPECT_EQ(rig.M().GetLastFEValue(), c.value); // the ULA took the write either way
    }
}

// The limit just met: 0xFFEF + 0x11 = 0x10000 is still accepted. The block runs from 0xFFF0 to
// 0xFFFF, and IX wraps to 0x0000.
TEST(SpeccyPortTest, SaveTrapTakesABlockEndingAtTheTopOfMemory)
{
    Rig rig{MachineOptions()};
    FakeTapeDeck deck;
    deck.recording = true;
    rig.M().SetTapeDeck(&deck);
    SetSaveRegisters(rig);
    rig.CPU().SetIX(0xFFEF); // IX + DE = 0x10000
    rig.CPU().SetAF2(0x0001);
    rig.M().WritePort(0x00FE, 0x00);
    ASSERT_EQ(deck.blocks.size(), 1u);
    EXPECT_EQ(deck.blocks[0], (FakeTapeDeck::Block{0xFFF0, 0x0010, 0}));
    EXPECT_EQ(rig.CPU().IX(), 0x0000);
}

} // namespace
