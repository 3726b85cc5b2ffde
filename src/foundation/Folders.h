#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// What the support-folder search needs of the system, behind one small interface so that the search
// can run against temporary folders.
class FolderPlatform
{
public:
    virtual ~FolderPlatform() = default;
    // The running program's own file, absolute; empty when it cannot be told.
    virtual std::filesystem::path GetProgramPath() const = 0;
    // The base folder fixed when the program was installed; empty when there is none.
    virtual std::filesystem::path GetInstallBase() const = 0;
    // An environment variable; empty when it is not set.
    virtual std::optional<std::string> GetEnvironment(const char* name) const = 0;
    // The user's application-data folder ($XDG_CONFIG_HOME, else $HOME/.config); empty when
    // unknown.
    virtual std::filesystem::path GetAppDataFolder() const = 0;
    virtual void SetCurrentDirectory(const std::filesystem::path& folder) const = 0;
};

// The platform as it is: /proc/self/exe, the install prefix's data folder, the real environment.
class LinuxFolderPlatform : public FolderPlatform
{
public:
    std::filesystem::path GetProgramPath() const override;
    std::filesystem::path GetInstallBase() const override;
    std::optional<std::string> GetEnvironment(const char* name) const override;
    std::filesystem::path GetAppDataFolder() const override;
    void SetCurrentDirectory(const std::filesystem::path& folder) const override;
};

// How the base folder was found.
enum class AppMode : int32_t
{
    not_found = 0,
    install_base = 1,          // the folder fixed at installation
    program_folder = 2,        // the program's own folder, which the installation does not name
    environment_or_parent = 3, // TOLQUIN_BASE, or a parent of the program's folder
};

// The support-folder locator. The base folder holds "Roms" (required), "Scripts", "Snapshots" and
// "States". The search, first match wins:
//   1. the installation's base folder, when it is the program's own folder;
//   2. the program's own folder;
//   3. the folder named by TOLQUIN_BASE;
//   4. the installation's base folder;
//   5. the program folder's parent, grandparent and great-grandparent.
// The configuration folder (which holds the database) is the base folder when the program's own
// folder was taken in step 2, else "Wendrel" in the user's application-data folder.
class Folders
{
public:
    explicit Folders(std::unique_ptr<FolderPlatform> platform);

    // The process-wide locator on the real platform, made on first use.
    static Folders& Get();

    // Runs the search; true when a base folder was found. The program's folder and file are given
    // back; with set_current_directory the process moves into the folder that was set.
    bool Locate(std::filesystem::path& program_folder, std::filesystem::path& program_path,
                bool set_current_directory);
    // Takes the installation's base folder when nothing has been found yet.
    bool LocateFromInstallBase();

    // Stores the base folder and derives every other folder from it; the configuration folder is
    // created when it is missing, unless that was switched off.
    void SetBaseFolder(const std::filesystem::path& base_folder, AppMode mode);
    // A run that must change nothing (--readonly) leaves a missing configuration folder missing.
    void SetCreateConfigFolder(bool create) { m_createConfigFolder = create; }

    // True when the folder holds a directory (or a link to one) called "Roms".
    static bool IsValidBaseFolder(const std::filesystem::path& folder);
    static const char* GetDatabaseName() { return "Tolquin.sqlite"; }

    AppMode GetAppMode() const { return m_appMode; }
    const std::filesystem::path& GetBaseFolder() const { return m_baseFolder; }
    const std::filesystem::path& GetRomsFolder() const { return m_romsFolder; }
    const std::filesystem::path& GetScriptsFolder() const { return m_scriptsFolder; }
    const std::filesystem::path& GetSnapshotsFolder() const { return m_snapshotsFolder; }
    const std::filesystem::path& GetStatesFolder() const { return m_statesFolder; }
    const std::filesystem::path& GetConfigFolder() const { return m_configFolder; }
    const std::filesystem::path& GetMakerFolder() const { return m_makerFolder; }
    const std::filesystem::path& GetDatabasePath() const { return m_databasePath; }

private:
    void LogBaseFolder() const;

    std::unique_ptr<FolderPlatform> m_platform;
    std::filesystem::path m_databasePath;
    std::filesystem::path m_baseFolder;
    std::filesystem::path m_romsFolder;
    std::filesystem::path m_scriptsFolder;
    std::filesystem::path m_snapshotsFolder;
    std::filesystem::path m_statesFolder;
    std::filesystem::path m_configFolder;
    std::filesystem::path m_makerFolder;
    AppMode m_appMode = AppMode::not_found;
    bool m_createConfigFolder = true;
};

// What the front end prints, in red, when Locate fails.
inline constexpr const char* kFoldersNotFoundMessage =
    "TOLCLI is unable to find its support folders";
