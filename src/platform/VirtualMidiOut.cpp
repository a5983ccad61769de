/*
 * Passes each accepted message to a callback and marks it done before LongMsg returns, so a
 * sender's first Poll already finds it finished. Nothing stays queued between calls, which is why
 * Reset and Close have nothing to take back.
 */
#include "platform/VirtualMidiOut.h"

#include "platform/MidiOutDeviceBase.h"

namespace {

class CVirtualDevice final : public CMidiOutDeviceBase
{
  public:
    explicit CVirtualDevice(CVirtualMidiOut::CMessageCallback onMessage) : m_onMessage(std::move(onMessage))
    {}

    int LongMsg(CMidiHdr& hdr) override
    {
        const int check = CheckLongMsg(hdr);
        if (check != kMidiOk) {
            return check;
        }
        MarkQueued(hdr);
        // Calling an empty std::function throws std::bad_function_call, so an output made without
        // a callback just finishes the message.
        if (m_onMessage) {
            m_onMessage(hdr.lpData, hdr.dwBufferLength);
        }
        // Finished before the sender's first look, so a send costs no pause.
        MarkDone(hdr);
        return kMidiOk;
    }

    bool Poll(CMidiHdr& hdr) override { return IsDone(hdr); }
    int Reset() override { return kMidiOk; }
    int Close() override { return kMidiOk; }

  private:
    CVirtualMidiOut::CMessageCallback m_onMessage;
};

} // namespace

CVirtualMidiOut::CVirtualMidiOut(CMessageCallback onMessage) : m_onMessage(std::move(onMessage)) {}

int CVirtualMidiOut::GetDevName(uint32_t id, std::string& name)
{
    if (id != 0) {
        return kMidiErrBadDevice;
    }
    name = kDeviceName;
    return kMidiOk;
}

int CVirtualMidiOut::Open(uint32_t id, std::unique_ptr<IMidiOutDevice>& device)
{
    if (id != 0) {
        return kMidiErrBadDevice;
    }
    // Copied, not moved, so a later Open still has the callback to give.
    device = std::make_unique<CVirtualDevice>(m_onMessage);
    return kMidiOk;
}
