#pragma once
// What every real output device does the same way with a header: preparing, the checks before
// a long message, the queued and done marks, and refusing to unprepare a header still queued.

#include "platform/MidiOutApi.h"

class CMidiOutDeviceBase : public IMidiOutDevice
{
  public:
    // Marks the header prepared. kMidiErrInvalid when it names bytes it does not hold.
    [[nodiscard]] int PrepareHeader(CMidiHdr& hdr) override;
    // kMidiErrStillPlaying while the header is queued and not done; otherwise clears the mark.
    [[nodiscard]] int UnprepareHeader(CMidiHdr& hdr) override;

  protected:
    // kMidiOk when the header may be queued as a long message: prepared, not queued already, and
    // holding at least one byte.
    [[nodiscard]] static int CheckLongMsg(const CMidiHdr& hdr);
    static void MarkQueued(CMidiHdr& hdr);
    // The device has finished with the buffer: from here on the owner may reuse or free it.
    static void MarkDone(CMidiHdr& hdr);
    [[nodiscard]] static bool IsDone(const CMidiHdr& hdr);
};
