#include "foundation/AtomicFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Bytes gathered before one write call: lines of text arrive a few dozen bytes at a time.
constexpr size_t kBufferSize = 64 * 1024;

// A hidden name beside the target with the process id, a counter and a random part, created
// exclusively.
int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary)
{
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string name = ".tolcli-";
        name.append(std::to_string(::getpid()));
        name.push_back('-');
        name.append(std::to_string(counter.fetch_add(1)));
        name.push_back('-');
        name.append(std::to_string(random() & 0xFFFFFF));
        name.append(".tmp");
        temporary = folder.empty() ? std::filesystem::path(name) : folder / name;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const size_t chunk = std::min<size_t>(size, size_t{1} << 30);
        const ssize_t written = ::write(fd, data, chunk);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

bool AtomicFileWriter::Open(const std::filesystem::path& target)
{
    Discard();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    m_replaces = std::filesystem::exists(status);
    if (m_replaces)
    {
        if (!std::filesystem::is_regular_file(status))
            return false;
        const auto writable = std::filesystem::perms::owner_write |
                              std::filesystem::perms::group_write |
                              std::filesystem::perms::others_write;
        if ((status.permissions() & writable) == std::filesystem::perms::none)
            return false;
        m_permissions = status.permissions();
    }
    m_descriptor = CreateTemporaryBeside(target, m_temporary);
    if (m_descriptor < 0)
        return false;
    m_target = target;
    m_failed = false;
    m_buffer.clear();
    return true;
}

bool AtomicFileWriter::Write(const void* data, size_t size)
{
    if (m_descriptor < 0 || m_failed)
        return false;
    const char* bytes = static_cast<const char*>(data);
    if (m_buffer.size() + size > kBufferSize && !Flush())
        return false;
    if (size >= kBufferSize)
    {
        m_failed = !WriteAll(m_descriptor, bytes, size);
        return !m_failed;
    }
    m_buffer.append(bytes, size);
    return true;
}

bool AtomicFileWriter::Flush()
{
    if (!m_failed && !m_buffer.empty())
        m_failed = !WriteAll(m_descriptor, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return !m_failed;
}

bool AtomicFileWriter::Commit()
{
    if (m_descriptor < 0)
        return false;
    bool ok = Flush();
    if (ok && m_replaces)
        ok = ::fchmod(m_descriptor, static_cast<mode_t>(m_permissions) & 07777) == 0;
    if (ok)
        ok = ::fsync(m_descriptor) == 0;
    if (::close(m_descriptor) != 0)
        ok = false;
    m_descriptor = -1;
    std::error_code error;
    if (ok)
    {
        std::filesystem::rename(m_temporary, m_target, error);
        ok = !error;
    }
    if (!ok)
        std::filesystem::remove(m_temporary, error);
    m_temporary.clear();
    return ok;
}

void AtomicFileWriter::Discard()
{
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor);
    m_descriptor = -1;
    std::error_code error;
    std::filesystem::remove(m_temporary, error);
    m_temporary.clear();
    m_buffer.clear();
}
