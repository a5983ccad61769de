#pragma once
// A single-producer, single-consumer ring of timed byte records for an input device whose
// producer must never block or allocate (a JACK process callback). All memory is taken up
// front. A record that does not fit is dropped and counted, and the next record that is written
// carries that count, so the consumer sees the loss where it happened; a loss at the very end is
// there in TakePendingLoss.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class CMidiInRing
{
  public:
    // capacity in bytes, rounded up to a power of two.
    explicit CMidiInRing(size_t capacity)
    {
        size_t size = 64;
        while (size < capacity) {
            size *= 2;
        }
        m_nSize = size;
        m_pData = std::make_unique<uint8_t[]>(size);
    }
    CMidiInRing(const CMidiInRing&) = delete;
    CMidiInRing& operator=(const CMidiInRing&) = delete;

    // Producer. Adds length bytes that came at timeNs; false (and counted as a loss) when they
    // do not fit now.
    bool Write(const uint8_t* bytes, uint32_t length, uint64_t timeNs)
    {
        const size_t need = kHeader + length;
        const uint64_t head = m_nHead.load(std::memory_order_relaxed);
        const uint64_t tail = m_nTail.load(std::memory_order_acquire);
        if (need > m_nSize - (head - tail)) {
            ++m_nLossesUnwritten;
            m_nPendingLoss.store(m_nLossesUnwritten, std::memory_order_release);
            return false;
        }
        CHeader header{length, m_nLossesUnwritten, timeNs};
        m_nLossesUnwritten = 0;
        Copy(head, reinterpret_cast<const uint8_t*>(&header), kHeader);
        Copy(head + kHeader, bytes, length);
        m_nHead.store(head + need, std::memory_order_release);
        m_nPendingLoss.store(0, std::memory_order_release);
        return true;
    }

    // Producer: a loss the input itself reported (JACK lost events), before what comes next.
    void MarkLoss(uint32_t count)
    {
        m_nLossesUnwritten += count;
        m_nPendingLoss.store(m_nLossesUnwritten, std::memory_order_release);
    }

    // Consumer. Calls take(bytes, length, timeNs, lossesBefore) for each record in order; returns
    // how many there were. bytes stay valid only during the call.
    template <typename F> size_t Drain(F take, uint8_t* scratch, size_t scratchSize)
    {
        size_t records = 0;
        uint64_t tail = m_nTail.load(std::memory_order_relaxed);
        const uint64_t head = m_nHead.load(std::memory_order_acquire);
        while (tail != head) {
            CHeader header;
            Read(tail, reinterpret_cast<uint8_t*>(&header), kHeader);
            const size_t length = header.m_nLength;
            const size_t start = static_cast<size_t>((tail + kHeader) & (m_nSize - 1));
            const uint8_t* bytes = m_pData.get() + start;
            if (start + length > m_nSize) {
                // Wrapped around the end: put it together in the scratch space (as large as the ring).
                if (length > scratchSize) {
                    break;
                }
                Read(tail + kHeader, scratch, length);
                bytes = scratch;
            }
            take(bytes, length, header.m_nTimeNs, header.m_nLossesBefore);
            tail += kHeader + length;
            m_nTail.store(tail, std::memory_order_release);
            ++records;
        }
        return records;
    }

    // Consumer: losses after the last record written, once the producer has stopped.
    [[nodiscard]] uint32_t TakePendingLoss() { return m_nPendingLoss.exchange(0); }
    [[nodiscard]] size_t GetCapacity() const { return m_nSize; }

  private:
    struct CHeader
    {
        uint32_t m_nLength;
        uint32_t m_nLossesBefore;
        uint64_t m_nTimeNs;
    };
    static constexpr size_t kHeader = sizeof(CHeader);

    void Copy(uint64_t at, const uint8_t* from, size_t length)
    {
        const size_t start = static_cast<size_t>(at & (m_nSize - 1));
        const size_t first = length < m_nSize - start ? length : m_nSize - start;
        std::memcpy(m_pData.get() + start, from, first);
        std::memcpy(m_pData.get(), from + first, length - first);
    }
    void Read(uint64_t at, uint8_t* to, size_t length) const
    {
        const size_t start = static_cast<size_t>(at & (m_nSize - 1));
        const size_t first = length < m_nSize - start ? length : m_nSize - start;
        std::memcpy(to, m_pData.get() + start, first);
        std::memcpy(to + first, m_pData.get(), length - first);
    }

    size_t m_nSize = 0;
    std::unique_ptr<uint8_t[]> m_pData;
    std::atomic<uint64_t> m_nHead{0}; // bytes ever written
    std::atomic<uint64_t> m_nTail{0}; // bytes ever read
    uint32_t m_nLossesUnwritten = 0;  // producer only
    std::atomic<uint32_t> m_nPendingLoss{0};
};
