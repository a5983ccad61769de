// The device rules of platform/MidiOutApi.h on the JACK device, connected to a receiving client
// of our own on a private jackd (each test starts its own). Where jackd cannot start, these tests
// fail: a green run must mean the device was tried.

#include <memory>
#include <string>

#include "platform/JackMidiOut.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"
#include "support/MidiOutContract.h"

namespace {
struct CJackOutput
{
    static constexpr const char* kName = "Jack";
    static constexpr bool kCarriesPackets = false;

    ::testing::AssertionResult Open(bool held, std::unique_ptr<IMidiOutDevice>& device)
    {
        if (!m_server.IsRunning()) {
            return ::testing::AssertionFailure() << m_server.GetError();
        }
        m_receiver = std::make_unique<CJackReceiver>("receiver");
        if (!m_receiver->IsRunning()) {
            return ::testing::AssertionFailure() << m_receiver->GetError();
        }
        const int result = m_jack.OpenPort(m_receiver->GetPortName(), device);
        if (result != kMidiOk) {
            return ::testing::AssertionFailure() << "open: " << result;
        }
        if (held) {
            // A port connected nowhere keeps what it is given rather than let it be swallowed.
            // A few cycles of another client make sure the server runs the graph without it.
            m_receiver->Close();
            CJackReceiver ticker("ticker");
            if (!ticker.IsRunning() || !ticker.WaitForCycles(4)) {
                return ::testing::AssertionFailure()
                       << "no cycles after the receiver went: " << ticker.GetError();
            }
        }
        return ::testing::AssertionSuccess();
    }
    void Pass() {}

    CJackServer m_server; // before every client of the process
    std::unique_ptr<CJackReceiver> m_receiver;
    CJackMidiOut m_jack{"contract"};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Outputs, MidiOutContract, CJackOutput, CMidiOutputName);
INSTANTIATE_TYPED_TEST_SUITE_P(Outputs, MidiOutHeldContract, CJackOutput, CMidiOutputName);

} // namespace
