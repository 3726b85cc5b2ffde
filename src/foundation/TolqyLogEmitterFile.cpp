#include "foundation/TolqyLogEmitterFile.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include <unistd.h>

#include "foundation/Utils.h"

TolqyLogEmitterFile::TolqyLogEmitterFile(const std::filesystem::path& path)
    : TolqyLogEmitter(kKindFile), m_path(path)
{
    m_descriptor = utils::CreateTemporaryBeside(path, m_temporaryPath);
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
    if (!utils::WriteAll(m_descriptor, line.data(), line.size()))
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
