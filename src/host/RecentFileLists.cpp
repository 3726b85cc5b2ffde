#include "host/RecentFileLists.h"

#include "config/Config.h"
#include "foundation/DataSource.h"

RecentFiles& GetRecentList(FileClass file_class)
{
    Config& config = Config::Get();
    // Every rec_type GetRecentTypeForFileClass gives is a file list the configuration holds.
    return *config.GetRecentFiles(GetRecentTypeForFileClass(file_class));
}

void AddToRecentList(const std::string& path)
{
    const FileClass file_class = FileTypeToFileClass(FileTypeFromPath(path));
    if (file_class == FileClass::unknown)
        return;
    GetRecentList(file_class).Add(path);
}

void RemoveFromRecentList(FileClass file_class, const DataSource& source)
{
    GetRecentList(file_class).Remove(source.GetFullPath());
}
