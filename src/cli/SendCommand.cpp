#include "SendCommand.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <system_error>
#include <unistd.h>

#include "Cli.h"
#include "PacedPreview.h"
#include "ScanCommand.h"
#include "platform/ObservedMidiOut.h"
#include "platform/RealSystem.h"
#include "platform/SystemMidiOut.h"
#include "platform/VirtualMidiOut.h"
#include "platform/VirtualSystem.h"
#include "sender/OutcomeText.h"
#include "sender/SmfSender.h"
#include "songs/SongList.h"

namespace {

using namespace std::chrono_literals;

// A Ctrl-C only counts here; the main loop does the rest. It must be lock-free to be touched
// from a signal handler.
std::atomic<int> g_nInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int /*signal*/)
{
    g_nInterrupts.fetch_add(1);
}

// Installs the handler for Ctrl-C, SIGTERM and SIGHUP for as long as it lives: each ends a send
// cleanly, at a message boundary, instead of killing it mid-message.
class CInterruptGuard
{
  public:
    CInterruptGuard()
    {
        g_nInterrupts.store(0);
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        // Calls under way (a device open, a read of the folder) go on instead of failing with
        // EINTR: the main loop carries the interrupt out at the next message boundary.
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            m_bInstalled[i] = sigaction(kSignals[i], &action, &m_previous[i]) == 0;
        }
    }
    ~CInterruptGuard()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            if (m_bInstalled[i]) {
                (void)sigaction(kSignals[i], &m_previous[i], nullptr);
            }
        }
    }
    CInterruptGuard(const CInterruptGuard&) = delete;
    CInterruptGuard& operator=(const CInterruptGuard&) = delete;

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(kSignals)] = {};
    bool m_bInstalled[std::size(kSignals)] = {};
};

// Messages up to this long are shown whole on a terminal line; JSON always has every byte.
constexpr size_t kWholeBytes = 16;
// Of a longer one, the first bytes (maker, device, model and command of the common dump
// formats), its last byte and its length: "f0 43 10 4c 00 00 ... f7 (1,024 bytes)".
constexpr size_t kHeadBytes = 6;

std::string SpacedHex(const uint8_t* bytes, size_t length)
{
    const std::string hex = HexString(bytes, length);
    std::string spaced;
    spaced.reserve(hex.size() * 3 / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i != 0) {
            spaced.push_back(' ');
        }
        spaced.append(hex, i, 2);
    }
    return spaced;
}

// 1024 as "1,024".
std::string GroupedNumber(size_t number)
{
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string ShortHex(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() <= kWholeBytes) {
        return SpacedHex(bytes.data(), bytes.size());
    }
    return SpacedHex(bytes.data(), kHeadBytes) + " ... " + SpacedHex(&bytes.back(), 1) + " (" +
           GroupedNumber(bytes.size()) + " bytes)";
}

std::string Dump(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Prints the log's messages, taking each one's file, and its bytes where the log kept none,
// from the song list: the k-th message the output took is the list's k-th message.
class CMessagePrinter
{
  public:
    // joined: the output takes a SysEx stored as packets joined. list must outlive the printer.
    CMessagePrinter(CMessageLog& log, const CSongList& list, int firstSong, bool joined, bool json,
                    std::ostream& out)
        : m_log(log), m_messages(list, firstSong, joined), m_bJson(json), m_out(out)
    {}

    // runStartMs: the clock's reading when the run started; lines count from there.
    void PrintNew(uint32_t runStartMs)
    {
        m_log.TakeAll().ForEach([&](uint32_t taken, std::vector<uint8_t>* own) {
            const std::optional<CListMessages::CMessage> message = m_messages.Next();
            const std::vector<uint8_t> bytes = own != nullptr ? std::move(*own)
                                               : message      ? m_messages.GetBytes(*message)
                                                              : std::vector<uint8_t>();
            static const std::string kNoFile;
            const std::string& file = message ? m_messages.GetFileName(*message) : kNoFile;
            const uint32_t ms = taken - runStartMs;
            if (m_bJson) {
                nlohmann::json line = {{"ms", ms}, {"data", HexString(bytes.data(), bytes.size())}};
                AddName(line, "file", file);
                m_out << Dump(line) << '\n';
            } else {
                const std::string time = std::to_string(ms);
                m_out << std::string(time.size() < 8 ? 8 - time.size() : 0, ' ') << time << " ms  "
                      << ShownName(file) << "  " << ShortHex(bytes) << '\n';
            }
        });
        m_out << std::flush;
    }

  private:
    CMessageLog& m_log;
    CListMessages m_messages;
    bool m_bJson;
    std::ostream& m_out;
};

const char* ResultName(ESendResult result)
{
    switch (result) {
    case ESendResult::Complete:
        return "Complete";
    case ESendResult::Error:
        return "Error";
    case ESendResult::Cancelled:
        return "Cancelled";
    case ESendResult::Unconfirmed:
        return "Unconfirmed";
    }
    return "Error";
}

// A name as a shell reads it back: in single quotes, each quote written as '\''.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The list index of the file --from names: its exact bytes, or else the one name shown that
// way on a terminal (with \xNN for bytes that are not text).
std::optional<int> FindFromFile(const CSongList& list, const std::string& given)
{
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list.GetFileName(i) == given) {
            return i;
        }
    }
    std::optional<int> shown;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (ShownName(list.GetFileName(i)) == given) {
            if (shown) {
                return std::nullopt;
            }
            shown = i;
        }
    }
    return shown;
}

