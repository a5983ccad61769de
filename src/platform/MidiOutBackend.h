#pragma once
// One way of reaching MIDI outputs (ALSA rawmidi, the ALSA sequencer, JACK). CSystemMidiOut puts
// the backends' lists one after the other and numbers the devices from 0.

#include <memory>
#include <string>
#include <vector>

#include "platform/MidiOutApi.h"

class IMidiOutBackend
{
  public:
    virtual ~IMidiOutBackend() = default;
    // Takes a fresh list of this path's output devices and returns their names in order. A path
    // that is not there (no ALSA devices, no JACK server) has no devices; nothing is printed and
    // nothing is thrown.
    [[nodiscard]] virtual std::vector<std::string> ListDevices() = 0;
    // Opens entry `index` of the last list. kMidiErrBadDevice when it is past the list or the
    // device has gone since.
    [[nodiscard]] virtual int Open(size_t index, std::unique_ptr<IMidiOutDevice>& device) = 0;
    // Why the last list may lack this path's devices (see IMidiOutApi::GetListProblems); empty
    // when the path answered or is not there at all.
    [[nodiscard]] virtual std::string GetListProblem() const { return {}; }
};
