/*
 * Checks an attached Interface 1 from outside: through its ports, its own query calls, and the
 * events and messages its host records. Each test builds its own Rig, which has the real factory
 * make the device from a ROM written for the test and attach it to a 48K. Many tests first start a
 * motor with a falling clock edge on the control port, because status reads, data reads and
 * cartridge insertion all answer differently while a unit runs. Units are numbered from 1, and an
 * active drive of 0 means that none runs.
 */
#include "peripherals/Interface1.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Interface1TestKit.h"

namespace
{

using namespace if1test;

TEST(Interface1Test, UnitCountComesFromTheOptionElseTheSetting)
{
    MachineSettings settings;
    settings.hardware.interface1Microdrives = 3;
    struct Case
    {
        std::optional<int32_t> option;
        size_t units;
    };
    // An option from 0 to 8 is taken as it stands and hides the setting of 3. One outside that
    // range, such as 9, 255 or -1, gives no units at all: it is neither clamped to 8 nor replaced
    // by the setting.
    for (const Case c : {Case{std::nullopt, 3}, Case{0, 0}, Case{1, 1}, Case{8, 8}, Case{9, 0},
                         Case{255, 0}, Case{-1, 0}})
    {
        // The label -100 marks the case without an option, so a failure there can't be mistaken
        // for the -1 case.
        SCOPED_TRACE(c.option.value_or(-100));
        Rig r(c.option, true, settings);
        ASSERT_NE(r.device, nullptr);
        ASSERT_EQ(r.IF1().GetMicrodriveCount(), c.units);
        for (size_t n = 1; n <= c.units; ++n)
            EXPECT_EQ(r.Unit(n).GetUnit(), n);
    }
}

TEST(Interface1Test, MissingROMLeavesTheDeviceUnattached)
{
    // Rig's constructor expects SetPeripheral to return true here too, so that result does not
    // tell a caller whether the device was made. Only the attached state does.
    Rig r(2, false);
    EXPECT_EQ(r.device, nullptr);
    EXPECT_FALSE(r.rig.M().IsPeripheralAttached(PeripheralId::interface1));
}

TEST(Interface1Test, ROMAtZeroAndAgainAt2000WhilePagedIn)
{
    Rig r;
    const std::vector<uint8_t> rom = TestROM();
    EXPECT_TRUE(r.IF1().IsPageable());
    EXPECT_TRUE(r.IF1().RequiresHardResetOnAttachDetach());
    EXPECT_EQ(r.IF1().GetROMImage().data, rom);
    ASSERT_EQ(r.IF1().GetRegions().size(), 2u);
    EXPECT_EQ(r.IF1().GetRegions()[1].start, 0x2000);
    EXPECT_EQ(r.IF1().GetRegions()[1].romId, RomId::interface1);

    // Read before paging in, to have the value that must come back once the reset has paged the
    // Interface 1 ROM out.
    const uint8_t spectrum_rom = r.rig.M().ReadByte(0x0123);
    r.IF1().SetPagedIn(true);
    for (const uint16_t address : {0x0000, 0x0123, 0x1FFF, 0x2000, 0x2123, 0x3FFF})
    {
        SCOPED_TRACE(address);
        // The 8 KB image fills the 16 KB area twice, so only the low 13 address bits choose the
        // byte: 0x2123 & 0x1FFF is 0x0123, and both addresses read the same value.
        EXPECT_EQ(r.rig.M().ReadByte(address), rom[address & 0x1FFF]);
    }
    // A reset pages the ROM out; the Spectrum rebuilds its map afterwards.
    r.rig.M().Reset();
    EXPECT_FALSE(r.IF1().IsPagedIn());
    EXPECT_EQ(r.rig.M().ReadByte(0x0123), spectrum_rom);
}

TEST(Interface1Test, PortsByAddressBits3And4)
{
    Rig r;
    struct Case
    {
        uint16_t port;
        bool answered;
    };
    // A port is refused only when address bits 3 and 4 are both set. 0xE7 has both clear, 0xEF has
    // only bit 3 set and 0xF7 only bit 4, while 0xFF, 0xFE and 0x18 have both. The other bits
    // don't matter, so 0xFFE7 and 0x0000 are answered as well.
    for (const Case c :
         {Case{0x00E7, true}, Case{0x00EF, true}, Case{0x00F7, true}, Case{0x00FF, false},
          Case{0x0018, false}, Case{0xFFE7, true}, Case{0x0000, true}, Case{0x0008, true},
          Case{0x0010, true}, Case{0x00FE, false}})
    {
        SCOPED_TRACE(c.port);
        // A marker value: a refused read must leave the caller's byte untouched, not just return
        // false.
        uint8_t value = 0x12;
        EXPECT_EQ(r.IF1().ReadPort(c.port, value), c.answered);
        if (!c.answered)
        {
            EXPECT_EQ(value, 0x12);
        }
        // 0x03 is clock and data both high, so repeated control writes bring no falling edge and
        // no motor starts between the cases.
        EXPECT_EQ(r.IF1().WritePort(c.port, 0x03), c.answered);
    }
}

TEST(Interface1Test, CommsPortWithoutInputReadsFFUntilTheFirstReceive)
{
    Rig r;
    EXPECT_EQ(r.In(kCommsPort), 0xFF);
    // With receive enabled and nothing connected, three more reads give 0xFF before 0x7E appears
    // and stays.
    r.Out(kControlPort, kClock | kData | kReceive);
    std::vector<uint8_t> reads;
    for (int i = 0; i < 5; ++i)
        reads.push_back(r.In(kCommsPort));
    EXPECT_EQ(reads, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7E, 0x7E}));
    // Receive off again: the last values stay.
    r.Out(kControlPort, kClock | kData);
    EXPECT_EQ(r.In(kCommsPort), 0x7E);
}

