#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport
{

// The shared folder of real-world material: $TOLQUIN_TESTDATA, else ../shared/testdata beside the
// checkout. Empty when neither exists.
std::optional<std::filesystem::path> TestDataDir();

// A file below the test-data folder, or empty when the folder or the file is missing.
std::optional<std::filesystem::path> TestDataFile(const std::string& relative);

// The whole file, empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// Our own fixtures under tests/data.
std::filesystem::path FixtureDir();

// A fresh, empty temporary folder removed when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Every entry below a folder (links not followed), each with its type, its modification time in
// nanoseconds and, for a file, its size and a hash of its bytes: two states compare equal only
// when nothing was created, removed, written or touched.
std::map<std::string, std::string> FolderState(const std::filesystem::path& folder);

// Makes a FIFO at the path and runs the call on a thread of its own, nobody writing to the FIFO.
// True when the call returned within the time; a call still waiting on the FIFO is then released
// (its writing end is opened and closed), so that the test can end.
bool ReturnsDespiteFIFO(const std::filesystem::path& fifo, const std::function<void()>& call,
                        std::chrono::seconds limit = std::chrono::seconds(20));

} // namespace testsupport

// Skips the current test with a visible message when a test-data file is absent.
#define TOLCLI_REQUIRE_TESTDATA(var, relative)                                                     \
    const auto var##_opt = ::testsupport::TestDataFile(relative);                                  \
    if (!var##_opt)                                                                                \
        GTEST_SKIP() << "test data not found: " << (relative)                                      \
                     << " (set TOLQUIN_TESTDATA to the shared testdata folder)";                   \
    const std::filesystem::path var = *var##_opt
