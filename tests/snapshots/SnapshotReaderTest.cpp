// The reader base: the factory, the load sequence, the helpers the format readers call, and the
// load step between host and reader.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "config/ProfileManager.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"

using namespace snaptest;

namespace
{

// The base reader with its helpers opened up and a decode the test chooses.
class ProbeReader : public SnapshotReader
{
public:
    ProbeReader(SnapshotHost& host, FileType type)
        : SnapshotReader(host, type, MakeSource(std::vector<uint8_t>(4, 0), "probe"))
    {
    }
    using SnapshotReader::AttachPeripheral;
    using SnapshotReader::CreateMachine;
    using SnapshotReader::SetJoystick;
    using SnapshotReader::SetZ80State;

    // An empty decode makes Load answer not_supported. The reader passes itself to the function,
    // so a test can call the opened helpers from inside a running load.
    TQError Decode() override { return decode ? decode(*this) : TQError::not_supported; }
    std::function<TQError(ProbeReader&)> decode;
};

class SnapshotReaderTest : public ::testing::Test
{
protected:
    SettingsGuard settings;
    FakeHost host;
};

// The factory goes by the type alone: ten zero bytes are enough for each type here, because checks
// of size and content wait for Load. mlt is served by the screen reader, which then reports scr as
// its own type. Types without a reader give null.
TEST_F(SnapshotReaderTest, FactoryMakesTheReadersOfThisBuildAndNothingForOtherTypes)
{
    const auto source = MakeSource(std::vector<uint8_t>(10, 0), "x");
    struct Case
    {
        FileType type;
        bool reader;
        FileType readerType; // what the reader says it was made for
    };
    const Case cases[] = {
        {FileType::sna, true, FileType::sna},  {FileType::snx, true, FileType::snx},
        {FileType::z80, true, FileType::z80},  {FileType::slt, true, FileType::slt},
        {FileType::scr, true, FileType::scr},  {FileType::mlt, true, FileType::scr},
        {FileType::rom, true, FileType::rom},  {FileType::sp, true, FileType::sp},
        {FileType::ace, true, FileType::ace},  {FileType::tap, false, FileType::tap},
        {FileType::dsk, false, FileType::dsk}, {FileType::unknown, false, FileType::unknown},
        {FileType::lua, false, FileType::lua},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        const auto reader = SnapshotReader::Create(host, c.type, source);
        ASSERT_EQ(reader != nullptr, c.reader);
        if (reader)
        {
            EXPECT_EQ(reader->GetFileType(), c.readerType);
            EXPECT_EQ(reader->GetSource(), source);
            // Only the screen reader draws into the machine that is there.
            EXPECT_EQ(reader->CreatesMachine(), c.readerType != FileType::scr);
            EXPECT_FALSE(reader->GetPauseAfterLoad().has_value());
        }
    }
    EXPECT_TRUE(host.created.empty());
}

// No decode is set, so these are the answers a format reader inherits when it overrides nothing.
// They let a caller put playback questions to a still snapshot: progress is complete, no frame
// follows, and starting playback succeeds with nothing to do.
TEST_F(SnapshotReaderTest, BaseAnswersAsAReaderThatPlaysNothing)
{
    ProbeReader reader(host, FileType::sna);
    EXPECT_EQ(reader.Load(), TQError::not_supported);
    EXPECT_EQ(reader.LoadLevel(0x8000, 1), TQError::not_supported);
    EXPECT_FALSE(reader.IsPlaying());
    EXPECT_FALSE(reader.NextFrame());
    EXPECT_EQ(reader.ReadPort(0xFE), 0xFF);
    EXPECT_EQ(reader.GetProgressPercent(), 100u);
    EXPECT_EQ(reader.GetSnapshotCount(), 0u);
    EXPECT_EQ(reader.StartPlayback(), TQError::ok);
    EXPECT_FALSE(reader.HasTouchedMachine());
}

// The helper reports in two places: the log line carries the [SNPR] prefix, the file information
// the bare text. Find gives the severity of the matching line, 0 for information, 1 for a warning
// and 2 for an error, or -1 when no line matches.
TEST_F(SnapshotReaderTest, CreateMachineReportsTheModelAndAnswersWhetherItWasBuilt)
{
    ProbeReader reader(host, FileType::sna);
    EXPECT_TRUE(reader.CreateMachine(MachineModel::spectrum48));
    EXPECT_EQ(LogCapture::Get().Find("[SNPR] Creating machine: ZX Spectrum 48k"), 0);
    ASSERT_FALSE(host.fileInfo.GetLines().empty());
    EXPECT_EQ(host.fileInfo.GetLines().back(), "Creating machine: ZX Spectrum 48k");

    EXPECT_FALSE(reader.CreateMachine(MachineModel::none));
    EXPECT_TRUE(reader.CreateMachine(MachineModel::jupiter_ace));
    EXPECT_TRUE(reader.HasTouchedMachine());
}

// The substitute depends on register I: for mode 3, I = 0x3F gives IM 1 and I = 0x3E gives IM 2.
// Modes 0 to 2 pass unchanged and without a warning.
TEST_F(SnapshotReaderTest, InterruptModeAboveTwoIsReplacedWithAWarning)
{
    struct Case
    {
        uint8_t mode;
        uint8_t i;
        uint8_t expected;
        const char* warning;
    };
    const Case cases[] = {
        {0, 0x00, 0, nullptr},
        {1, 0x3F, 1, nullptr},
        {2, 0x3F, 2, nullptr},
        {3, 0x3F, 1, "[SNPR] Invalid Z80 interrupt mode of IM3. Assuming it should be IM1"},
        {255, 0x00, 2, "[SNPR] Invalid Z80 interrupt mode of IM255. Assuming it should be IM2"},
        {3, 0x3E, 2, "[SNPR] Invalid Z80 interrupt mode of IM3. Assuming it should be IM2"},
    };
    ProbeReader reader(host, FileType::sna);
    ASSERT_TRUE(reader.CreateMachine(MachineModel::spectrum48));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        LogCapture::Get().Clear();
        host.machine->GetZ80().I = c.i;
        reader.SetZ80State(c.mode);
        EXPECT_EQ(host.machine->GetZ80().IM, c.expected);
        EXPECT_EQ(LogCapture::Get().CountStartingWith("[SNPR] Invalid"), c.warning ? 1u : 0u);
        if (c.warning)
        {
            EXPECT_EQ(LogCapture::Get().Find(c.warning), 1);
        }
    }
}

