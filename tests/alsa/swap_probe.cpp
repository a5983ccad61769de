// Chooses a MIDI output by name, waits until the test has swapped the devices (the go file
// appears), then opens the port. A device list change between choice and open must never send a
// bank into another synth: the open has to fail when the chosen name is gone. If it opens
// anyway, a short SysEx goes out, so the test can see where it landed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/RealSystem.h"
#include "platform/SystemMidiOut.h"
#include "sender/MidiOutPort.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: swap_probe DEVICE-NAME GO-FILE\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::filesystem::path go = argv[2];

    CSystemMidiOut midi;
    CRealSystem system;
    CMidiOutPort port(midi, system);
    const bool found = port.FindDevice(name);
    std::printf("found %d\n", found ? 1 : 0);
    std::fflush(stdout);
    if (!found) {
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(go)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "swap_probe: no go file after 60 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool opened = port.Open();
    std::printf("opened %d\n", opened ? 1 : 0);
    if (opened) {
        static const uint8_t kProbe[] = {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7};
        std::printf("sent %d\n", port.SendLong(kProbe, sizeof kProbe) ? 1 : 0);
    }
    return 0;
}
