#include "foundation/TolqyLogEmitterFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/Logger.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

TEST(TolqyLogEmitterFileTest, WritesStampSpaceTextAndCRLFWithoutTheSeverity)
{
    TempDir temp;
    const fs::path path = temp.Path() / "tolcli_20240305T170409_log.txt";
    TolqyLogEmitterFile output(path);
    ASSERT_TRUE(output.IsOpen());
    EXPECT_EQ(output.GetKind(), TolqyLogEmitter::kKindFile);
    output.Emit(LogSeverity::error, "2024-Mar-05 17:04:09.123456", "[TEST] first");
    output.Emit(LogSeverity::info, "2024-Mar-05 17:04:10", "[TEST] second");
    // Every line is on the disk at once, in the temporary file beside the target.
    EXPECT_EQ(output.GetTemporaryPath().parent_path(), temp.Path());
    EXPECT_EQ(ReadWholeFile(output.GetTemporaryPath()),
              "2024-Mar-05 17:04:09.123456 [TEST] first\r\n2024-Mar-05 17:04:10 [TEST] second\r\n");
    EXPECT_EQ(output.Finish(), TQError::ok);
    EXPECT_EQ(ReadWholeFile(path),
              "2024-Mar-05 17:04:09.123456 [TEST] first\r\n2024-Mar-05 17:04:10 [TEST] second\r\n");
    EXPECT_FALSE(fs::exists(output.GetTemporaryPath()));
    EXPECT_EQ(output.Finish(), TQError::ok);
}

TEST(TolqyLogEmitterFileTest, LoggerLinesReachTheFileWhenTheLoggerGoes)
{
    TempDir temp;
    const fs::path path = temp.Path() / "log.txt";
    {
        Logger logger;
        logger.AddEmitter(std::make_unique<TolqyLogEmitterFile>(path));
        logger.Write(LogSeverity::warning, "[TEST] hello");
    }
    EXPECT_THAT(ReadWholeFile(path),
                ::testing::MatchesRegex("[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"
                                        "(\\.[0-9]{6})? \\[TEST\\] hello\r\n"));
}

TEST(TolqyLogEmitterFileTest, ATakenNameIsNeverReplacedTheLogTakesTheNextFreeOne)
{
    // Another run's log of the same second, a folder, a link: whatever holds the name stays.
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> take;
    };
    const Case cases[] = {
        {"a file", [](const fs::path& path) { WriteWholeFile(path, "old content"); }},
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }},
        {"a link",
         [](const fs::path& path) { fs::create_symlink(path.parent_path() / "victim.txt", path); }},
        {"a dangling link",
         [](const fs::path& path) { fs::create_symlink(path.parent_path() / "nowhere", path); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path victim = temp.Path() / "victim.txt";
        WriteWholeFile(victim, "precious");
        const fs::path path = temp.Path() / "tolcli_20240305T170409_log.txt";
        c.take(path);
        WriteWholeFile(temp.Path() / "tolcli_20240305T170409_log_2.txt", "second run");
        const auto before = fs::symlink_status(path).type();

        TolqyLogEmitterFile output(path);
        output.Emit(LogSeverity::info, "T", "new");
        EXPECT_EQ(output.Finish(), TQError::ok);
        EXPECT_EQ(output.GetPath(), temp.Path() / "tolcli_20240305T170409_log_3.txt");
        EXPECT_EQ(ReadWholeFile(output.GetPath()), "T new\r\n");
        EXPECT_EQ(fs::symlink_status(path).type(), before);
        EXPECT_EQ(ReadWholeFile(victim), "precious");
        EXPECT_EQ(ReadWholeFile(temp.Path() / "tolcli_20240305T170409_log_2.txt"), "second run");
        if (fs::is_regular_file(fs::symlink_status(path)))
        {
            EXPECT_EQ(ReadWholeFile(path), "old content");
        }
    }
}

TEST(TolqyLogEmitterFileTest, AFailedMoveIsReportedWithItsReason)
{
    TempDir temp;
    const fs::path path = temp.Path() / "log.txt";
    TolqyLogEmitterFile output(path);
    ASSERT_TRUE(output.IsOpen());
    output.Emit(LogSeverity::info, "T", "line");
    EXPECT_EQ(output.GetErrorText(), "");
    fs::remove(output.GetTemporaryPath());
    EXPECT_EQ(output.Finish(), TQError::error_saving_file);
    EXPECT_EQ(output.GetErrorText(), std::strerror(ENOENT));
    EXPECT_FALSE(fs::exists(path));
}

TEST(TolqyLogEmitterFileTest, AWriteThatFailsIsReportedAndLeavesNothing)
{
    // A full disk, made by a file-size limit in a child process: every write of the log fails.
    TempDir temp;
    const fs::path path = temp.Path() / "log.txt";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TolqyLogEmitterFile output(path);
        output.Emit(LogSeverity::info, "T", std::string(64, 'x'));
        const bool reported = output.Finish() == TQError::error_saving_file &&
                              output.GetErrorText() == std::strerror(EFBIG);
        ::_exit(reported ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "no temporary file is left";
}

TEST(TolqyLogEmitterFileTest, AFileThatCannotBeCreatedGetsNoLinesAndRaisesNothing)
{
    TempDir temp;
    const fs::path path = temp.Path() / "missing-folder" / "log.txt";
    TolqyLogEmitterFile output(path);
    EXPECT_FALSE(output.IsOpen());
    output.Emit(LogSeverity::info, "T", "lost");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(output.Finish(), TQError::error_saving_file);
}

TEST(TolqyLogEmitterFileTest, FileNameCarriesTheUTCTimeToTheSecond)
{
    using namespace std::chrono;
    const auto time =
        sys_days{year{2024} / March / 5} + hours{7} + minutes{4} + seconds{9} + milliseconds{999};
    EXPECT_EQ(TolqyLogEmitterFile::MakeFileName(time), "tolcli_20240305T070409_log.txt");
}

TEST(TolqyLogEmitterFileTest, ANameAsLongAsANameCanBeStillWorks)
{
    TempDir temp;
    const fs::path path = temp.Path() / (std::string(251, 'n') + ".txt");
    TolqyLogEmitterFile output(path);
    ASSERT_TRUE(output.IsOpen());
    output.Emit(LogSeverity::info, "T", "long");
    EXPECT_EQ(output.Finish(), TQError::ok);
    EXPECT_EQ(ReadWholeFile(path), "T long\r\n");
}

} // namespace
