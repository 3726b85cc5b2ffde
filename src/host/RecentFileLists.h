#pragma once

#include <string>

#include "config/RecentFiles.h"
#include "foundation/NameTables.h"

class RecentLists;
class DataSource;

// The recent-file list that remembers files of the class: snapshots, tapes, cartridges, disks,
// pokes, assembly sources and screenshots each have their own; scripts and anything else share
// the script list. The lists are the run's, one object shared by its hosts.
RecentFiles& GetRecentList(RecentLists& lists, FileClass file_class);

// Puts the path in front of the list of its extension's class; a path of no known class changes
// nothing.
void AddToRecentList(RecentLists& lists, const std::string& path);

// Takes the source's full path out of the class's list; nothing changes when it is not there.
void RemoveFromRecentList(RecentLists& lists, FileClass file_class, const DataSource& source);
