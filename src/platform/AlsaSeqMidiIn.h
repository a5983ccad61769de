#pragma once
// MIDI input from the ALSA sequencer: the readable ports of other user-space clients, named
// "client:port" as the outputs are. Opening one makes a client of ours with one port,
// subscribed to it, with the largest input pool the kernel gives and a large read buffer. The
// sequencer delivers a long SysEx in chunks; they reach the sink one after the other, so the
// assembler puts the message together again. Other events are turned back into their MIDI bytes.
// The kernel's word that our input queue overflowed (-ENOSPC) reaches the sink as an overrun;
// the source client or port going away ends the input with a failure.

#include <string>
#include <vector>

#include "platform/MidiInApi.h"

class CAlsaSeqMidiIn final : public IMidiInBackend
{
  public:
    static constexpr int kInputPool = 2000;                // cells: the kernel's largest per client
    static constexpr size_t kReadBuffer = size_t{1} << 20; // alsa-lib's side

    [[nodiscard]] std::vector<std::string> ListDevices() override;
    [[nodiscard]] int Open(size_t index, IMidiInSink& sink, std::unique_ptr<IMidiInDevice>& device) override;
    [[nodiscard]] std::string GetOpenErrorText() const override { return m_strOpenError; }

  private:
    struct CPort
    {
        int m_nClient;
        int m_nPort;
        std::string m_strName;
    };

    std::vector<CPort> m_ports;
    std::string m_strOpenError;
};
