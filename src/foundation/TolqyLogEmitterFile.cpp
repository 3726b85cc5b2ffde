#include "foundation/TolqyLogEmitterFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Writes all bytes, going on after a partial write or an interrupted call.
bool WriteAll(int descriptor, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor, data, size);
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

TolqyLogEmitterFile::TolqyLogEmitterFile(const std::filesystem::path& path)
    : TolqyLogEmitter(kKindFile), m_path(path)
{
    std::random_device random;
    const std::filesystem::path folder = path.parent_path();
    for (int attempt = 0; attempt < 16 && m_descriptor < 0; ++attempt)
    {
        // Not made from the target's name, which may already be as long as a name can be.
        char name[48];
        std::snprintf(name, sizeof(name), ".tolcli-log-%ld-%08x.tmp", static_cast<long>(::getpid()),
                      random());
        const std::filesystem::path candidate =
            folder.empty() ? std::filesystem::path(name) : folder / name;
        // O_EXCL never follows a link at the final component; O_NOFOLLOW says so twice.
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0)
        {
            m_descriptor = descriptor;
            m_temporaryPath = candidate;
        }
        else if (errno != EEXIST)
            break;
    }
    if (m_descriptor < 0)
        m_failed = true;
}

TolqyLogEmitterFile::~TolqyLogEmitterFile()
{
    if (!m_finished && m_descriptor >= 0 && Finish() != TQError::ok)
        std::cerr << "Error writing log file: " << m_path.string() << '\n';
}

void TolqyLogEmitterFile::Emit(int32_t /*severity*/, const std::string& time_stamp,
                               const std::string& text)
{
    if (m_failed || m_descriptor < 0)
        return;
    std::string line;
    line.reserve(time_stamp.size() + text.size() + 3);
    line += time_stamp;
    line += ' ';
    line += text;
    line += "\r\n";
    if (!WriteAll(m_descriptor, line.data(), line.size()))
        m_failed = true;
}

TQError TolqyLogEmitterFile::Finish()
{
    if (m_finished)
        return m_failed ? TQError::error_saving_file : TQError::ok;
    m_finished = true;
    if (m_descriptor < 0)
    {
        m_failed = true;
        return TQError::error_saving_file;
    }
    if (::close(m_descriptor) != 0)
        m_failed = true;
    m_descriptor = -1;
    std::error_code error;
    if (!m_failed)
    {
        std::filesystem::rename(m_temporaryPath, m_path, error);
        if (error)
            m_failed = true;
    }
    if (m_failed)
    {
        std::filesystem::remove(m_temporaryPath, error);
        return TQError::error_saving_file;
    }
    return TQError::ok;
}

std::string TolqyLogEmitterFile::MakeFileName(std::chrono::system_clock::time_point time)
{
    const std::time_t whole =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    if (gmtime_r(&whole, &utc) == nullptr)
        return "tolcli_log.txt";
    char name[64];
    std::snprintf(name, sizeof(name), "tolcli_%04d%02d%02dT%02d%02d%02d_log.txt",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return name;
}
