#pragma once
// The program's one connection to a MIDI output device: the device choice by exact name, the
// open port of one run, and one SysEx message at a time with a bounded wait for the device.
// Reports success or failure only; shows nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/MidiOutApi.h"
#include "platform/System.h"

class CMidiOutPort
{
public:
    static constexpr uint32_t kNoDevice = 0xFFFF;

    CMidiOutPort(IMidiOutApi& api, ISystem& system);
    ~CMidiOutPort();   // closes the port
    CMidiOutPort(const CMidiOutPort&) = delete;
    CMidiOutPort& operator=(const CMidiOutPort&) = delete;

    // Chooses the device with exactly this name (byte for byte; the lower-numbered of two equal
    // names) or, when none has it, no device. An empty name asks the platform nothing.
    // Never opens or closes anything.
    [[nodiscard]] bool FindDevice(const std::string& name);
    // Opens the chosen device, closing the port first if it is open. False when no device is
    // chosen (nothing is touched) or the platform refuses (the port stays closed).
    [[nodiscard]] bool Open();
    // Closes the port if it is open. Buffers the device still holds are taken back first
    // (a reset), so no outstanding header is released while the device may use it.
    void Close();
    // Sends one whole message; true only when the device has finished with it within 20 looks
    // 10 ms apart. The caller's bytes may change or go as soon as this returns.
    [[nodiscard]] bool SendLong(const uint8_t* bytes, uint32_t length);

    [[nodiscard]] bool IsOpen() const { return m_hMidiOut != nullptr; }
    [[nodiscard]] uint32_t GetDeviceId() const { return m_nDeviceId; }
    [[nodiscard]] const std::string& GetDeviceName() const { return m_strDeviceName; }
    // Headers the device has not given back yet (after a time-out).
    [[nodiscard]] size_t GetOutstandingCount() const { return m_outstanding.size(); }

private:
    struct COutstanding;   // a header and its buffer that the device still holds

    void ReleaseDoneOutstanding();

    IMidiOutApi& m_api;
    ISystem& m_system;
    std::unique_ptr<IMidiOutDevice> m_hMidiOut;
    uint32_t m_nDeviceId = kNoDevice;
    std::string m_strDeviceName;
    std::vector<std::unique_ptr<COutstanding>> m_outstanding;
};