// What a send loads: one folder, or files in the order given.
struct CSendPaths
{
    std::string m_strFolder;
    std::vector<std::string> m_files;
};

// One path that is a folder is that folder; anything else is a list of files, which may come
// from several folders but must differ in their names (a song is named by its file name alone,
// in the output and for --from). False, with the reason on err, for a list that mixes in a folder
// or names a file twice.
bool ResolvePaths(const CSendOptions& options, CSendPaths& paths, std::ostream& err)
{
    if (options.m_paths.empty()) {
        paths.m_strFolder = options.m_strFolder;
        return true;
    }
    std::error_code ec;
    if (options.m_paths.size() == 1 && std::filesystem::is_directory(options.m_paths.front(), ec)) {
        paths.m_strFolder = options.m_paths.front();
        return true;
    }
    std::set<std::string> names;
    for (const std::string& path : options.m_paths) {
        if (std::filesystem::is_directory(path, ec)) {
            err << "tovrex-cli: send: " << ShownName(path)
                << " is a folder; give one folder alone, or one or more files\n";
            return false;
        }
        const std::string name = std::filesystem::path(path).filename().string();
        if (!names.insert(name).second) {
            err << "tovrex-cli: send: two of the files given are named " << ShownName(name)
                << "; a file's name must say which one it is\n";
            return false;
        }
    }
    paths.m_files = options.m_paths;
    return true;
}

// Where a run that did not finish goes on, as the option that does it.
void TellResume(const CSendOutcome& outcome, std::ostream& err)
{
    if (!outcome.m_strResumeFile.empty()) {
        err << "tovrex-cli: to go on from there, run the same command with --from "
            << ShellQuoted(ShownName(outcome.m_strResumeFile)) << '\n';
    }
}

