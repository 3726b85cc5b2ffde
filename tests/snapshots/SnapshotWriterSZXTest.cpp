// The SZX writer: the blocks and their order for each model, their lengths and fields, packing
// only where it pays, the joystick bytes, the creator document and the extension of a name.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <tuple>

#include "SnapshotTestKit.h"
#include "config/ProfileManager.h"
#include "foundation/Compression.h"
#include "foundation/Version.h"
#include "peripherals/AY8912.h"
#include "peripherals/Multiface.h"
#include "peripherals/ZXPrinter.h"
#include "snapshots/CustomData.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"
#include "snapshots/SnapshotWriterSZX.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace snaptest;

namespace
{

// One block as it stands in the file: the id and the bytes after the 8-byte block header. The
// body's length is whatever the header stated, so a test checks size and fields itself; the
// offsets given to Word and Dword count from the start of the body.
struct Block
{
    std::string id;
    std::vector<uint8_t> body;

    // Low byte first: the bytes 0x57 0x13 read as 0x1357. The reads go through at(), so a block
    // that is too short throws and fails the test instead of reading past its end.
    uint16_t Word(size_t offset) const
    {
        return static_cast<uint16_t>(body.at(offset) | (body.at(offset + 1) << 8));
    }
    // Two words, the low one first. The upper one is widened before the shift, because a uint16_t
    // would promote to int and a value of 0x8000 or more would not fit after shifting by 16.
    uint32_t Dword(size_t offset) const
    {
        return Word(offset) | (static_cast<uint32_t>(Word(offset + 2)) << 16);
    }
};

// The header and the blocks of an image, each block checked against the image's length.
struct Image
{
    // The first 8 bytes of the file. Stays empty if the image is shorter than that.
    std::vector<uint8_t> header;
    std::vector<Block> blocks;

    // The ids in file order, with the page number from byte 2 of the body added to a RAMP block.
    // That lets one comparison of lists cover both the order of the blocks and the order of the
    // pages, as in RAMP5, RAMP2, RAMP0 for a 48K.
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (const Block& block : blocks)
            ids.push_back(block.id == "RAMP" ? "RAMP" + std::to_string(block.body.at(2))
                                             : block.id);
        return ids;
    }
    // Gives the first block with this id, or null. A file holds several RAMP blocks, so a search
    // for RAMP finds just the first page written; a test that wants a certain page has to walk the
    // blocks itself. The pointer goes into this image and is valid no longer than the image is.
    const Block* Find(const std::string& id) const
    {
        for (const Block& block : blocks)
            if (block.id == id)
                return &block;
        return nullptr;
    }
};

// Splits a written image into its header and blocks by following the stated lengths. It uses
// EXPECT with explicit exits, since the ASSERT macros need a function that returns void. On a
// fault the caller gets what was parsed so far, and the test is already marked as failed.
Image Parse(const std::vector<uint8_t>& bytes)
{
    Image image;
    EXPECT_GE(bytes.size(), 8u);
    if (bytes.size() < 8)
        return image;
    image.header.assign(bytes.begin(), bytes.begin() + 8);
    size_t offset = 8;
    while (offset + 8 <= bytes.size())
    {
        Block block;
        // An id shorter than four letters is filled up with zero bytes, so reading stops at the
        // first zero: 'J' 'O' 'Y' 0 becomes "JOY". An id of four letters has no terminator, hence
        // the limit on i.
        for (size_t i = 0; i < 4 && bytes[offset + i] != 0; ++i)
            block.id += static_cast<char>(bytes[offset + i]);
        // The length is little-endian and leaves out the 8 bytes of id and length, which is why
        // they are added again wherever the offset moves on. The top byte is cast first so that
        // its shift by 24 happens in an unsigned type.
        const uint32_t length = bytes[offset + 4] | (bytes[offset + 5] << 8) |
                                (bytes[offset + 6] << 16) |
                                (static_cast<uint32_t>(bytes[offset + 7]) << 24);
        EXPECT_LE(offset + 8 + length, bytes.size()) << block.id;
        if (offset + 8 + length > bytes.size())
            break;
        block.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                          bytes.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length));
        image.blocks.push_back(std::move(block));
        offset += 8 + length;
    }
    // The blocks must fill the file exactly. Up to 7 stray bytes at the end stop the loop without
    // being a block, and a block that runs past the end leaves the offset where that block began;
    // both show up here.
    EXPECT_EQ(offset, bytes.size());
    return image;
}

