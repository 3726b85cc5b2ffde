#include "foundation/Folders.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConsoleTestEnvironment.h"
#include "TolqyLogEmitterCapture.h"
#include "foundation/Logger.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;
using testsupport::TempDir;

// The platform as a test sets it up: every answer comes from these fields.
struct FakePlatformState
{
    fs::path programPath;
    fs::path installBase;
    std::map<std::string, std::string> environment;
    fs::path appData;
    std::vector<fs::path> directoryChanges;
};

class FakeFolderPlatform : public FolderPlatform
{
public:
    explicit FakeFolderPlatform(FakePlatformState& state) : m_state(state) {}
    fs::path GetProgramPath() const override { return m_state.programPath; }
    fs::path GetInstallBase() const override { return m_state.installBase; }
    std::optional<std::string> GetEnvironment(const char* name) const override
    {
        const auto found = m_state.environment.find(name);
        if (found == m_state.environment.end())
            return std::nullopt;
        return found->second;
    }
    fs::path GetAppDataFolder() const override { return m_state.appData; }
    void SetCurrentDirectory(const fs::path& folder) const override
    {
        m_state.directoryChanges.push_back(folder);
    }

private:
    FakePlatformState& m_state;
};

class FoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Destroy();
        Logger::Get().AddEmitter(
            std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, m_lines));
        m_state.appData = Root() / "home" / ".config"; // missing: made when needed
    }
    void TearDown() override { Logger::Destroy(); }

    const fs::path& Root() const { return m_temp.Path(); }
    // A folder (with its parents); with Roms it becomes a valid base folder.
    fs::path MakeFolder(const fs::path& relative, bool with_roms = false)
    {
        const fs::path folder = Root() / relative;
        fs::create_directories(folder);
        if (with_roms)
            fs::create_directory(folder / "Roms");
        return folder;
    }
    void PlaceProgramIn(const fs::path& folder) { m_state.programPath = folder / "tolcli"; }

    bool Locate(bool set_current_directory = false, bool create_config_folder = true)
    {
        Folders folders(std::make_unique<FakeFolderPlatform>(m_state));
        folders.SetCreateConfigFolder(create_config_folder);
        fs::path program_folder, program_path;
        const bool found = folders.Locate(program_folder, program_path, set_current_directory);
        m_found = FoundState{folders.GetAppMode(),
                             folders.GetBaseFolder(),
                             folders.GetConfigFolder(),
                             folders.GetDatabasePath(),
                             folders.GetRomsFolder(),
                             folders.GetScriptsFolder(),
                             folders.GetSnapshotsFolder(),
                             folders.GetStatesFolder(),
                             folders.GetMakerFolder(),
                             program_folder,
                             program_path};
        return found;
    }

    struct FoundState
    {
        AppMode mode;
        fs::path base, config, database, roms, scripts, snapshots, states, maker, programFolder,
            programPath;
    };

    TempDir m_temp;
    FakePlatformState m_state;
    FoundState m_found{};
    std::shared_ptr<std::vector<CapturedLine>> m_lines =
        std::make_shared<std::vector<CapturedLine>>();
};

TEST_F(FoldersTest, ProgramFolderThatIsABaseFolderKeepsItsConfigurationThere)
{
    const fs::path base = MakeFolder("tolquin", true);
    PlaceProgramIn(base);
    ASSERT_TRUE(Locate());
    EXPECT_EQ(m_found.mode, AppMode::program_folder);
    EXPECT_EQ(m_found.base, base);
    EXPECT_EQ(m_found.config, base);
    EXPECT_EQ(m_found.database, base / "Tolquin.sqlite");
    EXPECT_EQ(m_found.roms, base / "Roms");
    EXPECT_EQ(m_found.scripts, base / "Scripts");
    EXPECT_EQ(m_found.snapshots, base / "Snapshots");
    EXPECT_EQ(m_found.states, base / "States");
    EXPECT_EQ(m_found.maker, m_state.appData / "Wendrel");
    EXPECT_FALSE(fs::exists(m_state.appData)) << "AppMode 2 makes no folder in the user's data";
    EXPECT_EQ(m_found.programFolder, base);
    EXPECT_EQ(m_found.programPath, base / "tolcli");
    EXPECT_TRUE(m_state.directoryChanges.empty());
    EXPECT_THAT(TextsOf(*m_lines),
                ::testing::ElementsAre("[FOLD] Configuration path: \"" + base.string() + "\"",
                                       "[FLDW] Base folder: \"" + base.string() + "\", AppMode:2"));
}

