#pragma once
// Runs tovrex-cli in-process, as a terminal would, and keeps what it printed. For test programs
// that link tovrex_cli_lib.

#include <nlohmann/json.hpp>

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

// Each line of text (JSON Lines, as send --json prints) parsed.
inline std::vector<nlohmann::json> ParseJsonLines(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}
