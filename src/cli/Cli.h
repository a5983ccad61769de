#pragma once
// tovrex-cli's commands, callable in-process so tests can drive them.

#include <iosfwd>

// Exit statuses, stable for scripts.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // a file refused, a scan failed, a send ended with "Error"
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDevice = 3;    // device not found or could not be opened
inline constexpr int kExitCancelled = 130;

// Runs tovrex-cli with these arguments (argv[0] is the program name); returns the exit status.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
