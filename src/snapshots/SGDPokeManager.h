#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TQError.h"

class DataSource;
class SnapshotHost;

// One poke of a trainer: the byte for an address, in a RAM page (bank 0-7) or wherever the
// address is mapped (bank 8-15).
struct PokeEntry
{
    uint16_t address = 0;
    uint8_t bank = 0;
    uint8_t value = 0;    // for a user value (256 in the file): the byte there when read
    uint8_t original = 0; // what the program normally holds there
    uint8_t current = 0;  // the byte there when the file was read
};

// A named set of pokes, such as infinite lives.
struct PokeTrainer
{
    std::string name;
    std::string reason; // why it is not valid; empty when it is
    std::vector<PokeEntry> entries;
    bool needsUserValue = false;
    bool valid = true;
};

// The trainers of a POK file, read against the host's current machine. The file is text, one
// record per line:
//   N<name>                      starts a trainer
//   M <bank> <address> <value> <original>   a poke; Z the same, closing the trainer
//   Y                            ends the file
// Poke lines hold exactly five tokens separated by runs of spaces and tabs (a separator at the end
// makes an empty sixth); numbers are decimal with an optional sign, anything after the digits is
// ignored. Bank 0-15 (8-15: no particular page), address 0-65535, value 0-256 (256: the user
// gives it, once per trainer at most), original 0-255.
//
// Structural faults (a trainer inside a trainer, a poke outside one, a wrong token count, Y inside
// a trainer) stop the parse; value faults mark the trainer invalid and the parse goes on. The
// messages are kept as one text for the host to show; nothing here logs.
class SGDPokeManager
{
public:
    static constexpr uint64_t kMaxFileSize = 0x1000000;

    explicit SGDPokeManager(SnapshotHost& host);
    ~SGDPokeManager();

    // Drops the trainers, the collected messages and the file.
    void Clear();
    // Replaces the trainers by those of the file. hardware_not_present without a machine,
    // bad_snapshot when no trainer is valid, the source's error when it cannot be read.
    TQError Load(const std::shared_ptr<DataSource>& source);

    const std::vector<PokeTrainer>& GetTrainers() const { return m_trainers; }
    uint32_t GetValidCount() const { return m_validCount; }
    // The messages of the last parse, each ending in a line end.
    const std::string& GetErrorText() const { return m_errorText; }

private:
    TQError ParsePOKFile(std::string_view bytes);
    bool ParsePOKLine(std::string_view line, uint64_t index);
    bool ParsePokeLine(std::string_view line);

    SnapshotHost& m_host;
    std::shared_ptr<DataSource> m_source;
    std::vector<PokeTrainer> m_trainers;
    uint64_t m_lineNumber = 0;
    uint32_t m_validCount = 0;
    uint32_t m_userValues = 0;
    PokeTrainer m_trainer;
    bool m_inTrainer = false;
    bool m_endSeen = false;
    std::vector<std::string_view> m_tokens;
    std::string m_errorText;
    std::ostringstream m_messages;
};