// Gives each test a host of its own, on which it builds the machine it needs. Write() then saves
// whatever machine the host has at that moment, so a test can change the machine or a setting and
// write again.
class SnapshotWriterSZXTest : public ::testing::Test
{
protected:
    Image Write()
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(SnapshotWriterSZX::WriteImage(host, bytes), TQError::ok);
        return Parse(bytes);
    }

    // Declared before the host, so it is constructed first and destroyed after the host is gone.
    SettingsGuard settings;
    FakeHost host;
};

TEST_F(SnapshotWriterSZXTest, BlocksOfEachModelInOrder)
{
    struct Case
    {
        MachineModel model;
        uint8_t id;
        std::vector<std::string> ids;
    };
    const std::vector<std::string> common = {"CRTR", "Z80R", "SPCR", "KEYB", "JOY"};
    // Puts the model's own blocks behind the common ones. It works on a copy, so the shared list
    // stays as it is for the next case.
    const auto with = [&common](std::vector<std::string> rest)
    {
        std::vector<std::string> ids = common;
        ids.insert(ids.end(), rest.begin(), rest.end());
        return ids;
    };
    // The 128K models write their pages in rising order, while the 48K case below expects 5, 2, 0,
    // the order in which those pages lie in its address space from 0x4000 up.
    const std::vector<std::string> pages128 = {"RAMP0", "RAMP1", "RAMP2", "RAMP3", "RAMP4",
                                               "RAMP5", "RAMP6", "RAMP7", "AY"};
    std::vector<std::string> plus3 = pages128;
    plus3.push_back("+3");
    const Case cases[] = {
        {MachineModel::spectrum16, 0, with({"RAMP5"})},
        {MachineModel::spectrum48, 1, with({"RAMP5", "RAMP2", "RAMP0"})},
        {MachineModel::spectrum128, 2, with(pages128)},
        {MachineModel::plus2, 3, with(pages128)},
        {MachineModel::plus2a, 4, with(pages128)},
        // The +3's drives follow, drive A only by default and no disk in it.
        {MachineModel::plus3, 5, with(plus3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.model));
        ASSERT_NE(host.CreateMachineOfModel(c.model), nullptr);
        const Image image = Write();
        // Four letters of signature, two version bytes, the machine id and a flags byte. The flags
        // are 0 here because no case asks for late timings; the next test covers the value 1.
        EXPECT_EQ(image.header, (std::vector<uint8_t>{'Z', 'X', 'S', 'T', 1, 5, c.id, 0}));
        EXPECT_EQ(image.Ids(), c.ids);
        // Fixed lengths as the reader takes them.
        EXPECT_EQ(image.Find("Z80R")->body.size(), 37u);
        EXPECT_EQ(image.Find("SPCR")->body.size(), 8u);
        EXPECT_EQ(image.Find("KEYB")->body.size(), 5u);
        EXPECT_EQ(image.Find("JOY")->body.size(), 6u);
        // The 16K and 48K cases have no AY block. Whether it is there when it should be has been
        // checked through the ids, so this looks at its content just where it was found.
        if (const Block* ay = image.Find("AY"))
        {
            EXPECT_EQ(ay->body.size(), 18u);
            EXPECT_EQ(ay->body[0], 0);
        }
        // No $7FFD or $1FFD byte on a model without the port.
        const Speccy& m = *host.AnySpectrum();
        const Block& spcr = *image.Find("SPCR");
        EXPECT_EQ(spcr.body[1], m.Has7FFDPort() ? m.GetLast7FFD() : 0);
        EXPECT_EQ(spcr.body[2], m.Has1FFDPort() ? m.GetLast1FFD() : 0);
    }
}

