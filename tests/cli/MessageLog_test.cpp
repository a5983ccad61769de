#include "MessageLog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "SendCommand.h"
#include "platform/ObservedMidiOut.h"
#include "platform/VirtualSystem.h"
#include "sender/SmfSender.h"
#include "songs/SongList.h"
#include "support/CliRun.h"
#include "support/FakeMidiOut.h"
#include "support/SmfBuilder.h"

namespace {

// Each printed message as [file, data], then the result line as it is.
std::vector<nlohmann::json> Messages(const std::string& jsonLines)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(jsonLines);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json parsed = nlohmann::json::parse(line);
        lines.push_back(parsed.contains("data") ? nlohmann::json::array({parsed["file"], parsed["data"]})
                                                : parsed["result"]);
    }
    return lines;
}

// a.mid: a message, then a dump stored as three packets; b.mid: a message; c.mid: a dump of
// two packets, then a message. The lines take bytes and file from the list, so every file
// boundary and every packet (alone or joined) must fall where the output's messages do.
class MessageLinesTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        CSmfBuilder a(96, 0);
        a.Track()
            .SysEx(0, {0x7D, 0x0A, 0x0A, 0xF7})
            .SysEx(96, {0x7D, 0x01})
            .Escape(96, {0x02, 0x03})
            .Escape(96, {0x04, 0xF7})
            .EndOfTrack(0);
        (void)m_dir.Write("a.mid", a.Build());
        CSmfBuilder b(96, 0);
        b.Track().SysEx(48, {0x7D, 0x0B, 0x0B, 0xF7}).EndOfTrack(0);
        (void)m_dir.Write("b.mid", b.Build());
        CSmfBuilder c(96, 0);
        c.Track()
            .SysEx(0, {0x7D, 0x05})
            .Escape(10, {0x06, 0xF7})
            .SysEx(10, {0x7D, 0x0C, 0x0C, 0xF7})
            .EndOfTrack(0);
        (void)m_dir.Write("c.mid", c.Build());
    }

    CFixtureDir m_dir;
};

TEST_F(MessageLinesTest, NameEachMessageByItsOwnFileWithTheBytesTheOutputTook)
{
    const nlohmann::json kApart = nlohmann::json::array({
        {"a.mid", "f07d0a0af7"},
        {"a.mid", "f07d01"},
        {"a.mid", "0203"},
        {"a.mid", "04f7"},
        {"b.mid", "f07d0b0bf7"},
        {"c.mid", "f07d05"},
        {"c.mid", "06f7"},
        {"c.mid", "f07d0c0cf7"},
        "Complete",
    });
    const nlohmann::json kJoined = nlohmann::json::array({
        {"a.mid", "f07d0a0af7"},
        {"a.mid", "f07d01020304f7"},
        {"b.mid", "f07d0b0bf7"},
        {"c.mid", "f07d0506f7"},
        {"c.mid", "f07d0c0cf7"},
        "Complete",
    });
    const nlohmann::json kJoinedFromB = nlohmann::json::array({
        {"b.mid", "f07d0b0bf7"},
        {"c.mid", "f07d0506f7"},
        {"c.mid", "f07d0c0cf7"},
        "Complete",
    });
    const struct
    {
        std::vector<std::string> m_options;
        nlohmann::json m_expected;
    } kCases[] = {
        {{}, kApart},
        {{"--pace", "raw:3125"}, kApart},
        {{"--pace", "jack:256@48000"}, kJoined},
        {{"--pace", "jack:256@48000", "--from", "b.mid"}, kJoinedFromB},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {"send", "--dry-run", "--json"};
        args.insert(args.end(), c.m_options.begin(), c.m_options.end());
        args.push_back(m_dir.GetPath());
        SCOPED_TRACE(testing::PrintToString(c.m_options));
        const CRun run = Cli(args);
        EXPECT_EQ(run.m_status, kExitOk) << run.m_err;
        EXPECT_EQ(nlohmann::json(Messages(run.m_out)), c.m_expected) << run.m_out;
    }
}

