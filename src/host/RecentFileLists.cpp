#include "host/RecentFileLists.h"

#include "config/RecentLists.h"
#include "foundation/DataSource.h"

RecentFiles& GetRecentList(RecentLists& lists, FileClass file_class)
{
    // Every rec_type GetRecentTypeForFileClass gives is a file list of the run.
    return *lists.GetRecentFiles(GetRecentTypeForFileClass(file_class));
}

void AddToRecentList(RecentLists& lists, const std::string& path)
{
    const FileClass file_class = FileTypeToFileClass(FileTypeFromPath(path));
    if (file_class == FileClass::unknown)
        return;
    GetRecentList(lists, file_class).Add(path);
}

void RemoveFromRecentList(RecentLists& lists, FileClass file_class, const DataSource& source)
{
    GetRecentList(lists, file_class).Remove(source.GetFullPath());
}