TEST_F(SnapshotWriterSZXTest, RegistersPortsAndLateTimingsAsTheMachineHoldsThem)
{
    Speccy48& m = MakePatternMachine(host, MachineModel::spectrum48);
    tolz80::Z80& cpu = m.GetZ80();
    // Values that differ from what a new machine would hold, each looked for again below: WZ at
    // offset 35, the T-states at 29, and the two flags after them together as one byte at 34.
    cpu.SetWZ(0x1357);
    cpu.tStates = 12345;
    cpu.halted = true;
    cpu.lastInstructionSetFlags = true;
    // The low three bits of 0x1D are the border colour, 5. The SPCR block must hold both, the
    // border as 0x05 in byte 0 and the whole port value as 0x1D in byte 3.
    m.WritePort(0x00FE, 0x1D);
    m.SetIssue2(true);
    m.SetupTimings(true);
    const Image image = Write();
    EXPECT_EQ(image.header[7], 1);

    const Block& z80 = *image.Find("Z80R");
    // The register pairs take two bytes each from offset 0: AF, BC, DE and HL, then the alternate
    // set from 8, IX at 16 and PC at 22. The WZ word at 35 ends the block at 37 bytes, the length
    // the previous test asks for.
    EXPECT_EQ(z80.Word(0), cpu.AF());
    EXPECT_EQ(z80.Word(8), cpu.AF2());
    EXPECT_EQ(z80.Word(16), cpu.IX());
    EXPECT_EQ(z80.Word(22), cpu.PC);
    EXPECT_EQ(z80.body[24], cpu.I);
    EXPECT_EQ(z80.body[25], cpu.VisibleR());
    EXPECT_EQ(z80.body[26], cpu.IFF1 ? 1 : 0);
    EXPECT_EQ(z80.body[27], cpu.IFF2 ? 1 : 0);
    EXPECT_EQ(z80.body[28], cpu.IM);
    EXPECT_EQ(z80.Dword(29), 12345u);
    EXPECT_EQ(z80.body[33], 0);
    // The halted flag and lastInstructionSetFlags, both set above, add up to 0x06.
    EXPECT_EQ(z80.body[34], 0x06);
    EXPECT_EQ(z80.Word(35), 0x1357);

    const Block& spcr = *image.Find("SPCR");
    EXPECT_EQ(spcr.body, (std::vector<uint8_t>{0x05, 0, 0, 0x1D, 0, 0, 0, 0}));
    // The issue 2 keyboard set above is bit 0 of the KEYB flags.
    EXPECT_EQ(image.Find("KEYB")->Dword(0), 1u);

    // Our reader takes the image back to the same machine, late timings included.
    std::vector<std::string> before;
    // The dump has to be taken before the load, which puts the state from the file in its place.
    // Afterwards the machine is fetched from the host again instead of going through m, which
    // refers to the one before the load.
    m.GetStateDump(before);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(SnapshotWriterSZX::WriteImage(host, bytes), TQError::ok);
    std::unique_ptr<SnapshotReader> reader;
    ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(bytes, "back.szx"), reader), TQError::ok);
    std::vector<std::string> after;
    host.AnySpectrum()->GetStateDump(after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(host.AnySpectrum()->HasLateTimings());

    // A +3 has no late timings to write.
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::plus3), nullptr);
    host.AnySpectrum()->SetupTimings(true);
    EXPECT_EQ(Write().header[7], 0);
}

TEST_F(SnapshotWriterSZXTest, PagesArePackedOnlyWhenItPays)
{
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
    Speccy& m = *host.AnySpectrum();
    // A fixed seed makes the bytes the same in every run, as the standard lays down the sequence
    // of this generator. The outcome "does not pack" can therefore not change from run to run.
    std::mt19937 random(5);
    std::fill_n(m.GetRAMPage(5), 16384, uint8_t{0});
    for (size_t i = 0; i < 16384; ++i)
        m.GetRAMPage(2)[i] = static_cast<uint8_t>(random());

    // The last field is the expected result. It differs from the setting in one case: with packing
    // on, the random page must still be stored raw, because packing it would not make it shorter.
    struct Case
    {
        const char* name;
        bool compress;
        uint8_t page;
        bool packed;
    };
    const Case cases[] = {
        {"setting off, a page of zeros", false, 5, false},
        {"setting off, random bytes", false, 2, false},
        {"setting on, a page of zeros", true, 5, true},
        {"setting on, random bytes that do not pack", true, 2, false},
    };
    // The machine and its pages stay the same through the loop, so a difference between the cases
    // comes from the setting or from the page looked at.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.settings.snapshots.compressSZX = c.compress;
        const Image image = Write();
        // Searched by page number, since Find would stop at the first RAMP block, whichever page
        // that is.
        const Block* page = nullptr;
        for (const Block& block : image.blocks)
            if (block.id == "RAMP" && block.body[2] == c.page)
                page = &block;
        ASSERT_NE(page, nullptr);
        // The body begins with a flags word, 1 for packed data, and the page number in byte 2; the
        // data starts at byte 3.
        EXPECT_EQ(page->Word(0), c.packed ? 1 : 0);
        const std::vector<uint8_t> data(page->body.begin() + 3, page->body.end());
        if (!c.packed)
        {
            EXPECT_EQ(data,
                      std::vector<uint8_t>(m.GetRAMPage(c.page), m.GetRAMPage(c.page) + 16384));
            continue;
        }
        EXPECT_LT(data.size(), 16384u);
        std::vector<uint8_t> unpacked;
        ASSERT_EQ(utils::Inflate(data.data(), data.size(), unpacked, 16384), TQError::ok);
        EXPECT_EQ(unpacked, std::vector<uint8_t>(16384, 0));
    }
}

