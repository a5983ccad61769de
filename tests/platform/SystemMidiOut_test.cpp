/*
 * Checks how CSystemMidiOut joins the lists of several backends into one numbering, and that the
 * two ALSA backends list without printing. Each scripted backend reads its names, failure and
 * problem text from a CState the fixture owns, so a test edits that state and the next listing
 * sees it. Ids run through the backends in the order they were pushed: raw, seq, jack. The
 * scripted Open never hands out a device: kMidiErrAllocated marks a call that reached an entry,
 * kMidiErrBadDevice one that found none.
 */
#include "platform/SystemMidiOut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/AlsaRawMidiOut.h"
#include "platform/AlsaSeqMidiOut.h"
#include "support/FdCapture.h"

namespace {
// A path with a scripted list; it records which of its entries were opened.
class CScriptedBackend final : public IMidiOutBackend
{
  public:
    // Kept outside the backend because the composite takes ownership of the backend, while the
    // test must still script it and read what was opened.
    struct CState
    {
        std::vector<std::string> m_names;
        bool m_bThrow = false;
        std::string m_strProblem; // what GetListProblem says after a listing
        int m_nLists = 0;
        std::vector<size_t> m_opened;
    };

    explicit CScriptedBackend(CState& state) : m_state(state) {}

    std::vector<std::string> ListDevices() override
    {
        // Counted before the throw, so a listing that fails counts too.
        ++m_state.m_nLists;
        if (m_state.m_bThrow) {
            throw std::runtime_error("listing failed");
        }
        // Open checks its index against this copy, not against m_names, so a name changed after a
        // listing has no effect on Open until the next listing.
        m_listed = m_state.m_names;
        return m_listed;
    }

    int Open(size_t index, std::unique_ptr<IMidiOutDevice>&) override
    {
        if (index >= m_listed.size()) {
            return kMidiErrBadDevice;
        }
        m_state.m_opened.push_back(index);
        return kMidiErrAllocated; // the composite hands the path's answer on unchanged
    }

    std::string GetListProblem() const override { return m_state.m_strProblem; }

  private:
    CState& m_state;
    std::vector<std::string> m_listed;
};

class SystemMidiOutTest : public ::testing::Test
{
  protected:
    SystemMidiOutTest()
    {
        // Ids 0 and 1 are raw entries, ids 2 and 3 jack entries. The empty path between them
        // checks that a path without devices shifts no ids.
        m_raw.m_names = {"USB MIDI Interface MIDI 1", "Port B"};
        m_seq.m_names = {};
        m_jack.m_names = {"synth:midi_in", "receiver:in"};
        std::vector<std::unique_ptr<IMidiOutBackend>> backends;
        backends.push_back(std::make_unique<CScriptedBackend>(m_raw));
        backends.push_back(std::make_unique<CScriptedBackend>(m_seq));
        backends.push_back(std::make_unique<CScriptedBackend>(m_jack));
        m_system = std::make_unique<CSystemMidiOut>(std::move(backends));
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        std::string name;
        // Starting at id 0 makes the composite take a new list, so names changed just before this
        // call are seen. The first id refused ends the walk.
        for (uint32_t id = 0; m_system->GetDevName(id, name) == kMidiOk; ++id) {
            names.push_back(name);
        }
        return names;
    }

    // Declared before m_system and so destroyed after it: the backends it owns hold references to
    // these states.
    CScriptedBackend::CState m_raw, m_seq, m_jack;
    std::unique_ptr<CSystemMidiOut> m_system;
};

TEST_F(SystemMidiOutTest, NumbersTheDevicesOfEveryPathFromZeroInPathOrder)
{
    EXPECT_EQ(m_system->GetNumDevs(), 4u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"USB MIDI Interface MIDI 1", "Port B", "synth:midi_in",
                                                 "receiver:in"}));
}

TEST_F(SystemMidiOutTest, EqualNamesAreNumberedInListOrderSoEveryDeviceCanBeChosen)
{
    // Two identical interfaces, a sequencer port that happens to share their name, and a name
    // that already looks like a numbered one.
    m_raw.m_names = {"Virtual Raw MIDI", "Virtual Raw MIDI", "Virtual Raw MIDI (3)"};
    // The third raw entry already reads "(3)" and keeps its name, so this port, the third with the
    // plain name, becomes "(4)" instead of a second "(3)".
    m_seq.m_names = {"Virtual Raw MIDI"};
    m_jack.m_names = {};
    EXPECT_EQ(Names(), (std::vector<std::string>{"Virtual Raw MIDI", "Virtual Raw MIDI (2)",
                                                 "Virtual Raw MIDI (3)", "Virtual Raw MIDI (4)"}));
    std::unique_ptr<IMidiOutDevice> device;
    // Three raw entries come first, so id 3 is entry 3 - 3 = 0 of the sequencer path, whatever
    // number its shown name carries.
    EXPECT_EQ(m_system->Open(3, device), kMidiErrAllocated);
    EXPECT_EQ(m_seq.m_opened, (std::vector<size_t>{0}));
}

