// Saving the host's machine as a snapshot or screen file.

#include <filesystem>
#include <memory>

#include "foundation/ControlChars.h"
#include "foundation/Logger.h"
#include "host/HostMedia.h"
#include "host/RecentFileLists.h"
#include "machine/Machine.h"
#include "snapshots/SnapshotWriter.h"

TQError HostMedia::Save(const std::string& path, bool add_to_recent)
{
    const std::filesystem::path file(path);
    const FileType type = FileTypeFromPath(file);
    TQError result = TQError::unsupported_by_snapshot;
    if (type != FileType::unknown && !m_machine)
    {
        result = TQError::no_machine;
    }
    else if (type != FileType::unknown && m_machine->CanSaveSnapshotType(type))
    {
        if (std::unique_ptr<SnapshotWriter> writer = SnapshotWriter::Create(*this, type))
        {
            // Media the snapshot names are named from its own folder where they lie below it.
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(file, error);
            if (!error)
                writer->SetSaveFolder(absolute.parent_path());
            result = writer->Write();
            if (result == TQError::ok)
                result = writer->WriteToFile(file);
        }
    }

    if (result == TQError::ok)
    {
        // Screens join the snapshot list too: a save is remembered where snapshots are.
        if (add_to_recent)
            GetRecentList(m_run.GetStores().recent, FileClass::snapshot).Add(path);
        return result;
    }
    Logger::Get().Write(LogSeverity::error,
                        "[HOST] Unable to save: " + utils::DefuseControlChars(path) + " (" +
                            TQErrorToString(result) + ")");
    return result;
}
