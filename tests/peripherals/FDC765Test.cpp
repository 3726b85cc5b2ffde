// The +3's floppy controller driven through its two registers with scripted command sequences,
// as the +3's ROM drives it: the main status by phase, command intake, Specify, Sense Drive
// Status, seeks and Sense Interrupt Status, and the read, write, format and scan commands on
// images built here, with the result bytes of each ending.

#include "peripherals/FDC765.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DataSource.h"
#include "models/SpeccyPlus3.h"
#include "models/SpeccyTestKit.h"
#include "support/DSKImageBuilder.h"
#include "support/LogCapture.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using testsupport::DSKLayout;

// Each code carries the MF bit, 0x40, on top of the command number, so Read Data is 0x06 + 0x40 =
// 0x46. The single density cases send 0x06 and 0x0A literally instead.
constexpr uint8_t kReadData = 0x46; // MF set
constexpr uint8_t kReadDeleted = 0x4C;
constexpr uint8_t kWriteData = 0x45;
constexpr uint8_t kWriteDeleted = 0x49;
constexpr uint8_t kReadTrack = 0x42;
constexpr uint8_t kReadID = 0x4A;
constexpr uint8_t kFormat = 0x4D;
constexpr uint8_t kScanEqual = 0x51;
constexpr uint8_t kScanLowOrEqual = 0x59;
constexpr uint8_t kScanHighOrEqual = 0x5D;
constexpr uint8_t kSeek = 0x0F;
constexpr uint8_t kRecalibrate = 0x07;
constexpr uint8_t kSenseInterrupt = 0x08;
constexpr uint8_t kSenseDrive = 0x04;
constexpr uint8_t kSpecify = 0x03;
constexpr uint32_t kPlus3Clock = 3546900;

// Offsets of a sector's id inside an image BuildStandardDSK made.
size_t SectorEntry(const DSKLayout& layout, uint8_t track, uint8_t side, uint8_t g)
{
    // A track takes a 256-byte header and its sectors of 128 << n bytes: nine sectors with n = 2
    // give 256 + 9 * 512 = 4864.
    const size_t track_size = 256 + static_cast<size_t>(layout.sectors) * (size_t{128} << layout.n);
    // The first 256 skips the disk header and the 24 leads to the track's list of 8-byte sector
    // entries. g counts from 0 in list order and is not the sector's R: track 0, side 0, g 2 gives
    // 256 + 24 + 16 = 296, the entry of sector 3 in a standard layout.
    return 256 + (static_cast<size_t>(track) * layout.sides + side) * track_size + 24 + 8 * g;
}

Bytes SectorData(const DSKLayout& layout, uint8_t track, uint8_t side, uint8_t r)
{
    // Rebuilds a sector's expected contents from its track, side and R, so a read that returns the
    // wrong sector can be told from the right one.
    Bytes data(size_t{128} << layout.n);
    for (uint32_t i = 0; i < data.size(); ++i)
        data[i] = testsupport::SectorByte(track, side, r, i);
    return data;
}

// A +3 without ROMs whose controller the test drives directly; drive B on request. Time is moved
// on by hand and the frame-end service called as the model calls it.
class FDC765Test : public ::testing::Test
{
protected:
    void SetUp() override { MakeMachine(false); }

    // Replaces the machine, and with it the controller, its drives and the disks in them, so disks
    // have to be inserted again afterwards. The host is shared between the machines and keeps the
    // events it has recorded.
    void MakeMachine(bool drive_b)
    {
        MachineSettings settings = speccytest::TimingSettings(false);
        settings.hardware.plus3DriveB = drive_b;
        machine = std::make_unique<SpeccyPlus3>(MachineModel::plus3, &host, settings);
        machine->SetROMCache(m_cache.get());
        ASSERT_EQ(machine->Initialise(), TQError::ok);
        // The old machine went with the assignment above, so fdc is fetched again before anything
        // uses it.
        fdc = dynamic_cast<FDC765*>(machine->GetFloppyController());
        ASSERT_NE(fdc, nullptr);
    }

    void Send(const Bytes& bytes)
    {
        // The phase is not checked here: a command may be split over several calls, and bytes that
        // the controller does not want are simply written.
        for (const uint8_t byte : bytes)
            fdc->WriteDataRegister(byte);
    }

    uint8_t Status() { return fdc->ReadStatusRegister(); }

    // The result phase's bytes, read until the controller goes back to standby.
    Bytes Result()
    {
        Bytes bytes;
        // The answers are 1, 2 or 7 bytes long. The limit of 16 ends the loop if the controller
        // never leaves the result phase, so the test fails on the size instead of hanging.
        while (fdc->GetPhase() == FDC765::Phase::result && bytes.size() < 16)
            bytes.push_back(fdc->ReadDataRegister());
        return bytes;
    }

    // Reads bytes while the execution phase offers them, as the ROM's loop does.
    Bytes ExecutionData()
    {
        Bytes bytes;
        // RQM with DIO means that a byte waits for the processor. A command that fails before its
        // transfer is already in the result phase, so the answer is then empty and the result
        // bytes stay unread.
        while (fdc->GetPhase() == FDC765::Phase::execution &&
               (Status() & (FDC765::kRQM | FDC765::kDIO)) == (FDC765::kRQM | FDC765::kDIO))
            bytes.push_back(fdc->ReadDataRegister());
        return bytes;
    }

