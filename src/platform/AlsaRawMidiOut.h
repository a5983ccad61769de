#pragma once
// MIDI output through ALSA rawmidi, the path for hardware ports (USB and DIN interfaces): a write
// that does not fit waits for room instead of being dropped. Devices are named as `amidi -l`
// names them ("USB MIDI Interface MIDI 1"). A long message is done once every byte is in the kernel's
// buffer, which holds a whole 32767-byte message; what does not fit yet is written at the next
// look. Closing waits until the buffer has gone out onto the wire.

#include <string>
#include <vector>

#include "platform/MidiOutBackend.h"

class CAlsaRawMidiOut final : public IMidiOutBackend
{
public:
    static constexpr size_t kBufferSize = 32768;

    [[nodiscard]] std::vector<std::string> ListDevices() override;
    [[nodiscard]] int Open(size_t index, std::unique_ptr<IMidiOutDevice>& device) override;

private:
    struct CPort
    {
        std::string m_strHw;     // "hw:1,0" or "hw:1,0,2"
        std::string m_strName;
    };

    void ListCardDevice(void* ctl, int card, int device);

    std::vector<CPort> m_ports;
};