TEST_F(SnapshotWriterSZXTest, JoystickBytesFromTheSelectedProfiles)
{
    // The Kempston interface as a stand-in device.
    host.makeDevices = true;
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
    ProfileManager& profiles = host.Profiles();
    // The first joystick fields are what gets selected for the keyboard and the two players. The
    // fields from keyb on are the expected bytes: keyb in byte 4 of KEYB, joy1 and joy2 in bytes 4
    // and 5 of JOY, and flags in its first dword.
    struct Case
    {
        const char* name;
        EmulatedJoystick keyboard, player1, player2;
        bool kempstonAttached;
        uint8_t keyb;
        uint8_t joy1, joy2;
        uint32_t flags;
    };
    using J = EmulatedJoystick;
    // The bytes expected are 0 for Kempston, 1 for Fuller, 2 for cursor, 3 and 4 for the Sinclair
    // ports, 5 for the cursor keys and 8 for no joystick or a type without a byte. Flag 1 means
    // the Kempston interface is attached though no player uses it: Fuller and cursor players with
    // the interface give 1, a Kempston player gives 0. The kempston55 type does not count as
    // Kempston here.
    const Case cases[] = {
        {"nothing selected", J::none, J::none, J::none, false, 8, 8, 8, 0},
        {"cursor keys: only the keyboard has a byte", J::native_cursor_keys, J::native_cursor_keys,
         J::none, false, 5, 8, 8, 0},
        {"Sinclair ports", J::sinclair_port1, J::sinclair_port1, J::sinclair_port2, false, 3, 3, 4,
         0},
        {"no Kempston player with the interface", J::none, J::fuller, J::cursor_agf_protek, true, 8,
         1, 2, 1},
        {"a Kempston player with the interface", J::kempston, J::kempston, J::none, true, 0, 0, 8,
         0},
        {"types that have no byte", J::boldfield, J::comcon, J::kempston55, true, 8, 8, 8, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The machine and the profiles are made once for all cases, so the selections of the
        // previous case have to be cleared first. A controller that is skipped below then stays
        // without a joystick and should give 8.
        profiles.Reset();
        // A profile of its own for each controller that has a joystick.
        const std::tuple<ControllerType, EmulatedJoystick, const char*> choices[] = {
            {ControllerType::keyboard, c.keyboard, "K"},
            {ControllerType::controller1, c.player1, "P1"},
            {ControllerType::controller2, c.player2, "P2"}};
        for (const auto& [controller, joystick, profile] : choices)
        {
            if (joystick == J::none)
                continue;
            // The profile is chosen and resolved before its joystick is set. Each controller has
            // its own profile name, so setting one controller's joystick does not touch that of
            // another.
            profiles.ChooseProfileName(controller, profile);
            profiles.ResolveSelection(controller);
            ASSERT_EQ(profiles.SetProfileJoystick(controller, joystick, profile), TQError::ok);
        }
        // Set in both directions in each round, because the machine is kept between cases and
        // would otherwise still have the interface state of the case before.
        ASSERT_TRUE(
            host.AnySpectrum()->SetPeripheral(PeripheralId::kempston_joystick, c.kempstonAttached));
        const Image image = Write();
        EXPECT_EQ(image.Find("KEYB")->body[4], c.keyb);
        const Block& joy = *image.Find("JOY");
        EXPECT_EQ(joy.Dword(0), c.flags);
        EXPECT_EQ(joy.body[4], c.joy1);
        EXPECT_EQ(joy.body[5], c.joy2);
    }
}

// The Multiface block on the real devices: the model byte tells the One from the 128 and 3 on any
// machine, the flags carry paging, the lock and the enabled flag of the model, the RAM is packed
// whatever the setting says when that pays, and our reader takes back the same device.
TEST_F(SnapshotWriterSZXTest, MultifaceBlockFromTheDevice)
{
    // The cases below use all three models between them, so the three ROM files are asked for
    // before any device is made.
    for (const char* rom : {"roms/mf1.rom", "roms/mf128.rom", "roms/mf3.rom"})
    {
        TOLCLI_REQUIRE_TESTDATA(path, rom);
    }
    host.realDevices = true;
    host.settings.snapshots.compressSZX = false;
    std::vector<uint8_t> noise(Multiface::kRAMSize);
    std::mt19937 random(11);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());

    using M = Multiface::Model;
    struct Case
    {
        const char* name;
        MachineModel machine;
        M model;
        bool pagedIn, enabled, locked;
        bool noisyRAM;
        uint8_t chModel, flags;
        M loaded; // the model our reader attaches
    };
    // How the flags add up: 0x01 paged in, 0x02 RAM packed, 0x08 locked. A device that is not
    // enabled gives 0x10 on the One but 0x04 on the 128 and the 3. So the One that is disabled and
    // locked with noisy RAM gives 0x08 + 0x10 = 0x18, and the enabled, locked and paged-in 128
    // gives 0x01 + 0x02 + 0x08 = 0x0B.
    const Case cases[] = {
        {"One on a 48K, paged in", MachineModel::spectrum48, M::multiface1, true, true, false,
         false, 0, 0x03, M::multiface1},
        {"One hidden and locked, RAM that does not pack", MachineModel::spectrum48, M::multiface1,
         false, false, true, true, 0, 0x18, M::multiface1},
        {"128 on a 48K, locked out", MachineModel::spectrum48, M::multiface128, false, false, false,
         false, 1, 0x06, M::multiface128},
        {"128 on a 128, enabled", MachineModel::spectrum128, M::multiface128, true, true, true,
         false, 1, 0x0B, M::multiface128},
        {"3 on a +3, locked out", MachineModel::plus3, M::multiface3, false, false, false, true, 1,
         0x04, M::multiface3},
        {"3 on a +2A, enabled", MachineModel::plus2a, M::multiface3, false, true, false, false, 1,
         0x02, M::multiface3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(host.CreateMachineOfModel(c.machine), nullptr);
        Machine& m = *host.GetMachine();
        ASSERT_TRUE(m.SetPeripheral(PeripheralId::multiface, true, static_cast<int32_t>(c.model)));
        auto* multiface = dynamic_cast<Multiface*>(m.GetPeripheral(PeripheralId::multiface));
        ASSERT_NE(multiface, nullptr);
        multiface->StorePagedIn(c.pagedIn);
        multiface->RestoreState(c.enabled, c.locked);
        std::vector<uint8_t> ram(Multiface::kRAMSize, 0);
        if (c.noisyRAM)
            ram = noise;
        // One byte that is not zero, so that even the RAM that packs well differs from a cleared
        // one. A reader that attached the device but left its RAM empty would fail the last
        // comparison.
        ram[0x1000] = 0x5A;
        multiface->GetRAM() = ram;

        std::vector<uint8_t> bytes;
        ASSERT_EQ(SnapshotWriterSZX::WriteImage(host, bytes), TQError::ok);
        const Image image = Parse(bytes);
        ASSERT_EQ(image.Ids().back(), "MFCE");
        const Block& block = image.blocks.back();
        EXPECT_EQ(block.body[0], c.chModel);
        EXPECT_EQ(block.body[1], c.flags);
        // The RAM follows the model and flags bytes. Bit 0x02 decides how it is read: packed data
        // must be shorter than the RAM and inflate to it, raw data must equal it byte for byte.
        const std::vector<uint8_t> data(block.body.begin() + 2, block.body.end());
        if ((c.flags & 0x02) != 0)
        {
            EXPECT_LT(data.size(), ram.size());
            std::vector<uint8_t> unpacked;
            ASSERT_EQ(utils::Inflate(data.data(), data.size(), unpacked, ram.size()), TQError::ok);
            EXPECT_EQ(unpacked, ram);
        }
        else
        {
            EXPECT_EQ(data, ram);
        }

        std::unique_ptr<SnapshotReader> reader;
        ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(bytes, "back.szx"), reader), TQError::ok);
        const auto* back = dynamic_cast<const Multiface*>(
            host.GetMachine()->GetPeripheral(PeripheralId::multiface));
        ASSERT_NE(back, nullptr);
        // Model byte 1 is written for the 128 and for the 3 alike, so that byte cannot tell them
        // apart. The cases expect the 128 back on a 48K or 128 and the 3 on a +2A or +3.
        EXPECT_EQ(back->GetModel(), static_cast<int32_t>(c.loaded));
        EXPECT_EQ(back->IsPagedIn(), c.pagedIn);
        EXPECT_EQ(back->IsEnabled(), c.enabled);
        EXPECT_EQ(back->IsLocked(), c.locked);
        EXPECT_EQ(back->GetRAM(), ram);
    }
}

