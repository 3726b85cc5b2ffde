#include "foundation/Logger.h"

#include <chrono>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConsoleTestEnvironment.h"
#include "TolqyLogEmitterCapture.h"
#include "foundation/TolqyLogEmitterStdOut.h"

namespace
{

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(LoggerTest, TimeStampIsUTCWithFractionOnlyWhenNotZero)
{
    struct Case
    {
        const char* name;
        system_clock::time_point time;
        const char* expected;
    };
    const auto march5 = sys_days{year{2024} / March / 5} + hours{17} + minutes{4} + seconds{9};
    const Case cases[] = {
        {"fraction", march5 + microseconds{123456}, "2024-Mar-05 17:04:09.123456"},
        {"whole second", march5, "2024-Mar-05 17:04:09"},
        {"one microsecond keeps leading zeros", march5 + microseconds{1},
         "2024-Mar-05 17:04:09.000001"},
        {"below a microsecond counts as whole", march5 + nanoseconds{999}, "2024-Mar-05 17:04:09"},
        {"January, single-digit day, midnight", sys_days{year{2001} / January / 1},
         "2001-Jan-01 00:00:00"},
        {"December, last microsecond of the year",
         sys_days{year{2025} / December / 31} + hours{23} + minutes{59} + seconds{59} +
             microseconds{999999},
         "2025-Dec-31 23:59:59.999999"},
        {"before the epoch rounds down", sys_days{year{1970} / January / 1} - microseconds{1},
         "1969-Dec-31 23:59:59.999999"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logger::FormatTimeStamp(c.time), c.expected);
    }
}

TEST(LoggerTest, EveryOutputGetsEveryLineInTheOrderTheOutputsWereAdded)
{
    Logger logger;
    auto order = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, order));
    logger.AddEmitter(std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindFile, order));
    logger.Write(LogSeverity::warning, "[TEST] one");
    logger.Write(LogSeverity::success, "[TEST] two");
    ASSERT_EQ(order->size(), 4u);
    EXPECT_THAT(TextsOf(*order),
                ElementsAre("[TEST] one", "[TEST] one", "[TEST] two", "[TEST] two"));
    EXPECT_EQ((*order)[0].severity, LogSeverity::warning);
    EXPECT_EQ((*order)[2].severity, LogSeverity::success);
    // Both outputs of one line see the same stamp.
    EXPECT_EQ((*order)[0].timeStamp, (*order)[1].timeStamp);
    EXPECT_FALSE((*order)[0].timeStamp.empty());
}

TEST(LoggerTest, BufferedLinesReplayInOrderWithTheirOwnStampsUntilBufferingEnds)
{
    Logger logger;
    logger.SetBuffering(true);
    logger.Write(LogSeverity::info, "[TEST] first");
    logger.Write(LogSeverity::warning, "[TEST] second");
    logger.Write(LogSeverity::error, "[TEST] third");

    auto console = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, console));
    EXPECT_THAT(*console, IsEmpty()) << "adding an output replays nothing by itself";

    logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
    ASSERT_THAT(TextsOf(*console), ElementsAre("[TEST] first", "[TEST] second", "[TEST] third"));
    EXPECT_EQ((*console)[1].severity, LogSeverity::warning);
    EXPECT_EQ((*console)[2].severity, LogSeverity::error);

    // The records stay after a replay; a second one repeats them with the same stamps.
    logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
    ASSERT_EQ(console->size(), 6u);
    EXPECT_EQ((*console)[3].timeStamp, (*console)[0].timeStamp);

    logger.SetBuffering(false);
    console->clear();
    logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
    EXPECT_THAT(*console, IsEmpty());
}

TEST(LoggerTest, LineWrittenAfterTheOutputWhileBufferingShowsTwice)
{
    Logger logger;
    logger.SetBuffering(true);
    auto console = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, console));
    logger.Write(LogSeverity::info, "[TEST] both");
    logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
    EXPECT_THAT(TextsOf(*console), ElementsAre("[TEST] both", "[TEST] both"));
}

TEST(LoggerTest, ReplayGoesToTheFirstOutputOfThatKindOnly)
{
    Logger logger;
    logger.SetBuffering(true);
    logger.Write(LogSeverity::info, "[TEST] kept");
    auto first = std::make_shared<std::vector<CapturedLine>>();
    auto second = std::make_shared<std::vector<CapturedLine>>();
    auto file = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindFile, file));
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, first));
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, second));

    logger.ReplayBuffered(TolqyLogEmitter::kKindDatabase); // no such output: nothing happens
    EXPECT_THAT(*first, IsEmpty());
    EXPECT_THAT(*file, IsEmpty());

    logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
    EXPECT_EQ(first->size(), 1u);
    EXPECT_THAT(*second, IsEmpty());
    EXPECT_THAT(*file, IsEmpty());
}

