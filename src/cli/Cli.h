#pragma once
// tovrex-cli's commands, callable in-process so tests can drive them.

#include <cstdio>
#include <iosfwd>

// Exit statuses, stable for scripts.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // a file refused, a scan failed, a send ended with "Error"
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDevice = 3;    // device not found or could not be opened
inline constexpr int kExitCancelled = 130;

// Runs tovrex-cli with these arguments (argv[0] is the program name); returns the exit status.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Flushes and closes the output (out, then the C stream under it) and returns the exit status:
// a write that failed (a full disk, a closed descriptor) is an error the user must see, so it
// is said on err and a successful status becomes kExitFailed. A reader that closed a pipe early
// never gets here: SIGPIPE ends the program quietly, as for any Unix filter.
int FinishOutput(int status, std::ostream& out, std::FILE* file, std::ostream& err);
