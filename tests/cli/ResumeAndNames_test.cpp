// Names that look alike: a file or device named with a byte shown as \xNN beside one whose name
// is, byte for byte, that shown form. --from and --device follow one rule (the exact bytes or the
// shown form, and nothing that two entries answer to), and a run that stops says how to go on
// with arguments that name the file it stopped in and no other.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "CliHost.h"
#include "SendCommand.h"
#include "platform/VirtualSystem.h"
#include "support/CliRun.h"
#include "support/FakeMidiOut.h"
#include "support/SmfBuilder.h"

namespace {

// The name of byte 01 is shown as \x01.mid, which is the name of the second file, byte for byte.
const std::string kControl = "\x01.mid";
const std::string kLiteral = "\\x01.mid";

// One message per file, its second byte the file's number: 1 (kControl), 2 (kLiteral), 3 (b.mid),
// in list order.
class LookAlikeNamesTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        int number = 1;
        for (const std::string& name : {kControl, kLiteral, std::string("b.mid")}) {
            CSmfBuilder smf(96, 0);
            smf.Track().SysEx(0, {0x7D, static_cast<uint8_t>(number++), 0x00, 0xF7}).EndOfTrack(0);
            (void)m_dir.Write(name, smf.Build());
        }
    }

    // The numbers of the files a dry run with these arguments sent from, in order.
    std::vector<int> SentFrom(const std::vector<std::string>& args, CRun& run) const
    {
        std::vector<std::string> all{"send", "--dry-run", "--json"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(m_dir.GetPath());
        run = Cli(all);
        std::vector<int> numbers;
        for (const nlohmann::json& line : ParseJsonLines(run.m_out)) {
            if (line.contains("data")) {
                std::string bytes;
                EXPECT_TRUE(DecodeHex(line["data"].get<std::string>(), bytes));
                numbers.push_back(bytes.size() > 2 ? bytes[2] : -1);
            }
        }
        return numbers;
    }

    CFixtureDir m_dir;
};

TEST_F(LookAlikeNamesTest, FromTakesTheFileNamedByItsBytesOrAsShownAndRefusesANameTwoFilesAnswerTo)
{
    const struct
    {
        const char* m_szLabel;
        std::vector<std::string> m_args;
        int m_nStatus;
        std::vector<int> m_sent;
        std::string m_err; // all of stderr
    } cases[] = {
        {"TheShownFormOfOneIsTheBytesOfTheOther",
         {"--from", kLiteral},
         kExitUsage,
         {},
         "tovrex-cli: --from: \"\\x5cx01.mid\" names 2 files (by their bytes or as shown); give one of "
         "them:\n"
         "  \\x01.mid  (--from-hex 012e6d6964)\n"
         "  \\x5cx01.mid  (--from '\\x5cx01.mid')\n"},
        {"TheControlByteItself", {"--from", kControl}, kExitOk, {1, 2, 3}, ""},
        {"TheControlByHex", {"--from-hex", "012e6d6964"}, kExitOk, {1, 2, 3}, ""},
        {"TheLiteralAsShown", {"--from", "\\x5cx01.mid"}, kExitOk, {2, 3}, ""},
        {"TheLiteralByHexInUpperCase", {"--from-hex", "5C7830312E6D6964"}, kExitOk, {2, 3}, ""},
        {"HexIsNeverTheShownForm",
         {"--from-hex", HexString("\\x5cx01.mid")},
         kExitUsage,
         {},
         "tovrex-cli: --from-hex: no file named \"\\x5cx5cx01.mid\" in " + m_dir.GetPath() +
             "; give a file name as `tovrex-cli scan` lists it\n"},
        // Every byte counts: a NUL after the name is not the end of it.
        {"HexComparesEveryByte",
         {"--from-hex", "622e6d696400"},
         kExitUsage,
         {},
         "tovrex-cli: --from-hex: no file named \"b.mid\\x00\" in " + m_dir.GetPath() +
             "; give a file name as `tovrex-cli scan` lists it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szLabel);
        CRun run;
        EXPECT_EQ(SentFrom(c.m_args, run), c.m_sent);
        EXPECT_EQ(run.m_status, c.m_nStatus);
        EXPECT_EQ(run.m_err, c.m_err);
    }
    CRun both;
    (void)SentFrom({"--from", "b.mid", "--from-hex", "622e6d6964"}, both);
    EXPECT_EQ(both.m_status, kExitUsage);
}

// The run stops in each file in turn; what it says to go on with, given back, starts the next
// run at that file, which a --from with the shown form of the first file would not.
TEST_F(LookAlikeNamesTest, TheResumeHintNamesTheFileTheRunStoppedInAndNoOther)
{
    const struct
    {
        std::string m_strHint;
        std::vector<std::string> m_args;
    } cases[] = {
        {"--from-hex 012e6d6964", {"--from-hex", "012e6d6964"}},
        {"--from '\\x5cx01.mid'", {"--from", "\\x5cx01.mid"}},
        {"--from 'b.mid'", {"--from", "b.mid"}},
    };
    for (size_t failing = 0; failing < std::size(cases); ++failing) {
        SCOPED_TRACE(cases[failing].m_strHint);
        for (const bool json : {false, true}) {
            CVirtualSystem system;
            CFakeMidiOut midi({"Synth"}, &system);
            midi.SetFinishFor(failing, EFakeFinish::FailLongMsg);
            const std::atomic<int> interrupts{0};
            CSendOptions options;
            options.m_strFolder = m_dir.GetPath();
            options.m_bJson = json;
            const CSendContext context{midi, system, "Synth", interrupts, EProgressStyle::None, nullptr};
            std::ostringstream out;
            std::ostringstream err;
            EXPECT_EQ(RunSend(options, context, out, err), kExitFailed);
            if (json) {
                const std::vector<nlohmann::json> lines = ParseJsonLines(out.str());
                ASSERT_EQ(lines.size(), 1u) << out.str();
                EXPECT_EQ(lines[0]["resume_args"], nlohmann::json(cases[failing].m_args)) << out.str();
            } else {
                EXPECT_NE(err.str().find("tovrex-cli: to go on from there, run the same command with " +
                                         cases[failing].m_strHint + "\n"),
                          std::string::npos)
                    << err.str();
            }
        }
        CRun resumed;
        const std::vector<int> sent = SentFrom(cases[failing].m_args, resumed);
        EXPECT_EQ(resumed.m_status, kExitOk) << resumed.m_err;
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), static_cast<int>(failing) + 1);
    }
}