// Each step is a control-port write; the motors and the reported events after it.
TEST(Interface1Test, FallingClockEdgesShiftTheMotorsAlongTheUnits)
{
    // One rig runs through all the steps, so each row depends on the clock level and motors left
    // by the row before it. On a falling edge, low data starts unit 1 and high data leaves it off,
    // while a running motor's place moves on by one unit. Data changes at a steady or rising clock
    // have no effect.
    Rig r(3);
    struct Step
    {
        const char* name;
        uint8_t control;
        bool unit1, unit2, unit3;
        uint32_t active;
    };
    // clang-format off
    const Step steps[] = {
        {"clock high, data low: no edge",   kClock,         false, false, false, 0},
        {"falling edge, data low",          0,              true,  false, false, 1},
        {"rising edge",                     kClock | kData, true,  false, false, 1},
        {"clock stays high",                kClock,         true,  false, false, 1},
        {"falling edge, data high",         kData,          false, true,  false, 2},
        {"clock stays low",                 0,              false, true,  false, 2},
        {"rising edge again",               kClock | kData, false, true,  false, 2},
        {"falling edge, data high",         kData,          false, false, true,  3},
        {"rising edge, data low",           kClock,         false, false, true,  3},
        {"falling edge, data low",          0,              true,  false, false, 1},
    };
    // clang-format on
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        r.Out(kControlPort, s.control);
        EXPECT_EQ(r.Unit(1).IsMotorOn(), s.unit1);
        EXPECT_EQ(r.Unit(2).IsMotorOn(), s.unit2);
        EXPECT_EQ(r.Unit(3).IsMotorOn(), s.unit3);
        EXPECT_EQ(r.IF1().GetActiveDrive(), s.active);
    }
}

TEST(Interface1Test, ActivityReportedByTheNextStatusReadAndStopAtOnce)
{
    Rig r;
    using Events = std::vector<std::pair<HostEvent, uint32_t>>;
    // The first status read reports the idle state once.
    (void)r.In(kControlPort);
    (void)r.In(kControlPort);
    // Two status reads give one event, because an unchanged state is not reported again.
    EXPECT_EQ(r.rig.host.events, (Events{{HostEvent::microdrive_activity, 0}}));
    r.rig.host.events.clear();

    // The control write starts unit 1 but sends no event. The status read that follows reports it.
    r.Clock(false);
    EXPECT_TRUE(r.rig.host.events.empty());
    (void)r.In(kControlPort);
    EXPECT_EQ(r.rig.host.events, (Events{{HostEvent::microdrive_activity, 1}}));
    r.Clock(true);
    (void)r.In(kControlPort);
    EXPECT_EQ(r.rig.host.events,
              (Events{{HostEvent::microdrive_activity, 1}, {HostEvent::microdrive_activity, 2}}));
    r.rig.host.events.clear();

    // Unit 2 passes the motor on to nothing: stopped, reported at the control write.
    r.Clock(true);
    EXPECT_EQ(r.rig.host.events, (Events{{HostEvent::microdrive_activity, 0}}));
}

