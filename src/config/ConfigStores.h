#pragma once

class FileArchive;
class ProfileManager;
class RecentLists;
class SnapCustomList;
class SnippetStore;

// The stored lists a host reads and adds to, each one object for the whole run: every host of the
// run shares them with the configuration that owns them, which writes them back at the run's end.
struct ConfigStores
{
    RecentLists& recent;
    SnippetStore& snippets;
    SnapCustomList& snapCustoms;
    ProfileManager& profiles;
    // The archive over the run's database; null when the run has none.
    FileArchive* archive;
};