    // Sends bytes while the execution phase asks for them; false when it stopped asking.
    bool SendExecutionData(const Bytes& bytes)
    {
        for (const uint8_t byte : bytes)
        {
            // RQM without DIO means that the controller wants a byte. The test comes before each
            // byte, so true says that every byte was asked for, not that the command has ended: a
            // partial transfer also returns true.
            if (fdc->GetPhase() != FDC765::Phase::execution ||
                (Status() & (FDC765::kRQM | FDC765::kDIO)) != FDC765::kRQM)
                return false;
            fdc->WriteDataRegister(byte);
        }
        return true;
    }

    // The name counts as the disk's path when the controller looks for the same disk in another
    // drive, so two disks inserted together need different names.
    void Insert(uint8_t unit, const Bytes& image, const std::string& name = "disk.dsk")
    {
        auto source = std::make_shared<DataSource>();
        source->SetInMemoryData(memview(image), name);
        ASSERT_EQ(fdc->InsertDisk(unit, source), TQError::ok);
    }

    // The motor is bit 3 of port 0x1FFD, so it is switched through the machine and not through the
    // controller. The write also clears the port's other bits.
    void Motor(bool on) { machine->WritePort(0x1FFD, on ? 0x08 : 0x00); }

    void Wait(uint64_t t_states)
    {
        // The clock moves in one jump and the service is called once, so the controller has to
        // catch up with everything that fell due in between, such as several head steps.
        machine->SetElapsedTStates(machine->GetElapsedTStates() + t_states);
        fdc->ServiceFrameEnd();
    }

    // Collects every interrupt pending (the ready changes of a motor switched on).
    void DrainInterrupts()
    {
        // With nothing pending, Sense Interrupt Status answers the single byte 0x80, while an
        // interrupt gives two bytes, ST0 and PCN. A size of 1 therefore means that the queue is
        // empty; the bound keeps the loop finite.
        for (int i = 0; i < 4; ++i)
        {
            Send({kSenseInterrupt});
            if (Result().size() == 1)
                return;
        }
    }

    // Needs the motor on and no interrupt pending: a ready change left over would be answered in
    // place of the seek's end, which is 0x20 plus the unit.
    void SeekTo(uint8_t unit, uint8_t cylinder)
    {
        Send({kSeek, unit, cylinder});
        // 300 step times are far more than a seek over a disk of 80 tracks needs, whatever rate
        // Specify has set.
        Wait(fdc->GetStepTime() * 300);
        Send({kSenseInterrupt});
        ASSERT_EQ(Result(), (Bytes{static_cast<uint8_t>(0x20 | unit), cylinder}));
    }

    // Builds the nine bytes of a data command. unit_head holds the unit in bits 0 and 1 and the
    // head in bit 2, so 0x04 is unit 0, head 1. dtl matters when n is 0.
    static Bytes DataCommand(uint8_t code, uint8_t unit_head, uint8_t c, uint8_t h, uint8_t r,
                             uint8_t n, uint8_t eot, uint8_t dtl = 0xFF)
    {
        return {code, unit_head, c, h, r, n, eot, 0x2A, dtl};
    }

    // The machine holds plain pointers to the cache and the host. Members are destroyed in reverse
    // order, so both must stay declared before the machine to outlive it.
    std::unique_ptr<ROMCache> m_cache = speccytest::MakeROMCache("/nonexistent");
    speccytest::FakeHost host;
    std::unique_ptr<SpeccyPlus3> machine;
    // Owned by the machine and valid until the next MakeMachine.
    FDC765* fdc = nullptr;
};

// The status values are sums of RQM 0x80, DIO 0x40, EXM 0x20 and CB 0x10: 0x90 is command intake,
// 0xF0 a read offering data, 0xB0 a write asking for it and 0xD0 the result phase.
TEST_F(FDC765Test, MainStatusFollowsThePhases)
{
    Insert(0, testsupport::BuildStandardDSK());
    EXPECT_EQ(Status(), 0x80);
    Send({kReadData});
    EXPECT_EQ(Status(), 0x90);
    // With the code already sent, these seven make eight of the nine bytes, so the controller
    // still waits in the command phase. Only the last byte, DTL, starts the read.
    Send({0x00, 0, 0, 1, 2, 1, 0x2A});
    EXPECT_EQ(Status(), 0x90);
    Send({0xFF});
    // A sector's bytes wait in the execution phase; a write there is dropped.
    EXPECT_EQ(Status(), 0xF0);
    fdc->WriteDataRegister(0x12);
    EXPECT_EQ(ExecutionData().size(), 512u);
    EXPECT_EQ(Status(), 0xD0);
    // A write in the result phase is dropped too: all seven result bytes still follow.
    fdc->WriteDataRegister(0x12);
    EXPECT_EQ(Result().size(), 7u);
    EXPECT_EQ(Status(), 0x80);
    // Reads outside the execution and result phases change nothing.
    EXPECT_EQ(fdc->ReadDataRegister(), 0xFF);
    EXPECT_EQ(Status(), 0x80);

    // A write waits for its data straight after its ninth command byte.
    Send(DataCommand(kWriteData, 0, 0, 0, 1, 2, 1));
    EXPECT_EQ(Status(), 0xB0);

    // An unknown command answers the single byte 0x80.
    MakeMachine(false);
    // The machine above is new because the write command was left waiting for 512 bytes and would
    // have taken 0x1F as data.
    Send({0x1F});
    EXPECT_EQ(Status(), 0xD0);
    EXPECT_EQ(Result(), Bytes{0x80});
    EXPECT_EQ(Status(), 0x80);
}

