// The device rules of platform/MidiOutApi.h on every output that runs without a server: the
// tests' fake, the dry run's virtual output and the paced preview's three devices. JACK runs
// them in tests/jack; the ALSA devices need a kernel with MIDI drivers and run only inside the
// VM test bed (tests/alsa).

#include <memory>
#include <string>

#include "platform/PacedMidiOut.h"
#include "platform/VirtualMidiOut.h"
#include "platform/VirtualSystem.h"
#include "support/FakeMidiOut.h"
#include "support/MidiOutContract.h"

namespace {

struct CFakeOutput
{
    static constexpr const char* kName = "Fake";
    static constexpr bool kCarriesPackets = true;

    ::testing::AssertionResult Open(bool held, std::unique_ptr<IMidiOutDevice>& device)
    {
        // Done after some looks, so a device that is looked at too seldom would show.
        m_midi.SetFinish(held ? EFakeFinish::Never : EFakeFinish::AfterLooks, 3);
        const int result = m_midi.Open(0, device);
        return result == kMidiOk ? ::testing::AssertionSuccess()
                                 : ::testing::AssertionFailure() << "open: " << result;
    }
    void Pass() {}

    CFakeMidiOut m_midi{{"Synth"}};
};

struct CVirtualOutput
{
    static constexpr const char* kName = "Virtual";
    static constexpr bool kCarriesPackets = true;

    ::testing::AssertionResult Open(bool /*held*/, std::unique_ptr<IMidiOutDevice>& device)
    {
        const int result = m_midi.Open(0, device);
        return result == kMidiOk ? ::testing::AssertionSuccess()
                                 : ::testing::AssertionFailure() << "open: " << result;
    }
    void Pass() {}

    CVirtualMidiOut m_midi;
};

// The paced preview on a free-running virtual clock: a look's time passes as the engine's step.
template <const char* kDonePace, const char* kHeldPace, bool kPackets> struct CPacedOutput
{
    static constexpr bool kCarriesPackets = kPackets;

    ::testing::AssertionResult Open(bool held, std::unique_ptr<IMidiOutDevice>& device)
    {
        CPace pace;
        std::string why;
        const std::string text = held ? kHeldPace : kDonePace;
        if (!text.empty() && !CPace::Parse(text, pace, why)) {
            return ::testing::AssertionFailure() << text << ": " << why;
        }
        m_midi.SetPace(pace);
        const int result = m_midi.Open(0, device);
        return result == kMidiOk ? ::testing::AssertionSuccess()
                                 : ::testing::AssertionFailure() << "open: " << result;
    }
    void Pass() { m_clock.Sleep(10); }

    CVirtualSystem m_clock;
    CPacedMidiOut m_midi{m_clock, CPace{}};
};

constexpr char kNoPace[] = "";
// Held: a byte a second, so a message of a few bytes is still going out while a test looks.
constexpr char kRawDone[] = "raw:1000000";
constexpr char kRawHeld[] = "raw:1";
// Held: a period of 8.192 s, so the cycle that would write the message is far off.
constexpr char kJackDone[] = "jack:256@48000";
constexpr char kJackHeld[] = "jack:8192@1000";

struct CPacedInstantOutput : CPacedOutput<kNoPace, kNoPace, true>
{
    static constexpr const char* kName = "PacedInstant";
};
struct CPacedRawOutput : CPacedOutput<kRawDone, kRawHeld, true>
{
    static constexpr const char* kName = "PacedRaw";
};
struct CPacedJackOutput : CPacedOutput<kJackDone, kJackHeld, false>
{
    static constexpr const char* kName = "PacedJack";
};

using AllOutputs =
    ::testing::Types<CFakeOutput, CVirtualOutput, CPacedInstantOutput, CPacedRawOutput, CPacedJackOutput>;
INSTANTIATE_TYPED_TEST_SUITE_P(Outputs, MidiOutContract, AllOutputs, CMidiOutputName);

// The virtual and instant devices take every message at once: no header of theirs is ever
// queued, so the rules about queued headers have nothing to hold on them.
using HoldingOutputs = ::testing::Types<CFakeOutput, CPacedRawOutput, CPacedJackOutput>;
INSTANTIATE_TYPED_TEST_SUITE_P(Outputs, MidiOutHeldContract, HoldingOutputs, CMidiOutputName);

} // namespace
