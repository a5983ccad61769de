#pragma once
// MIDI input from a JACK server: every MIDI output port of the server's clients is an input
// device, named by its full port name ("client:port"). Opening one registers a client of ours
// with one input port and connects the device's port to it. The process callback copies every
// event of every cycle into a ring reserved at the open (nothing allocated, nothing waited for
// there) and wakes the reading thread, which hands the bytes to the sink. Events that did not
// fit the ring, and events JACK itself says it lost, reach the sink as an overrun where they
// were lost. No server is ever started on demand.
//
// Every libjack call that waits on the server runs on a thread of its own, bounded by
// kServerBound: a server that does not answer is "JACK server not responding".

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/MidiInApi.h"

class CJackMidiIn final : public IMidiInBackend
{
  public:
    static constexpr std::chrono::milliseconds kServerBound{2000};
    // The ring between the process callback and the reading thread: many seconds of the fastest
    // dump a JACK client can send, however slow the reading thread is woken.
    static constexpr size_t kRingBytes = size_t{8} << 20;

    explicit CJackMidiIn(std::string clientName = "tovrex-in");

    [[nodiscard]] std::vector<std::string> ListDevices() override;
    [[nodiscard]] int Open(size_t index, IMidiInSink& sink, std::unique_ptr<IMidiInDevice>& device) override;
    [[nodiscard]] std::string GetListProblem() const override;
    [[nodiscard]] std::string GetOpenErrorText() const override { return m_strOpenError; }

    // Opens a device by full port name, whether listed or not.
    [[nodiscard]] int OpenPort(const std::string& portName, IMidiInSink& sink,
                               std::unique_ptr<IMidiInDevice>& device);

  private:
    std::string m_strClientName;
    std::vector<std::string> m_ports;
    bool m_bNotResponding = false;
    std::string m_strOpenError;
};