TEST(LoggerTest, LinesWithoutOutputsOrBufferingAreLost)
{
    Logger logger;
    logger.Write(LogSeverity::info, "[TEST] nowhere");
    logger.SetBuffering(true);
    auto console = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, console));
    logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
    EXPECT_THAT(*console, IsEmpty());
}

TEST(LoggerTest, AddingTheSameOutputTwiceKeepsOneEntry)
{
    Logger logger;
    auto lines = std::make_shared<std::vector<CapturedLine>>();
    auto* output = new TolqyLogEmitterCapture(TolqyLogEmitter::kKindConsole, lines);
    logger.AddEmitter(std::unique_ptr<TolqyLogEmitter>(output));
    logger.AddEmitter(std::unique_ptr<TolqyLogEmitter>(output));
    EXPECT_EQ(logger.GetEmitterCount(), 1u);
    logger.Write(LogSeverity::info, "[TEST] once");
    EXPECT_EQ(lines->size(), 1u);
    logger.AddEmitter(nullptr);
    EXPECT_EQ(logger.GetEmitterCount(), 1u);
}

TEST(LoggerTest, WriteFromStreamTakesTheWholeText)
{
    Logger logger;
    auto lines = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, lines));
    std::ostringstream stream;
    stream << "[TEST] " << 42 << " and " << 'x';
    logger.WriteFromStream(LogSeverity::error, stream);
    logger.WriteStream(LogSeverity::info, stream);
    std::stringstream both_ways;
    both_ways << "[TEST] " << 7;
    logger.WriteStream(LogSeverity::success, both_ways);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[2].text, "[TEST] 7");
    EXPECT_EQ((*lines)[0].text, "[TEST] 42 and x");
    EXPECT_EQ((*lines)[0].severity, LogSeverity::error);
    EXPECT_EQ((*lines)[1].text, "[TEST] 42 and x");
}

TEST(LoggerTest, AllOutputsSeeTheLinesOfManyThreadsInOneOrder)
{
    Logger logger;
    auto first = std::make_shared<std::vector<CapturedLine>>();
    auto second = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, first));
    logger.AddEmitter(std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindFile, second));
    logger.SetBuffering(true);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&logger, t]
            {
                for (int i = 0; i < kLines; ++i)
                    logger.Write(LogSeverity::info,
                                 "[TEST] " + std::to_string(t) + ":" + std::to_string(i));
            });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(first->size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(TextsOf(*first), TextsOf(*second));
    auto replayed = std::make_shared<std::vector<CapturedLine>>();
    logger.AddEmitter(
        std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindDatabase, replayed));
    logger.ReplayBuffered(TolqyLogEmitter::kKindDatabase);
    EXPECT_EQ(TextsOf(*replayed), TextsOf(*first));
}

TEST(LoggerTest, ProcessLoggerIsMadeOnceAndAnewAfterDestroy)
{
    Logger::Destroy();
    Logger& logger = Logger::Get();
    EXPECT_EQ(&Logger::Get(), &logger);
    logger.AddEmitter(std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole));
    EXPECT_EQ(Logger::Get().GetEmitterCount(), 1u);
    Logger::Destroy();
    EXPECT_EQ(Logger::Get().GetEmitterCount(), 0u);
    Logger::Destroy();
}

// The front end's start-up with a real console output: buffered lines appear once the console
// exists and the replay is asked for, information lines are hidden when quiet.
TEST(LoggerTest, StartUpReplayToTheConsoleHonoursQuiet)
{
    EnvironmentGuard colour("TOLQUIN_COLOR", nullptr);
    Logger logger;
    logger.SetBuffering(true);
    logger.Write(LogSeverity::info, "[FLDW] info");
    logger.Write(LogSeverity::warning, "[FLDW] warn");
    std::ostringstream console;
    logger.AddEmitter(std::make_unique<TolqyLogEmitterStdOut>(false, true, console));
    logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
    logger.SetBuffering(false);
    logger.Write(LogSeverity::info, "[TEST] later info");
    logger.Write(LogSeverity::error, "[TEST] later error");
    EXPECT_EQ(console.str(), "[FLDW] warn\n[TEST] later error\n");
}

} // namespace
