#include "SendBackup.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <sstream>

#include "Cli.h"

void AddBackupOptions(CLI::App& command, CBackupOptions& options, CLI::Option* dryRun)
{
    CLI::Option* file = command.add_option(
        "--backup-to", options.m_strFile,
        "First save what the device holds into this file (.syx or .mid): send --request on "
        "--device, record what comes on --input, and send only if that ended Complete");
    CLI::Option* request = command.add_option("--request", options.m_strRequest,
                                              "With --backup-to: the dump request to send (.syx, or .mid)");
    CLI::Option* input = command.add_option("--input", options.m_strInput,
                                            "With --backup-to: the MIDI input the dump comes in on");
    CLI::Option* idle = command.add_option("--backup-idle", options.m_nIdleS,
                                           "With --backup-to: the dump is over after this many seconds "
                                           "without data (default 2)");
    idle->check(CLI::PositiveNumber);
    CLI::Option* timeout = command.add_option(
        "--backup-timeout", options.m_nTimeoutS,
        "With --backup-to: give up on the backup after this many seconds in all (default 60)");
    timeout->check(CLI::PositiveNumber);
    CLI::Option* force = command.add_flag("--force-backup", options.m_bForce,
                                          "With --backup-to: replace the file if it exists");
    file->needs(request);
    file->needs(input);
    for (CLI::Option* option : {request, input, idle, timeout, force}) {
        option->needs(file);
    }
    file->excludes(dryRun);
}

std::optional<int> BackUpBeforeSend(const CBackupOptions& options, const std::string& device, bool json,
                                    const std::function<int(const CReceiveOptions&, std::ostream&)>& receive,
                                    std::ostream& out, std::ostream& err)
{
    CReceiveOptions backup;
    backup.m_bJson = true;
    backup.m_strInput = options.m_strInput;
    backup.m_strRequest = options.m_strRequest;
    backup.m_strDevice = device;
    backup.m_nIdleS = options.m_nIdleS;
    backup.m_nTimeoutS = options.m_nTimeoutS;
    backup.m_bForce = options.m_bForce;
    backup.m_strFile = options.m_strFile;
    std::ostringstream said;
    const int status = receive(backup, said);
    nlohmann::json line;
    try {
        line = nlohmann::json::parse(said.str());
    } catch (const std::exception&) {
        line = {{"result", "Error"}, {"reason", "the backup said nothing"}};
    }
    const std::string result = line.value("result", "Error");
    std::string reason = line.value("reason", "");
    // A time-out that came while the dump still flowed may have left its end unrecorded.
    if (status == kExitOk && line.value("ended_by", "") == "timeout") {
        reason = "the backup's time-out came before the device had finished sending";
    }
    const bool complete = status == kExitOk && result == "Complete" && reason.empty();
    if (json) {
        out << DumpJson({{"backup", line}}) << '\n';
    } else {
        out << "Backup / "
            << (complete               ? "Complete"
                : result == "Complete" ? "Error"
                                       : result)
            << ": " << line.value("received", 0) << " messages, " << line.value("bytes", 0) << " bytes, "
            << line.value("cut", 0) << " cut, " << line.value("overruns", 0) << " overruns";
        if (line.contains("file")) {
            out << "; written to " << ShownName(options.m_strFile);
        }
        out << '\n';
    }
    if (complete) {
        return std::nullopt;
    }
    const std::string why = "nothing sent: the backup to " + ShownName(options.m_strFile) +
                            " did not end Complete" + (reason.empty() ? std::string() : " (" + reason + ")");
    err << "tovrex-cli: send: " << why << '\n';
    if (json) {
        out << DumpJson({{"result", status == kExitCancelled ? "Cancelled" : "Error"},
                         {"sent", 0},
                         {"reason", why}})
            << '\n';
    }
    return status == kExitNoDevice || status == kExitCancelled || status == kExitUsage ? status : kExitFailed;
}
