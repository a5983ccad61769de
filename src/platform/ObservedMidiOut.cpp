#include "platform/ObservedMidiOut.h"

namespace {

class CObservedDevice final : public IMidiOutDevice
{
  public:
    CObservedDevice(std::unique_ptr<IMidiOutDevice> inner, CObservedMidiOut::CTakenCallback onTaken)
        : m_pInner(std::move(inner)), m_onTaken(std::move(onTaken))
    {}

    int PrepareHeader(CMidiHdr& hdr) override { return m_pInner->PrepareHeader(hdr); }
    int LongMsg(CMidiHdr& hdr) override
    {
        const int result = m_pInner->LongMsg(hdr);
        if (result == kMidiOk) {
            m_pWatched = &hdr;
        }
        return result;
    }
    bool Poll(CMidiHdr& hdr) override
    {
        const bool done = m_pInner->Poll(hdr);
        // Reported once, at the look that found it done: a cut header is never looked at again.
        if (done && &hdr == m_pWatched) {
            m_pWatched = nullptr;
            if (m_onTaken) {
                m_onTaken(hdr.lpData, hdr.dwBufferLength);
            }
        }
        return done;
    }
    int UnprepareHeader(CMidiHdr& hdr) override { return m_pInner->UnprepareHeader(hdr); }
    int Reset() override
    {
        m_pWatched = nullptr;
        return m_pInner->Reset();
    }
    [[nodiscard]] uint64_t GetProgress() const override { return m_pInner->GetProgress(); }
    [[nodiscard]] uint32_t GetStallLimitMs() const override { return m_pInner->GetStallLimitMs(); }
    uint32_t Cut(CMidiHdr& hdr) override
    {
        m_pWatched = nullptr;
        return m_pInner->Cut(hdr);
    }
    [[nodiscard]] std::string GetErrorText() const override { return m_pInner->GetErrorText(); }
    [[nodiscard]] bool CutCountIsLowerBound() const override { return m_pInner->CutCountIsLowerBound(); }
    [[nodiscard]] bool CheckGone() override { return m_pInner->CheckGone(); }
    [[nodiscard]] uint32_t GetMaxMessageSize() const override { return m_pInner->GetMaxMessageSize(); }
    [[nodiscard]] bool FailureLosesEarlier() const override { return m_pInner->FailureLosesEarlier(); }
    [[nodiscard]] uint32_t GetDeliveryDoubts() const override { return m_pInner->GetDeliveryDoubts(); }
    [[nodiscard]] bool CarriesPackets() const override { return m_pInner->CarriesPackets(); }
    int Close() override { return m_pInner->Close(); }

  private:
    std::unique_ptr<IMidiOutDevice> m_pInner;
    CObservedMidiOut::CTakenCallback m_onTaken;
    CMidiHdr* m_pWatched = nullptr; // the message queued last, until it is reported or given up
};

} // namespace

CObservedMidiOut::CObservedMidiOut(IMidiOutApi& inner, CTakenCallback onTaken)
    : m_inner(inner), m_onTaken(std::move(onTaken))
{}

int CObservedMidiOut::Open(uint32_t id, std::unique_ptr<IMidiOutDevice>& device)
{
    std::unique_ptr<IMidiOutDevice> inner;
    const int result = m_inner.Open(id, inner);
    if (result == kMidiOk && inner != nullptr) {
        device = std::make_unique<CObservedDevice>(std::move(inner), m_onTaken);
    }
    return result;
}
