#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/DbConnection.h"
#include "config/Statement.h"
#include "config/TextHistory.h"

class Config;
class RecentFiles;

// Moves the configuration between Config and the database. Each key is one row of "guiconfig"
// ("configuration" for a configuration of kind 2): its name and its value as text, converted by
// the engine's own rules both ways. The lists and small tables live in tables of their own and are
// written only when their changed flags say so.
//
// A serialiser lives on the caller's stack for one Read or one Write. Read fills everything and,
// when the database held no key at all, resets to the factory configuration and writes it; the end
// of a run writes only the recent-file lists and histories (Write(1)).
//
// A Write is one transaction: when any statement of it fails, the whole transaction is rolled
// back, the changed flags are restored and the result is false, so a table is never left emptied
// by a delete whose inserts failed.
class ConfigSerialiser
{
public:
    // What Write stores.
    static constexpr int32_t s_writeEverything = 0;
    static constexpr int32_t s_writeRecent = 1;
    static constexpr int32_t s_writeSnippets = 2;
    static constexpr int32_t s_writeProfiles = 3;

    // Longest history text taken back from the database.
    static constexpr size_t s_maxHistoryText = TextHistory::kMaxStoredLength;

    ConfigSerialiser(Config& config, DbConnection& connection);
    ~ConfigSerialiser();
    ConfigSerialiser(const ConfigSerialiser&) = delete;
    ConfigSerialiser& operator=(const ConfigSerialiser&) = delete;

    // Reads everything; false when the database held no key (the factory configuration was then
    // applied and written).
    bool Read();
    // True when the key table holds at least one row.
    bool HasStoredKeys();
    // what: s_writeEverything, s_writeRecent, s_writeSnippets or s_writeProfiles; any other value
    // writes nothing inside an empty transaction. True when everything asked for was stored.
    bool Write(int32_t what);

    void ReadKeys();
    void WriteKeys();
    void ReleaseStatement() { m_keyStatement.reset(); }

    // Typed readers: true when a value was taken (out is written only then). A key without a row
    // logs a warning.
    bool ReadBool(std::string_view key, bool& out);
    bool ReadInt(std::string_view key, int32_t& out);
    bool ReadUInt16(std::string_view key, uint16_t& out);
    bool ReadInt64(std::string_view key, int64_t& out);
    bool ReadDouble(std::string_view key, double& out);
    bool ReadText(std::string_view key, std::string& out);
    // The value through the engine's UTF-16 interface, handed back as UTF-8.
    bool ReadWideText(std::string_view key, std::string& out);

    // Typed writers: true when the row was written.
    bool WriteBool(std::string_view key, bool value);
    bool WriteInt(std::string_view key, int32_t value);
    bool WriteUInt16(std::string_view key, uint16_t value);
    bool WriteInt64(std::string_view key, int64_t value);
    bool WriteDouble(std::string_view key, double value);
    bool WriteText(std::string_view key, std::string_view value);
    bool WriteWideText(std::string_view key, std::string_view value);

    // The table steps, in the orders Read and Write run them.
    void ReadPeripherals();
    void ReadSnapCustom();
    void ReadRecentFiles();
    void ReadHistory(TextHistory& history, int32_t rec_type, Statement& statement);
    void ReadSnippets();
    void ReadProfiles();
    void ReadWindows();
    void ReadRoms();
    void ReadMessagesShown();
    void ReadDbgMemoryTabs();

    void WritePeripherals();
    void WriteSnapCustom();
    void WriteWindows();
    void WriteRoms();
    void WriteMessagesShown();
    void WriteDbgMemoryTabs();
    void WriteSnippets();
    void WriteProfiles();
    void WriteRecentFiles(RecentFiles& list, int32_t rec_type);
    // The file list as stored now, read by the rules of ReadRecentFiles; false when it could not
    // be read.
    bool ReadStoredList(RecentFiles& list, int32_t rec_type);
    void WriteHistory(TextHistory& history, int32_t rec_type);

    // A stored history text as it is taken back: whole up to s_maxHistoryText bytes, otherwise a
    // note of its length followed by as much of its start as fits, cut between characters.
    static std::string CutHistoryText(std::string_view text);

    const std::string& GetTableName() const { return m_table; }

private:
    // Shared steps of the typed readers and writers.
    template <typename Convert> bool ReadKey(std::string_view key, Convert convert);
    template <typename Value> bool WriteKey(std::string_view key, const Value& value);

    // Write helpers: each failure marks the whole write failed.
    int32_t ExecForWrite(const std::string& text);
    std::unique_ptr<Statement> PrepareForWrite(const char* text);
    bool StepRow(Statement& statement);
    // A corrupt file found by a step is remembered on the connection like any recorded result.
    void NoteStep(const Statement& statement);

    DbConnection& m_connection;
    std::string m_table;
    std::string m_selectText;
    std::string m_insertText;
    bool m_anyKeyFound = false;
    bool m_writeFailed = false;
    std::unique_ptr<Statement> m_keyStatement;
    // The file lists the current write stores; their changes are forgotten once it commits.
    std::vector<RecentFiles*> m_listsWritten;
    Config& m_config;
};