// The SpecDrum block holds the last byte written to the DAC (0 after a reset). Our reader reports
// it as a signed byte; the other program reads it as a level about the silent 128.
TEST_F(SnapshotWriterSZXTest, SpecDrumBlockHoldsTheLastDACByte)
{
    host.realDevices = true;
    struct Case
    {
        const char* name;
        int written; // -1: nothing since the reset
        uint8_t stored;
        const char* reported;
        const char* peerLevel;
    };
    // Both readings come from the same stored byte. 0xC5 is 197: as a signed byte 197 - 256 = -59,
    // as a level about the middle 197 - 128 = 69. Silence, 0x80, therefore reads as -128 on one
    // side and 0 on the other.
    const Case cases[] = {
        {"after a reset", -1, 0x00, "0", "-128"},
        {"silence", 0x80, 0x80, "-128", "0"},
        {"just below silence", 0x7F, 0x7F, "127", "-1"},
        {"a high level", 0xC5, 0xC5, "-59", "69"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
        ASSERT_TRUE(host.GetMachine()->SetPeripheral(PeripheralId::cheetah_specdrum, true));
        // A negative value leaves the port alone, so the first case sees the DAC as it is on a new
        // machine.
        if (c.written >= 0)
            host.AnySpectrum()->WritePort(0x00DF, static_cast<uint8_t>(c.written));
        std::vector<uint8_t> bytes;
        ASSERT_EQ(SnapshotWriterSZX::WriteImage(host, bytes), TQError::ok);
        const Image image = Parse(bytes);
        ASSERT_EQ(image.Ids().back(), "DRUM");
        EXPECT_EQ(image.blocks.back().body, std::vector<uint8_t>{c.stored});

        // Cleared just before the load, so that the message looked for below comes from this case
        // and not from an earlier one.
        LogCapture::Get().Clear();
        std::unique_ptr<SnapshotReader> reader;
        ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(bytes, "drum.szx"), reader), TQError::ok);
        EXPECT_NE(host.GetMachine()->GetPeripheral(PeripheralId::cheetah_specdrum), nullptr);
        EXPECT_EQ(LogCapture::Get().Find(std::string("[SZXR] SpecDrum volume ") + c.reported), 0);

        // Moves on to the next case instead of skipping the test, so the checks on our own writer
        // and reader still count without the other program.
        if (!testsupport::HasTool("snapdump"))
            continue;
        testsupport::TempDir temp;
        const std::filesystem::path out = temp.Path() / "drum.szx";
        // The stream is a temporary and closes at the end of this statement, so the whole file is
        // on disk before the other program opens it.
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const std::optional<std::string> dump =
            testsupport::RunCommand("snapdump " + testsupport::ShellQuoted(out));
        ASSERT_TRUE(dump);
        // The line breaks on both sides make this match a whole line; without the last one, a
        // level of -1 would also be found in -128.
        EXPECT_NE(dump->find(std::string("\nSpecDrum dac: ") + c.peerLevel + "\n"),
                  std::string::npos)
            << *dump;
    }
}