// An attachment can fail in two places, and both end in false: the machine refuses the device, or
// the host cannot make it. makeDevices stays on for the first refusal so that the machine is the
// cause.
TEST_F(SnapshotReaderTest, AttachPeripheralReportsPresenceOrAbsence)
{
    ProbeReader reader(host, FileType::sna);
    ASSERT_TRUE(reader.CreateMachine(MachineModel::spectrum48));

    host.makeDevices = true;
    EXPECT_TRUE(reader.AttachPeripheral(PeripheralId::zx_printer, 0));
    EXPECT_EQ(LogCapture::Get().Find("[SNPR] ZX Printer is present"), 0);

    // The 48K refuses the +3's devices; a device that cannot be made is not attached either.
    EXPECT_FALSE(reader.AttachPeripheral(PeripheralId::brannock_ay, 0));
    host.makeDevices = false;
    EXPECT_FALSE(reader.AttachPeripheral(PeripheralId::currah_microspeech, 0));
    EXPECT_EQ(LogCapture::Get().Find("[SNPR] " +
                                     Peripheral::GetNameForId(PeripheralId::currah_microspeech) +
                                     " not attached"),
              0);
    EXPECT_EQ(host.fileInfo.GetLines().back(),
              Peripheral::GetNameForId(PeripheralId::currah_microspeech) + " not attached");
}

