#pragma once

#include <string>
#include <vector>

namespace utils
{

// Starts the program with the arguments (the program's own name is added as the first) as a
// process of its own in a new session, never through a shell, so no argument is interpreted. The
// caller does not wait for it; a helper thread collects its exit. False when it could not start.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments);

} // namespace utils