TEST_F(FDC765Test, SpecifySetsTheStepTimeAndTheDMAFlag)
{
    // Before any Specify the heads step at the slowest rate.
    EXPECT_EQ(fdc->GetStepTime(), 16ull * kPlus3Clock / 1000);
    // The high nibble of the second byte sets the step time as 16 minus its value in milliseconds:
    // 0xA gives 6 ms, and 6 * 3546900 / 1000 is 21281 after truncation. Bit 0 of the third byte
    // set means no DMA. Specify has no result phase, so the status returns to 0x80 at once.
    Send({kSpecify, 0xAF, 0x03});
    EXPECT_EQ(Status(), 0x80);
    EXPECT_EQ(fdc->GetStepTime(), 21281u);
    EXPECT_FALSE(fdc->IsDMAMode());
    Insert(0, testsupport::BuildStandardDSK());
    // In DMA mode the execution phase shows no EXM.
    Send({kSpecify, 0x0F, 0x02});
    EXPECT_TRUE(fdc->IsDMAMode());
    // Nibble 0 is the slowest rate, 16 ms, the same as before any Specify.
    EXPECT_EQ(fdc->GetStepTime(), 16ull * kPlus3Clock / 1000);
    Send(DataCommand(kReadData, 0, 0, 0, 1, 2, 1));
    EXPECT_EQ(Status(), 0xD0);
}