// A packet the device refused cuts the dump; the F7 that closes it on the wire is no record of
// the list, and its line shows it as the device took it.
TEST_F(MessageLinesTest, ARealSendShowsTheF7ThatClosesACutDumpAsTheDeviceTookIt)
{
    CVirtualSystem system;
    CFakeMidiOut midi({"Synth"}, &system);
    midi.SetFinishFor(2, EFakeFinish::FailLongMsg); // a.mid's second packet
    CMessageLog log(system);
    CObservedMidiOut observed(midi,
                              [&log](const uint8_t* bytes, uint32_t length) { log.Add(bytes, length); });
    CSendOptions options;
    options.m_bJson = true;
    options.m_strDevice = "Synth";
    options.m_strFolder = m_dir.GetPath();
    std::atomic<int> interrupts{0};
    const CSendContext context{observed, system, "Synth", interrupts, EProgressStyle::None, &log};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunSend(options, context, out, err), kExitFailed) << err.str();
    EXPECT_EQ(nlohmann::json(Messages(out.str())), nlohmann::json::array({
                                                       {"a.mid", "f07d0a0af7"},
                                                       {"a.mid", "f07d01"},
                                                       {"a.mid", "f7"},
                                                       "Error",
                                                   }))
        << out.str();
}

std::unique_ptr<CSong> SongOf(const std::vector<CBytes>& messages)
{
    auto song = std::make_unique<CSong>();
    for (const CBytes& message : messages) {
        (void)song->m_events.AddEvent(0, static_cast<uint32_t>(message.size()), message.data());
    }
    (void)song->m_events.AddEvent(0, 0, nullptr);
    return song;
}

// The log keeps a time per message, as the difference from the one before: every time comes back
// exact, steps of any size and the clock's wrap past 2^32 included, across several takes; only
// bytes that are not the list's are kept, and nothing from before it follows a run.
TEST(MessageLog, GivesBackEveryTimeExactlyAndOnlyTheBytesThatAreNotTheList)
{
    CVirtualSystem clock(0xFFFFF000u, true);
    CFakeMidiOut midi({"Synth"}, &clock);
    CSmfSender sender(midi, clock);
    CSongList list(sender);
    const CBytes one = {0xF0, 0x7D, 0x01, 0x01, 0xF7};
    const CBytes two = {0xF0, 0x7D, 0x02, 0x02, 0xF7};
    ASSERT_EQ(list.AddSong(SongOf({one, two, one}), "x.mid"), 1);
    ASSERT_EQ(list.AddSong(SongOf({two, two, one, two, one}), "y.mid"), 1);

    CMessageLog log(clock);
    log.Add(one.data(), 5); // before it follows a run: not kept
    log.Follow(list, 0, sender.GetPort());
    const CBytes f7 = {0xF7};
    // [clock step before the message, its bytes]: the list's, but for the third, the sixth and
    // the ninth (past the list's end).
    const std::vector<std::pair<uint32_t, CBytes>> kAdded = {{0, one},      {0, two},           {10, f7},
                                                             {127, two},    {128, two},         {0xFFF, two},
                                                             {0x4000, two}, {0x0FFFFFFFu, one}, {1, one}};
    std::vector<std::pair<uint32_t, CBytes>> taken;
    const auto takeAll = [&] {
        log.TakeAll().ForEach([&](uint32_t ms, std::vector<uint8_t>* bytes) {
            taken.emplace_back(ms, bytes != nullptr ? *bytes : CBytes{});
        });
    };
    std::vector<std::pair<uint32_t, CBytes>> expected;
    for (size_t i = 0; i < kAdded.size(); ++i) {
        clock.Advance(kAdded[i].first);
        log.Add(kAdded[i].second.data(), static_cast<uint32_t>(kAdded[i].second.size()));
        expected.emplace_back(clock.NowMs(), i == 2 || i == 5 || i == 8 ? kAdded[i].second : CBytes{});
        if (i == 3 || i == 4) {
            takeAll(); // one take in the middle, one of nothing
        }
    }
    takeAll();
    EXPECT_EQ(taken, expected);
}

} // namespace
