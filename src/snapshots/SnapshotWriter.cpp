#include "snapshots/SnapshotWriter.h"

#include <string>

#include "config/Config.h"
#include "foundation/Logger.h"
#include "foundation/MemView.h"
#include "foundation/Utils.h"
#include "snapshots/SnapshotWriterACE.h"
#include "snapshots/SnapshotWriterSCR.h"
#include "snapshots/SnapshotWriterSNA.h"
#include "snapshots/SnapshotWriterSNX.h"
#include "snapshots/SnapshotWriterSP.h"
#include "snapshots/SnapshotWriterSZX.h"
#include "snapshots/SnapshotWriterZ80.h"

namespace
{

constexpr const char* kSnapshotWriterTag = "[SNPW] ";

std::string QuotedPath(const std::filesystem::path& path)
{
    return "\"" + utils::DefuseControlChars(utils::PathToUtf8(path)) + "\"";
}

} // namespace

SnapshotWriter::SnapshotWriter(SnapshotHost& host, FileType type)
    : m_host(host), m_fileType(type), m_embedTapes(Config::Get().EmbedSZXTapeImages)
{
}

SnapshotWriter::~SnapshotWriter() = default;

std::unique_ptr<SnapshotWriter> SnapshotWriter::Create(SnapshotHost& host, FileType type)
{
    switch (type)
    {
    case FileType::sna:
        return std::make_unique<SnapshotWriterSNA>(host);
    case FileType::snx:
        return std::make_unique<SnapshotWriterSNX>(host);
    case FileType::z80:
        return std::make_unique<SnapshotWriterZ80>(host);
    case FileType::scr:
    case FileType::mlt:
        return std::make_unique<SnapshotWriterSCR>(host, type);
    case FileType::sp:
        return std::make_unique<SnapshotWriterSP>(host);
    case FileType::ace:
        return std::make_unique<SnapshotWriterACE>(host);
    case FileType::szx:
        return std::make_unique<SnapshotWriterSZX>(host);
    default:
        return nullptr;
    }
}

std::vector<uint8_t>& SnapshotWriter::AppendZeroBlock(size_t length)
{
    m_blocks.emplace_back(length, uint8_t{0});
    return m_blocks.back();
}

void SnapshotWriter::AppendBlock(const uint8_t* bytes, size_t length)
{
    if (length == 0 || bytes == nullptr)
    {
        m_blocks.emplace_back();
        return;
    }
    m_blocks.emplace_back(bytes, bytes + length);
}

std::vector<uint8_t> SnapshotWriter::JoinBlocks() const
{
    size_t total = 0;
    for (const std::vector<uint8_t>& block : m_blocks)
        total += block.size();
    std::vector<uint8_t> image;
    image.reserve(total);
    for (const std::vector<uint8_t>& block : m_blocks)
        image.insert(image.end(), block.begin(), block.end());
    return image;
}

TQError SnapshotWriter::WriteToFile(const std::filesystem::path& path) const
{
    size_t total = 0;
    for (const std::vector<uint8_t>& block : m_blocks)
        total += block.size();
    if (total == 0)
        return TQError::bad_snapshot;

    // The temporary file is made beside the target: without its folder nothing can be opened.
    std::error_code error;
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code reason;
    if (path.empty())
        reason = std::make_error_code(std::errc::invalid_argument);
    else if (!std::filesystem::is_directory(folder, error))
        reason = error ? error : std::make_error_code(std::errc::not_a_directory);
    else if (std::filesystem::is_directory(path, error))
        reason = std::make_error_code(std::errc::is_a_directory);
    if (reason)
    {
        Logger::Get().Write(LogSeverity::error,
                            std::string(kSnapshotWriterTag) + "Unable to open for writing: " +
                                QuotedPath(path) + " (" + reason.message() + ")");
        return TQError::error_saving_file;
    }

    const std::vector<uint8_t> image = JoinBlocks();
    if (!utils::WriteFile(path, memview(image), &reason))
    {
        Logger::Get().Write(LogSeverity::error,
                            std::string(kSnapshotWriterTag) + "Unable to write snapshot to: " +
                                QuotedPath(path) + " (" + reason.message() + ")");
        return TQError::error_saving_file;
    }
    Logger::Get().Write(LogSeverity::success,
                        std::string(kSnapshotWriterTag) +
                            "Successfully written snapshot to: " + QuotedPath(path));
    return TQError::ok;
}
