#pragma once

// Running the other programs the tests compare against (Debian's fuse-emulator-utils, zmakebas)
// as black boxes.

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport
{

// True when the program is on the PATH.
bool HasTool(const char* name);

// The path between single quotes, for a shell command line.
std::string ShellQuoted(const std::filesystem::path& path);

// The command's standard output; empty when it cannot be started or ends with a failure.
std::optional<std::string> RunCommand(const std::string& command);

} // namespace testsupport
