#pragma once
// Runs tovrex-cli in-process, as a terminal would, and keeps what it printed. For test programs
// that link tovrex_cli_lib.

#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"

struct CRun
{
    int m_status;
    std::string m_out;
    std::string m_err;
};

// args without the program name.
inline CRun Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), "tovrex-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}
