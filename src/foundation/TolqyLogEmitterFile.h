#pragma once

#include "foundation/TQError.h"
#include "foundation/TolqyLogEmitter.h"

#include <chrono>
#include <filesystem>
#include <string>

// Log lines in a file: the time stamp, a space, the text and CR LF; the severity is not written.
// Every line goes to the disk as it comes (a crash keeps what was logged).
//
// The lines are written to a new temporary file beside the target, created exclusively so that no
// symbolic link is followed, and that file takes the target's name when the output finishes. An
// existing entry of that name (a file, a link, a folder: another run's log of the same second) is
// never replaced: the log then takes the first free name with "_2", "_3" ... before the extension.
// A file that cannot be created gets no lines and causes no error while logging; the failure, or a
// failed write or move, is reported by Finish, and the reason by GetErrorText.
class TolqyLogEmitterFile : public TolqyLogEmitter
{
public:
    explicit TolqyLogEmitterFile(const std::filesystem::path& path);
    // Finishes; a failure is reported on standard error, as there is nowhere left to log it.
    ~TolqyLogEmitterFile() override;

    void Emit(LogSeverity severity, const std::string& time_stamp,
              const std::string& text) override;

    // Closes the file and gives it its name. error_saving_file when the file could not be created
    // or written or the move failed (the temporary file is then removed). ok on a second call
    // after success.
    TQError Finish();

    // The name --log gives the file: "tolcli_", the UTC time as YYYYMMDDTHHMMSS, "_log.txt".
    static std::string MakeFileName(std::chrono::system_clock::time_point time);

    bool IsOpen() const { return m_descriptor >= 0; }
    const std::filesystem::path& GetTemporaryPath() const { return m_temporaryPath; }
    // The name asked for; after a successful Finish, the name the file took.
    const std::filesystem::path& GetPath() const { return m_path; }
    // Why the file could not be created, written or named; empty while nothing failed.
    std::string GetErrorText() const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_temporaryPath;
    int m_descriptor = -1;
    int m_errorNumber = 0;
    bool m_failed = false;
    bool m_finished = false;
};