TEST_F(FDC765Test, SenseDriveStatusReportsProtectionReadinessTrackZeroAndSides)
{
    MakeMachine(true);
    Insert(0, testsupport::BuildStandardDSK({.tracks = 2, .sides = 2}));
    struct Case
    {
        const char* name;
        uint8_t unitHead;
        bool motor;
        uint8_t st3;
    };
    // ST3 is built from ready 0x20, track 0 0x10 and two sides 0x08, so 0x38 is all three and 0x18
    // lacks ready because the motor is off. An empty drive reports track 0 alone, even with the
    // motor on. The unit and head bits of the command do not appear in the expected values.
    const Case cases[] = {
        {"unit 0, motor off", 0x00, false, 0x18},
        {"unit 0, motor on", 0x04, true, 0x38},
        // Units 2 and 3 reach drives 0 and 1 on the +3.
        {"unit 2 is drive 0", 0x02, true, 0x38},
        {"unit 1 without a disk", 0x01, true, 0x10},
        {"unit 3 without a disk", 0x03, false, 0x10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Motor(c.motor);
        Send({kSenseDrive, c.unitHead});
        EXPECT_EQ(Status(), 0xD0);
        EXPECT_EQ(Result(), Bytes{c.st3});
    }
    // An absent drive answers 0.
    MakeMachine(false);
    // A drive that is not fitted lacks even the track 0 bit, which tells it from a fitted drive
    // without a disk, 0x10.
    Send({kSenseDrive, 0x01});
    EXPECT_EQ(Result(), Bytes{0x00});
}

TEST_F(FDC765Test, InsertionRefusesABusyControllerAndTheSamePath)
{
    MakeMachine(true);
    Insert(0, testsupport::BuildStandardDSK(), "/disks/a.dsk");
    auto source = std::make_shared<DataSource>();
    const Bytes image = testsupport::BuildStandardDSK();
    source->SetInMemoryData(memview(image), "/disks/a.dsk");
    EXPECT_EQ(fdc->InsertDisk(1, source), TQError::in_use);
    EXPECT_EQ(fdc->CheckInsertionBeforeReset(1, "/disks/a.dsk"), TQError::in_use);
    // Paths are compared with regard to case, so a.dsk and A.dsk count as two disks.
    EXPECT_EQ(fdc->CheckInsertionBeforeReset(1, "/disks/A.dsk"), TQError::ok);
    // A command in progress, and a seeking unit.
    Send({kSeek});
    // The source still has the path that drive 0 holds, so this answer also shows that the busy
    // test comes before the path test.
    EXPECT_EQ(fdc->InsertDisk(1, source), TQError::device_busy);
    EXPECT_EQ(fdc->CheckInsertionBeforeReset(1, "b.dsk"), TQError::device_busy);
    Motor(true);
    // These bytes complete the seek begun above. The motor must be on for it to start, but
    // switching it off afterwards does not end it.
    Send({0x01, 40});
    Motor(false);
    EXPECT_EQ(fdc->CheckInsertionBeforeReset(1, "b.dsk"), TQError::device_busy);
    // A seek blocks only the drive that moves; drive 0 may still take a disk.
    EXPECT_EQ(fdc->CheckInsertionBeforeReset(0, "b.dsk"), TQError::ok);
    EXPECT_FALSE(fdc->GetDrive(1).GetDisk().IsInserted());
}

TEST_F(FDC765Test, SeeksStepAtTheirTimesAndReportThroughSenseInterruptStatus)
{
    Insert(0, testsupport::BuildStandardDSK());
    Send({kSenseInterrupt});
    EXPECT_EQ(Result(), Bytes{0x80});
    // The motor makes the drive ready: a ready change for unit 0.
    Motor(true);
    Send({kSenseInterrupt});
    EXPECT_EQ(Result(), (Bytes{0xC0, 0x00}));

    Send({kSpecify, 0xAF, 0x03});
    const uint64_t step = fdc->GetStepTime();
    Send({kSeek, 0x00, 3});
    // 0x81 is RQM with the busy bit of drive 0. CB is clear, so the controller takes further
    // commands while the head moves.
    EXPECT_EQ(Status(), 0x81);
    // Three steps and one more step time to see the target reached.
    Wait(4 * step - 1);
    // The step time is 21281, so the seek ends at 4 * 21281 = 85124 T-states. One T-state earlier
    // the head is already over track 3 but the drive still counts as seeking.
    EXPECT_EQ(fdc->GetDrive(0).GetHeadPosition(), 3);
    EXPECT_EQ(fdc->GetDrive(0).GetState(), FloppyDrive::State::seeking);
    Wait(1);
    EXPECT_EQ(fdc->GetDrive(0).GetState(), FloppyDrive::State::idle);
    // The busy bit outlasts the seek itself: only the Sense Interrupt Status that collects its end
    // clears it.
    EXPECT_EQ(Status(), 0x81);
    Send({kSenseInterrupt});
    EXPECT_EQ(Result(), (Bytes{0x20, 3}));
    EXPECT_EQ(Status(), 0x80);

    // Past the last track the head stops while PCN goes on.
    Send({kSeek, 0x00, 85});
    // From 3 to 85 takes 82 steps, so 100 step times cover the seek and its last check.
    Wait(100 * step);
    Send({kSenseInterrupt});
    EXPECT_EQ(Result(), (Bytes{0x20, 85}));
    EXPECT_EQ(fdc->GetDrive(0).GetHeadPosition(), 79);

    // A recalibration from track 79 gives up after 78 steps, one track short.
    Send({kRecalibrate, 0x00});
    Wait(100 * step);
    Send({kSenseInterrupt});
    const Bytes abandoned = Result();
    ASSERT_EQ(abandoned.size(), 2u);
    // 0x70 is an abnormal end 0x40, seek end 0x20 and equipment check 0x10. The head stands at 79
    // - 78 = 1.
    EXPECT_EQ(abandoned[0], 0x70);
    EXPECT_EQ(fdc->GetDrive(0).GetHeadPosition(), 1);
    EXPECT_EQ(fdc->GetDrive(0).GetStepCount(), 78u);

    // A second recalibration finds track 0 one step away.
    Send({kRecalibrate, 0x00});
    Wait(100 * step);
    Send({kSenseInterrupt});
    EXPECT_EQ(Result(), (Bytes{0x20, 0}));
    SeekTo(0, 40);
    Send({kRecalibrate, 0x00});
    Wait(100 * step);
    Send({kSenseInterrupt});
    EXPECT_EQ(Result(), (Bytes{0x20, 0}));
    // The step count starts afresh with each command: 40 is this recalibration alone, not a sum
    // with the 78 steps before.
    EXPECT_EQ(fdc->GetDrive(0).GetStepCount(), 40u);
    EXPECT_EQ(fdc->GetDrive(0).GetHeadPosition(), 0);
}

TEST_F(FDC765Test, ASeekThatCannotStartKeepsTheControllerBusy)
{
    struct Case
    {
        const char* name;
        uint8_t unit;
        bool motor;
    };
    const Case cases[] = {
        {"motor off", 0, false},
        {"absent drive", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeMachine(false);
        Insert(0, testsupport::BuildStandardDSK());
        Motor(c.motor);
        // The motor switched on raises a ready change for drive 0, which the Sense Interrupt
        // Status below would otherwise collect first.
        DrainInterrupts();
        Send({kSeek, c.unit, 5});
        // CB stays set and no drive busy bit appears, yet the controller still takes the next
        // command, and after that command's result the status is back to 0x80.
        EXPECT_EQ(Status(), 0x90);
        Send({kSenseDrive, 0});
        EXPECT_EQ(Status(), 0xD0);
        (void)Result();
        EXPECT_EQ(Status(), 0x80);
        Send({kSenseInterrupt});
        // 0x68 is an abnormal end 0x40, seek end 0x20 and not ready 0x08. Both cases expect the
        // same bytes, although the second one names unit 1.
        EXPECT_EQ(Result(), (Bytes{0x68, 0}));
    }
}

TEST_F(FDC765Test, ReadDataRunsToEndOfCylinderAcrossSidesWithMultiTrack)
{
    const DSKLayout layout{.tracks = 3, .sides = 2};
    // The motor stays off: the data commands do not test it.
    Insert(0, testsupport::BuildStandardDSK(layout));
    host.events.clear();
    struct Case
    {
        const char* name;
        uint8_t code;
        uint8_t unitHead;
        uint8_t h;
        uint8_t r;
        size_t sectors;
        Bytes result;
    };
    // Nothing stops these reads before EOT, so each ends by running past its last sector: abnormal
    // end 0x40 in ST0 and end of cylinder 0x80 in ST1. This is the ordinary ending of a complete
    // transfer here. The id is that of the last sector read, and ST0 keeps the unit as sent, so
    // unit 2 gives 0x42. With both sides, the head bit and H end at 1.
    const Case cases[] = {
        {"sectors 1 to 9", kReadData, 0x00, 0, 1, 9, {0x40, 0x80, 0x00, 0, 0, 9, 2}},
        {"from sector 7", kReadData, 0x00, 0, 7, 3, {0x40, 0x80, 0x00, 0, 0, 9, 2}},
        {"side 1", kReadData, 0x04, 1, 1, 9, {0x44, 0x80, 0x00, 0, 1, 9, 2}},
        {"unit 2 is drive 0", kReadData, 0x02, 0, 9, 1, {0x42, 0x80, 0x00, 0, 0, 9, 2}},
        {"both sides",
         static_cast<uint8_t>(kReadData | FDC765::kMT),
         0x00,
         0,
         1,
         18,
         {0x44, 0x80, 0x00, 0, 1, 9, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Send(DataCommand(c.code, c.unitHead, 0, c.h, c.r, 2, 9));
        const Bytes data = ExecutionData();
        ASSERT_EQ(data.size(), c.sectors * 512);
        Bytes expected;
        for (size_t i = 0; i < c.sectors; ++i)
        {
            // k counts sectors from the start of side 0 or of the given side: a start at sector 7
            // gives k = 6 to 8, sectors 7 to 9. In the case with both sides k = 9 becomes sector 1
            // of side 1.
            const size_t k = c.r - 1 + i;
            const Bytes sector = SectorData(layout, 0, static_cast<uint8_t>(c.h + k / 9),
                                            static_cast<uint8_t>(k % 9 + 1));
            expected.insert(expected.end(), sector.begin(), sector.end());
        }
        EXPECT_EQ(data, expected);
        EXPECT_EQ(Result(), c.result);
    }
    const auto sector_events = std::count(host.events.begin(), host.events.end(),
                                          std::make_pair(HostEvent::floppy_sector, 0u));
    // One event per sector read, 40 in all. The read through unit 2 is counted under drive 0 as
    // well.
    EXPECT_EQ(sector_events, 9 + 3 + 9 + 1 + 18);
}

TEST_F(FDC765Test, ReadDataFailsAsTheSearchFindsTheTrack)
{
    DSKLayout layout{.tracks = 2};
    Bytes image = testsupport::BuildStandardDSK(layout);
    // Sector 3 of track 0 claims cylinder 0xFF, sector 4 cylinder 5.
    image[SectorEntry(layout, 0, 0, 2)] = 0xFF;
    image[SectorEntry(layout, 0, 0, 3)] = 5;
    Insert(0, image);
    struct Case
    {
        const char* name;
        Bytes command;
        Bytes result;
    };
    // The results repeat the id that was asked for. ST1 is 0x01 when no id was seen and 0x04 when
    // none matched; ST2 adds 0x10 for another cylinder and 0x02 more when that cylinder is 0xFF.
    // 0x49 is 0x40, not ready 0x08 and unit 1.
    const Case cases[] = {
        // Single density is never found: no id seen at all.
        {"MF clear", DataCommand(0x06, 0, 0, 0, 1, 2, 9), {0x40, 0x01, 0x00, 0, 0, 1, 2}},
        {"no such sector",
         DataCommand(kReadData, 0, 0, 0, 12, 2, 12),
         {0x40, 0x04, 0x00, 0, 0, 12, 2}},
        {"wrong size", DataCommand(kReadData, 0, 0, 0, 1, 3, 1), {0x40, 0x04, 0x00, 0, 0, 1, 3}},
        {"bad cylinder", DataCommand(kReadData, 0, 0, 0, 3, 2, 3), {0x40, 0x04, 0x12, 0, 0, 3, 2}},
        {"wrong cylinder",
         DataCommand(kReadData, 0, 0, 0, 4, 2, 4),
         {0x40, 0x04, 0x10, 0, 0, 4, 2}},
        // No disk in an absent drive: not ready.
        {"absent drive", DataCommand(kReadData, 1, 0, 0, 1, 2, 1), {0x49, 0x00, 0x00, 0, 0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Send(c.command);
        // A failed search goes straight to the result phase without offering a byte.
        EXPECT_TRUE(ExecutionData().empty());
        EXPECT_EQ(Result(), c.result);
    }
}

TEST_F(FDC765Test, ShortSectorsTakeTheirLengthFromDTL)
{
    Insert(0, testsupport::BuildStandardDSK({.tracks = 1, .sectors = 4, .n = 0}));
    // With N = 0 each sector gives only DTL bytes, so sectors 1 and 2 give 2 * 100 = 200 of their
    // 256 bytes.
    Send(DataCommand(kReadData, 0, 0, 0, 1, 0, 2, 100));
    EXPECT_EQ(ExecutionData().size(), 200u);
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 0}));
    Send(DataCommand(kReadData, 0, 0, 0, 1, 0, 1, 128));
    EXPECT_EQ(ExecutionData().size(), 128u);
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 1, 0}));
    // DTL 0 ends the command at once.
    Send(DataCommand(kReadData, 0, 0, 0, 1, 0, 2, 0));
    EXPECT_TRUE(ExecutionData().empty());
    // The id stays at sector 1 although EOT is 2, since the command ended before it could move on.
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 1, 0}));
}

