// --log as the user asked for it: a log that cannot be made or written fails the run with a
// message, and a run never replaces another run's log of the same second.

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;
using clitest::ProgramResult;
using clitest::ReadWholeFile;
using LogFileTest = clitest::ProgramFixture;

// The name a run makes for its log in the given second.
std::string LogNameAt(std::time_t second)
{
    std::tm utc{};
    gmtime_r(&second, &utc);
    char name[64];
    std::strftime(name, sizeof(name), "tolcli_%Y%m%dT%H%M%S_log.txt", &utc);
    return name;
}

TEST_F(LogFileTest, ALogThatCannotBeMadeOrWrittenFailsTheRun)
{
    struct Case
    {
        const char* name;
        std::function<void()> child_step;
        const char* message; // null when the output itself cannot be written either
    };
    const Case cases[] = {
        // As root no folder is read-only, so the current folder goes altogether.
        {"the current folder is gone", [this] { ::rmdir(m_work.c_str()); },
         R"(\[CLI \] Unable to create the log file tolcli_\d{8}T\d{6}_log\.txt: No such file or directory\n)"},
        // A disk that is full: no write to any file goes through.
        {"the disk is full",
         []
         {
             ::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{0, 0};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_work);
        const ProgramResult result =
            Run({"--noloadconfig", "--log", "--machine", "48k"}, TOLCLI_PROGRAM, c.child_step);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(std::regex_search(result.out, std::regex(c.message))) << result.out;
        }
        if (fs::exists(m_work))
        {
            EXPECT_TRUE(LogFiles().empty()) << "no log and no temporary file is left";
        }
    }
}

TEST_F(LogFileTest, ALogNeverReplacesAnotherRunsLogOfTheSameSecond)
{
    // Logs of other runs for every second this run may take, and a folder in one name too.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::set<std::string> taken;
    for (std::time_t second = now - 2; second <= now + 120; ++second)
    {
        const std::string name = LogNameAt(second);
        if (second == now + 1)
            fs::create_directory(m_work / name);
        else
            testsupport::WriteWholeFile(m_work / name, "another run");
        taken.insert(name);
    }
    const auto before = testsupport::FolderState(m_work);

    // --readonly keeps the log: the user named it.
    const ProgramResult result = Run({"--noloadconfig", "--readonly", "--log", "--machine", "48k"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::vector<fs::path> made;
    for (const fs::path& file : LogFiles())
        if (!taken.count(file.filename().string()))
            made.push_back(file);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::regex_match(made[0].filename().string(),
                                 std::regex(R"(tolcli_\d{8}T\d{6}_log_2\.txt)")))
        << made[0];
    EXPECT_NE(ReadWholeFile(made[0]).find(" [CLI ] Creating ZX Spectrum 48k\r\n"),
              std::string::npos);
    auto after = testsupport::FolderState(m_work);
    after.erase(made[0].filename().string());
    EXPECT_EQ(after, before);
}

} // namespace
