#include "Cli.h"

#include <CLI/CLI.hpp>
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