TEST_F(FDC765Test, WeakSectorsChangeOnARepeatedReadWithSpeedlockDetection)
{
    DSKLayout layout{.tracks = 1};
    Bytes image = testsupport::BuildStandardDSK(layout);
    // Byte 4 of an entry, after C, H, R and N, is the ST1 stored with the sector.
    image[SectorEntry(layout, 0, 0, 1) + 4] = FDC765::kDE; // sector 2: a data error
    Insert(0, image);
    for (const bool detection : {true, false})
    {
        SCOPED_TRACE(detection ? "detection on" : "detection off");
        MachineSettings settings = machine->GetSettings();
        settings.hardware.plus3SpeedlockDetection = detection;
        // The setting is changed on the running machine with the disk left in the drive, so it
        // must act on the following reads without a new insertion.
        machine->SetSettings(settings);
        Bytes reads[2];
        for (Bytes& read : reads)
        {
            Send(DataCommand(kReadData, 0, 0, 0, 2, 2, 2));
            read = ExecutionData();
            // The image's data error comes through in the result.
            EXPECT_EQ(Result(), (Bytes{0x40, 0xA0, 0x00, 0, 0, 2, 2}));
        }
        ASSERT_EQ(reads[0].size(), 512u);
        EXPECT_TRUE(std::equal(reads[0].begin(), reads[0].end() - 1, reads[1].begin()));
        // With detection on, the second read of the same sector differs in its last byte and
        // nowhere else; with detection off the two are equal. The first read matches the image in
        // both passes.
        EXPECT_EQ(reads[0].back() == reads[1].back(), !detection);
        EXPECT_EQ(reads[0], SectorData(layout, 0, 0, 2));
    }
}