// An attached ZX Printer gives its 10-byte block after the RAM pages and, when the roll is to be
// kept, the roll block: whole 32-byte lines, packed only when asked and shorter; an empty roll
// keeps one zero byte. Read back, the roll is the printer's again.
TEST_F(SnapshotWriterSZXTest, PrinterBlocksKeepThePaperRoll)
{
    host.realDevices = true;
    // Every third pixel, from 0 to 255. In the first byte that sets bits 0, 3 and 6, which is 0x01
    // + 0x08 + 0x40 = 0x49, the value checked below.
    ZXPrinter::Line dotted;
    for (size_t pixel = 0; pixel < 256; pixel += 3)
        dotted.set(pixel);
    ZXPrinter::Line edges;
    edges.set(0);
    edges.set(255);
    struct Case
    {
        const char* name;
        bool keepRoll;
        bool compress;
        std::vector<ZXPrinter::Line> lines;
        bool packed;
    };
    // 40 equal lines make 1280 bytes of one repeated pattern, which is sure to pack to less.
    const std::vector<ZXPrinter::Line> many(40, dotted);
    const Case cases[] = {
        {"roll not kept", false, true, {edges}, false},
        {"empty roll", true, true, {}, false},
        {"raw roll", true, false, {edges, dotted}, false},
        {"packed roll", true, true, many, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.settings.snapshots.saveZXPrinterRoll = c.keepRoll;
        host.settings.snapshots.compressSZX = c.compress;
        ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
        ASSERT_TRUE(host.GetMachine()->SetPeripheral(PeripheralId::zx_printer, true));
        auto* printer =
            dynamic_cast<ZXPrinter*>(host.GetMachine()->GetPeripheral(PeripheralId::zx_printer));
        ASSERT_NE(printer, nullptr);
        printer->ReplaceRoll(c.lines);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(SnapshotWriterSZX::WriteImage(host, bytes), TQError::ok);
        const Image image = Parse(bytes);

        std::vector<std::string> ids = image.Ids();
        const auto printer_block = std::find(ids.begin(), ids.end(), "ZXPR");
        ASSERT_NE(printer_block, ids.end());
        // RAMP0 is the last page a 48K writes, so this places the printer right behind the RAM.
        EXPECT_EQ(*(printer_block - 1), "RAMP0");
        // These two bytes and the 8 of the block header make up the 10 bytes of the block.
        EXPECT_EQ(image.Find("ZXPR")->body, (std::vector<uint8_t>{1, 0}));
        const Block* roll = image.Find("ZXPP");
        // The first case has a line on its paper and must still give no roll block, so it is the
        // setting that decides and not whether the roll is empty.
        ASSERT_EQ(roll != nullptr, c.keepRoll);
        if (roll == nullptr)
            continue;
        EXPECT_EQ(*(printer_block + 1), "ZXPP");
        EXPECT_EQ(roll->Word(0), c.packed ? 1 : 0);
        // The roll's header is 12 bytes: the packed flag, the number of lines, the raw length in
        // bytes and a zero dword. An empty roll states a raw length of 0 although one data byte
        // follows.
        EXPECT_EQ(roll->Word(2), c.lines.size());
        EXPECT_EQ(roll->Dword(4), 32 * c.lines.size());
        EXPECT_EQ(roll->Dword(8), 0u);
        std::vector<uint8_t> data(roll->body.begin() + 12, roll->body.end());
        if (c.packed)
        {
            EXPECT_LT(data.size(), 32 * c.lines.size());
            std::vector<uint8_t> raw;
            ASSERT_EQ(utils::Inflate(data.data(), data.size(), raw), TQError::ok);
            // From here on the data is raw in either case, so the size check below serves both.
            data = raw;
        }
        if (c.lines.empty())
            EXPECT_EQ(data, std::vector<uint8_t>{0});
        else
            ASSERT_EQ(data.size(), 32 * c.lines.size());
        // Of the cases that get here, the raw roll is the one with two lines: edges in bytes 0 to
        // 31 and dotted from byte 32.
        if (c.lines.size() == 2)
        {
            // Pixel n is bit n % 8 of byte n / 8.
            EXPECT_EQ(data[0], 0x01);
            EXPECT_EQ(data[31], 0x80);
            EXPECT_EQ(data[32], 0x49);
        }

        std::unique_ptr<SnapshotReader> reader;
        ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(bytes, "roll.szx"), reader), TQError::ok);
        const auto* back =
            dynamic_cast<ZXPrinter*>(host.GetMachine()->GetPeripheral(PeripheralId::zx_printer));
        ASSERT_NE(back, nullptr);
        // For the empty roll this also shows that its single zero byte does not come back as a
        // printed line.
        EXPECT_EQ(back->GetPrintedLines(), c.lines);
    }
}

