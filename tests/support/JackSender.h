#pragma once
// A small sending JACK client of our own for tests: one MIDI output port ("out") that plays a
// plan of events, each either in the same process cycle as the one before it or a number of
// cycles later, so a test can split a message over events and cycles and put real-time bytes
// where it likes. The callback never allocates: the plan is copied in before it starts. For each
// event it records the JACK time (microseconds) of the frame it was written at.

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CJackSender
{
  public:
    struct CEvent
    {
        std::vector<uint8_t> m_bytes;
        uint32_t m_nCyclesAfter = 0; // process cycles after the previous event's (0: the same one)
    };

    explicit CJackSender(const std::string& clientName = "dumper");
    ~CJackSender(); // closes the client
    // Closes the client now (a source that goes away).
    void Close();
    CJackSender(const CJackSender&) = delete;
    CJackSender& operator=(const CJackSender&) = delete;

    [[nodiscard]] bool IsRunning() const { return m_pClient != nullptr; }
    [[nodiscard]] const std::string& GetError() const { return m_strError; }
    [[nodiscard]] std::string GetPortName() const;
    // The largest event an empty port buffer takes; 0 until the first cycle.
    [[nodiscard]] size_t GetLargestEvent() const { return m_nLargestEvent.load(); }
    // Whether something is connected to the output port.
    [[nodiscard]] bool IsConnected() const { return m_nConnected.load() > 0; }

    // Starts playing plan from the next cycle. Only while nothing plays.
    void Play(std::vector<CEvent> plan);
    // Waits (at most boundMs) until the whole plan has been written.
    [[nodiscard]] bool WaitPlayed(uint32_t boundMs = 20000) const;
    // The JACK time (us) event i was written at, once played.
    [[nodiscard]] uint64_t GetEventUsec(size_t i) const { return m_usec[i]; }
    // Events that did not fit the port buffer (the plan then is broken: the test fails).
    [[nodiscard]] uint64_t GetRefused() const { return m_nRefused.load(); }

  private:
    static int Process(jack_nframes_t frames, void* arg);

    jack_client_t* m_pClient = nullptr;
    jack_port_t* m_pOut = nullptr;
    std::string m_strError;
    std::vector<CEvent> m_plan;   // set before m_bPlaying
    std::vector<uint64_t> m_usec; // written by the callback
    std::atomic<bool> m_bPlaying{false};
    std::atomic<size_t> m_nNext{0};
    uint32_t m_nWait = 0; // callback only: cycles left before the next event
    std::atomic<size_t> m_nLargestEvent{0};
    std::atomic<int> m_nConnected{0};
    std::atomic<uint64_t> m_nRefused{0};
};
