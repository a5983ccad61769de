#pragma once
// MIDI input through ALSA rawmidi, the path for hardware ports (USB and DIN interfaces, virmidi).
// Devices are named as `amidi -l` names them, as the outputs are. The kernel's input buffer is
// made as large as it allows (1 MiB), so a dump that arrives at memory speed waits there while
// the reading thread takes it; what the kernel still had to drop (its overrun count) reaches the
// sink as an overrun. A device that goes away (unplugged) ends the input with a failure.

#include <string>
#include <vector>

#include "platform/MidiInApi.h"

class CAlsaRawMidiIn final : public IMidiInBackend
{
  public:
    static constexpr size_t kBufferSize = size_t{1} << 20; // the kernel's largest
    static constexpr size_t kFallbackBufferSize = size_t{64} << 10;

    [[nodiscard]] std::vector<std::string> ListDevices() override;
    [[nodiscard]] int Open(size_t index, IMidiInSink& sink, std::unique_ptr<IMidiInDevice>& device) override;
    [[nodiscard]] std::string GetOpenErrorText() const override { return m_strOpenError; }

  private:
    struct CPort
    {
        std::string m_strHw; // "hw:1,0" or "hw:1,0,2"
        std::string m_strName;
    };

    void ListCardDevice(void* ctl, int card, int device);

    std::vector<CPort> m_ports;
    std::string m_strOpenError;
};