TEST_F(FDC765Test, ReadIDWalksTheSectorsAsTheyPass)
{
    Insert(0, testsupport::BuildStandardDSK({.tracks = 1}));
    // The position on the track advances from one Read ID to the next, so three commands give
    // sectors 1, 2 and 3.
    for (uint8_t r = 1; r <= 3; ++r)
    {
        Send({kReadID, 0});
        EXPECT_EQ(Result(), (Bytes{0x00, 0x00, 0x00, 0, 0, r, 2}));
    }
    // Single density sees nothing; an absent drive is not ready.
    // MF clear sees nothing and answers the target as the last data command left it (none
    // here); an absent drive is not ready and answers the sector under the head.
    Send({0x0A, 0});
    EXPECT_EQ(Result(), (Bytes{0x40, 0x01, 0x00, 0, 0, 0, 0}));
    Send(DataCommand(kReadData, 0, 0, 0, 5, 2, 5));
    (void)ExecutionData();
    (void)Result();
    Send({kReadID, 0x05});
    // 0x4D is 0x40, not ready 0x08, head 1 as 0x04 and unit 1. R is 5 because the read before it
    // left off at that sector.
    EXPECT_EQ(Result(), (Bytes{0x4D, 0x00, 0x00, 0, 0, 5, 2}));
}

TEST_F(FDC765Test, ReadATrackTakesTheSectorsInTheirOrder)
{
    const DSKLayout layout{.tracks = 1, .firstR = 0xC1};
    Insert(0, testsupport::BuildStandardDSK(layout));
    // For Read Track, EOT is a count of sectors and not an R: 3 gives 0xC1, 0xC2 and 0xC3. The
    // result accordingly ends with R = 3.
    Send(DataCommand(kReadTrack, 0, 0, 0, 0xC1, 2, 3));
    const Bytes data = ExecutionData();
    ASSERT_EQ(data.size(), 3 * 512u);
    for (uint8_t k = 0; k < 3; ++k)
    {
        const Bytes sector = SectorData(layout, 0, 0, static_cast<uint8_t>(0xC1 + k));
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), data.begin() + k * 512));
    }
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 3, 2}));
    // Ids that differ from the target mark no data but still come through.
    Send(DataCommand(kReadTrack, 0, 0, 0, 1, 2, 2));
    EXPECT_EQ(ExecutionData().size(), 2 * 512u);
    // 0x84 joins end of cylinder 0x80 and no data 0x04, as the ids start at 0xC1 and the command
    // asked for 1.
    EXPECT_EQ(Result(), (Bytes{0x40, 0x84, 0x00, 0, 0, 2, 2}));
}

TEST_F(FDC765Test, AnyDataCommandWhileADriveSeeksIsInvalid)
{
    MakeMachine(true);
    Insert(0, testsupport::BuildStandardDSK());
    Motor(true);
    DrainInterrupts();
    Send({kSeek, 0x01, 10});
    // No time passes after the seek, so drive 1 is still moving. The read is refused even though
    // it addresses drive 0, which stands still.
    Send(DataCommand(kReadData, 0, 0, 0, 1, 2, 1));
    EXPECT_EQ(Result(), Bytes{0x80});
    Send({kReadID, 0});
    EXPECT_EQ(Result(), Bytes{0x80});
}