TEST_F(SnapshotWriterSZXTest, CreatorBlockCarriesTheDocumentWithoutATerminator)
{
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
    const Image image = Write();
    const Block& creator = *image.Find("CRTR");
    const std::string document = SnapshotWriterSZX::CreatorDocument();
    // 32 bytes for the name and two words of version make 36. The exact sum leaves no room for a
    // zero byte after the document.
    ASSERT_EQ(creator.body.size(), 36 + document.size());
    // The length is given because the text holds a zero byte: a string built without it would end
    // after seven letters, and the comparison with eight bytes would fail.
    EXPECT_EQ(std::string(creator.body.begin(), creator.body.begin() + 8),
              std::string("Tolquin\0", 8));
    EXPECT_TRUE(std::all_of(creator.body.begin() + 7, creator.body.begin() + 32,
                            [](uint8_t b) { return b == 0; }));
    int major = 0;
    int minor = 0;
    GetProgramVersion(major, minor);
    EXPECT_EQ(creator.Word(32), major);
    EXPECT_EQ(creator.Word(34), minor);
    EXPECT_EQ(std::string(creator.body.begin() + 36, creator.body.end()), document);
    EXPECT_EQ(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Snapshot>\n"
                        "  <Producer>Tolquin</Producer>\n  <Version>" +
                            ProgramVersionText() + "</Version>\n  <ManifestVersion>" +
                            BuildIdentifierText() +
                            "</ManifestVersion>\n  <OS>Linux</OS>\n"
                            "</Snapshot>\n");
}

