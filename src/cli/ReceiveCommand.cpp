#include "ReceiveCommand.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Cli.h"
#include "CliHost.h"
#include "platform/SystemMidiIn.h"
#include "receive/ReceiveRecorder.h"
#include "receive/ReceivedFile.h"
#include "sender/MidiOutPort.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_nReceiveInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnReceiveInterrupt(int /*signal*/)
{
    g_nReceiveInterrupts.fetch_add(1);
}

// Ctrl-C, SIGTERM and SIGHUP end the recording cleanly (what came whole is written) while it lives.
class CReceiveInterruptGuard
{
  public:
    CReceiveInterruptGuard()
    {
        g_nReceiveInterrupts.store(0);
        struct sigaction action = {};
        action.sa_handler = OnReceiveInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            m_bInstalled[i] = sigaction(kSignals[i], &action, &m_previous[i]) == 0;
        }
    }
    ~CReceiveInterruptGuard()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            if (m_bInstalled[i]) {
                (void)sigaction(kSignals[i], &m_previous[i], nullptr);
            }
        }
    }
    CReceiveInterruptGuard(const CReceiveInterruptGuard&) = delete;
    CReceiveInterruptGuard& operator=(const CReceiveInterruptGuard&) = delete;

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(kSignals)] = {};
    bool m_bInstalled[std::size(kSignals)] = {};
};

std::string Dump(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* CutReasonText(ECutReason reason)
{
    switch (reason) {
    case ECutReason::StatusByte:
        return "status byte";
    case ECutReason::Overrun:
        return "overrun";
    case ECutReason::TooLong:
        return "too long";
    case ECutReason::EndOfInput:
        return "end of input";
    }
    return "cut";
}

std::string CutText(const CCutMessage& cut)
{
    std::ostringstream text;
    text << "message " << cut.m_nWholeBefore + 1 << " (from byte " << cut.m_nOffset
         << " of the input) was cut after " << cut.m_nBytes << (cut.m_nBytes == 1 ? " byte: " : " bytes: ");
    switch (cut.m_reason) {
    case ECutReason::StatusByte:
        text << "a status byte " << HexString(&cut.m_nStatus, 1) << " came before its end";
        break;
    case ECutReason::Overrun:
        text << "the input dropped bytes in its middle (overrun)";
        break;
    case ECutReason::TooLong:
        text << "it was longer than the longest message kept";
        break;
    case ECutReason::EndOfInput:
        text << "the recording ended before its end";
        break;
    }
    return text.str();
}

// The input the user named: its exact bytes, else the one name shown that way, else a number as
// `devices --inputs` lists them.
std::optional<uint32_t> FindInput(const std::vector<std::string>& names, const std::string& given)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == given) {
            return static_cast<uint32_t>(i);
        }
    }
    std::optional<uint32_t> shown;
    size_t matches = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (ShownName(names[i]) == given) {
            shown = static_cast<uint32_t>(i);
            ++matches;
        }
    }
    if (matches == 1) {
        return shown;
    }
    if (!given.empty() && given.find_first_not_of("0123456789") == std::string::npos && given.size() < 9) {
        const unsigned long id = std::stoul(given);
        if (id < names.size()) {
            return static_cast<uint32_t>(id);
        }
    }
    return std::nullopt;
}

enum class EEnd
{
    Count,
    Idle,
    Timeout,
    Interrupt,
    Failure,
};

const char* EndName(EEnd end)
{
    switch (end) {
    case EEnd::Count:
        return "count";
    case EEnd::Idle:
        return "idle";
    case EEnd::Timeout:
        return "timeout";
    case EEnd::Interrupt:
        return "interrupt";
    case EEnd::Failure:
        return "failure";
    }
    return "";
}