// The run's last line: JSON for scripts, text for people (what went wrong on stderr).
int ReportOutcome(const CSendOutcome& outcome, bool json, std::ostream& out, std::ostream& err,
                  const std::optional<CPreviewSummary>& preview = std::nullopt)
{
    const bool failed = !outcome.m_strFileName.empty();
    const bool cut =
        outcome.m_bBytesOutAtLeast || (outcome.m_nBytesOut != 0 && outcome.m_nBytesOut < outcome.m_nLength);
    const bool stoppedAfter =
        outcome.m_result == ESendResult::Cancelled && !failed && !outcome.m_strLastFile.empty();
    if (json) {
        nlohmann::json line = {{"result", ResultName(outcome.m_result)},
                               {"sent", outcome.m_nSent},
                               {"bytes_sent", outcome.m_nBytesSent},
                               {"planned_ms", outcome.m_nPlannedMs},
                               {"actual_ms", outcome.m_nActualMs}};
        if (outcome.m_bSentInDoubt) {
            line["sent_may_be_lost"] = true;
        }
        if (failed) {
            line["reason"] = outcome.m_strReason;
            AddName(line, "file", outcome.m_strFileName);
            line["message"] = outcome.m_nMessage;
            if (cut) {
                line["cut"] = true;
                line["bytes_out"] = outcome.m_nBytesOut;
                if (outcome.m_bBytesOutAtLeast) {
                    line["bytes_out_at_least"] = true;
                }
                line["length"] = outcome.m_nLength;
                if (outcome.m_bLeftOpen) {
                    line["left_open"] = true;
                }
            }
        }
        if (stoppedAfter) {
            AddName(line, "last_file", outcome.m_strLastFile);
            line["last_message"] = outcome.m_nLastMessage;
        }
        if (!outcome.m_strResumeFile.empty()) {
            AddName(line, "resume_from", outcome.m_strResumeFile);
        }
        if (outcome.m_nDeliveryDoubts != 0) {
            if (outcome.m_result == ESendResult::Unconfirmed) {
                line["unconfirmed"] = true;
            }
            line["xruns"] = outcome.m_nDeliveryDoubts;
            line["xrun_ms"] = outcome.m_doubtMs;
        }
        if (!outcome.m_warnings.empty()) {
            nlohmann::json warnings = nlohmann::json::array();
            for (const CPlanWarning& warning : outcome.m_warnings) {
                nlohmann::json item;
                AddName(item, "file", warning.m_strFileName);
                item["message"] = warning.m_nMessage;
                item["text"] = warning.m_strText;
                warnings.push_back(std::move(item));
            }
            line["warnings"] = std::move(warnings);
        }
        if (preview) {
            line["pace"] = preview->m_strPace;
            line["previewed_ms"] = preview->m_nPreviewedMs;
            line["late_messages"] = preview->m_nLate;
            line["max_late_ms"] = preview->m_nMaxLateMs;
        }
        out << Dump(line) << '\n';
    }
    if (failed) {
        err << "tovrex-cli: " << ShownName(outcome.m_strFileName) << ", message " << outcome.m_nMessage + 1
            << " (" << outcome.m_nLength << " bytes): " << outcome.m_strReason;
        if (outcome.m_bBytesOutAtLeast) {
            if (outcome.m_nBytesOut != 0) {
                err << "; at least " << outcome.m_nBytesOut << " bytes of it went out, cut without its F7";
            } else {
                err << "; some of it may have gone out, cut without its F7";
            }
        } else if (cut) {
            err << "; cut after " << outcome.m_nBytesOut << " bytes, "
                << (outcome.m_bLeftOpen ? "left open: the device did not take an F7 to close it"
                                        : "closed on the wire with F7");
        } else {
            err << "; none of it went out";
        }
        err << '\n';
    }
    // The same words as the window's details.
    if (const std::string sent = OutcomeSentText(outcome); !json && !sent.empty()) {
        err << "tovrex-cli: " << sent << '\n';
    }
    if (const std::string instead = OutcomeTooLargeText(outcome); !instead.empty()) {
        err << "tovrex-cli: " << instead << '\n';
    }
    if (const std::string doubt = OutcomeDoubtText(outcome); !doubt.empty()) {
        err << "tovrex-cli: warning: " << doubt << '\n';
    }
    for (const CPlanWarning& warning : outcome.m_warnings) {
        err << "tovrex-cli: warning: " << ShownName(warning.m_strFileName) << ", message "
            << warning.m_nMessage + 1 << ": " << warning.m_strText << '\n';
    }
    switch (outcome.m_result) {
    case ESendResult::Complete:
        if (!json && preview) {
            out << CPacedPreview::SummaryText(*preview) << '\n';
        }
        if (!json) {
            out << "Send SMF / Complete\n";
        }
        return kExitOk;
    case ESendResult::Unconfirmed:
        if (!json) {
            out << OutcomeTitle(outcome) << '\n';
        }
        return kExitUnconfirmed;
    case ESendResult::Error:
        if (!json) {
            TellResume(outcome, err);
            err << "Send SMF / Error!!!\n";
        }
        return kExitFailed;
    case ESendResult::Cancelled:
        err << "tovrex-cli: cancelled after " << outcome.m_nSent
            << (outcome.m_nSent == 1 ? " message" : " messages");
        if (stoppedAfter) {
            err << " (the last: " << ShownName(outcome.m_strLastFile) << ", message "
                << outcome.m_nLastMessage + 1 << "); nothing after it was sent";
        }
        err << '\n';
        if (!json) {
            TellResume(outcome, err);
        }
        return kExitCancelled;
    }
    return kExitFailed;
}

} // namespace

