#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "config/DbConnection.h"
#include "config/Statement.h"

// The program's one SQLite database file ("Tolquin.sqlite" in the configuration folder), shared
// with the suite's windowed program. Opening creates or upgrades the schema, switches the file to
// WAL and sizes the page cache; a file the engine ever reported corrupt is moved aside when the
// database is closed, so the next run starts with a new one. The file archive keeps its cached
// statements in the slots here and its counters in itself.
//
// A read-only opening changes nothing at all: the file is opened as immutable (no schema step, no
// journal, no companion files, no locks), and a damaged file stays where it is. Settings a
// concurrent run has not yet checkpointed into the file are then not seen.
class Database
{
public:
    static constexpr size_t s_slotCount = 11;

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The process-wide database; closed (and a corrupt file moved aside) at process exit.
    static Database& Get();

    // The opening road of a run: closes an open database first, opens the file with its schema
    // and sizes the page cache. The archive works on set 1, the set of every configuration this
    // program makes; the form below takes the set from the configuration's kind.
    void OpenFile(const std::filesystem::path& path);
    // The same with the archive set given.
    void OpenFile(const std::filesystem::path& path, int32_t archive_set);
    // Opens an existing file read-only, as described above; a missing file is not opened.
    void OpenFileReadOnly(const std::filesystem::path& path, int32_t archive_set);

    // Opens the stored path and creates or upgrades the schema; true when it all went through.
    bool Open();

    // Finalises the cached statements, closes the connection and moves a corrupt file aside.
    void Close();
    // Closes the database now and moves its file aside, so that nothing more is written into a
    // file found damaged. The name it was saved under; empty when the move failed.
    std::filesystem::path CloseAndMoveAside();

    // Moves a damaged file to "<path>_corrupted_<n>.sqlite" (the first free n), together with its
    // "-wal" and "-shm" companions. Retried a few times, as another process may hold the file.
    // The name it was moved to; empty when it could not be moved.
    static std::filesystem::path RenameCorruptedFile(const std::filesystem::path& path);

    // Attaches the in-memory database "live" with its table of scanned names; prepares slot 0.
    void AttachLive();

    // The slot's statement, prepared from text when the slot is empty (it stays empty when that
    // fails) and made to look fresh. Callers test for null and reset it after use.
    std::unique_ptr<Statement>& GetStatement(size_t slot, const char* text);

    DbConnection& Connection() { return m_connection; }
    const std::filesystem::path& Path() const { return m_path; }
    bool IsOpen() const { return m_open; }
    bool IsReadOnly() const { return m_readOnly; }
    int32_t Mode() const { return m_mode; }
    int32_t ArchiveSet() const { return m_archiveSet; }
    bool IsLiveAttached() const { return m_liveAttached; }
    void SetLiveAttached(bool attached) { m_liveAttached = attached; }

private:
    int32_t m_mode = 0;
    bool m_open = false;
    bool m_readOnly = false;
    bool m_liveAttached = false;
    DbConnection m_connection;
    std::array<std::unique_ptr<Statement>, s_slotCount> m_slots;
    std::filesystem::path m_path;
    int32_t m_archiveSet = 0;
};
