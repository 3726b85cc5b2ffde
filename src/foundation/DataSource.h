#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MemView.h"
#include "foundation/NameTables.h"
#include "foundation/TQError.h"

class CZip;

enum class DataSourceKind : int32_t
{
    none = 0,
    file = 1,
    zip_member = 2,
    memory = 3,
};

// A named source of bytes that every loader reads through: a plain file, a member of a .zip archive
// ("archive.zip:member") or bytes already in memory. Shared by std::shared_ptr between the loaders
// that keep pointing into its bytes. Paths are UTF-8.
//
// A path is split into archive and member only when the part before the colon ends in ".zip" (any
// case) and names an existing file, since a colon is legal in a file name here. A plain path that
// names a .zip archive is searched for a member by the accepted extensions when there are any, and
// read as its own bytes otherwise.
class DataSource
{
public:
    DataSource() = default;
    explicit DataSource(const std::string& utf8_path);

    // Sets path, member, full path and kind; status, data, digest, file type and accepted
    // extensions stay as they are.
    void SetPath(const std::string& path);
    void SetPathUtf8(const char* path);
    // The full path becomes "path:member" (the bare path for an empty member); the kind stays.
    // Without an index the load takes the first member of that name; with one, the member at that
    // place in archive order (one that a search chose among members of the same name).
    void SetZipMember(const std::string& member,
                      std::optional<uint64_t> member_index = std::nullopt);
    std::optional<uint64_t> GetMemberIndex() const { return m_memberIndex; }
    // An in-memory source of that name (kind memory, status ok, no member); the bytes stay.
    void SetInMemory(const std::string& name);
    void SetInMemoryData(memview bytes, const std::string& name);
    // An in-memory source named "dummy" plus the type's extension, of that type.
    void SetDummyName(FileType type);
    // The vector becomes the source's bytes.
    void TakeData(std::vector<uint8_t>&& data);

    // Loads the bytes into the source's own data, at most maximum bytes. False on failure, the
    // reason in GetStatus: error_opening_file (cannot open, not found, plain file too large or
    // short), incomplete_file (a member came short or damaged), snapshot_bad_size (member or memory
    // block too large, or memory block empty).
    bool Load(uint64_t maximum);
    // The same into a caller's vector; an in-memory source copies its bytes there.
    bool Load(std::vector<uint8_t>& destination, uint64_t maximum);

    // For a plain .zip path: takes the first member (archive order) not larger than the maximum
    // whose extension is one of the accepted ones; true when one was taken (the source is then a
    // member).
    bool SelectZipMember(uint64_t maximum);

    // A plain file or member whose file (the archive for a member) has no write permission bit.
    bool IsReadOnly() const;

    const std::string& GetPath() const { return m_path; }
    const std::string& GetMember() const { return m_member; }
    const std::string& GetFullPath() const { return m_fullPath; }
    std::string GetPathUtf8() const { return m_fullPath; }
    // The member when there is one, else the part of the path after its last '/' or '\'.
    std::string GetDisplayName() const;

    DataSourceKind GetKind() const { return m_kind; }
    FileType GetFileType() const { return m_fileType; }
    void SetFileType(FileType type) { m_fileType = type; }
    TQError GetStatus() const { return m_status; }

    const std::vector<uint8_t>& GetData() const { return m_data; }
    memview GetView() const { return memview(m_data); }

    // The SHA-1 of the bytes as 40 lower-case hex digits, computed on the first request after a
    // load.
    const std::string& GetSHA1();

    // Lower-case extensions with their dot (".tap").
    void SetAcceptedExtensions(std::vector<std::string> extensions);
    const std::vector<std::string>& GetAcceptedExtensions() const { return m_acceptedExtensions; }

private:
    bool SelectZipMember(CZip& zip, uint64_t maximum);
    bool LoadZipMember(CZip& zip, std::vector<uint8_t>& destination, uint64_t maximum);

    std::string m_path;
    std::string m_member;
    std::optional<uint64_t> m_memberIndex;
    std::string m_fullPath;
    DataSourceKind m_kind = DataSourceKind::none;
    FileType m_fileType = FileType::unknown;
    TQError m_status = TQError::ok;
    std::vector<uint8_t> m_data;
    std::string m_digest;
    std::vector<std::string> m_acceptedExtensions;
};
