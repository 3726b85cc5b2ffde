#pragma once

class Config;
struct CommandLineOptions;

// The process exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;     // something the command line asked for failed
inline constexpr int kExitUsageError = 2; // the command line itself is wrong

// One command-line run from start to end: logging, support folders, the configuration (read into
// the run's own, which the host gets a copy of), the run's host and machine, then every requested
// command in a fixed order whatever the order on the command line, and the stored lists written
// back. Returns the exit status.
int PerformCommand(const CommandLineOptions& options, Config& config);
