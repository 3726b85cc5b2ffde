// The recording player's Snapshot blocks: an image held in the block, plain or packed, or an
// external file the block names, decoded by the ordinary reader of its type into a new machine.

#include "rzx/SnapshotReaderRZX.h"

#include <algorithm>
#include <filesystem>

#include "foundation/Compression.h"
#include "foundation/DataSource.h"
#include "foundation/Paths.h"
#include "foundation/Unicode.h"
#include "machine/Machine.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotHost.h"

namespace
{

// The text of a field up to its first zero byte.
std::string FieldText(std::span<const uint8_t> field)
{
    return std::string(field.begin(), std::find(field.begin(), field.end(), uint8_t{0}));
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The last element of a name written with either separator.
std::string LastElement(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

TQError SnapshotReaderRZX::LoadPendingSnapshot()
{
    if (!m_snapshotPending)
        return TQError::ok;
    m_snapshotPending = false;
    if (m_passedSnapshots > 0)
        Report(kLogTag, LogSeverity::info,
               "Passed over " + std::to_string(m_passedSnapshots) +
                   " snapshot blocks that no frame follows");
    m_passedSnapshots = 0;
    if (++m_snapshotsWithoutFrames > kMaxSnapshotsWithoutFrames)
    {
        Log(LogSeverity::error,
            "More than " + std::to_string(kMaxSnapshotsWithoutFrames) +
                " snapshots in a row with no frame between them; the recording is damaged");
        return TQError::bad_snapshot;
    }
    return ParseSnapshotBlock(GetData().subspan(m_pendingOffset, m_pendingLength));
}

TQError SnapshotReaderRZX::ParseSnapshotBlock(std::span<const uint8_t> block)
{
    Report(kLogTag, LogSeverity::info, "Loading snapshot #" + std::to_string(m_snapshotCount));
    m_embeddedSource.reset();

    if (block.size() < kSnapshotSize)
    {
        Report(kLogTag, LogSeverity::error,
               "The RZX snapshot block is too short (" + std::to_string(block.size()) + " bytes)");
        return TQError::bad_snapshot;
    }
    const uint32_t flags = ReadDword(block, 5);
    if ((flags & 0x01) != 0)
    {
        if (block.size() < kExternalSnapshotSize)
        {
            Report(kLogTag, LogSeverity::error,
                   "The RZX external snapshot descriptor is too short (" +
                       std::to_string(block.size()) + " bytes)");
            return TQError::bad_snapshot;
        }
        return ParseExternalSnapshotDescriptor(block.subspan(kSnapshotSize));
    }

    m_embeddedSource = std::make_shared<DataSource>();
    const uint32_t expected = ReadDword(block, 13);
    const std::span<const uint8_t> data = block.subspan(kSnapshotSize);
    if ((flags & 0x02) != 0)
    {
        std::vector<uint8_t> image;
        if (const TQError result =
                utils::Inflate(data.data(), data.size(), image, utils::kDefaultInflateLimit);
            result != TQError::ok)
        {
            Report(kLogTag, LogSeverity::error, "Unable to inflate the RZX snapshot");
            return result;
        }
        if (image.size() != expected)
            Report(kLogTag, LogSeverity::warning,
                   "The size of the inflated RZX snapshot (" + std::to_string(image.size()) +
                       ") is not the expected value of " + std::to_string(expected));
        m_embeddedSource->TakeData(std::move(image));
    }
    else
    {
        if (data.size() < expected)
        {
            Report(kLogTag, LogSeverity::error,
                   "The reported size of the RZX snapshot (" + std::to_string(expected) +
                       ") is larger than the snapshot block size of " +
                       std::to_string(block.size()));
            return TQError::bad_snapshot;
        }
        m_embeddedSource->TakeData(std::vector<uint8_t>(data.begin(), data.begin() + expected));
    }
    return DecodeEmbeddedSnapshot(FieldText(block.subspan(9, 4)));
}

TQError SnapshotReaderRZX::ParseExternalSnapshotDescriptor(std::span<const uint8_t> data)
{
    const std::string text = FieldText(data.subspan(4));
    Report(kLogTag, LogSeverity::info, "External snapshot descriptor: " + text);
    if (text.empty())
    {
        Report(kLogTag, LogSeverity::error, "The external snapshot descriptor is empty!");
        return TQError::bad_snapshot;
    }

    // Names count from the recording's folder, never from the current folder. An
    // "archive.zip:member" name is taken once its archive is found; any other name gives its path
    // even when nothing is there, and the load says why it cannot be opened.
    const std::filesystem::path recording(m_source->GetPath());
    const auto candidate = [&recording](const std::string& name, std::string& reason)
    {
        std::optional<std::filesystem::path> path =
            utils::ResolveNamedFile(recording, name, reason);
        if (!path)
        {
            std::string plain_reason;
            path = utils::NamedFilePath(recording, name, plain_reason);
        }
        return path ? utils::PathToUtf8(*path) : std::string();
    };

    const std::string element = LastElement(text);
    std::string reason;
    const std::string modified =
        element != "." && element != ".." ? candidate(element, reason) : std::string();
    // A last element that names nothing beside the recording (an archive member whose archive
    // lies elsewhere) is not tried: the whole name is.
    TQError result = TQError::error_opening_file;
    if (element.empty() || !modified.empty())
    {
        Report(kLogTag, LogSeverity::info,
               "Attempting to use modified descriptor: " + Quoted(modified));
        result = LoadExternalSnapshot(modified);
        if (result == TQError::ok)
            return result;
    }

    Report(kLogTag, LogSeverity::info, "Attempting to use the original descriptor: " + text);
    const std::string original = candidate(text, reason);
    if (original.empty())
    {
        Report(kLogTag, LogSeverity::warning,
               "Refusing the external snapshot path (" + reason + "): " + text);
        return reason == utils::kNamedFileMissing ? TQError::error_opening_file : result;
    }
    if (original != modified)
        result = LoadExternalSnapshot(original);
    return result;
}

TQError SnapshotReaderRZX::LoadExternalSnapshot(const std::string& path)
{
    if (path.empty())
    {
        Report(kLogTag, LogSeverity::error, "LoadExternalSnapshot: The filename is empty!");
        return TQError::bad_param;
    }
    m_embeddedSource = std::make_shared<DataSource>(path);
    m_embeddedSource->SetAcceptedExtensions({});
    // A member is read from its archive, which must be a regular file as a plain path must.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(m_embeddedSource->GetPath(), error);
    if (!regular || !m_embeddedSource->Load(kMaxExternalSnapshot))
    {
        Report(kLogTag, LogSeverity::error,
               "Unable to open external RZX snapshot file: " +
                   Quoted(m_embeddedSource->GetFullPath()));
        return regular ? m_embeddedSource->GetStatus() : TQError::error_opening_file;
    }

    // The type is the member's for an archive member, else the file's.
    std::string element = LastElement(m_embeddedSource->GetDisplayName());
    element = element.substr(0, element.find(':'));
    const size_t dot = element.find_last_of('.');
    return DecodeEmbeddedSnapshot(dot == std::string::npos || dot == 0 ? std::string()
                                                                       : element.substr(dot));
}

TQError SnapshotReaderRZX::DecodeEmbeddedSnapshot(const std::string& type_text)
{
    Report(kLogTag, LogSeverity::info,
           "Embedded snapshot #" + std::to_string(m_snapshotCount) + " is " + type_text +
               " format");
    const std::string name_path =
        "embedded" + (type_text.starts_with('.') ? type_text : "." + type_text);
    Report(kLogTag, LogSeverity::info, "Decoding embedded snapshot: " + Quoted(name_path));

    const FileType type = FileTypeFromPathOrSize(m_embeddedSource->GetData().size(),
                                                 std::filesystem::path(name_path));
    if (type == FileType::unknown)
    {
        Report(kLogTag, LogSeverity::error, "Unrecognised embedded snapshot type.");
        return TQError::bad_snapshot;
    }
    m_embeddedSource->SetDummyName(type);
    if (type == FileType::rzx)
        return TQError::nested_rzx;

    std::unique_ptr<SnapshotReader> reader = SnapshotReader::Create(m_host, type, m_embeddedSource);
    if (!reader)
    {
        Report(kLogTag, LogSeverity::error,
               "Unable to create snapshot reader for type " +
                   std::to_string(static_cast<int32_t>(type)));
        return TQError::unknown_snapshot;
    }
    // The snapshot belongs to the recording: whatever else it carries (a tape) is not loaded.
    reader->SetInsideRecording(true);
    const TQError result = reader->Load();
    if (reader->HasTouchedMachine())
        MarkMachineTouched();
    if (result != TQError::ok)
    {
        Report(kLogTag, LogSeverity::error,
               "Couldn't load embedded snapshot " + Quoted(name_path) + ". Error #" +
                   std::to_string(static_cast<int32_t>(result)) + " (" + TQErrorToString(result) +
                   ")");
        return result;
    }

    if (Machine* machine = GetMachine())
    {
        // A snapshot stored at or past the frame length was taken at a frame boundary before the
        // interrupt due there: the recording's next frame starts after that interrupt, as it did
        // where the recording was made. The reader has already taken its T-state within the
        // frame, so the value as stored decides.
        const uint32_t frame_length = machine->GetTimings().frameLength;
        const uint32_t stored = reader->GetStoredTStates().value_or(machine->GetZ80().tStates);
        if (frame_length != 0 && stored >= frame_length)
        {
            machine->SetFrameTStates(0);
            if (Speccy* speccy = GetSpeccy())
                PulseInterrupt(speccy->GetZ80());
        }
        if (Speccy* speccy = GetSpeccy())
            speccy->AddRCountdownBreakpoint();
    }
    return TQError::ok;
}
