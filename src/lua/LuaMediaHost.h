#pragma once

#include <memory>
#include <string>

#include "foundation/TQError.h"

class CassetteDeck;
class DataSource;

// What the scripting layer reaches in the host's media: the load road, saving, the tape deck and
// the recording player the last load left.
class LuaMediaHost
{
public:
    virtual ~LuaMediaHost() = default;

    // The load road for a path ("archive.zip:member" names a member), and for a source the caller
    // made.
    virtual TQError LoadFile(const std::string& path, bool add_to_recent) = 0;
    virtual TQError LoadDataSource(const std::shared_ptr<DataSource>& source,
                                   bool add_to_recent) = 0;
    // Saves the machine as the snapshot or screen format of the path's extension.
    virtual TQError Save(const std::string& path, bool add_to_recent) = 0;
    // The host's tape deck; null when it has none.
    virtual CassetteDeck* GetCassetteDeck() const = 0;
    // Whether an input recording is playing, and whether the last one played to its end.
    virtual bool IsPlayingRecording() const = 0;
    virtual bool DidRecordingPlaySuccessfully() const = 0;
};
