// The ring between a JACK process callback and the reading thread: records come out whole and in
// order across the wrap, a record that does not fit is lost where it was, never half-written.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/MidiInRing.h"

namespace {

struct CRecord
{
    std::vector<uint8_t> m_bytes;
    uint64_t m_nTime;
    uint32_t m_nLossesBefore;
    bool operator==(const CRecord&) const = default;
};

std::vector<CRecord> DrainAll(CMidiInRing& ring)
{
    std::vector<CRecord> records;
    std::vector<uint8_t> scratch(ring.GetCapacity());
    ring.Drain(
        [&](const uint8_t* bytes, size_t length, uint64_t time, uint32_t losses) {
            records.push_back({std::vector<uint8_t>(bytes, bytes + length), time, losses});
        },
        scratch.data(), scratch.size());
    return records;
}

TEST(MidiInRing, ARecordThatDoesNotFitIsLostAndTheNextOneSaysSo)
{
    CMidiInRing ring(64); // 64 bytes: a 16-byte header and up to 48 bytes of data at a time
    const std::vector<uint8_t> a(30, 0x11);
    const std::vector<uint8_t> b(30, 0x22);
    EXPECT_TRUE(ring.Write(a.data(), 30, 1));
    EXPECT_FALSE(ring.Write(b.data(), 30, 2)); // 46 + 46 > 64
    EXPECT_EQ(DrainAll(ring), (std::vector<CRecord>{{a, 1, 0}}));
    // The next record crosses the end of the ring and carries the loss before it.
    EXPECT_TRUE(ring.Write(b.data(), 30, 3));
    EXPECT_EQ(DrainAll(ring), (std::vector<CRecord>{{b, 3, 1}}));
    EXPECT_EQ(ring.TakePendingLoss(), 0u);
    // A loss after the last record stays pending until asked for.
    ring.MarkLoss(2);
    EXPECT_TRUE(DrainAll(ring).empty());
    EXPECT_EQ(ring.TakePendingLoss(), 2u);
}

TEST(MidiInRing, AProducerAndAConsumerOnTwoThreadsSeeEveryRecordInOrder)
{
    CMidiInRing ring(4096);
    constexpr uint32_t kRecords = 5000;
    std::thread producer([&] {
        for (uint32_t i = 0; i < kRecords;) {
            std::vector<uint8_t> bytes(1 + i % 200, static_cast<uint8_t>(i));
            if (ring.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), i)) {
                ++i;
            } else {
                std::this_thread::yield(); // a full ring: this test only wants the order
            }
        }
    });
    uint32_t next = 0;
    bool ordered = true;
    std::vector<uint8_t> scratch(ring.GetCapacity());
    while (next < kRecords) {
        ring.Drain(
            [&](const uint8_t* bytes, size_t length, uint64_t time, uint32_t) {
                ordered = ordered && time == next && length == 1 + next % 200 &&
                          bytes[length - 1] == static_cast<uint8_t>(next);
                ++next;
            },
            scratch.data(), scratch.size());
    }
    producer.join();
    EXPECT_TRUE(ordered) << "record " << next;
    EXPECT_EQ(next, kRecords);
}

} // namespace
