#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TQError.h"

class DataSource;

// What the archive's central directory says about one member.
struct ZipEntryInfo
{
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc = 0;
    uint32_t dosDate = 0;
    int32_t compressionMethod = 0;
    uint32_t flags = 0;
};

// A .zip archive opened for reading with minizip. Members are walked in archive order from the
// first; their bytes are read into memory only, never extracted to the disk. Every size comes from
// the archive and is checked against the caller's maximum before anything is allocated.
class CZip
{
public:
    // minizip's own result codes, which GetCurrentEntryInfo passes on.
    static constexpr int kOk = 0;
    static constexpr int kInternalError = -104;

    // Opens the source's archive: its path, which for a zip member is the archive's path. A file
    // that is no readable archive leaves the object closed; nothing is reported.
    explicit CZip(const DataSource& source);
    explicit CZip(const std::filesystem::path& archive_path);
    virtual ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    bool IsOpen() const { return m_archive != nullptr; }
    const std::filesystem::path& GetArchivePath() const { return m_archivePath; }

    // Moves to the first or the next member; false at the end or on a damaged directory.
    bool GoToFirstEntry();
    bool GoToNextEntry();
    // The current member's place in archive order, from 0: two members may share a name.
    uint64_t GetEntryIndex() const { return m_entryIndex; }
    // Moves to the member at that place; false when the archive has fewer members.
    bool GoToEntry(uint64_t index);

    // Reads the current member's information and name. kInternalError when no archive is open;
    // otherwise minizip's code, the name emptied on failure. Names are kept as stored (UTF-8 or the
    // archive's own code page, byte for byte).
    int GetCurrentEntryInfo();
    const ZipEntryInfo& GetEntryInfo() const { return m_entryInfo; }
    const std::string& GetEntryName() const { return m_entryName; }

    // Reads the whole current member (after GetCurrentEntryInfo). snapshot_bad_size when it is
    // larger than the maximum (nothing read), error_opening_file when it cannot be opened,
    // incomplete_file when fewer bytes arrive than the directory promised or the CRC does not
    // match.
    TQError ReadCurrentEntry(std::vector<uint8_t>& destination, uint64_t maximum);

    void Close();

    // True for ".zip" in any letter case, exactly four characters.
    static bool IsZipExtension(std::string_view text);
    // Member names compared as paths: '\' and '/' are the same separator, a run of separators
    // counts as one; everything else, letter case included, must be equal.
    static bool AreSameMemberNames(std::string_view a, std::string_view b);

private:
    void Open(const std::filesystem::path& archive_path);

    ZipEntryInfo m_entryInfo;
    void* m_archive = nullptr;
    bool m_entryOpen = false;
    uint64_t m_entryIndex = 0;
    std::string m_entryName;
    std::filesystem::path m_archivePath;
};
