#pragma once
// `tovrex-cli devices [--json]`: the MIDI output devices by number and name, in the numbering
// the window and `send --device` use. An empty list is no error: nothing is printed (or an empty
// JSON list) and the status is 0.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/MidiOutApi.h"
#include "platform/OutputDiagnosis.h"

namespace CLI {
class App;
}

struct CDevicesOptions
{
    bool m_bJson = false;
    bool m_bInputs = false;           // --inputs: the MIDI inputs instead
    bool m_bIdentify = false;         // --identify: ask each output that has an input of its name who it is
    double m_nIdentifyTimeoutS = 1.0; // how long each is listened to
};

struct CIdentifyContext;

// Adds the `devices` subcommand and its options to app; returns it, so the caller can tell
// after parsing whether it was chosen.
CLI::App* AddDevicesCommand(CLI::App& app, CDevicesOptions& options);

// Prints the list of this machine's MIDI outputs (ALSA rawmidi, sequencer, JACK) on out, and on
// err why a path's devices are missing from it (a JACK server that did not answer), or, when the
// list is empty, why there is no output at all and what to do (the status stays 0).
int RunDevicesCommand(const CDevicesOptions& options, std::ostream& out, std::ostream& err);

// The same on midi's devices, with diagnose telling why a list is empty (tests give their own).
// With identify (and --identify), each output that has an input of exactly its name is sent
// the Identity Request, and the replies on that input are listed under it.
int RunDevicesCommand(IMidiOutApi& midi, const CDevicesOptions& options, std::ostream& out, std::ostream& err,
                      const std::function<COutputDiagnosis()>& diagnose,
                      const CIdentifyContext* identify = nullptr);

// Prints the list of midi's devices on out: aligned "number  name" lines (names as ShownName
// shows them), or {"devices": [{"id": 0, "name": "..."}]} with "name_hex" added for a name that
// is not valid UTF-8. Returns the exit status (always 0).
int RunDevicesCommand(IMidiOutApi& midi, const CDevicesOptions& options, std::ostream& out);

// The devices' names in number order, walked as the port walks them: from 0 to the first error.
[[nodiscard]] std::vector<std::string> ListDeviceNames(IMidiOutApi& midi);
