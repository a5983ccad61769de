#pragma once
// Which messages a JACK xrun puts in doubt. The process callback notes each cycle that wrote
// messages; the server's notification thread, told of an xrun, counts the messages of the
// cycles it may concern: those that began at most two periods before the cycle current at the
// notice (the notice comes a little after the cycle it is about). Each cycle counts once,
// however many notices the server sends for one fall-behind. Frame times wrap at 2^32.

#include <atomic>
#include <cstdint>

class CXrunDoubt
{
public:
    // Process thread: the cycle starting at `frame` wrote `count` messages (count > 0).
    void NoteWrites(uint32_t frame, uint32_t count)
    {
        m_nPrevious.store(m_nLatest.load());
        m_nLatest.store(Pack(frame, count));
    }

    // Notification thread: an xrun was reported while the cycle starting at `now` was current.
    // Returns how many messages that puts in doubt that were not counted before.
    uint64_t OnXrun(uint32_t now, uint32_t period)
    {
        uint64_t added = 0;
        for (const uint64_t writes : {m_nPrevious.load(), m_nLatest.load()}) {
            const auto frame = static_cast<uint32_t>(writes >> 32);
            const auto count = static_cast<uint32_t>(writes);
            const bool counted = m_bCountedAny && static_cast<int32_t>(frame - m_nCountedFrame) <= 0;
            if (count != 0 && !counted && now - frame <= 2 * period) {
                added += count;
                m_nCountedFrame = frame;
                m_bCountedAny = true;
            }
        }
        return added;
    }

private:
    // A cycle's frame time and its message count in one word, so the other thread reads both
    // together.
    static constexpr uint64_t Pack(uint32_t frame, uint32_t count) { return (uint64_t{frame} << 32) | count; }

    std::atomic<uint64_t> m_nLatest{0};
    std::atomic<uint64_t> m_nPrevious{0};
    uint32_t m_nCountedFrame = 0;   // notification thread only
    bool m_bCountedAny = false;
};
