#include "foundation/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TolqyLogEmitterCapture.h"

namespace
{

TEST(ScopedTimerTest, ReportTextUsesMillisecondsInDefaultFloatFormat)
{
    struct Case
    {
        const char* name;
        float seconds;
        const char* expected;
    };
    const Case cases[] = {
        {"six significant digits", 0.012345678f, "[TIMR] Read configuration took 12.3457ms."},
        {"no trailing zeros", 0.5f, "[TIMR] Read configuration took 500ms."},
        {"zero", 0.0f, "[TIMR] Read configuration took 0ms."},
        {"tiny in exponent form", 1e-9f, "[TIMR] Read configuration took 1e-06ms."},
        {"large in exponent form", 2000.0f, "[TIMR] Read configuration took 2e+06ms."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScopedTimer::FormatReport("Read configuration", c.seconds), c.expected);
    }
}

class ScopedTimerLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Destroy();
        Logger::Get().AddEmitter(
            std::make_unique<TolqyLogEmitterCapture>(TolqyLogEmitter::kKindConsole, m_lines));
    }
    void TearDown() override { Logger::Destroy(); }

    std::shared_ptr<std::vector<CapturedLine>> m_lines =
        std::make_shared<std::vector<CapturedLine>>();
};

TEST_F(ScopedTimerLogTest, TimerGoingOutOfScopeReportsOnce)
{
    {
        ScopedTimer timer("Work");
    }
    ASSERT_EQ(m_lines->size(), 1u);
    EXPECT_EQ((*m_lines)[0].severity, LogSeverity::info);
    EXPECT_THAT((*m_lines)[0].text,
                ::testing::MatchesRegex(R"(\[TIMR\] Work took [0-9.e+-]+ms\.)"));
}

TEST_F(ScopedTimerLogTest, StopReportsOnceAndTheEndAddsNothing)
{
    {
        ScopedTimer timer("Work");
        timer.Stop();
        EXPECT_TRUE(timer.IsStopped());
        EXPECT_GE(timer.GetElapsedSeconds(), 0.0f);
        timer.Stop();
    }
    EXPECT_EQ(m_lines->size(), 1u);
}

TEST_F(ScopedTimerLogTest, QuietlyStoppedTimerLogsOnlyWhenTheCallerReports)
{
    {
        ScopedTimer timer("Read configuration");
        timer.StopQuietly();
        EXPECT_TRUE(timer.IsStopped());
    }
    EXPECT_TRUE(m_lines->empty());
    {
        ScopedTimer timer("Read configuration");
        timer.MarkStopped(0.012345678f);
        timer.Report();
    }
    ASSERT_EQ(m_lines->size(), 1u);
    EXPECT_EQ((*m_lines)[0].text, "[TIMR] Read configuration took 12.3457ms.");
}

} // namespace