TEST_F(FDC765Test, WritesChangeOnlyTheImageInMemory)
{
    const DSKLayout layout{.tracks = 2};
    const Bytes image = testsupport::BuildStandardDSK(layout);
    Insert(0, image);
    host.events.clear();
    Bytes written(9 * 512);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<uint8_t>(i * 31 + 7);
    Send(DataCommand(kWriteData, 0, 0, 0, 1, 2, 9));
    ASSERT_TRUE(SendExecutionData(written));
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 9, 2}));
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(),
                         std::make_pair(HostEvent::floppy_sector, 0u)),
              9);
    Send(DataCommand(kReadData, 0, 0, 0, 1, 2, 9));
    EXPECT_EQ(ExecutionData(), written);
    (void)Result();
    EXPECT_TRUE(fdc->GetDrive(0).GetDisk().IsModified());

    // A deleted data mark: Read Data stops after the sector; with SK it passes over it.
    Send(DataCommand(kWriteDeleted, 0, 0, 0, 2, 2, 2));
    ASSERT_TRUE(SendExecutionData(Bytes(512, 0x55)));
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 2}));
    Send(DataCommand(kReadData, 0, 0, 0, 1, 2, 9));
    EXPECT_EQ(ExecutionData().size(), 2 * 512u);
    // Sectors 1 and 2 come through, then the command stops well before EOT. This is a normal end,
    // 0x00 in ST0, with control mark 0x40 in ST2.
    EXPECT_EQ(Result(), (Bytes{0x00, 0x00, 0x40, 0, 0, 2, 2}));
    Send(DataCommand(kReadData | FDC765::kSK, 0, 0, 0, 1, 2, 3));
    EXPECT_EQ(ExecutionData().size(), 2 * 512u);
    // Again 1024 bytes, but from sectors 1 and 3. The command now reaches EOT, and ST2 still
    // records that a deleted mark was met.
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x40, 0, 0, 3, 2}));
    Send(DataCommand(kReadDeleted, 0, 0, 0, 2, 2, 2));
    EXPECT_EQ(ExecutionData(), Bytes(512, 0x55));
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 2}));
    // Written again with Write Data, the sector has a normal mark.
    Send(DataCommand(kWriteData, 0, 0, 0, 2, 2, 2));
    ASSERT_TRUE(SendExecutionData(Bytes(512, 0x66)));
    (void)Result();
    Send(DataCommand(kReadData, 0, 0, 0, 2, 2, 2));
    EXPECT_EQ(ExecutionData(), Bytes(512, 0x66));
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 2}));
}

TEST_F(FDC765Test, AWriteProtectedDiskRefusesWritesAndFormats)
{
    const testsupport::TempDir dir;
    const std::filesystem::path path = dir.Path() / "locked.dsk";
    const Bytes image = testsupport::BuildStandardDSK({.tracks = 1});
    testsupport::WriteWholeFile(path, std::string(image.begin(), image.end()));
    // Taking away write permission is what makes the disk protected, so this test needs a real
    // file and not an image in memory.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read);
    auto source = std::make_shared<DataSource>();
    source->SetPath(path.string());
    ASSERT_EQ(fdc->InsertDisk(0, source), TQError::ok);
    ASSERT_TRUE(fdc->GetDrive(0).GetDisk().IsWriteProtected());
    Send({kSenseDrive, 0});
    // 0x50 is write protected 0x40 and track 0 0x10. The motor is off, so ready is missing.
    EXPECT_EQ(Result(), Bytes{0x50});
    Send(DataCommand(kWriteData, 0x04, 0, 0, 1, 2, 1));
    EXPECT_EQ(Result(), (Bytes{0x4C, 0x02, 0x00, 0, 0, 1, 2}));
    Send({kFormat, 0x00, 2, 9, 0x2A, 0xE5});
    // Both refusals skip the execution phase and set not writable 0x02 in ST1. After a refused
    // format, the four id bytes hold the command's own parameters: N, sector count, gap and
    // filler.
    EXPECT_EQ(Result(), (Bytes{0x48, 0x02, 0x00, 2, 9, 0x2A, 0xE5}));
    EXPECT_FALSE(fdc->GetDrive(0).GetDisk().IsModified());
}