TEST_F(SystemMidiOutTest, OpenReachesTheRightEntryOfTheRightPath)
{
    std::unique_ptr<IMidiOutDevice> device;
    ASSERT_EQ(m_system->GetNumDevs(), 4u);
    // With two raw entries and no sequencer ones, id 3 is jack entry 3 - 2 = 1. Id 4 equals the
    // device count, so it is refused and no path records an open.
    EXPECT_EQ(m_system->Open(3, device), kMidiErrAllocated);
    EXPECT_EQ(m_system->Open(1, device), kMidiErrAllocated);
    EXPECT_EQ(m_system->Open(4, device), kMidiErrBadDevice);
    EXPECT_EQ(m_raw.m_opened, (std::vector<size_t>{1}));
    EXPECT_EQ(m_jack.m_opened, (std::vector<size_t>{1}));
    EXPECT_TRUE(m_seq.m_opened.empty());
}

TEST_F(SystemMidiOutTest, TheListIsTakenAfreshAtDeviceZeroOnlySoAWalkSeesOneList)
{
    std::string name;
    ASSERT_EQ(m_system->GetDevName(0, name), kMidiOk);
    m_raw.m_names = {"Only"}; // a device unplugged during the walk
    ASSERT_EQ(m_system->GetDevName(3, name), kMidiOk);
    EXPECT_EQ(name, "receiver:in");
    // Still one listing: id 3 was answered from the list taken for id 0, although the raw path has
    // fewer names by now.
    EXPECT_EQ(m_raw.m_nLists, 1);

    // The next walk (and Open) sees the new list.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Only", "synth:midi_in", "receiver:in"}));
    std::unique_ptr<IMidiOutDevice> device;
    // One raw entry is left, so id 1, which was "Port B" before, now means jack entry 1 - 1 = 0.
    EXPECT_EQ(m_system->Open(1, device), kMidiErrAllocated);
    EXPECT_EQ(m_jack.m_opened, (std::vector<size_t>{0}));
}

TEST_F(SystemMidiOutTest, APathThatFailsToListOnlyLosesItsOwnDevices)
{
    m_raw.m_bThrow = true;
    // The exception must not leave the composite, and the jack devices move up to ids 0 and 1.
    EXPECT_EQ(Names(), (std::vector<std::string>{"synth:midi_in", "receiver:in"}));
    EXPECT_EQ(m_system->GetNumDevs(), 2u);
}

TEST_F(SystemMidiOutTest, ThePathsThatDidNotAnswerAreNamedTogether)
{
    EXPECT_EQ(m_system->GetListProblems(), "");
    m_jack.m_strProblem = "JACK server not responding";
    EXPECT_EQ(m_system->GetListProblems(), "JACK server not responding");
    m_raw.m_strProblem = "rawmidi stuck";
    // The texts are joined in path order, not in the order they were set, and the silent sequencer
    // path adds no separator.
    EXPECT_EQ(m_system->GetListProblems(), "rawmidi stuck; JACK server not responding");
}

TEST_F(SystemMidiOutTest, NoPathsMeansNoDevices)
{
    CSystemMidiOut none{std::vector<std::unique_ptr<IMidiOutBackend>>{}};
    std::string name = "unchanged";
    EXPECT_EQ(none.GetNumDevs(), 0u);
    EXPECT_EQ(none.GetDevName(0, name), kMidiErrBadDevice);
    std::unique_ptr<IMidiOutDevice> device;
    EXPECT_EQ(none.Open(0, device), kMidiErrBadDevice);
    EXPECT_EQ(device, nullptr);
}

// The ALSA paths on this machine: without /dev/snd there is nothing to list, and alsa-lib must
// not print its "cannot open" complaints. Where sound devices exist, listing is still quiet.
TEST(AlsaMidiOut, ListingIsQuietAndFindsNothingWithoutSoundDevices)
{
    CAlsaRawMidiOut raw;
    CAlsaSeqMidiOut seq;
    // Starts after both backends are built, so the captured output is that of the listings and the
    // two opens.
    CFdCapture capture;
    const std::vector<std::string> rawNames = raw.ListDevices();
    const std::vector<std::string> seqNames = seq.ListDevices();
    std::unique_ptr<IMidiOutDevice> device;
    // An index equal to the list's size is one past its end, so the refusal can be checked on a
    // machine with any number of devices.
    const int rawOpen = raw.Open(rawNames.size(), device);
    const int seqOpen = seq.Open(seqNames.size(), device);
    capture.Stop();

    EXPECT_EQ(capture.GetOut(), "");
    EXPECT_EQ(capture.GetErr(), "");
    EXPECT_EQ(rawOpen, kMidiErrBadDevice);
    EXPECT_EQ(seqOpen, kMidiErrBadDevice);
    if (!std::filesystem::exists("/dev/snd")) {
        EXPECT_EQ(rawNames, std::vector<std::string>{});
        EXPECT_EQ(seqNames, std::vector<std::string>{});
    }
}

} // namespace
