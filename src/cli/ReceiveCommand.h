#pragma once
// `tovrex-cli receive --input NAME [--idle S] [--count N] [--timeout S] [--all] [--force] [--json]
// OUT.syx|OUT.mid`: records what a MIDI input sends (a synthesizer's dump) into a file. Stops at
// N messages, S seconds without data once the first message has begun (default 2), the overall
// time-out, or Ctrl-C (SIGTERM, SIGHUP). Whole messages are written; a cut one is named, never
// written as whole, and the run then ends with "Error".

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/MidiInApi.h"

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
};

CLI::App* AddReceiveCommand(CLI::App& app, CReceiveOptions& options);

// On the machine's MIDI inputs. Exit status: 0 "Complete", 1 "Error" (a cut message, an overrun,
// a failed input, nothing received, a file that could not be written or exists already),
// 2 bad usage, 3 input not found or not opened, 130 cancelled.
int RunReceiveCommand(const CReceiveOptions& options, std::ostream& out, std::ostream& err);

// What a receive runs on; tests give a fake input.
struct CReceiveContext
{
    IMidiInApi& m_midi;
    const std::atomic<int>& m_interrupts;
    bool m_bProgress = false; // a progress line on err (a terminal)
};

int RunReceive(const CReceiveOptions& options, const CReceiveContext& context, std::ostream& out,
               std::ostream& err);

// `devices --inputs`: the MIDI inputs by number and name, text or {"devices": [...]} as for outputs.
int RunInputDevicesCommand(IMidiInApi& midi, bool json, std::ostream& out, std::ostream& err);