TEST_F(FDC765Test, FormatTrackMakesTheSectorsItIsGiven)
{
    const DSKLayout layout{.tracks = 3, .sides = 2};
    Insert(0, testsupport::BuildStandardDSK(layout));
    Motor(true);
    DrainInterrupts();
    // Format Track takes no cylinder and works on the track under the head, so the seek decides
    // what is overwritten.
    SeekTo(0, 2);
    for (const uint8_t head : {uint8_t{0}, uint8_t{1}})
    {
        SCOPED_TRACE(head);
        Send({kFormat, static_cast<uint8_t>(head << 2), 2, 9, 0x2A, 0xE5});
        Bytes ids;
        // Each sector gets four bytes, C, H, R and N, 36 in all. R runs down from 0x49 to 0x41, so
        // the checks below can see that the track keeps the order given and is not sorted by R.
        for (uint8_t r = 9; r >= 1; --r)
            ids.insert(ids.end(), {2, head, static_cast<uint8_t>(0x40 + r), 2});
        ASSERT_TRUE(SendExecutionData(ids));
        EXPECT_EQ(Result(), (Bytes{static_cast<uint8_t>(head << 2), 0, 0, 10, head, 9, 2}));
        const FloppyTrack* track = fdc->GetDrive(0).GetDisk().FindTrack(2, head);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(track->sectors.size(), 9u);
        for (uint8_t g = 0; g < 9; ++g)
        {
            const FloppySector& sector = track->sectors[g];
            EXPECT_EQ(sector.R, 0x40 + 9 - g);
            EXPECT_EQ(sector.ST1, 0);
            EXPECT_EQ(sector.ST2, 0);
            EXPECT_EQ(sector.data, Bytes(512, 0xE5));
        }
        // Sector 0x46 lies before 0x45 on this track, so the read has to find each R by its id and
        // not by taking the next sector.
        Send(DataCommand(kReadData, static_cast<uint8_t>(head << 2), 2, head, 0x45, 2, 0x46));
        EXPECT_EQ(ExecutionData(), Bytes(1024, 0xE5));
        EXPECT_EQ(Result(),
                  (Bytes{static_cast<uint8_t>(0x40 | head << 2), 0x80, 0, 2, head, 0x46, 2}));
    }
    // The other cylinders keep their sectors.
    SeekTo(0, 1);
    Send(DataCommand(kReadData, 0, 1, 0, 1, 2, 1));
    EXPECT_EQ(ExecutionData(), SectorData(layout, 1, 0, 1));
    EXPECT_EQ(Result(), (Bytes{0x40, 0x80, 0x00, 1, 0, 1, 2}));
}

TEST_F(FDC765Test, ScansCompareTheDiskWithTheProcessorsBytes)
{
    const DSKLayout layout{.tracks = 1};
    Bytes image = testsupport::BuildStandardDSK(layout);
    Insert(0, image);
    const Bytes sector3 = SectorData(layout, 0, 0, 3);
    Bytes lower = sector3;
    // The processor's data is one lower than the disk's at byte 100 and equal elsewhere, so this
    // byte alone decides the low and high cases. It has to be above 0 on the disk, or the
    // subtraction would wrap to 255.
    lower[100] = static_cast<uint8_t>(lower[100] - 1);
    struct Case
    {
        const char* name;
        uint8_t code;
        Bytes data;
        Bytes result;
    };
    // ST2 is 0x08 when all bytes are equal and 0x04 when the condition fails; a scan met by a
    // higher disk byte sets neither. A scan that is met ends normally, one that is not runs on to
    // EOT. 0xFF from the processor is compared as a value like any other.
    const Case cases[] = {
        {"equal", kScanEqual, sector3, {0x00, 0x00, 0x08, 0, 0, 3, 2}},
        {"0xFF against data", kScanEqual, Bytes(512, 0xFF), {0x40, 0x80, 0x04, 0, 0, 3, 2}},
        {"low or equal, disk above", kScanLowOrEqual, lower, {0x40, 0x80, 0x04, 0, 0, 3, 2}},
        {"high or equal, disk above", kScanHighOrEqual, lower, {0x00, 0x00, 0x00, 0, 0, 3, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Send(DataCommand(c.code, 0, 0, 0, 3, 2, 3));
        ASSERT_TRUE(SendExecutionData(c.data));
        EXPECT_EQ(Result(), c.result);
    }
}

TEST_F(FDC765Test, OverrunsEndATransferThatTheProcessorLeaves)
{
    Insert(0, testsupport::BuildStandardDSK({.tracks = 1}));
    // 26 microseconds are 92 T-states after truncation. Waiting exactly that long is still in
    // time; one T-state more is an overrun.
    const uint64_t timeout = 26ull * kPlus3Clock / 1000000;
    // A frame end just after the sector is offered is no overrun.
    Wait(1000);
    Send(DataCommand(kReadData, 0, 0, 0, 1, 2, 2));
    Wait(timeout);
    EXPECT_EQ(fdc->GetPhase(), FDC765::Phase::execution);
    (void)fdc->ReadDataRegister();
    Wait(timeout + 1);
    // Overrun is 0x10 in ST1. One byte of sector 1 was taken, and the result names that sector.
    EXPECT_EQ(Result(), (Bytes{0x40, 0x10, 0x00, 0, 0, 1, 2}));

    Send(DataCommand(kWriteData, 0, 0, 0, 1, 2, 1));
    // Only 100 of the sector's 512 bytes are sent, so the write is still asking for data when the
    // time runs out.
    ASSERT_TRUE(SendExecutionData(Bytes(100, 0x77)));
    Wait(timeout + 1);
    EXPECT_EQ(Result(), (Bytes{0x40, 0x10, 0x00, 0, 0, 1, 2}));
    // The incomplete sector is not written.
    EXPECT_FALSE(fdc->GetDrive(0).GetDisk().IsModified());
}

} // namespace
