#pragma once
// What the tests whose point is the bytes accept from a JACK run. A run the output confirmed
// (Complete: no xrun while messages were on their way) must deliver exactly what was sent. A
// run it could not confirm (Unconfirmed: the server fell behind meanwhile) may have lost
// messages inside JACK, and only whole ones: what arrived must still be whole, unchanged and in
// order, never cut, changed, reordered, doubled or extra. Such a lossy run proves less, so the
// end-to-end tests send again (see SendEndToEnd_test.cpp) until one run can be compared exactly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/JackReceiver.h"

enum class EDelivery
{
    Exact,             // the same messages, in the same order
    LostWholeMessages, // some missing; every one that arrived is whole and in order
    Wrong,             // anything else
};

inline const char* DeliveryName(EDelivery delivery)
{
    switch (delivery) {
    case EDelivery::Exact:
        return "exact";
    case EDelivery::LostWholeMessages:
        return "lost whole messages";
    case EDelivery::Wrong:
        return "wrong";
    }
    return "?";
}

inline EDelivery CompareDelivery(const std::vector<std::vector<uint8_t>>& received,
                                 const std::vector<std::vector<uint8_t>>& sent)
{
    if (received == sent) {
        return EDelivery::Exact;
    }
    // An ordered subsequence: each message received is the next matching one sent.
    size_t next = 0;
    for (const std::vector<uint8_t>& message : received) {
        while (next < sent.size() && sent[next] != message) {
            ++next;
        }
        if (next == sent.size()) {
            return EDelivery::Wrong;
        }
        ++next;
    }
    return EDelivery::LostWholeMessages;
}

// The bytes of the messages the receiver got from number `from` on.
inline std::vector<std::vector<uint8_t>> ReceivedFrom(const CJackReceiver& receiver, size_t from)
{
    std::vector<std::vector<uint8_t>> bytes;
    for (size_t i = from; i < receiver.GetCount(); ++i) {
        bytes.push_back(receiver.GetMessage(i).m_bytes);
    }
    return bytes;
}

// Waits for what a run sent (generously when the run was confirmed; briefly when it was not,
// since lost messages never come), lets a few more cycles pass for anything extra, and judges it.
inline EDelivery AwaitDelivery(const CJackReceiver& receiver, size_t from,
                               const std::vector<std::vector<uint8_t>>& sent, bool confirmed)
{
    (void)receiver.WaitForMessages(from + sent.size(), confirmed ? 10000 : 2000);
    (void)receiver.WaitForCycles(4);
    const EDelivery delivery = CompareDelivery(ReceivedFrom(receiver, from), sent);
    // A confirmed run that lost messages is as wrong as one that cut them.
    return confirmed && delivery == EDelivery::LostWholeMessages ? EDelivery::Wrong : delivery;
}
