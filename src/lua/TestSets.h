#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The results of the scripts' test library (ttest), kept by the host: named test sets, which may
// nest, each with its tests (a name, the expected and the actual text). When the outermost set
// ends, a summary of every set goes to the log under "[TEST] " and the sets are emptied: the
// header lines are warnings, a failing test an error, and the final totals line an error when
// anything failed, else a success.
class TestSets
{
public:
    // A new set, the innermost from now on.
    void Begin(const std::string& name);
    // Records a test in the set begun last (ended or not); it passes when both texts hold the same
    // bytes. Logged and dropped when no set exists.
    void Add(const std::string& name, const std::string& expected, const std::string& actual);
    // Ends the innermost set; the summary follows the end of the outermost one. verbose: the
    // summary lists every set's passes too, not only its failures.
    void End(bool verbose);
    // The number of sets begun and not yet ended.
    int64_t GetLevel() const { return m_level; }
    // Every failed test recorded, summarised or not: the run's exit status rests on it.
    int64_t GetFailureCount() const { return m_failureCount; }
    // When a script ends (or is replaced) with sets still open: a warning line that names them
    // and says that their results were never summarised, then each set's results line and its
    // failed tests with their values. Nothing otherwise.
    void ReportOpenSets(bool verbose) const;

    // A text as the summary shows it: "<text>", or, when any byte is a control character or has
    // its top bit set, two upper-case hexadecimal digits per byte.
    static std::string FormatValue(std::string_view text);

private:
    struct TestRecord
    {
        std::string name;
        std::string expected;
        std::string actual;
        bool passed = false;
    };

    struct TestSet
    {
        std::string name;
        std::vector<TestRecord> tests;
        int64_t passed = 0;
        int64_t failed = 0;
    };

    void PrintSummary(bool verbose) const;
    // The results line of one set, its passes when verbose, its failures, and the empty line
    // that closes a set with failures (or any set when verbose).
    static void PrintSetResults(const TestSet& set, bool verbose);

    std::vector<TestSet> m_sets;
    int64_t m_level = 0;
    int64_t m_failureCount = 0;
};
