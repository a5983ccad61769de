/*
 * Moves a header through its states with atomic operations on dwFlags. A header is prepared first,
 * must pass CheckLongMsg before MarkQueued, and counts as playing until MarkDone. After that it
 * may be queued again or unprepared.
 */
#include "platform/MidiOutDeviceBase.h"

int CMidiOutDeviceBase::PrepareHeader(CMidiHdr& hdr)
{
    if (hdr.lpData == nullptr && hdr.dwBufferLength != 0) {
        return kMidiErrInvalid;
    }
    hdr.dwFlags.fetch_or(kMhdrPrepared);
    return kMidiOk;
}

int CMidiOutDeviceBase::UnprepareHeader(CMidiHdr& hdr)
{
    const uint32_t flags = hdr.dwFlags.load();
    if ((flags & kMhdrInQueue) != 0 && (flags & kMhdrDone) == 0) {
        return kMidiErrStillPlaying;
    }
    hdr.dwFlags.fetch_and(~kMhdrPrepared);
    return kMidiOk;
}

int CMidiOutDeviceBase::CheckLongMsg(const CMidiHdr& hdr)
{
    const uint32_t flags = hdr.dwFlags.load();
    if ((flags & kMhdrPrepared) == 0) {
        return kMidiErrUnprepared;
    }
    if ((flags & kMhdrInQueue) != 0 && (flags & kMhdrDone) == 0) {
        return kMidiErrStillPlaying;
    }
    if (hdr.dwBufferLength == 0) {
        return kMidiErrInvalid;
    }
    return kMidiOk;
}

void CMidiOutDeviceBase::MarkQueued(CMidiHdr& hdr)
{
    // One exchange sets a mark and clears the other, so no reader sees the header between the two
    // states. A failed exchange reloads flags, which keeps changes made to the other bits.
    uint32_t flags = hdr.dwFlags.load();
    while (!hdr.dwFlags.compare_exchange_weak(flags, (flags | kMhdrInQueue) & ~kMhdrDone)) {
    }
}

void CMidiOutDeviceBase::MarkDone(CMidiHdr& hdr)
{
    uint32_t flags = hdr.dwFlags.load();
    while (!hdr.dwFlags.compare_exchange_weak(flags, (flags & ~kMhdrInQueue) | kMhdrDone)) {
    }
}

bool CMidiOutDeviceBase::IsDone(const CMidiHdr& hdr)
{
    return (hdr.dwFlags.load() & kMhdrDone) != 0;
}