// Three situations are tried in turn on one machine: overrides off, overrides on with a read-only
// host, and overrides on with a writable one. The first two attach the interface and keep the
// profile; the third switches it.
TEST_F(SnapshotReaderTest, SetJoystickAttachesItsInterfaceAndSwitchesToTheDefaultProfile)
{
    ProfileManager& manager = host.Profiles();
    const size_t pad = static_cast<size_t>(ControllerType::controller1);
    manager.GetChoices()[pad] = {"Mine", "Pad"};
    manager.GetSelections()[pad].profile = manager.GetOrCreateProfile("Mine", "Pad");
    manager.GetOrCreateProfile("Default", "Pad");

    ProbeReader reader(host, FileType::z80);
    ASSERT_TRUE(reader.CreateMachine(MachineModel::spectrum48));
    host.makeDevices = true;

    // Overrides off: the interface only.
    reader.SetJoystick(EmulatedJoystick::kempston, ControllerType::controller1);
    EXPECT_NE(host.machine->GetPeripheral(PeripheralId::kempston_joystick), nullptr);
    EXPECT_EQ(manager.GetChoices()[pad].profileName, "Mine");

    host.settings.snapshots.allowControllerOverrides = true;
    // A read-only host blocks the profile change although the setting allows it. The Fuller Box is
    // attached all the same, because that alters the machine and not the profiles.
    host.readOnly = true;
    reader.SetJoystick(EmulatedJoystick::fuller, ControllerType::controller1);
    EXPECT_NE(host.machine->GetPeripheral(PeripheralId::fuller_box), nullptr);
    EXPECT_EQ(manager.GetChoices()[pad].profileName, "Mine");

    host.readOnly = false;
    reader.SetJoystick(EmulatedJoystick::native_cursor_keys, ControllerType::controller1);
    EXPECT_EQ(manager.GetChoices()[pad].profileName, "Default");
    ASSERT_NE(manager.GetSelections()[pad].profile, nullptr);
    EXPECT_EQ(manager.GetSelections()[pad].profile, manager.FindProfile("Default", "Pad"));
    EXPECT_EQ(manager.FindProfile("Default", "Pad")->emulatedJoystick,
              EmulatedJoystick::native_cursor_keys);
    EXPECT_EQ(manager.FindProfile("Mine", "Pad")->emulatedJoystick, EmulatedJoystick::none);

    // A controller without a selection keeps everything.
    const size_t second = static_cast<size_t>(ControllerType::controller2);
    reader.SetJoystick(EmulatedJoystick::kempston, ControllerType::controller2);
    EXPECT_EQ(manager.GetSelections()[second].profile, nullptr);
}

// Stick has no Default profile to switch to, so the joystick is written into the selected profile
// itself. The choice keeps its name, but unlike in the previous test the content of Mine changes.
TEST_F(SnapshotReaderTest, SetJoystickWithoutADefaultProfileChangesTheCurrentSelection)
{
    ProfileManager& manager = host.Profiles();
    const size_t pad = static_cast<size_t>(ControllerType::controller1);
    manager.GetChoices()[pad] = {"Mine", "Stick"};
    manager.GetSelections()[pad].profile = manager.GetOrCreateProfile("Mine", "Stick");
    host.settings.snapshots.allowControllerOverrides = true;

    ProbeReader reader(host, FileType::z80);
    ASSERT_TRUE(reader.CreateMachine(MachineModel::spectrum48));
    reader.SetJoystick(EmulatedJoystick::sinclair_port1, ControllerType::controller1);
    EXPECT_EQ(manager.GetChoices()[pad].profileName, "Mine");
    EXPECT_EQ(manager.FindProfile("Mine", "Stick")->emulatedJoystick,
              EmulatedJoystick::sinclair_port1);
}