CLI::App* AddSendCommand(CLI::App& app, CSendOptions& options)
{
    CLI::App* command = app.add_subcommand(
        "send",
        "Send the SysEx messages of a folder's .mid files (or .syx files; see --files), in file-name "
        "order, or of the files given, .mid or .syx, in the order given, with their timing, to a MIDI "
        "output. Every file is loaded first; if one is refused, nothing is sent. Progress shows on "
        "stderr when it is a terminal.");
    command->add_flag("--json", options.m_bJson,
                      "Print JSON lines: one per message as the output takes it, "
                      "{\"ms\": N, \"file\": \"...\", \"data\": \"f0...f7\"}, then the result, "
                      "{\"result\": \"Complete\", \"sent\": N, ...} (also Error, Cancelled, Unconfirmed)");
    CLI::Option* device = command->add_option(
        "--device", options.m_strDevice,
        "The MIDI output device, by its name as `devices` shows it or by its number there (a device "
        "named exactly so goes first)");
    CLI::Option* deviceHex = command->add_option_function<std::string>(
        "--device-hex",
        [&options](const std::string& hex) { options.m_bDeviceExact = DecodeHex(hex, options.m_strDevice); },
        "The MIDI output device, by the bytes of its name in hex (name_hex or name of `devices --json`)");
    deviceHex->check(CLI::Validator(
        [](const std::string& hex) {
            std::string bytes;
            return DecodeHex(hex, bytes) && !bytes.empty()
                       ? std::string()
                       : std::string("not a name in hex: two hex digits for each byte");
        },
        "HEX", "Hex"));
    CLI::Option* dryRun =
        command->add_flag("--dry-run", options.m_bDryRun,
                          "Run the engine on virtual time and a virtual output: shows when each "
                          "message would go out, at once");
    CLI::Option* pace = command->add_option_function<std::string>(
        "--pace",
        [&options](const std::string& text) {
            std::string why;
            (void)CPace::Parse(text, options.m_pace, why);
        },
        "With --dry-run: the virtual output takes messages at this pace, raw:BYTES_PER_S (a raw MIDI port; "
        "DIN is raw:3125) or jack:PERIOD_FRAMES@RATE (a JACK port, one message per process cycle), and the "
        "summary says how much later than the files' timing messages go out");
    pace->check(CLI::Validator(
        [](const std::string& text) {
            CPace parsed;
            std::string why;
            return CPace::Parse(text, parsed, why) ? std::string() : why;
        },
        "PACE", "Pace"));
    pace->needs(dryRun);
    command
        ->add_option(
            "--from", options.m_strFrom,
            "Start at this file (its name as `scan` lists it, without its folder) and send it and the files "
            "after it")
        ->check(CLI::Validator(
            [](const std::string& name) {
                return name.empty() ? std::string("an empty name is no file") : std::string();
            },
            "FILE", "NonEmptyFile"));
    device->excludes(dryRun);
    dryRun->excludes(device);
    deviceHex->excludes(device);
    deviceHex->excludes(dryRun);
    AddSyxGapOption(*command, options.m_nSyxGapMs);
    AddFileChoiceOption(*command, options.m_files);
    AddBackupOptions(*command, options.m_backup, dryRun);
    command
        ->add_option("PATH", options.m_paths,
                     "One folder of .mid or .syx files, or one or more files (.mid, or .syx: raw SysEx "
                     "messages, F0 ... F7, back to back), from any folders; --files applies to a folder")
        ->required()
        ->check(NonEmptyFolder());
    return command;
}

