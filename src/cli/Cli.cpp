#include "Cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "DevicesCommand.h"
#include "InspectCommand.h"
#include "ScanCommand.h"
#include "SendCommand.h"

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"Sends the SysEx messages of a folder of Standard MIDI Files to a MIDI output.",
                 "tovrex-cli"};
    app.set_version_flag("--version", std::string("tovrex-cli ") + TOVREX_VERSION);
    app.require_subcommand(1);
    CScanOptions scanOptions;
    CLI::App* scan = AddScanCommand(app, scanOptions);
    CSendOptions sendOptions;
    CLI::App* send = AddSendCommand(app, sendOptions);
    CDevicesOptions devicesOptions;
    CLI::App* devices = AddDevicesCommand(app, devicesOptions);
    CInspectOptions inspectOptions;
    CLI::App* inspect = AddInspectCommand(app, inspectOptions);

    // CLI11 answers an unknown first word only with "A subcommand is required": name it.
    if (argc > 1) {
        const std::string first = argv[1];
        const bool option = first.starts_with('-');
        const bool known = option ? first == "-h" || first == "--help" || first == "--version"
                                  : !app.get_subcommands([&](const CLI::App* command) {
                                         return command->get_name() == first;
                                     }).empty();
        if (!known) {
            err << "tovrex-cli: unknown " << (option ? "option" : "command") << " '" << first
                << "'; the commands are devices, inspect, scan and send (see --help)\n";
            return kExitUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (scan->parsed()) {
        return RunScanCommand(scanOptions, out, err);
    }
    if (send->parsed()) {
        return RunSendCommand(sendOptions, out, err);
    }
    if (devices->parsed()) {
        return RunDevicesCommand(devicesOptions, out);
    }
    if (inspect->parsed()) {
        return RunInspectCommand(inspectOptions, out);
    }
    return kExitOk;
}

int FinishOutput(int status, std::ostream& out, std::FILE* file, std::ostream& err)
{
    errno = 0;
    out.flush();
    bool failed = !out.good();
    int error = errno;   // the stream keeps no reason; the failed write left it here
    if (!failed) {
        failed = std::fflush(file) != 0 || std::ferror(file) != 0;
        error = errno;
    }
    // Closing reports what a flush may not: a descriptor that was never open, a disk that
    // filled at the last write.
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) {
        return status;
    }
    err << "tovrex-cli: cannot write the output";
    if (error != 0) {
        err << ": " << std::strerror(error);
    }
    err << '\n';
    return status == kExitOk ? kExitFailed : status;
}