std::string ProgressLine(const CReceiveCounts& counts)
{
    std::ostringstream line;
    line << counts.m_nMessages << (counts.m_nMessages == 1 ? " message, " : " messages, ") << counts.m_nBytes
         << " bytes";
    if (counts.m_nCut != 0) {
        line << ", " << counts.m_nCut << " cut";
    }
    if (counts.m_lastByte) {
        const double ago =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *counts.m_lastByte).count();
        line << ", last byte " << std::fixed << std::setprecision(1) << ago << " s ago";
    } else {
        line << ", waiting for the first byte";
    }
    return line.str();
}

} // namespace

CLI::App* AddReceiveCommand(CLI::App& app, CReceiveOptions& options)
{
    CLI::App* command = app.add_subcommand(
        "receive", "Record what a MIDI input sends (a synthesizer's dump) into a .syx or .mid file.");
    command->add_flag("--json", options.m_bJson, "Print the result as one JSON line");
    command
        ->add_option("--input", options.m_strInput,
                     "The MIDI input, by its name as `devices --inputs` shows it")
        ->required();
    command
        ->add_option("--idle", options.m_nIdleS,
                     "Stop after this many seconds without data, once the first "
                     "message has begun (default 2)")
        ->check(CLI::PositiveNumber);
    command->add_option("--count", options.m_nCount, "Stop after this many whole messages")
        ->check(CLI::PositiveNumber);
    command->add_option("--timeout", options.m_nTimeoutS, "Stop after this many seconds in all")
        ->check(CLI::PositiveNumber);
    command->add_flag(
        "--all", options.m_bAll,
        "Keep channel and system common messages too, not only SysEx (real-time messages never)");
    command->add_flag("--force", options.m_bForce, "Replace the file if it exists");
    command->add_option("FILE", options.m_strFile, "The file to write: NAME.syx or NAME.mid")->required();
    return command;
}