TEST_F(FoldersTest, SearchOrderMatrix)
{
    struct Case
    {
        const char* name;
        const char* program_folder; // below the temporary root
        const char* install_base;   // "" none, "=" the program folder, else below the root
        const char* install_suffix; // added to the install base's text
        const char* environment;    // null unset, else below the root
        AppMode mode;
        const char* base; // expected, below the root; "" none
    };
    // Valid base folders made for every case: "valid", "other", "env"; "a/b/c/d/e" and "plain"
    // have no Roms of their own.
    const Case cases[] = {
        {"installed folder is the program's folder", "valid", "=", "", nullptr,
         AppMode::install_base, "valid"},
        {"installed folder with a trailing separator does not match", "valid", "=", "/", nullptr,
         AppMode::program_folder, "valid"},
        {"installed folder differing in letter case is another folder", "valid", "VALID", "",
         nullptr, AppMode::program_folder, "valid"},
        {"program folder beats the environment", "valid", "", "", "env", AppMode::program_folder,
         "valid"},
        {"environment beats the installed folder", "plain", "other", "", "env",
         AppMode::environment_or_parent, "env"},
        {"installed folder elsewhere", "plain", "other", "", nullptr, AppMode::install_base,
         "other"},
        {"invalid environment falls through", "plain", "other", "", "plain", AppMode::install_base,
         "other"},
        {"missing installed folder never matches", "valid/bin/x", "missing", "", nullptr,
         AppMode::environment_or_parent, "valid"},
        {"two levels below", "valid/bin/x", "", "", nullptr, AppMode::environment_or_parent,
         "valid"},
        {"three levels below", "valid/bin/x/y", "", "", nullptr, AppMode::environment_or_parent,
         "valid"},
        {"four levels below is too far", "valid/bin/x/y/z", "", "", nullptr, AppMode::not_found,
         ""},
        {"nearest parent first", "valid/other-base/bin/x", "", "", nullptr,
         AppMode::environment_or_parent, "valid/other-base"},
        {"nothing anywhere", "a/b/c/d/e", "", "", nullptr, AppMode::not_found, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path root = temp.Path();
        for (const char* valid : {"valid", "other", "env", "valid/other-base"})
            fs::create_directories(root / valid / "Roms");
        fs::create_directories(root / "plain");
        const fs::path program_folder = root / c.program_folder;
        fs::create_directories(program_folder);
        FakePlatformState state;
        state.programPath = program_folder / "tolcli";
        state.appData = root / "config";
        const std::string install = c.install_base;
        if (install == "=")
            state.installBase = program_folder.string() + c.install_suffix;
        else if (!install.empty())
            state.installBase = (root / install).string() + c.install_suffix;
        if (c.environment != nullptr)
            state.environment["TOLQUIN_BASE"] = (root / c.environment).string();

        Folders folders(std::make_unique<FakeFolderPlatform>(state));
        fs::path found_program_folder, found_program_path;
        const bool found = folders.Locate(found_program_folder, found_program_path, false);
        EXPECT_EQ(found, c.mode != AppMode::not_found);
        EXPECT_EQ(folders.GetAppMode(), c.mode);
        const std::string expected_base = c.base;
        EXPECT_EQ(folders.GetBaseFolder(),
                  expected_base.empty() ? fs::path() : root / expected_base);
        if (c.mode == AppMode::program_folder)
        {
            EXPECT_EQ(folders.GetConfigFolder(), folders.GetBaseFolder());
        }
        else if (c.mode != AppMode::not_found)
        {
            EXPECT_EQ(folders.GetConfigFolder(), root / "config" / "Wendrel");
            EXPECT_TRUE(fs::is_directory(root / "config" / "Wendrel"));
        }
    }
}

TEST_F(FoldersTest, RomsMustBeAFolderAndALinkToOneCounts)
{
    const fs::path with_file = MakeFolder("with-file");
    testsupport::WriteWholeFile(with_file / "Roms", "not a folder");
    EXPECT_FALSE(Folders::IsValidBaseFolder(with_file));

    const fs::path with_link = MakeFolder("with-link");
    const fs::path elsewhere = MakeFolder("elsewhere");
    fs::create_directory_symlink(elsewhere, with_link / "Roms");
    EXPECT_TRUE(Folders::IsValidBaseFolder(with_link));

    EXPECT_TRUE(Folders::IsValidBaseFolder(MakeFolder("only-roms", true)))
        << "Scripts, Snapshots and States may be missing";
    EXPECT_FALSE(Folders::IsValidBaseFolder(fs::path()));
}

TEST_F(FoldersTest, NothingFoundLeavesEveryFieldEmptyAndSaysSo)
{
    PlaceProgramIn(MakeFolder("a/b/c/d/e"));
    EXPECT_FALSE(Locate(true));
    EXPECT_EQ(m_found.mode, AppMode::not_found);
    EXPECT_TRUE(m_found.base.empty());
    EXPECT_TRUE(m_found.config.empty());
    EXPECT_TRUE(m_found.database.empty());
    EXPECT_TRUE(m_found.roms.empty());
    EXPECT_TRUE(m_state.directoryChanges.empty());
    EXPECT_THAT(TextsOf(*m_lines), ::testing::ElementsAre("[FLDW] Base folder: \"\", AppMode:0"));
    EXPECT_STREQ(kFoldersNotFoundMessage, "TOLCLI is unable to find its support folders");
}

TEST_F(FoldersTest, UnknownProgramPathFindsNothingEvenWithTheEnvironmentSet)
{
    m_state.environment["TOLQUIN_BASE"] = MakeFolder("env", true).string();
    EXPECT_FALSE(Locate());
    EXPECT_EQ(m_found.mode, AppMode::not_found);
    EXPECT_TRUE(m_found.programFolder.empty());
}

TEST_F(FoldersTest, CurrentDirectoryMovesToTheFolderSetOnlyWhenAsked)
{
    const fs::path base = MakeFolder("base", true);
    PlaceProgramIn(MakeFolder("base/bin"));
    ASSERT_TRUE(Locate(false));
    EXPECT_TRUE(m_state.directoryChanges.empty());
    ASSERT_TRUE(Locate(true));
    EXPECT_THAT(m_state.directoryChanges, ::testing::ElementsAre(base));
}

TEST_F(FoldersTest, ConfigurationFolderIsMadeWithItsMissingParents)
{
    const fs::path env = MakeFolder("env", true);
    m_state.environment["TOLQUIN_BASE"] = env.string();
    PlaceProgramIn(MakeFolder("plain"));
    ASSERT_TRUE(Locate());
    EXPECT_EQ(m_found.mode, AppMode::environment_or_parent);
    EXPECT_EQ(m_found.config, m_state.appData / "Wendrel");
    EXPECT_TRUE(fs::is_directory(m_state.appData / "Wendrel"));
    EXPECT_EQ(m_found.database, m_state.appData / "Wendrel" / "Tolquin.sqlite");
}

TEST_F(FoldersTest, ARunThatMustChangeNothingMakesNoConfigurationFolder)
{
    const fs::path env = MakeFolder("env", true);
    m_state.environment["TOLQUIN_BASE"] = env.string();
    PlaceProgramIn(MakeFolder("plain"));
    ASSERT_TRUE(Locate(false, false));
    EXPECT_EQ(m_found.database, m_state.appData / "Wendrel" / "Tolquin.sqlite");
    EXPECT_FALSE(fs::exists(m_state.appData));
}

TEST_F(FoldersTest, WithoutAnApplicationDataFolderTheMakerFolderIsRelative)
{
    m_state.appData.clear();
    Folders folders(std::make_unique<FakeFolderPlatform>(m_state));
    folders.SetBaseFolder(MakeFolder("base", true), AppMode::program_folder);
    EXPECT_EQ(folders.GetMakerFolder(), fs::path("Wendrel"));
}

TEST_F(FoldersTest, LocateFromInstallBaseActsOnlyWhileNothingIsFound)
{
    const fs::path installed = MakeFolder("installed", true);
    m_state.installBase = installed;
    Folders folders(std::make_unique<FakeFolderPlatform>(m_state));
    EXPECT_TRUE(folders.LocateFromInstallBase());
    EXPECT_EQ(folders.GetAppMode(), AppMode::install_base);
    EXPECT_EQ(folders.GetBaseFolder(), installed);

    const fs::path other = MakeFolder("other", true);
    folders.SetBaseFolder(other, AppMode::program_folder);
    EXPECT_TRUE(folders.LocateFromInstallBase());
    EXPECT_EQ(folders.GetBaseFolder(), other);
}

TEST(LinuxFolderPlatformTest, ProgramPathIsTheRunningExecutable)
{
    LinuxFolderPlatform platform;
    const fs::path program = platform.GetProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(program));
}

TEST(LinuxFolderPlatformTest, ApplicationDataFolderFollowsXDGThenHome)
{
    struct Case
    {
        const char* name;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME first", "/xdg", "/home/u", "/xdg"},
        {"relative XDG_CONFIG_HOME ignored", "rel", "/home/u", "/home/u/.config"},
        {"empty XDG_CONFIG_HOME ignored", "", "/home/u", "/home/u/.config"},
        {"HOME alone", nullptr, "/home/u", "/home/u/.config"},
        {"neither", nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvironmentGuard xdg("XDG_CONFIG_HOME", c.xdg);
        EnvironmentGuard home("HOME", c.home);
        EXPECT_EQ(LinuxFolderPlatform().GetAppDataFolder(), fs::path(c.expected));
    }
}

} // namespace