// After a successful decode, Load passes the host's joystick mask on once and unchanged. The state
// dump depends on the setting and, as the last part shows, on the reader's type.
TEST_F(SnapshotReaderTest, SuccessfulLoadFinishesAndDumpsStateOnlyWhenAsked)
{
    host.joystickMask = 0x5;
    ProbeReader reader(host, FileType::sna);
    reader.decode = [](ProbeReader& r) {
        return r.CreateMachine(MachineModel::spectrum48) ? TQError::ok
                                                         : TQError::unsupported_hardware;
    };
    ASSERT_EQ(reader.Load(), TQError::ok);
    EXPECT_EQ(host.attachMasks, std::vector<uint32_t>{0x5});
    EXPECT_EQ(LogCapture::Get().CountStartingWith("[SNPR] >>> Begin"), 0u);

    host.settings.snapshots.showMachineStateOnLoad = true;
    LogCapture::Get().Clear();
    ASSERT_EQ(reader.Load(), TQError::ok);
    const auto& lines = LogCapture::Get().lines;
    // Both start at the size, which stands for not found. A missing begin marker fails begin < end
    // and a missing end marker fails end < size, so the indexing below stays in range.
    size_t begin = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].second ==
            "[SNPR] >>> Begin machine state following successful snapshot decode")
            begin = i;
        if (lines[i].second == "[SNPR] <<< End machine state following successful snapshot decode")
            end = i;
    }
    ASSERT_LT(begin, end);
    ASSERT_LT(end, lines.size());
    std::vector<std::string> dump;
    host.machine->GetStateDump(dump);
    ASSERT_EQ(end - begin - 1, dump.size());
    for (size_t i = 0; i < dump.size(); ++i)
        EXPECT_EQ(lines[begin + 1 + i].second, "[SNPR] " + dump[i]);

    // A screen is not followed by a dump.
    ProbeReader screen(host, FileType::scr);
    screen.decode = reader.decode;
    LogCapture::Get().Clear();
    ASSERT_EQ(screen.Load(), TQError::ok);
    EXPECT_EQ(LogCapture::Get().CountStartingWith("[SNPR] >>> Begin"), 0u);
}

// The decode builds a machine and then fails. There is a machine to dump and to attach joysticks
// to, yet Load returns the error without doing either.
TEST_F(SnapshotReaderTest, FailedDecodeSkipsEveryFinishingStep)
{
    host.settings.snapshots.showMachineStateOnLoad = true;
    ProbeReader reader(host, FileType::sna);
    reader.decode = [](ProbeReader& r)
    {
        (void)r.CreateMachine(MachineModel::spectrum48);
        return TQError::bad_snapshot;
    };
    EXPECT_EQ(reader.Load(), TQError::bad_snapshot);
    EXPECT_TRUE(host.attachMasks.empty());
    EXPECT_EQ(LogCapture::Get().CountStartingWith("[SNPR] >>> Begin"), 0u);
}

// The name is asked first, and the size decides when the name tells nothing. 49179 is a 27-byte
// SNA header plus 49152 bytes of memory, 6912 is 6144 bytes of pixels plus 768 of attributes, and
// 49182 is a 30-byte Z80 header plus 49152.
TEST_F(SnapshotReaderTest, LoadStepChoosesTheReaderByNameThenBySize)
{
    struct Case
    {
        const char* name;
        size_t size;
        TQError expected;
    };
    // game.tap has the size of an SNA, but its type is known and has no snapshot reader, so the
    // size does not rescue it. game.SNA shows that letter case is ignored: the SNA reader is
    // chosen and then refuses the 100 bytes.
    const Case cases[] = {
        // A 49,179-byte file of unknown type is an SNA and loads.
        {"noname.bin", 49179, TQError::ok},
        {"noname", 49179, TQError::ok},
        // 6,912 bytes count as a screen.
        {"noname.bin", 6912, TQError::ok},
        {"noname.bin", 49180, TQError::unknown_snapshot},
        {"game.tap", 49179, TQError::unknown_snapshot},
        // The extension decides before the size.
        {"game.z80", 49182, TQError::ok},
        {"game.SNA", 100, TQError::snapshot_bad_size},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        std::vector<uint8_t> bytes(c.size, 0);
        // Byte 6 is the low half of PC in a Z80 header, where a PC of zero would mark version 2 or
        // later. For the other formats it is ordinary data, so all rows can carry it.
        if (c.size > 8)
            bytes[6] = 1; // a version 1 Z80 header
        if (c.size == 49179)
            bytes[24] = 0x80; // SP 0x8000 for the SNA reading
        std::unique_ptr<SnapshotReader> reader;
        EXPECT_EQ(SnapshotLoad::Run(host, MakeSource(bytes, c.name), reader), c.expected);
        // The reader is handed out even when the load fails, so a caller can still question it. It
        // is null when no reader was chosen.
        EXPECT_EQ(reader != nullptr, c.expected != TQError::unknown_snapshot);
    }
}

