#include "foundation/NameTables.h"

#include <gtest/gtest.h>

namespace
{

TEST(NameTablesTest, MachineModelTexts)
{
    struct Case
    {
        int value;
        const char* display;
        const char* short_display;
    };
    const Case cases[] = {
        {0, "ZX Spectrum 16k", "16k"},
        {2, "ZX Spectrum 128", "128"},
        {4, "ZX Spectrum +2A", "+2A"},
        {8, "Cantab Jupiter ACE", "ACE"},
        {9, "<none>", "?"},
        {10, "?", "?"},
        {-1, "?", "?"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MachineModelToString(static_cast<MachineModel>(c.value)), c.display);
        EXPECT_EQ(MachineModelToShortString(static_cast<MachineModel>(c.value)), c.short_display);
    }
}

TEST(NameTablesTest, MachineModelFromName)
{
    struct Case
    {
        const char* name;
        MachineModel model;
    };
    const Case cases[] = {
        {"48K", MachineModel::spectrum48},
        {"ZXSPECTRUM48", MachineModel::spectrum48},
        {"zxspectrum48", MachineModel::spectrum48},
        {"128k", MachineModel::spectrum128},
        {"128", MachineModel::none}, // the short name of the 128 is "128k"
        {"PLUS2A", MachineModel::plus2a},
        {"plus2a", MachineModel::plus2a},
        {"ZxSpectrumPlus2a", MachineModel::plus2a},
        {"plus2", MachineModel::plus2},
        {"ZX80", MachineModel::zx80},
        {"zx81", MachineModel::zx81},
        {"JupiterAce", MachineModel::jupiter_ace},
        {"ace", MachineModel::jupiter_ace},
        {"", MachineModel::none},
        {"spectrum", MachineModel::none},
        {"48k ", MachineModel::none}, // whole-text match only
        {"4", MachineModel::none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MachineModelFromName(c.name), c.model);
    }
}

TEST(NameTablesTest, ModelHelpLinesAndTargetNames)
{
    const std::vector<std::string> help = GetModelHelpLines();
    ASSERT_EQ(help.size(), 9u);
    EXPECT_EQ(help.front(), "16k = ZX Spectrum 16k");
    EXPECT_EQ(help[2], "128k = ZX Spectrum 128");
    EXPECT_EQ(help.back(), "ace = Cantab Jupiter ACE");

    const std::vector<std::string> targets = GetModelTargetNames();
    ASSERT_EQ(targets.size(), 18u);
    EXPECT_EQ(targets[0], "16k");
    EXPECT_EQ(targets[8], "ace");
    EXPECT_EQ(targets[9], "ZXSPECTRUM16");
    EXPECT_EQ(targets[17], "JUPITERACE");
}

TEST(NameTablesTest, RomAndRamIdTexts)
{
    EXPECT_EQ(RomIdToString(RomId::spectrum48), "ZX Spectrum 48K");
    EXPECT_EQ(RomIdToString(RomId::plus3_rom3), "ZX Spectrum +3 ROM 3");
    EXPECT_EQ(RomIdToString(RomId::snapshot_placeholder), "Snapshot placeholder");
    EXPECT_EQ(RomIdToString(static_cast<RomId>(20)), "ROM # out of range ($14)");
    EXPECT_EQ(RomIdToString(static_cast<RomId>(254)), "ROM # out of range ($FE)");
    EXPECT_EQ(RomIdToString(RomId::none), "None");

    EXPECT_EQ(RamIdToString(RamId::page0), "RAM Page 0");
    EXPECT_EQ(RamIdToString(RamId::page7), "RAM Page 7");
    EXPECT_EQ(RamIdToString(RamId::multiface_ram), "Multiface RAM");
    EXPECT_EQ(RamIdToString(RamId::chroma_ram), "Chroma RAM");
    EXPECT_EQ(RamIdToString(static_cast<RamId>(10)), "RAM # out of range ($0A)");
    EXPECT_EQ(RamIdToString(RamId::none), "None");
}

TEST(NameTablesTest, FileTypeFromPath)
{
    struct Case
    {
        const char* path;
        FileType type;
    };
    const Case cases[] = {
        {"x.P", FileType::zx81_p},
        {"x.p81", FileType::zx81_p81},
        {"x.sp", FileType::sp},
        {"x.s", FileType::asm_s},
        {"x.o", FileType::zx80_o},
        {"x.80", FileType::zx80_80},
        {"GAME.TZX", FileType::tzx},
        {"games/sub.dir/Game.Z80", FileType::z80},
        {"C:\\games\\manic.sna", FileType::sna},
        {"/tmp/a.b.zxs", FileType::zxs},
        {".tap", FileType::unknown}, // a leading dot starts no extension
        {"dir/.tap", FileType::unknown},
        {"noextension", FileType::unknown},
        {"dir.old\\name", FileType::unknown}, // the dot is not in the file name
        {"dir.old/name", FileType::unknown},
        {"..", FileType::unknown},
        {"a/..", FileType::unknown},
        {"t", FileType::unknown},
        {"name.", FileType::unknown}, // extension "." is too short
        {"name.x", FileType::unknown},
        {"name.tapx", FileType::unknown},
        {"name.ta", FileType::unknown},
        {"pack.zip:game.tap", FileType::unknown}, // the name is cut at ':', leaving pack.zip
        {"C:\\games\\pack.tap:game.zip", FileType::tap},
        {"x.tap:", FileType::tap},
        {"", FileType::unknown},
        {"dir/", FileType::unknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileTypeFromPath(c.path), c.type);
    }
}

TEST(NameTablesTest, FileTypeFromPathOrSize)
{
    EXPECT_EQ(FileTypeFromPathOrSize(6912, "data.bin"), FileType::scr);
    EXPECT_EQ(FileTypeFromPathOrSize(6912, "data.tap"), FileType::tap); // the extension wins
    EXPECT_EQ(FileTypeFromPathOrSize(6913, "data.bin"), FileType::unknown);
    EXPECT_EQ(FileTypeFromPathOrSize(49179, "data"), FileType::sna);
    EXPECT_EQ(FileTypeFromPathOrSize(49180, "data"), FileType::unknown);
}

TEST(NameTablesTest, IsZipPath)
{
    EXPECT_TRUE(IsZipPath("games/pack.zip"));
    EXPECT_TRUE(IsZipPath("PACK.ZIP"));
    EXPECT_TRUE(IsZipPath("pack.Zip:game.tap"));
    EXPECT_FALSE(IsZipPath(".zip"));
    EXPECT_FALSE(IsZipPath("pack.zipx"));
    EXPECT_FALSE(IsZipPath("pack.zi"));
    EXPECT_FALSE(IsZipPath("pack.zip/game.tap"));
}

TEST(NameTablesTest, EveryExtensionMapsBackToItsType)
{
    for (int value = 0; value < kFileTypeCount; ++value)
    {
        const auto type = static_cast<FileType>(value);
        const std::string extension = FileTypeToExtension(type);
        SCOPED_TRACE(extension);
        EXPECT_EQ(FileTypeFromPath("file" + extension), type);
        EXPECT_NE(FileTypeToFileClass(type), FileClass::unknown);
    }
    EXPECT_EQ(FileTypeToExtension(static_cast<FileType>(28)), ".???");
    EXPECT_EQ(FileTypeToExtension(FileType::unknown), ".???");
}

TEST(NameTablesTest, FileClasses)
{
    EXPECT_EQ(FileTypeToFileClass(FileType::rzx), FileClass::snapshot);
    EXPECT_EQ(FileTypeToFileClass(FileType::mlt), FileClass::screenshot);
    EXPECT_EQ(FileTypeToFileClass(FileType::dsk), FileClass::disk);
    EXPECT_EQ(FileTypeToFileClass(FileType::mdr), FileClass::mdrv);
    EXPECT_EQ(FileTypeToFileClass(FileType::pok), FileClass::poke);
    EXPECT_EQ(FileTypeToFileClass(FileType::lua), FileClass::script);
    EXPECT_EQ(FileTypeToFileClass(FileType::asm_asm), FileClass::assembly);
    EXPECT_EQ(FileTypeToFileClass(FileType::ace), FileClass::snapshot);
    EXPECT_EQ(FileTypeToFileClass(FileType::unknown), FileClass::unknown);
    EXPECT_EQ(FileTypeToFileClass(static_cast<FileType>(28)), FileClass::unknown);

    EXPECT_EQ(FileClassToString(FileClass::unknown), "unknown");
    EXPECT_EQ(FileClassToString(FileClass::mdrv), "mdrv");
    EXPECT_EQ(FileClassToString(FileClass::screenshot), "screenshot");
    EXPECT_EQ(FileClassToString(static_cast<FileClass>(9)), "<bad class>");
    EXPECT_EQ(FileClassToString(static_cast<FileClass>(-1)), "<bad class>");
}

TEST(NameTablesTest, TapeExtensionsFollowTheClassTable)
{
    const std::vector<std::string> expected = {".tap", ".csw", ".tzx", ".pzx", ".wav",
                                               ".80",  ".o",   ".81",  ".p",   ".p81"};
    EXPECT_EQ(GetTapeExtensions(), expected);
}

TEST(NameTablesTest, ControllerAndJoystickTexts)
{
    EXPECT_EQ(ControllerTypeToString(ControllerType::keyboard), "Keyboard");
    EXPECT_EQ(ControllerTypeToString(ControllerType::controller2), "Controller 2");
    EXPECT_EQ(ControllerTypeToString(static_cast<ControllerType>(3)),
              "<Unknown ControllerType type #3>");
    EXPECT_EQ(ControllerTypeToString(static_cast<ControllerType>(-1)),
              "<Unknown ControllerType type #4294967295>");

    EXPECT_EQ(EmulatedJoystickToString(EmulatedJoystick::none), "None");
    EXPECT_EQ(EmulatedJoystickToString(EmulatedJoystick::sinclair_port2),
              "Sinclair Interface 2, Port 2");
    EXPECT_EQ(EmulatedJoystickToString(EmulatedJoystick::kempston55), "Kempston '55' Interface");
    EXPECT_EQ(EmulatedJoystickToString(static_cast<EmulatedJoystick>(10)),
              "<Unknown EmulatedJoystick type #10>");
}

} // namespace