int RunReceive(const CReceiveOptions& options, const CReceiveContext& context, std::ostream& out,
               std::ostream& err)
{
    const auto fail = [&](const std::string& text, int status) {
        err << "tovrex-cli: " << text << '\n';
        if (options.m_bJson) {
            out << Dump({{"result", "Error"}, {"reason", text}}) << '\n';
        }
        return status;
    };
    const std::optional<EReceivedFormat> format = ReceivedFormatOf(options.m_strFile);
    if (!format) {
        return fail("the file to write must end in .syx or .mid: " + ShownName(options.m_strFile),
                    kExitUsage);
    }
    // Said before the recording, not after a dump the user cannot make again.
    struct stat existing = {};
    if (!options.m_bForce && ::lstat(options.m_strFile.c_str(), &existing) == 0) {
        return fail(ShownName(options.m_strFile) + " exists already (--force replaces it)", kExitFailed);
    }

    const std::vector<std::string> names = context.m_midi.ListDevices();
    const std::optional<uint32_t> id = FindInput(names, options.m_strInput);
    if (!id) {
        err << "tovrex-cli: no MIDI input device named \"" << ShownName(options.m_strInput) << "\"\n";
        if (const std::string problems = context.m_midi.GetListProblems(); !problems.empty()) {
            err << "tovrex-cli: " << problems << ": its devices are not listed\n";
        }
        if (names.empty()) {
            err << "No MIDI input devices are available.\n";
        } else {
            err << "Available inputs:\n";
            for (size_t i = 0; i < names.size(); ++i) {
                err << "  " << i << "  " << ShownName(names[i]) << '\n';
            }
        }
        if (options.m_bJson) {
            out << Dump({{"result", "Error"}, {"reason", "input not found"}}) << '\n';
        }
        return kExitNoDevice;
    }

    CReceiveRecorder recorder(options.m_bAll);
    std::unique_ptr<IMidiInDevice> device;
    if (const int opened = context.m_midi.Open(*id, recorder, device); opened != kMidiOk) {
        std::string why = MidiOpenErrorText(opened);
        if (const std::string more = context.m_midi.GetOpenErrorText(); !more.empty()) {
            why += " (" + more + ")";
        }
        return fail("cannot open MIDI input \"" + ShownName(names[*id]) + "\": " + why, kExitNoDevice);
    }

    const auto start = std::chrono::steady_clock::now();
    const auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options.m_nIdleS));
    const auto deadline = options.m_nTimeoutS > 0
                              ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(options.m_nTimeoutS))
                              : std::chrono::steady_clock::time_point::max();
    EEnd end = EEnd::Timeout;
    std::string printed;
    for (;;) {
        const CReceiveCounts counts = recorder.GetCounts();
        const auto now = std::chrono::steady_clock::now();
        if (context.m_interrupts.load() != 0) {
            end = EEnd::Interrupt;
            break;
        }
        if (counts.m_failure) {
            end = EEnd::Failure;
            break;
        }
        if (options.m_nCount != 0 && counts.m_nMessages >= options.m_nCount) {
            end = EEnd::Count;
            break;
        }
        // Idle counts from the last byte once a message has begun: a device's active sensing
        // before the dump starts is no dump. An overrun counts too: it may have taken the dump's
        // start, and what follows is then no message, but the dump came.
        const bool begun =
            counts.m_nMessages != 0 || counts.m_nCut != 0 || counts.m_bInMessage || counts.m_nOverruns != 0;
        if (begun && counts.m_lastByte && now - *counts.m_lastByte >= idle) {
            end = EEnd::Idle;
            break;
        }
        if (now >= deadline) {
            end = EEnd::Timeout;
            break;
        }
        if (context.m_bProgress) {
            if (const std::string line = ProgressLine(counts); line != printed) {
                err << '\r' << line << "\x1b[K" << std::flush;
                printed = line;
            }
        }
        auto wake = now + 100ms;
        if (deadline < wake) {
            wake = deadline;
        }
        if (begun && counts.m_lastByte && *counts.m_lastByte + idle < wake) {
            wake = *counts.m_lastByte + idle;
        }
        recorder.WaitForChange(wake);
    }
    if (context.m_bProgress && !printed.empty()) {
        err << "\r\x1b[K" << std::flush;
    }
    const std::optional<std::string> failure = recorder.GetCounts().m_failure;
    device.reset(); // the reading thread has ended: nothing more comes
    std::vector<CReceivedMessage> messages;
    std::vector<CCutMessage> cuts;
    recorder.Finish(messages, cuts);
    const CReceiveCounts counts = recorder.GetCounts();
    // The user asked for N messages: what came after the Nth (in the same read, or under way when
    // the run stopped) is not part of the recording, and a message cut there is no failure of it.
    uint64_t leftOut = 0;
    if (end == EEnd::Count) {
        const uint64_t wanted = options.m_nCount;
        leftOut = messages.size() > wanted ? messages.size() - wanted : 0;
        if (messages.size() > wanted) {
            messages.resize(wanted);
        }
        const auto beyond = std::remove_if(
            cuts.begin(), cuts.end(), [&](const CCutMessage& cut) { return cut.m_nWholeBefore >= wanted; });
        leftOut += static_cast<uint64_t>(cuts.end() - beyond);
        cuts.erase(beyond, cuts.end());
    }
    uint64_t bytes = 0;
    for (const CReceivedMessage& message : messages) {
        bytes += message.m_bytes.size();
    }
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();

    std::string reason;
    if (failure) {
        reason = *failure;
    } else if (!cuts.empty()) {
        reason = std::to_string(cuts.size()) + (cuts.size() == 1 ? " message was" : " messages were") +
                 " not received whole";
    } else if (counts.m_nOverruns != 0) {
        reason = "the input dropped bytes (overrun): messages may be missing";
    } else if (messages.empty() && end != EEnd::Interrupt) {
        reason = "no message arrived";
    }
    bool written = false;
    if (!messages.empty()) {
        std::string why;
        try {
            const std::vector<uint8_t> image =
                *format == EReceivedFormat::Syx ? BuildSyxImage(messages) : BuildMidImage(messages);
            written = WriteFileWhole(options.m_strFile, image, options.m_bForce, why);
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!written) {
            reason = "cannot write the file: " + why;
        }
    }
    // A file that could not be written is an error whatever ended the run; a Ctrl-C is a cancel
    // (what it cut is still named); else anything not received whole is an error.
    const bool writeFailed = !messages.empty() && !written;
    const std::string result = writeFailed              ? "Error"
                               : end == EEnd::Interrupt ? "Cancelled"
                               : !reason.empty()        ? "Error"
                                                        : "Complete";
    for (const CCutMessage& cut : cuts) {
        err << "tovrex-cli: " << CutText(cut) << '\n';
    }
    if (options.m_bJson) {
        nlohmann::json line = {
            {"result", result},   {"received", messages.size()},    {"bytes", bytes},
            {"cut", cuts.size()}, {"overruns", counts.m_nOverruns}, {"ended_by", EndName(end)},
            {"ms", elapsedMs}};
        AddName(line, "input", names[*id]);
        if (written) {
            AddName(line, "file", options.m_strFile);
        }
        if (!reason.empty()) {
            line["reason"] = reason;
        }
        if (!cuts.empty()) {
            nlohmann::json list = nlohmann::json::array();
            for (const CCutMessage& cut : cuts) {
                nlohmann::json item = {{"after", cut.m_nWholeBefore},
                                       {"offset", cut.m_nOffset},
                                       {"bytes", cut.m_nBytes},
                                       {"why", CutReasonText(cut.m_reason)}};
                if (cut.m_reason == ECutReason::StatusByte) {
                    item["status"] = HexString(&cut.m_nStatus, 1);
                }
                list.push_back(std::move(item));
            }
            line["cuts"] = std::move(list);
        }
        out << Dump(line) << '\n';
    } else {
        out << "Receive / " << result << ": " << messages.size()
            << (messages.size() == 1 ? " message, " : " messages, ") << bytes << " bytes, " << cuts.size()
            << " cut, " << counts.m_nOverruns << " overruns";
        if (written) {
            out << "; written to " << ShownName(options.m_strFile);
        }
        out << '\n';
    }
    if (leftOut != 0) {
        err << "tovrex-cli: stopped at " << options.m_nCount
            << (options.m_nCount == 1 ? " message" : " messages") << "; " << leftOut
            << " more that came after (whole or not) left out\n";
    }
    if (!reason.empty()) {
        err << "tovrex-cli: " << reason << '\n';
    }
    if (result == "Complete") {
        return kExitOk;
    }
    if (result == "Cancelled") {
        return kExitCancelled;
    }
    return kExitFailed;
}

int RunReceiveCommand(const CReceiveOptions& options, std::ostream& out, std::ostream& err)
{
    const CReceiveInterruptGuard guard;
    CSystemMidiIn midi;
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    const CReceiveContext context{midi, g_nReceiveInterrupts, terminal};
    return RunReceive(options, context, out, err);
}

int RunInputDevicesCommand(IMidiInApi& midi, bool json, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string> names = midi.ListDevices();
    if (json) {
        nlohmann::json devices = nlohmann::json::array();
        for (size_t id = 0; id < names.size(); ++id) {
            nlohmann::json device = {{"id", id}};
            AddName(device, "name", names[id]);
            devices.push_back(std::move(device));
        }
        out << Dump({{"devices", devices}}) << '\n';
    } else {
        const size_t width = std::to_string(names.empty() ? 0 : names.size() - 1).size();
        for (size_t id = 0; id < names.size(); ++id) {
            const std::string number = std::to_string(id);
            out << std::string(width - number.size(), ' ') << number << "  " << ShownName(names[id]) << '\n';
        }
    }
    if (const std::string problems = midi.GetListProblems(); !problems.empty()) {
        err << "tovrex-cli: " << problems << ": its devices are not listed\n";
    }
    return kExitOk;
}