// PC serves as a marker: 0x1234 still there means that no reset took place. The pointer running is
// used after the first two loads but not after the third, which puts another machine in its place.
TEST_F(SnapshotReaderTest, FailedLoadResetsTheMachineOnlyWhenTheReaderTouchedIt)
{
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
    Machine* running = host.machine.get();
    running->GetZ80().PC = 0x1234;

    // Refused before a machine was made: the running machine goes on untouched.
    std::unique_ptr<SnapshotReader> reader;
    EXPECT_EQ(SnapshotLoad::Run(host, MakeSource(std::vector<uint8_t>(20, 0), "short.sna"), reader),
              TQError::snapshot_bad_size);
    EXPECT_EQ(host.machine.get(), running);
    EXPECT_EQ(running->GetZ80().PC, 0x1234);

    // A model the host refuses without dropping its machine leaves it running as well.
    host.refused = MachineModel::plus3;
    // Hardware mode 7 selects the +3, which the host refuses here. The attempt must not count as
    // touching the machine, or the load step would reset one that the file did not reach.
    EXPECT_EQ(SnapshotLoad::Run(
                  host, MakeSource(Z80Extra{.hardware = 7}.Build(Z80Header{}), "p3.z80"), reader),
              TQError::error_creating_machine);
    EXPECT_FALSE(reader->HasTouchedMachine());
    EXPECT_EQ(host.machine.get(), running);
    EXPECT_EQ(running->GetZ80().PC, 0x1234);

    // Failing after the machine was made: the new machine is reset to power-on.
    std::vector<uint8_t> bad_v1 = Z80Header{}.Build();
    // After the 30-byte header come 100 bytes of memory where 49152 are needed, and the machine
    // exists by the time this is noticed. The kit's header carries PC 0x8000 and SP 0xFF00, and
    // neither may remain after the reset.
    bad_v1.resize(30 + 100, 0x77);
    bad_v1[12] = 0; // uncompressed, but not 48 KB
    EXPECT_EQ(SnapshotLoad::Run(host, MakeSource(bad_v1, "bad.z80"), reader),
              TQError::bad_snapshot);
    ASSERT_NE(host.machine, nullptr);
    EXPECT_EQ(host.machine->GetZ80().PC, 0);
    EXPECT_EQ(host.machine->GetZ80().SP(), 0xFFFF);
}

// A 48K frame lasts 69888 T-states, so the counter runs from 0 to 69887. Whole frames are dropped
// however many there are: 69888 * 2 + 100 becomes 100.
TEST_F(SnapshotReaderTest, LoadStepWrapsATStateCounterPastTheFrame)
{
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
    Machine& machine = *host.machine;
    struct Case
    {
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {{0, 0}, {69887, 69887}, {69888, 0}, {69888 * 2 + 100, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before);
        // The elapsed base takes the wrapped value when a wrap happened and is left alone
        // otherwise. No row produces 12345, so an unwanted write shows.
        machine.SetElapsedBase(12345);
        machine.GetZ80().tStates = c.before;
        SnapshotLoad::WrapFrameTStates(machine);
        EXPECT_EQ(machine.GetZ80().tStates, c.after);
        EXPECT_EQ(machine.GetElapsedBase(), c.before == c.after ? 12345u : c.after);
    }
}

} // namespace