int RunSend(const CSendOptions& options, const CSendContext& context, std::ostream& out, std::ostream& err)
{
    // The host and the progress display outlive the sender, which may still call them as it ends.
    CCliHost host;
    CTerminalProgress progress(err, context.m_progress);
    CSmfSender sender(context.m_midi, context.m_system);
    sender.SetHost(&host);
    CSongList list(sender);
    list.SetSyxGapMs(options.m_nSyxGapMs);
    list.SetFileChoice(options.m_files);

    CSendPaths paths;
    if (!ResolvePaths(options, paths, err)) {
        return kExitUsage;
    }
    if (!paths.m_files.empty() ? list.LoadFiles(paths.m_files) == 0
                               : list.LoadFolder(paths.m_strFolder) == 0) {
        PrintScanFailure(paths.m_files.empty() ? "scan of " + ShownName(paths.m_strFolder)
                                               : std::string("loading the files"),
                         list, err);
        return kExitFailed;
    }
    if (const std::string leftOut = LeftOutText(list); !leftOut.empty()) {
        err << "tovrex-cli: " << leftOut << '\n';
    }
    int firstSong = 0;
    if (!options.m_strFrom.empty()) {
        const std::optional<int> found = FindFromFile(list, options.m_strFrom);
        if (!found) {
            err << "tovrex-cli: --from: no file named \"" << ShownName(options.m_strFrom) << "\" in "
                << (paths.m_files.empty() ? ShownName(paths.m_strFolder) : std::string("the files given"))
                << "; give a file name as `tovrex-cli scan` lists it\n";
            return kExitUsage;
        }
        firstSong = *found;
    }
    // A run that would send nothing is a word, not a "Complete" of 0 messages; not a failure.
    if (list.CountMessages(list.RunFrom(firstSong)) == 0) {
        err << "tovrex-cli: warning: " << kNothingToSend << '\n';
        return kExitOk;
    }
    const std::optional<std::string> device =
        ChooseDevice(sender, context.m_midi, context.m_strDevice, options.m_bDeviceExact, err);
    if (!device) {
        return kExitNoDevice;
    }

    if (context.m_pPreview != nullptr &&
        !context.m_pPreview->RunReference(sender, host, context.m_interrupts)) {
        if (context.m_interrupts.load() != 0) {
            CSendOutcome cancelled;
            cancelled.m_result = ESendResult::Cancelled;
            return ReportOutcome(cancelled, options.m_bJson, out, err);
        }
        err << "tovrex-cli: the preview could not run the songs on an output that takes every message at "
               "once\n";
        return kExitFailed;
    }
    if (context.m_pLog != nullptr) {
        // From here on: what a preview's reference run took is not the preview's.
        context.m_pLog->Follow(list, firstSong, sender.GetPort());
    }
    const bool started = context.m_interrupts.load() == 0 && sender.Start(&progress, firstSong);
    if (!started && context.m_interrupts.load() != 0) {
        // Interrupted before anything was sent: a cancel, whatever the open would have said.
        CSendOutcome cancelled;
        cancelled.m_result = ESendResult::Cancelled;
        cancelled.m_nResumeIndex = firstSong;
        cancelled.m_strResumeFile = list.GetFileName(firstSong);
        return ReportOutcome(cancelled, options.m_bJson, out, err);
    }
    if (!started && !sender.GetOutcome().m_strFileName.empty()) {
        return ReportOutcome(sender.GetOutcome(), options.m_bJson, out, err);
    }
    if (!started) {
        err << "tovrex-cli: cannot open MIDI output device \"" << ShownName(*device) << "\"";
        if (const std::string why = MidiOpenErrorText(sender.GetPort().GetOpenError()); !why.empty()) {
            err << ": " << why;
        }
        err << '\n';
        return kExitNoDevice;
    }
    // Made once the port is open: whether it takes packets decides what each logged message is.
    std::optional<CMessagePrinter> printer;
    if (context.m_pLog != nullptr) {
        printer.emplace(*context.m_pLog, list, firstSong, !sender.GetPort().CarriesPackets(), options.m_bJson,
                        out);
    }

    // The UI thread's part: a flush at every wake-up, a poll once per elapsed second (and at
    // once when the worker has finished), Ctrl-C carried out as Cancel, a second one as a cut.
    auto nextPoll = std::chrono::steady_clock::now() + 1s;
    int interruptsSeen = 0;
    while (sender.IsRunning()) {
        // The worker sees a cancel before its next message and finishes, which the poll below
        // picks up at once.
        if (const int interrupts = context.m_interrupts.load(); interrupts != interruptsSeen) {
            if (interruptsSeen == 0) {
                sender.RequestCancel();
                progress.EndLine(); // the progress shares stderr
                err << "tovrex-cli: cancelling: the message on its way is finished first (Ctrl-C again stops "
                       "at once)\n";
            }
            if (interrupts >= 2) {
                sender.Abort();
            }
            interruptsSeen = interrupts;
        }
        // A short slice, so a Ctrl-C is seen within a tenth of a second.
        host.WaitForWakeUp(std::min(nextPoll, std::chrono::steady_clock::now() + 100ms));
        sender.FlushDisplay();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextPoll || sender.IsFinished()) {
            sender.Poll();
            nextPoll += 1s;
            if (nextPoll <= now) {
                nextPoll = now + 1s; // a late loop does not poll twice to catch up
            }
        }
        if (printer) {
            printer->PrintNew(sender.GetRunStartMs());
        }
        progress.Refresh();
    }

    if (printer) {
        printer->PrintNew(sender.GetRunStartMs());
    }
    std::optional<CPreviewSummary> preview;
    if (context.m_pPreview != nullptr) {
        preview = context.m_pPreview->Summarize(sender.GetOutcome(), sender.GetRunStartMs());
    }
    return ReportOutcome(sender.GetOutcome(), options.m_bJson, out, err, preview);
}