// --device (and --device-hex, by bytes only) by the same rule; what the output would take for
// another device is not chosen.
TEST(DeviceNames, DeviceTakesTheOneDeviceNamedByItsBytesOrAsShownAndEveryByteCounts)
{
    CFixtureDir dir;
    CSmfBuilder smf(96, 0);
    smf.Track().SysEx(0, {0x7D, 0x01, 0x00, 0xF7}).EndOfTrack(0);
    (void)dir.Write("A.mid", smf.Build());
    const std::vector<std::string> lookAlike = {"t\\xff:in", "t\xFF:in"};
    const std::string nulAndMore("rec:in\0b", 8);
    const struct
    {
        const char* m_szLabel;
        std::vector<std::string> m_devices;
        std::string m_strGiven;
        bool m_bHex;
        int m_nStatus;
        std::optional<uint32_t> m_device; // the device the message went to
    } cases[] = {
        {"TheShownFormOfOneIsTheBytesOfTheOther", lookAlike, "t\\xff:in", false, kExitUsage, std::nullopt},
        {"TheLiteralByHex", lookAlike, "t\\xff:in", true, kExitOk, 0},
        {"TheLiteralAsShown", lookAlike, "t\\x5cxff:in", false, kExitOk, 0},
        {"TheByteItself", lookAlike, "t\xFF:in", false, kExitOk, 1},
        {"ByNumber", lookAlike, "1", false, kExitOk, 1},
        {"HexComparesEveryByte", {"rec:in"}, std::string("rec:in\0", 7), true, kExitNoDevice, std::nullopt},
        {"ANulAsShown", {"rec:in"}, "rec:in\\x00", false, kExitNoDevice, std::nullopt},
        // The output finds a device by the name up to a NUL: it would open the other one.
        {"ANameTheOutputTakesForAnEarlierOne",
         {"rec:in", nulAndMore},
         nulAndMore,
         true,
         kExitNoDevice,
         std::nullopt},
        {"OneItWouldTakeALaterOneFor", {nulAndMore, "rec:in"}, "rec:in", false, kExitNoDevice, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szLabel);
        CVirtualSystem system;
        CFakeMidiOut midi(c.m_devices, &system);
        const std::atomic<int> interrupts{0};
        CSendOptions options;
        options.m_strFolder = dir.GetPath();
        options.m_bDeviceExact = c.m_bHex;
        const CSendContext context{midi, system, c.m_strGiven, interrupts, EProgressStyle::None, nullptr};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunSend(options, context, out, err), c.m_nStatus) << err.str();
        const std::vector<CFakeSent> sent = midi.GetSent();
        EXPECT_EQ(sent.size(), c.m_device ? 1u : 0u);
        if (c.m_device && !sent.empty()) {
            EXPECT_EQ(sent.front().m_nDevice, *c.m_device);
        }
        if (!c.m_device) {
            EXPECT_EQ(midi.GetOpenCount(), 0);
        }
    }
}

} // namespace
