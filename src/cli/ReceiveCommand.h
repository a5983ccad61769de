#pragma once
// `tovrex-cli receive --input NAME [--request FILE --device OUT] [--idle S] [--count N] [--timeout S] [--all]
// [--force] [--json] OUT.syx|OUT.mid`: records what a MIDI input sends (a synthesizer's dump) into a file.
// Stops at N messages, S seconds without data once the first message has begun (default 2), the overall
// time-out, or Ctrl-C (SIGTERM, SIGHUP). A request (a dump request) is sent on OUT with the send
// engine once the input listens; a request that cannot be sent ends the run with "Error". Whole messages are
// written; a cut one is named, never written as whole, and the run then ends with "Error".

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/MidiInApi.h"
#include "platform/OutputDiagnosis.h"
#include "songs/SyxFile.h"

class IMidiOutApi;
class ISystem;

namespace CLI {
class App;
}

struct CReceiveOptions
{
    bool m_bJson = false;
    std::string m_strInput;
    double m_nIdleS = 2.0;
    uint64_t m_nCount = 0;    // 0: no limit
    double m_nTimeoutS = 0.0; // 0: none
    bool m_bAll = false;      // keep channel and system common messages too
    bool m_bForce = false;
    std::string m_strFile;
    std::string m_strRequest;                       // --request: a file whose messages are sent first
    std::string m_strDevice;                        // --device: the output they are sent on
    uint32_t m_nSyxGapMs = CSyxFile::kDefaultGapMs; // --syx-gap of a .syx request
};

CLI::App* AddReceiveCommand(CLI::App& app, CReceiveOptions& options);

// On the machine's MIDI inputs. Exit status: 0 "Complete", 1 "Error" (a cut message, an overrun,
// a failed input, nothing received, a file that could not be written or exists already, a
// request file that does not load or could not be sent), 2 bad usage, 3 input or request output
// not found or not opened, 130 cancelled.
int RunReceiveCommand(const CReceiveOptions& options, std::ostream& out, std::ostream& err);

// What a receive runs on; tests give a fake input.
struct CReceiveContext
{
    IMidiInApi& m_midi;
    const std::atomic<int>& m_interrupts;
    bool m_bProgress = false; // a progress line on err (a terminal)
    // Where a request goes out: the outputs and the clock of the send engine (with --request).
    IMidiOutApi* m_pMidiOut = nullptr;
    ISystem* m_pSystem = nullptr;
    // Readable once a signal came (the handler writes it): the receive then sleeps until
    // something happens instead of looking at m_interrupts ten times a second. -1: no such fd.
    int m_nInterruptFd = -1;
};

int RunReceive(const CReceiveOptions& options, const CReceiveContext& context, std::ostream& out,
               std::ostream& err);

// The input the user named: its exact bytes, else the one name shown that way, else a number as
// `devices --inputs` lists them.
[[nodiscard]] std::optional<uint32_t> FindInput(const std::vector<std::string>& names,
                                                const std::string& given);
// Says on err that no input is named given, with the list; a JSON result line on out with json.
// Returns kExitNoDevice.
int ReportInputNotFound(IMidiInApi& midi, const std::string& given, const std::vector<std::string>& names,
                        bool json, std::ostream& out, std::ostream& err);

// `devices --inputs`: the MIDI inputs by number and name, text or {"devices": [...]} as for outputs.
// An empty list says on err why, with diagnose's reasons (as `devices` does for outputs).
int RunInputDevicesCommand(IMidiInApi& midi, bool json, std::ostream& out, std::ostream& err,
                           const std::function<COutputDiagnosis()>& diagnose = {});
