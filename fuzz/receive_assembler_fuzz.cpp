// The message assembler against a small model of MIDI 1.0 written here on its own: random byte
// streams, cut into chunks at random times, with overrun marks between them. Both must keep the
// same messages with the same times, report the same cuts, and count the same.
//
// Input: byte 0 picks the mode (bit 0: --all) and the longest message (bits 1-3: 4 << n bytes);
// then chunks, each [control][length][bytes]: control bit 0 puts an overrun mark before it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "receive/MessageAssembler.h"

namespace {

struct CModel
{
    struct COpen
    {
        std::vector<uint8_t> m_bytes; // implied running status included
        uint64_t m_nReceived = 0;
        uint64_t m_nOffset = 0;
        uint64_t m_nTime = 0;
        bool m_bKeep = false;
        bool m_bTooLong = false;
        size_t m_nWant = 0; // 0: a SysEx, ended by F7
    };

    bool m_bAll = false;
    size_t m_nMax = 0;
    std::optional<COpen> m_open;
    uint8_t m_running = 0;
    uint64_t m_offset = 0;
    std::vector<CReceivedMessage> m_messages;
    std::vector<CCutMessage> m_cuts;
    uint64_t m_realTime = 0;
    uint64_t m_stray = 0;
    uint64_t m_overruns = 0;

    static size_t Want(uint8_t status)
    {
        if (status >= 0x80 && status <= 0xBF) {
            return 3;
        }
        if (status >= 0xC0 && status <= 0xDF) {
            return 2;
        }
        if (status >= 0xE0 && status <= 0xEF) {
            return 3;
        }
        if (status == 0xF1 || status == 0xF3) {
            return 2;
        }
        if (status == 0xF2) {
            return 3;
        }
        if (status == 0xF6) {
            return 1;
        }
        return 0;
    }

    void Close(std::optional<ECutReason> reason, uint8_t status = 0)
    {
        COpen open = std::move(*m_open);
        m_open.reset();
        if (!open.m_bKeep) {
            return;
        }
        if (open.m_bTooLong) {
            reason = ECutReason::TooLong; // whatever ended it
        }
        if (reason) {
            m_cuts.push_back({open.m_nOffset, open.m_nReceived, open.m_nTime, m_messages.size(), *reason,
                              *reason == ECutReason::StatusByte ? status : uint8_t{0}});
        } else {
            m_messages.push_back({open.m_bytes, open.m_nTime});
        }
    }

    void Add(COpen& open, uint8_t b)
    {
        ++open.m_nReceived;
        if (open.m_bTooLong) {
            return;
        }
        if (open.m_bKeep && open.m_bytes.size() >= m_nMax) {
            open.m_bTooLong = true;
            open.m_bytes.clear();
            return;
        }
        open.m_bytes.push_back(b);
    }

    void Byte(uint8_t b, uint64_t time)
    {
        const uint64_t at = m_offset++;
        if (b >= 0xF8) {
            m_realTime += m_open && m_open->m_nWant == 0 ? 1 : 0;
            return;
        }
        if (b == 0xF7 && m_open && m_open->m_nWant == 0) {
            Add(*m_open, b);
            Close(std::nullopt);
            return;
        }
        if (b >= 0x80) {
            if (m_open) {
                Close(ECutReason::StatusByte, b);
            }
            m_running = b < 0xF0 ? b : 0;
            if (b == 0xF0) {
                m_open = COpen{{0xF0}, 1, at, time, true, false, 0};
                return;
            }
            const size_t want = Want(b);
            if (want == 0) {
                ++m_stray;
                return;
            }
            m_open = COpen{{b}, 1, at, time, m_bAll, false, want};
            if (want == 1) {
                Close(std::nullopt);
            }
            return;
        }
        if (!m_open) {
            if (m_running == 0) {
                ++m_stray;
                return;
            }
            m_open = COpen{{m_running}, 0, at, time, m_bAll, false, Want(m_running)};
        }
        Add(*m_open, b);
        if (m_open->m_nWant != 0 && m_open->m_bytes.size() == m_open->m_nWant) {
            Close(std::nullopt);
        }
    }

    void Overrun()
    {
        ++m_overruns;
        if (m_open) {
            Close(ECutReason::Overrun);
        }
        m_running = 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool all = (data[0] & 1) != 0;
    const size_t max = size_t{4} << ((data[0] >> 1) & 7);
    CMessageAssembler assembler(all, max);
    CModel model;
    model.m_bAll = all;
    model.m_nMax = max;
    size_t i = 1;
    uint64_t time = 0;
    std::vector<CReceivedMessage> messages;
    std::vector<CCutMessage> cuts;
    while (i + 2 <= size) {
        const uint8_t control = data[i];
        const size_t length = std::min<size_t>(data[i + 1], size - i - 2);
        const uint8_t* chunk = data + i + 2;
        i += 2 + length;
        ++time;
        if ((control & 1) != 0) {
            assembler.MarkOverrun();
            model.Overrun();
        }
        assembler.Feed(chunk, length, time);
        for (size_t k = 0; k < length; ++k) {
            model.Byte(chunk[k], time);
        }
        // Taking now and then must not change what is taken.
        if ((control & 2) != 0) {
            for (CReceivedMessage& message : assembler.TakeMessages()) {
                messages.push_back(std::move(message));
            }
            for (const CCutMessage& cut : assembler.TakeCuts()) {
                cuts.push_back(cut);
            }
        }
    }
    assembler.Finish();
    if (model.m_open) {
        model.Close(ECutReason::EndOfInput);
    }
    for (CReceivedMessage& message : assembler.TakeMessages()) {
        messages.push_back(std::move(message));
    }
    for (const CCutMessage& cut : assembler.TakeCuts()) {
        cuts.push_back(cut);
    }
    if (messages != model.m_messages || cuts != model.m_cuts ||
        assembler.GetWholeCount() != model.m_messages.size() ||
        assembler.GetCutCount() != model.m_cuts.size() ||
        assembler.GetRealTimeInSysEx() != model.m_realTime || assembler.GetStrayBytes() != model.m_stray ||
        assembler.GetOverrunCount() != model.m_overruns || assembler.GetInputBytes() != model.m_offset) {
        std::abort();
    }
    return 0;
}
