#include "lua/TestSets.h"

#include "foundation/Logger.h"

namespace
{

void LogTest(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, "[TEST] " + text);
}

} // namespace

void TestSets::Begin(const std::string& name)
{
    m_sets.push_back({name, {}, 0, 0});
    ++m_level;
}

void TestSets::Add(const std::string& name, const std::string& expected, const std::string& actual)
{
    if (m_sets.empty())
    {
        LogTest(LogSeverity::info, "Attempted adding test to set with no test sets active");
        return;
    }
    TestSet& set = m_sets.back();
    const bool passed = expected == actual;
    ++(passed ? set.passed : set.failed);
    if (!passed)
        ++m_failureCount;
    set.tests.push_back({name, expected, actual, passed});
}

void TestSets::End(bool verbose)
{
    if (m_sets.empty() || m_level == 0)
    {
        LogTest(LogSeverity::info, "Warning! Attempted to end a test set when not active");
        return;
    }
    if (--m_level > 0)
        return;
    PrintSummary(verbose);
    m_sets.clear();
}

void TestSets::ReportOpenSets(bool verbose) const
{
    if (m_level <= 0)
        return;
    // Every set begun since the last summary waits for the outermost one to end, inner sets that
    // have ended included.
    std::string names;
    int64_t passes = 0;
    int64_t failures = 0;
    for (const TestSet& set : m_sets)
    {
        names += (names.empty() ? "" : ", ") + set.name;
        passes += set.passed;
        failures += set.failed;
    }
    LogTest(LogSeverity::warning,
            "The script ended inside a test set (level " + std::to_string(m_level) +
                "): no summary was printed for the test sets " + names + ", which hold " +
                std::to_string(passes) + " passes and " + std::to_string(failures) + " failures");
    // The failures are what the run is read for: each still reaches the log with its values.
    for (const TestSet& set : m_sets)
        PrintSetResults(set, verbose);
}

void TestSets::PrintSummary(bool verbose) const
{
    LogTest(LogSeverity::warning, "Start of Test Summaries");
    LogTest(LogSeverity::warning, "=======================");
    for (const TestSet& set : m_sets)
    {
        if (set.failed != 0)
            LogTest(LogSeverity::info,
                    "FAILED: At least one test failed in the test set " + set.name);
    }

    int64_t passes = 0;
    int64_t failures = 0;
    for (const TestSet& set : m_sets)
    {
        passes += set.passed;
        failures += set.failed;
        PrintSetResults(set, verbose);
    }
    LogTest(failures != 0 ? LogSeverity::error : LogSeverity::success,
            "Tests Summary: Total passes: " + std::to_string(passes) +
                ", Total failures: " + std::to_string(failures));
}

void TestSets::PrintSetResults(const TestSet& set, bool verbose)
{
    LogTest(LogSeverity::info, "Results for test set " + set.name + " (" +
                                   std::to_string(set.passed) + " passed out of " +
                                   std::to_string(set.passed + set.failed) + ") :");
    for (const TestRecord& test : set.tests)
    {
        if (test.passed && verbose)
            LogTest(LogSeverity::info,
                    "  Pass: " + test.name + ". Expected and got: " + FormatValue(test.expected));
    }
    for (const TestRecord& test : set.tests)
    {
        if (!test.passed)
            LogTest(LogSeverity::error, "  FAIL: " + test.name + ". Expected " +
                                            FormatValue(test.expected) + ", got " +
                                            FormatValue(test.actual));
    }
    if (verbose || set.failed != 0)
        LogTest(LogSeverity::info, "");
}

std::string TestSets::FormatValue(std::string_view text)
{
    bool as_hex = false;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80)
            as_hex = true;
    }
    if (!as_hex)
        return "<" + std::string(text) + ">";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}