TEST(CustomDataTest, DocumentsByteForByte)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string body;
    };
    // The pairs are written just as they were added: keys may be empty or repeated, and characters
    // such as < and & go in unchanged. The text is therefore well-formed XML only if the caller's
    // keys and values allow it.
    const Case cases[] = {
        {"no pairs", {}, ""},
        {"empty value", {{"Key", ""}}, "  <Key></Key>\n"},
        {"empty key", {{"", "v"}}, "  <>v</>\n"},
        {"a key twice, in the order added", {{"A", "1"}, {"A", "2"}}, "  <A>1</A>\n  <A>2</A>\n"},
        {"nothing escaped", {{"K", "a<b&c>d"}}, "  <K>a<b&c>d</K>\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CustomData data;
        for (const auto& [key, value] : c.pairs)
            data.Add(key, value);
        const std::string expected =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n" + c.body + "</Root>\n";
        EXPECT_EQ(data.ToXML("Root"), expected);
        // The list is unchanged: the same document again.
        EXPECT_EQ(data.ToXML("Root"), expected);
    }
    // 38 is the length of the declaration alone; the line break after it in the documents above is
    // not part of it.
    EXPECT_EQ(CustomData::XMLDeclaration().size(), 38u);
}

TEST(SnapshotWriterSZXExtension, ExtensionOfADisplayName)
{
    struct Case
    {
        const char* name;
        const char* extension;
    };
    // The part after the last dot of the file name, in its own case. A dot in a folder name or at
    // the start of the name does not count. For a member of an archive the extension is that of
    // the archive, zip, while the colon of a drive letter does not cut the name. A longer
    // extension is cut to 15 characters, so the 20 letters of the last case end at "o".
    const Case cases[] = {
        {"game.tzx", "tzx"},
        {"JET.TZX", "TZX"},
        {"/tapes/dir.d/game.tap", "tap"},
        {"C:\\tapes\\game.pzx", "pzx"},
        {"x.zip:member.tzx", "zip"},
        {"a.b.csw", "csw"},
        {"noextension", ""},
        {".hidden", ""},
        {".", ""},
        {"..", ""},
        {"dir.d/plain", ""},
        {"t.abcdefghijklmnopqrst", "abcdefghijklmno"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapshotWriterSZX::DisplayNameExtension(c.name), c.extension);
    }
}

} // namespace