int RunSendCommand(const CSendOptions& options, std::ostream& out, std::ostream& err)
{
    if (!options.m_bDryRun && options.m_strDevice.empty()) {
        err << "tovrex-cli: send: give --device NAME, --device-hex HEX or --dry-run\n";
        return kExitUsage;
    }
    const CInterruptGuard interruptGuard;
    if (options.m_backup.IsAsked()) {
        const auto receive = [&err](const CReceiveOptions& backup, std::ostream& said) {
            return RunReceiveCommand(backup, said, err);
        };
        if (const std::optional<int> refused =
                BackUpBeforeSend(options.m_backup, options.m_strDevice, options.m_bJson, receive, out, err)) {
            return *refused;
        }
    }
    // Progress is for a person watching: only on a terminal, and on stderr, so that the output
    // a script keeps holds only results.
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    const EProgressStyle style =
        !options.m_bJson && terminal ? EProgressStyle::Terminal : EProgressStyle::None;

    if (options.m_bDryRun && options.m_pace.m_kind != CPace::EKind::Instant) {
        // As the plain dry run, on an output that takes messages at the pace; each line is
        // printed when a look finds its message taken, as in a real send.
        CVirtualSystem system;
        CMessageLog log(system);
        CPacedPreview preview(system, options.m_pace);
        CObservedMidiOut observed(preview.GetMidi(),
                                  [&log](const uint8_t* bytes, uint32_t length) { log.Add(bytes, length); });
        const CSendContext context{
            observed, system,  CPacedMidiOut::kDeviceName, g_nInterrupts, EProgressStyle::None,
            &log,     &preview};
        return RunSend(options, context, out, err);
    }
    if (options.m_bDryRun) {
        // Free-running virtual time: the whole run takes no real time and always goes the same way.
        CVirtualSystem system;
        CMessageLog log(system);
        CVirtualMidiOut midi([&log](const uint8_t* bytes, uint32_t length) { log.Add(bytes, length); });
        const CSendContext context{
            midi, system, CVirtualMidiOut::kDeviceName, g_nInterrupts, EProgressStyle::None, &log};
        return RunSend(options, context, out, err);
    }
    CRealSystem system;
    CSystemMidiOut midi;
    if (options.m_bJson) {
        // One line per message as the device takes it, with the real time it was taken.
        CMessageLog log(system);
        CObservedMidiOut observed(midi,
                                  [&log](const uint8_t* bytes, uint32_t length) { log.Add(bytes, length); });
        const CSendContext context{observed, system, options.m_strDevice, g_nInterrupts, style, &log};
        return RunSend(options, context, out, err);
    }
    const CSendContext context{midi, system, options.m_strDevice, g_nInterrupts, style, nullptr};
    return RunSend(options, context, out, err);
}
