// .syx files and hidden files through tovrex-cli: scan, inspect and send show the same times for
// the same --syx-gap, and scan says how many hidden files it passed over.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/SmfBuilder.h"

namespace {
std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// A.mid (one message at tick 0, its end at 96: 500 ms), b.syx (an 11-byte patch and a 6-byte
// reset), and a side file ._b.syx that holds no MIDI at all.
class SyxCliTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        CSmfBuilder a(96, 0);
        a.Track().SysEx(0, {0x43, 0x10, 0x4C, 0x00, 0xF7}).EndOfTrack(96);
        (void)m_dir.Write("A.mid", a.Build());
        m_strSyx = m_dir.Write("b.syx", HexBytes("f04110421240007f0041f7f07e7f0901f7"));
        (void)m_dir.Write("._b.syx", HexBytes("0005160700020000"));
    }

    CFixtureDir m_dir;
    std::string m_strSyx;
};

TEST_F(SyxCliTest, ScanInspectAndTheDryRunShowTheSameSyxTimesForAGap)
{
    // 11 bytes on the cable (3.52 ms) plus the gap, in 2.5 ms ticks rounded up; then 6 bytes.
    const struct
    {
        const char* m_gap;
        nlohmann::json m_events;
        std::vector<uint32_t> m_sentMs; // the dry run: A.mid's message, then b.syx's two
    } cases[] = {
        {nullptr, {{0, "f04110421240007f0041f7"}, {22, "f07e7f0901f7"}, {43, ""}}, {10, 510, 570}},
        {"0", {{0, "f04110421240007f0041f7"}, {2, "f07e7f0901f7"}, {3, ""}}, {10, 510, 520}},
        {"200", {{0, "f04110421240007f0041f7"}, {82, "f07e7f0901f7"}, {163, ""}}, {10, 510, 720}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> gap;
        if (c.m_gap != nullptr)
            gap = {"--syx-gap", c.m_gap};
        const auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin() + 1, gap.begin(), gap.end());
            return Cli(args);
        };
        const std::string what = c.m_gap == nullptr ? "default gap" : c.m_gap;

        const CRun scan = with({"scan", "--json", m_dir.GetPath()});
        ASSERT_EQ(scan.m_status, 0) << what << scan.m_err;
        const nlohmann::json songs = nlohmann::json::parse(scan.m_out)["songs"];
        ASSERT_EQ(songs.size(), 2u) << what;
        EXPECT_EQ(songs[1]["file"], "b.syx") << what;
        EXPECT_EQ(songs[1]["events"], c.m_events) << what;
        EXPECT_EQ(songs[1]["tick_rate"], 1677721) << what;
        EXPECT_EQ(songs[1]["name_hex"], "526f6c616e64") << what; // "Roland"

        const CRun inspect = with({"inspect", "--json", m_strSyx});
        ASSERT_EQ(inspect.m_status, 0) << what << inspect.m_err;
        EXPECT_EQ(nlohmann::json::parse(inspect.m_out)["events"], c.m_events) << what;

        const CRun send = with({"send", "--dry-run", "--json", m_dir.GetPath()});
        ASSERT_EQ(send.m_status, 0) << what << send.m_err;
        const std::vector<nlohmann::json> lines = JsonLines(send.m_out);
        ASSERT_EQ(lines.size(), 4u) << what << send.m_out;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(lines[i]["ms"], c.m_sentMs[i]) << what << " message " << i;
        EXPECT_EQ(lines[2]["file"], "b.syx") << what;
        EXPECT_EQ(lines[3]["result"], "Complete") << what;
    }
}

TEST_F(SyxCliTest, ScanCountsTheHiddenFilesItPassedOver)
{
    const CRun json = Cli({"scan", "--json", m_dir.GetPath()});
    ASSERT_EQ(json.m_status, 0) << json.m_err;
    EXPECT_EQ(nlohmann::json::parse(json.m_out)["skipped_hidden"], 1);

    const CRun human = Cli({"scan", m_dir.GetPath()});
    ASSERT_EQ(human.m_status, 0) << human.m_err;
    EXPECT_EQ(human.m_out, "FILE   MESSAGES  NAME    COPYRIGHT\n"
                           "A.mid         1\n"
                           "b.syx         2  Roland\n"
                           "skipped 1 hidden .mid or .syx file (names starting with \".\")\n");

    // Only hidden files left: the scan fails and the reason says what was passed over.
    CFixtureDir hidden;
    (void)hidden.Write("._a.mid", HexBytes("00051607"));
    (void)hidden.Write(".b.syx", HexBytes("f07e7f0901f7"));
    const CRun failed = Cli({"scan", "--json", hidden.GetPath()});
    EXPECT_EQ(failed.m_status, 1);
    const nlohmann::json result = nlohmann::json::parse(failed.m_out);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["skipped_hidden"], 2);
    EXPECT_EQ(result["reason"],
              "no file whose name ends in \".mid\" or \".syx\" (2 hidden ones, named with a "
              "leading \".\", passed over)");
}

TEST_F(SyxCliTest, ARefusedSyxFileIsNamedWithTheOffsetByScanInspectAndSend)
{
    const std::string bad = m_dir.Write("c.syx", HexBytes("f0411042f7f04110"));
    const std::string why = "the message at offset 5 has no F7: the file ends inside it";
    const CRun scan = Cli({"scan", m_dir.GetPath()});
    EXPECT_EQ(scan.m_status, 1);
    EXPECT_NE(scan.m_err.find("c.syx: " + why), std::string::npos) << scan.m_err;
    const CRun inspect = Cli({"inspect", "--json", bad});
    EXPECT_EQ(inspect.m_status, 1);
    EXPECT_EQ(nlohmann::json::parse(inspect.m_out)["reason"], why);
    const CRun send = Cli({"send", "--dry-run", m_dir.GetPath()});
    EXPECT_EQ(send.m_status, 1);
    EXPECT_NE(send.m_err.find("c.syx: " + why), std::string::npos) << send.m_err;
    EXPECT_EQ(send.m_out, "");
}

TEST_F(SyxCliTest, AGapOutsideZeroToOneMinuteIsBadUsage)
{
    for (const char* command : {"scan", "inspect", "send"}) {
        for (const char* gap : {"-1", "60001", "ten", ""}) {
            std::vector<std::string> args = {command, "--syx-gap", gap};
            if (std::string(command) == "send")
                args.push_back("--dry-run");
            args.push_back(std::string(command) == "inspect" ? m_strSyx : m_dir.GetPath());
            const CRun run = Cli(args);
            EXPECT_EQ(run.m_status, 2) << command << " --syx-gap '" << gap << "'";
            EXPECT_NE(run.m_err.find("--syx-gap"), std::string::npos)
                << command << " " << gap << ": " << run.m_err;
        }
    }
    EXPECT_EQ(Cli({"scan", "--syx-gap", "60000", m_dir.GetPath()}).m_status, 0);
}
} // namespace
