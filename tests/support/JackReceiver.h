#pragma once
// A small receiving JACK client of our own for tests and benchmarks: one MIDI input port ("in")
// that records every message it receives, whole, with its arrival time. Its process callback
// never allocates: messages go into space reserved up front (by default 16 MiB of bytes and
// 16384 messages); what would not fit is counted as lost, never cut. It limits nothing below
// JACK's own largest event.
//
// It also measures, each cycle, the largest event that an empty port buffer of this server
// takes (on a second, unconnected output port), so tests need not know the JACK version.

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CJackMessage
{
    std::vector<uint8_t> m_bytes;
    uint64_t m_nUsec = 0;    // the event's time in the stream, JACK microseconds (jack_get_time's clock)
    int64_t m_nSteadyNs = 0; // when our callback saw it, std::chrono::steady_clock nanoseconds
    bool operator==(const CJackMessage&) const = default;
};

class CJackReceiver
{
  public:
    explicit CJackReceiver(const std::string& clientName = "receiver", size_t byteCapacity = 16u << 20,
                           size_t messageCapacity = 16384);
    ~CJackReceiver(); // closes the client
    CJackReceiver(const CJackReceiver&) = delete;
    CJackReceiver& operator=(const CJackReceiver&) = delete;

    [[nodiscard]] bool IsRunning() const { return m_pClient != nullptr; }
    [[nodiscard]] const std::string& GetError() const { return m_strError; }
    // The full name of the input port ("receiver:in"), as JACK lists it.
    [[nodiscard]] std::string GetPortName() const;

    // Waits (at most boundMs, real time) until at least `count` messages have arrived.
    [[nodiscard]] bool WaitForMessages(size_t count, uint32_t boundMs = 10000) const;
    // Waits (at most boundMs) until `cycles` more process cycles have run.
    [[nodiscard]] bool WaitForCycles(uint64_t cycles, uint32_t boundMs = 10000) const;
    [[nodiscard]] size_t GetCount() const { return m_nCount.load(std::memory_order_acquire); }
    [[nodiscard]] std::vector<CJackMessage> GetMessages() const;
    // Message number index (below GetCount()).
    [[nodiscard]] CJackMessage GetMessage(size_t index) const;
    // Messages that arrived when the reserved space was full.
    [[nodiscard]] uint64_t GetLostCount() const { return m_nLost.load(); }
    // The largest event an empty port buffer takes; 0 until the first cycle.
    [[nodiscard]] size_t GetLargestEvent() const { return m_nLargestEvent.load(); }
    // Closes the client now (a receiver that goes away in the middle of a run).
    void Close();
    // The next cycle that receives a message takes `ms` longer than its period, as a client
    // that falls behind: the server reports an xrun for it.
    void StallOnNextMessage(uint32_t ms) { m_nStallMs.store(ms); }

  private:
    struct CRecord
    {
        size_t m_nOffset;
        size_t m_nSize;
        uint64_t m_nUsec;
        int64_t m_nSteadyNs;
    };

    static int Process(jack_nframes_t frames, void* arg);

    jack_client_t* m_pClient = nullptr;
    jack_port_t* m_pIn = nullptr;
    jack_port_t* m_pProbe = nullptr;
    std::string m_strError;
    std::vector<uint8_t> m_bytes; // written only by the callback, below the published count
    std::vector<CRecord> m_records;
    size_t m_nUsed = 0; // callback only
    std::atomic<size_t> m_nCount{0};
    std::atomic<uint64_t> m_nLost{0};
    std::atomic<uint64_t> m_nCycles{0};
    std::atomic<size_t> m_nLargestEvent{0};
    std::atomic<uint32_t> m_nStallMs{0};
};
