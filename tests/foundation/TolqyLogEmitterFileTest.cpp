#include "foundation/TolqyLogEmitterFile.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestData.h"
#include "ZipTestArchive.h"
#include "foundation/Logger.h"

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
    output.Emit(2, "2024-Mar-05 17:04:09.123456", "[TEST] first");
    output.Emit(0, "2024-Mar-05 17:04:10", "[TEST] second");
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
        logger.Write(1, "[TEST] hello");
    }
    EXPECT_THAT(ReadWholeFile(path),
                ::testing::MatchesRegex("[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"
                                        "(\\.[0-9]{6})? \\[TEST\\] hello\r\n"));
}

TEST(TolqyLogEmitterFileTest, OldFileStaysUntilFinishedThenIsReplaced)
{
    TempDir temp;
    const fs::path path = temp.Path() / "log.txt";
    WriteWholeFile(path, "old content");
    TolqyLogEmitterFile output(path);
    output.Emit(0, "T", "new");
    EXPECT_EQ(ReadWholeFile(path), "old content");
    EXPECT_EQ(output.Finish(), TQError::ok);
    EXPECT_EQ(ReadWholeFile(path), "T new\r\n");
}

TEST(TolqyLogEmitterFileTest, ASymbolicLinkAtThePathIsReplacedNotFollowed)
{
    TempDir temp;
    const fs::path victim = temp.Path() / "victim.txt";
    WriteWholeFile(victim, "precious");
    const fs::path path = temp.Path() / "log.txt";
    fs::create_symlink(victim, path);
    {
        TolqyLogEmitterFile output(path);
        output.Emit(0, "T", "line");
    }
    EXPECT_EQ(ReadWholeFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(ReadWholeFile(path), "T line\r\n");
}

TEST(TolqyLogEmitterFileTest, AFileThatCannotBeCreatedGetsNoLinesAndRaisesNothing)
{
    TempDir temp;
    const fs::path path = temp.Path() / "missing-folder" / "log.txt";
    TolqyLogEmitterFile output(path);
    EXPECT_FALSE(output.IsOpen());
    output.Emit(0, "T", "lost");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(output.Finish(), TQError::error_saving_file);
}

TEST(TolqyLogEmitterFileTest, AFailedRenameIsReportedAndLeavesNoTemporaryFile)
{
    TempDir temp;
    const fs::path path = temp.Path() / "log.txt";
    fs::create_directory(path);
    fs::create_directory(path / "keep"); // a folder that is not empty cannot be renamed over
    TolqyLogEmitterFile output(path);
    ASSERT_TRUE(output.IsOpen());
    output.Emit(0, "T", "line");
    EXPECT_EQ(output.Finish(), TQError::error_saving_file);
    EXPECT_FALSE(fs::exists(output.GetTemporaryPath()));
    EXPECT_TRUE(fs::is_directory(path / "keep"));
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
    output.Emit(0, "T", "long");
    EXPECT_EQ(output.Finish(), TQError::ok);
    EXPECT_EQ(ReadWholeFile(path), "T long\r\n");
}

} // namespace