TEST(Interface1Test, StatusOfARunningUnitGoes15HighThen16Low)
{
    Rig r;
    // The trailing 0 leaves the cartridge unprotected. Status bit 0 therefore stays high, which
    // the check of all bits but 1 and 2 in the loop relies on.
    ASSERT_EQ(r.Insert("a.mdr", MakeImage(4, {0})), TQError::ok);
    EXPECT_EQ(r.In(kControlPort), 0xFF); // no unit running
    r.Clock(false);
    std::string pattern;
    // 62 reads are two full cycles of 31, which shows that the pattern starts again with 15 high
    // reads.
    for (int i = 0; i < 62; ++i)
    {
        const uint8_t status = r.In(kControlPort);
        EXPECT_EQ(status | 0x06, 0xFF);
        // Bits 1 and 2 must change together. If only one of them is low, the '?' spoils the
        // comparison.
        pattern += (status & 0x06) == 0x06 ? 'H' : (status & 0x06) == 0 ? 'L' : '?';
    }
    const std::string cycle = std::string(15, 'H') + std::string(16, 'L');
    EXPECT_EQ(pattern, cycle + cycle);
}

TEST(Interface1Test, ProtectedCartridgeClearsStatusBit0WhileRunning)
{
    Rig r;
    ASSERT_EQ(r.Insert("p.mdr", MakeImage(2, {1})), TQError::ok);
    EXPECT_TRUE(r.Unit(1).IsProtected());
    // Protection alone does not show in the status: bit 0 stays high until the unit with the
    // cartridge runs.
    EXPECT_EQ(r.In(kControlPort) & 0x01, 0x01);
    r.Clock(false);
    EXPECT_EQ(r.In(kControlPort) & 0x01, 0x00);
}

TEST(Interface1Test, DataPortWithoutAReadyUnitReadsFFAndWarnsOnce)
{
    for (const std::optional<int32_t> units : {std::optional<int32_t>(0), std::optional(2)})
    {
        SCOPED_TRACE(*units);
        Rig r(units);
        r.Clock(false); // a running unit without a cartridge does not count
        EXPECT_EQ(r.In(kDataPort), 0xFF);
        EXPECT_EQ(r.In(kDataPort), 0xFF);
        // Two reads, one message: the warning is not repeated for the same device.
        ASSERT_EQ(r.rig.host.messages.size(), 1u);
        EXPECT_EQ(r.rig.host.messages[0].first,
                  "Interface 1's Port $E7 has been read without any Microdrive units being ready "
                  "and\ncontaining formatted cartridges. This would have frozen a real ZX "
                  "Spectrum.");
        EXPECT_EQ(r.rig.host.messages[0].second, 1);
    }
}

TEST(Interface1Test, InsertRefusedWhileAMotorRunsOrTheFileIsInAnotherUnit)
{
    Rig r;
    const std::vector<uint8_t> image = MakeImage(3, {0});
    WriteFile(r.Folder() / "same.mdr", image);
    WriteFile(r.Folder() / "SAME.mdr", image);
    const std::string path = (r.Folder() / "same.mdr").string();
    // Put straight into unit 2, because the interface's own InsertCartridge fills unit 1.
    ASSERT_EQ(r.Unit(2).InsertCartridge(std::make_shared<DataSource>(path), false), TQError::ok);
    EXPECT_TRUE(r.IF1().IsImageInAnotherDrive(path));

    EXPECT_EQ(r.IF1().InsertCartridge(std::make_shared<DataSource>(path)), TQError::in_use);
    EXPECT_FALSE(r.Unit(1).HasCartridge());
    // Names differing only in case are different files here.
    const std::string upper = (r.Folder() / "SAME.mdr").string();
    EXPECT_EQ(r.IF1().InsertCartridge(std::make_shared<DataSource>(upper)), TQError::ok);
    EXPECT_TRUE(r.Unit(1).HasCartridge());

    r.Clock(false);
    // The running motor is enough for a refusal, and the cartridge already in unit 1 stays there.
    EXPECT_EQ(r.IF1().InsertCartridge(std::make_shared<DataSource>(upper)), TQError::device_busy);
    EXPECT_EQ(r.Unit(1).GetCartridge()->GetFullPath(), upper);

    // No unit at all: nowhere to put it.
    Rig none(0);
    EXPECT_EQ(none.IF1().InsertCartridge(std::make_shared<DataSource>(path)),
              TQError::hardware_not_present);
}

TEST(Interface1Test, DumpListsEachUnitsPowerAndCartridge)
{
    Rig r(3);
    ASSERT_EQ(r.Insert("d.mdr", MakeImage(1)), TQError::ok);
    // Only the motor gives a unit power in the listing. Unit 1 would show its cartridge without
    // this edge, but not "Has Power: true".
    r.Clock(false);
    std::vector<std::string> lines;
    r.IF1().DumpState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ZX Interface 1", "  Paged in: false",
                         "  Requires Hard Reset On Attach/Detach: true", "  Microdrives Present:",
                         "    Microdrive #1 - Has Power: true, Has Cart: true",
                         "    Microdrive #2 - Has Power: false, Has Cart: false",
                         "    Microdrive #3 - Has Power: false, Has Cart: false"}));
}

} // namespace
