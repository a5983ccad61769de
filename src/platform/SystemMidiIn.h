#pragma once
// The machine's MIDI inputs as one numbered list, in the order the outputs use: ALSA rawmidi
// ports, then sequencer ports of other clients, then JACK MIDI output ports. A missing path
// contributes no devices. Names are unique (equal ones get " (2)", " (3)"), since an input is
// chosen and opened by name. Used by one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "platform/MidiInApi.h"

class CSystemMidiIn final : public IMidiInApi
{
  public:
    // The real paths: rawmidi, sequencer, JACK.
    CSystemMidiIn();
    // Any paths, in the order given (tests).
    explicit CSystemMidiIn(std::vector<std::unique_ptr<IMidiInBackend>> backends);
    ~CSystemMidiIn() override;
    CSystemMidiIn(const CSystemMidiIn&) = delete;
    CSystemMidiIn& operator=(const CSystemMidiIn&) = delete;

    [[nodiscard]] std::vector<std::string> ListDevices() override;
    [[nodiscard]] int Open(uint32_t id, IMidiInSink& sink, std::unique_ptr<IMidiInDevice>& device) override;
    [[nodiscard]] std::string GetListProblems() const override;
    [[nodiscard]] std::string GetOpenErrorText() const override { return m_strOpenError; }

  private:
    struct CEntry
    {
        IMidiInBackend* m_pBackend;
        size_t m_nIndex;
        std::string m_strName;
    };

    std::vector<std::unique_ptr<IMidiInBackend>> m_backends;
    std::vector<CEntry> m_entries;
    std::string m_strOpenError;
};
