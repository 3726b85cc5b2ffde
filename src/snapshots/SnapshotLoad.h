#pragma once

#include <memory>

#include "foundation/NameTables.h"
#include "foundation/TQError.h"

class DataSource;
class Machine;
class SnapshotHost;
class SnapshotReader;

// The middle of the host's snapshot load: the type of the loaded file, its reader, the decode, and
// what follows it on the machine. The host loads the bytes and drops its previous player before,
// and keeps the reader as its current player afterwards (also after a failure).
class SnapshotLoad
{
public:
    // The type from the name's extension; a name of unknown type counts as a screen at exactly
    // 6,912 bytes and as an SNA snapshot at exactly 49,179.
    static FileType DetectType(const DataSource& source);

    // Makes the reader for the loaded source and runs it. unknown_snapshot when the type has no
    // reader; otherwise the reader's result. After a failure the host's machine is reset when the
    // reader created or wrote into it, so that a half-written machine restarts from power-on; a
    // file refused before that leaves the running machine alone. After a success a CPU T-state
    // counter at or past the frame length is taken modulo the frame, which also becomes the
    // machine's frame T-state base.
    static TQError Run(SnapshotHost& host, const std::shared_ptr<DataSource>& source,
                       std::unique_ptr<SnapshotReader>& reader);

    // A CPU T-state counter at or past the frame length is taken modulo the frame, and the
    // machine's frame T-state base follows it.
    static void WrapFrameTStates(Machine& machine);
};
