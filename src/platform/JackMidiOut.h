#pragma once
// MIDI output through a JACK server: every MIDI input port of the server's clients is a device,
// named by its full port name ("client:port"). Opening one registers our own client with one
// output port and connects it there. A long message is handed to the process callback, which
// writes it whole as one event into the port buffer and only then marks it done. A message
// larger than the port buffer's largest event is refused (kMidiErrTooLarge), never cut.
// No server is ever started on demand; without one there are no JACK devices.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/MidiOutBackend.h"

class CJackMidiOut final : public IMidiOutBackend
{
public:
    // clientName: the name our client registers under when a device is opened.
    explicit CJackMidiOut(std::string clientName = "tovrex");

    [[nodiscard]] std::vector<std::string> ListDevices() override;
    [[nodiscard]] int Open(size_t index, std::unique_ptr<IMidiOutDevice>& device) override;
    [[nodiscard]] uint64_t GetMessagesAtXruns() const override { return m_pMessagesAtXruns->load(); }

    // Opens a device by full port name, whether listed or not.
    [[nodiscard]] int OpenPort(const std::string& portName, std::unique_ptr<IMidiOutDevice>& device);

    // Keeps libjack's error and information messages off the terminal (process-wide, once).
    static void QuietLibrary();

private:
    std::string m_strClientName;
    std::vector<std::string> m_ports;
    // Shared with the devices opened here, which may outlive this object.
    std::shared_ptr<std::atomic<uint64_t>> m_pMessagesAtXruns = std::make_shared<std::atomic<uint64_t>>(0);
};
