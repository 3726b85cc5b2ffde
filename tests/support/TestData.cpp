#include "support/TestData.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <system_error>

namespace testsupport
{

std::optional<std::filesystem::path> TestDataDir()
{
    std::filesystem::path dir;
    if (const char* env = std::getenv("TOLQUIN_TESTDATA"); env && *env)
        dir = env;
    else
        dir = std::filesystem::path(TOLCLI_SOURCE_DIR) / ".." / "shared" / "testdata";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return std::nullopt;
    return std::filesystem::weakly_canonical(dir, ec);
}

std::optional<std::filesystem::path> TestDataFile(const std::string& relative)
{
    auto dir = TestDataDir();
    if (!dir)
        return std::nullopt;
    auto file = *dir / relative;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    return file;
}

std::filesystem::path FixtureDir()
{
    return std::filesystem::path(TOLCLI_SOURCE_DIR) / "tests" / "data";
}

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;)
    {
        auto candidate = base / ("tolcli-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec))
        {
            m_path = candidate;
            break;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace testsupport
