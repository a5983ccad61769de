#pragma once
// The machine's MIDI outputs as one numbered list: ALSA rawmidi ports (hardware), then the ALSA
// sequencer ports of user-space clients, then the MIDI input ports of JACK clients. A missing
// path simply contributes no devices. Names are unique (equal ones get " (2)", " (3)"), since a
// device is chosen and opened by name. Used by one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "platform/MidiOutApi.h"
#include "platform/MidiOutBackend.h"

class CSystemMidiOut final : public IMidiOutApi
{
  public:
    // The real paths: rawmidi, sequencer, JACK, in this order.
    CSystemMidiOut();
    // Any paths, numbered in the order given (tests).
    explicit CSystemMidiOut(std::vector<std::unique_ptr<IMidiOutBackend>> backends);
    ~CSystemMidiOut() override;
    CSystemMidiOut(const CSystemMidiOut&) = delete;
    CSystemMidiOut& operator=(const CSystemMidiOut&) = delete;

    [[nodiscard]] uint32_t GetNumDevs() override;
    [[nodiscard]] int GetDevName(uint32_t id, std::string& name) override;
    [[nodiscard]] int Open(uint32_t id, std::unique_ptr<IMidiOutDevice>& device) override;
    [[nodiscard]] std::string GetListProblems() const override;

  private:
    struct CEntry
    {
        IMidiOutBackend* m_pBackend;
        size_t m_nIndex; // in that backend's own list
        std::string m_strName;
    };

    void Refresh();

    std::vector<std::unique_ptr<IMidiOutBackend>> m_backends;
    std::vector<CEntry> m_entries;
};
