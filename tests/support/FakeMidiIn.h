#pragma once
// An input path for tests: named devices whose bytes the test scripts. An open device hands the
// script to its sink on a reading thread of its own, as a real device does, in order: bytes at
// their times, overrun marks, a failure. The test can add to the script while the device is open
// and wait until everything given has been delivered.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MidiInApi.h"

class CFakeMidiIn final : public IMidiInBackend
{
  public:
    struct CItem
    {
        enum class EKind
        {
            Bytes,
            Overrun,
            Fail
        } m_kind = EKind::Bytes;
        std::vector<uint8_t> m_bytes;
        uint64_t m_nTimeNs = 0;
        std::string m_strReason;
    };

    explicit CFakeMidiIn(std::vector<std::string> names) : m_names(std::move(names)) {}
    ~CFakeMidiIn() override;

    [[nodiscard]] std::vector<std::string> ListDevices() override { return m_names; }
    [[nodiscard]] int Open(size_t index, IMidiInSink& sink, std::unique_ptr<IMidiInDevice>& device) override;
    [[nodiscard]] std::string GetOpenErrorText() const override
    {
        return m_nOpenError != kMidiOk ? "refused" : "";
    }

    // The next open fails with this code (kMidiOk: opens).
    void SetOpenError(int code) { m_nOpenError = code; }
    // Adds to the script of the device opened next, or of the one open now.
    void Bytes(std::vector<uint8_t> bytes, uint64_t timeNs);
    void Overrun();
    void Fail(std::string reason);
    // Waits until the open device has delivered everything scripted (bound in ms).
    [[nodiscard]] bool WaitDelivered(uint32_t boundMs = 10000);
    [[nodiscard]] bool WaitOpened(uint32_t boundMs = 10000);
    [[nodiscard]] std::string GetOpenedName() const;
    [[nodiscard]] bool IsOpen() const;

    struct CShared
    {
        std::mutex m_lock;
        std::condition_variable m_changed;
        std::deque<CItem> m_script;
        bool m_bOpen = false;
        bool m_bStop = false;
        std::string m_strOpened;
    };

  private:
    void Add(CItem item);

    std::vector<std::string> m_names;
    int m_nOpenError = kMidiOk;
    std::shared_ptr<CShared> m_pShared = std::make_shared<CShared>();
};
