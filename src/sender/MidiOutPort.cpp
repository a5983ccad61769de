#include "sender/MidiOutPort.h"

#include <cstring>
#include <new>

namespace
{
constexpr int kLooks = 20;
constexpr uint32_t kLookPauseMs = 10;

bool IsDone(const CMidiHdr& hdr)
{
    return (hdr.dwFlags.load() & kMhdrDone) != 0;
}
}   // namespace

// One message's header and the port's own copy of its bytes; the header points into the copy,
// so the two live and die together.
struct CMidiOutPort::COutstanding
{
    CMidiHdr m_hdr;
    std::unique_ptr<uint8_t[]> m_pBuffer;
};

CMidiOutPort::CMidiOutPort(IMidiOutApi& api, ISystem& system) : m_api(api), m_system(system) {}

CMidiOutPort::~CMidiOutPort()
{
    Close();
}

bool CMidiOutPort::FindDevice(const std::string& name)
{
    // The name is a zero-terminated text: whatever follows an embedded NUL is not part of it.
    const char* wanted = name.c_str();
    if (wanted[0] != '\0') {
        std::string devName;
        // Bounded by the platform's first error, not by a device count taken earlier.
        for (uint32_t id = 0; m_api.GetDevName(id, devName) == kMidiOk; ++id) {
            if (std::strcmp(wanted, devName.c_str()) == 0) {
                m_nDeviceId = id;
                m_strDeviceName = wanted;
                return true;
            }
        }
    }
    m_nDeviceId = kNoDevice;
    m_strDeviceName.clear();
    return false;
}

bool CMidiOutPort::Open()
{
    if (m_nDeviceId == kNoDevice) {
        return false;
    }
    Close();
    std::unique_ptr<IMidiOutDevice> device;
    if (m_api.Open(m_nDeviceId, device) != kMidiOk || device == nullptr) {
        return false;
    }
    m_hMidiOut = std::move(device);
    return true;
}

void CMidiOutPort::Close()
{
    if (m_hMidiOut == nullptr) {
        return;
    }
    ReleaseDoneOutstanding();
    if (!m_outstanding.empty()) {
        // The device still holds buffers: make it give every one back before it closes.
        (void)m_hMidiOut->Reset();
        ReleaseDoneOutstanding();
    }
    (void)m_hMidiOut->Close();
    // Destroying the device ends every use it makes of our headers; only then may the ones it
    // never gave back (a device that ignored the reset) go.
    m_hMidiOut.reset();
    m_outstanding.clear();
}

void CMidiOutPort::ReleaseDoneOutstanding()
{
    std::erase_if(m_outstanding, [this](const std::unique_ptr<COutstanding>& entry) {
        if (!IsDone(entry->m_hdr)) {
            return false;
        }
        (void)m_hMidiOut->UnprepareHeader(entry->m_hdr);
        return true;
    });
}

bool CMidiOutPort::SendLong(const uint8_t* bytes, uint32_t length)
{
    if (m_hMidiOut == nullptr) {
        return false;
    }
    ReleaseDoneOutstanding();

    std::unique_ptr<COutstanding> entry(new (std::nothrow) COutstanding);
    if (entry == nullptr) {
        return false;
    }
    entry->m_pBuffer.reset(new (std::nothrow) uint8_t[length]);
    if (entry->m_pBuffer == nullptr) {
        return false;
    }
    if (length != 0) {
        std::memcpy(entry->m_pBuffer.get(), bytes, length);
    }
    CMidiHdr& hdr = entry->m_hdr;
    hdr.lpData = entry->m_pBuffer.get();
    hdr.dwBufferLength = length;
    hdr.dwFlags.store(0);

    if (m_hMidiOut->PrepareHeader(hdr) != kMidiOk) {
        return false;
    }
    if (m_hMidiOut->LongMsg(hdr) != kMidiOk) {
        // A device that refused the message yet still holds the buffer keeps it until it lets go.
        if (m_hMidiOut->UnprepareHeader(hdr) == kMidiErrStillPlaying) {
            m_outstanding.push_back(std::move(entry));
        }
        return false;
    }

    for (int look = 0; look < kLooks; ++look) {
        if (m_hMidiOut->Poll(hdr)) {
            (void)m_hMidiOut->UnprepareHeader(hdr);
            return true;
        }
        m_system.Sleep(kLookPauseMs);
    }
    // Timed out: the device may still read the buffer or write the header, so both stay.
    m_outstanding.push_back(std::move(entry));
    return false;
}
