#include "support/TestData.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
        auto candidate =
            base / ("tolcli-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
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

std::map<std::string, std::string> FolderState(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> state;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        struct stat status
        {
        };
        if (::lstat(it->path().c_str(), &status) != 0)
            continue;
        std::string entry = std::to_string(status.st_mode) + " " +
                            std::to_string(status.st_mtim.tv_sec) + "." +
                            std::to_string(status.st_mtim.tv_nsec) + " ";
        if (S_ISREG(status.st_mode))
        {
            std::ifstream file(it->path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
            entry += std::to_string(bytes.size()) + " bytes, hash " +
                     std::to_string(std::hash<std::string>{}(bytes));
        }
        state[std::filesystem::relative(it->path(), folder).string()] = std::move(entry);
    }
    return state;
}

bool ReturnsDespiteFIFO(const std::filesystem::path& fifo, const std::function<void()>& call,
                        std::chrono::seconds limit)
{
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        return false;
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(limit) == std::future_status::ready)
        return true;
    // Opening the writing end lets a reader's open return; closing it gives the reader its end.
    for (int attempt = 0;
         attempt < 100 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
         ++attempt)
    {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return false;
}

} // namespace testsupport
