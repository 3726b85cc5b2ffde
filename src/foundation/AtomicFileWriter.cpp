#include "foundation/AtomicFileWriter.h"

#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Utils.h"

namespace
{

// Bytes gathered before one write call: lines of text arrive a few dozen bytes at a time.
constexpr size_t kBufferSize = 64 * 1024;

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
    m_descriptor = utils::CreateTemporaryBeside(target, m_temporary);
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
        m_failed = !utils::WriteAll(m_descriptor, bytes, size);
        return !m_failed;
    }
    m_buffer.append(bytes, size);
    return true;
}

bool AtomicFileWriter::Flush()
{
    if (!m_failed && !m_buffer.empty())
        m_failed = !utils::WriteAll(m_descriptor, m_buffer.data(), m_buffer.size());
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
