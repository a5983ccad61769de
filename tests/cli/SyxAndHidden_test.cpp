// .syx files and hidden files through tovrex-cli: scan, inspect and send show the same times for
// the same --syx-gap, scan says how many hidden files it passed over, and which kinds of file a
// folder loads (--files).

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
            if (args[0] != "inspect")
                args.insert(args.begin() + 1, {"--files", "all"});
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
    const CRun json = Cli({"scan", "--json", "--files", "all", m_dir.GetPath()});
    ASSERT_EQ(json.m_status, 0) << json.m_err;
    EXPECT_EQ(nlohmann::json::parse(json.m_out)["skipped_hidden"], 1);

    const CRun human = Cli({"scan", "--files", "all", m_dir.GetPath()});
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
    const CRun scan = Cli({"scan", "--files", "all", m_dir.GetPath()});
    EXPECT_EQ(scan.m_status, 1);
    EXPECT_NE(scan.m_err.find("c.syx: " + why), std::string::npos) << scan.m_err;
    const CRun inspect = Cli({"inspect", "--json", bad});
    EXPECT_EQ(inspect.m_status, 1);
    EXPECT_EQ(nlohmann::json::parse(inspect.m_out)["reason"], why);
    const CRun send = Cli({"send", "--dry-run", "--files", "syx", m_dir.GetPath()});
    EXPECT_EQ(send.m_status, 1);
    EXPECT_NE(send.m_err.find("c.syx: " + why), std::string::npos) << send.m_err;
    EXPECT_EQ(send.m_out, "");
}

// A folder with a .mid file loads its .mid files only and says how many .syx files it left
// out; one without loads its .syx files; --files chooses.
TEST(FileChoiceCli, AFolderLoadsItsMidFilesElseItsSyxFilesUnlessChosen)
{
    const auto smf = [] {
        CSmfBuilder a(96, 0);
        a.Track().SysEx(0, {0x43, 0x10, 0x4C, 0x00, 0xF7}).EndOfTrack(96);
        return a.Build();
    };
    CFixtureDir midAndText; // a stray text file under a .syx name
    (void)midAndText.Write("a.mid", smf());
    (void)midAndText.Write("readme.syx", TextBytes("patches for the synth"));
    CFixtureDir twoSyx;
    (void)twoSyx.Write("a.syx", HexBytes("f07e7f0901f7"));
    (void)twoSyx.Write("b.syx", HexBytes("f04110421240007f0041f7"));
    CFixtureDir bankTwice; // each bank as .mid and as .syx, as downloads often ship them
    (void)bankTwice.Write("Bank A.mid", smf());
    (void)bankTwice.Write("Bank A.syx", HexBytes("f0431000f7"));

    const std::string refusedText = "readme.syx: byte 0x70 at offset 0 is outside any F0...F7 message";
    const struct
    {
        const CFixtureDir& m_dir;
        const char* m_files;              // nullptr: no --files
        std::vector<std::string> m_songs; // empty: the scan fails
        int m_leftOutSyx;
        int m_leftOutMid;
    } cases[] = {
        {midAndText, nullptr, {"a.mid"}, 1, 0},
        {midAndText, "mid", {"a.mid"}, 1, 0},
        {midAndText, "syx", {}, 0, 1},
        {midAndText, "all", {}, 0, 0},
        {twoSyx, nullptr, {"a.syx", "b.syx"}, 0, 0},
        {twoSyx, "all", {"a.syx", "b.syx"}, 0, 0},
        {twoSyx, "mid", {}, 2, 0},
        {bankTwice, nullptr, {"Bank A.mid"}, 1, 0},
        {bankTwice, "syx", {"Bank A.syx"}, 0, 1},
        {bankTwice, "all", {"Bank A.mid", "Bank A.syx"}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"scan", "--json"};
        if (c.m_files != nullptr)
            args.insert(args.end(), {"--files", c.m_files});
        args.push_back(c.m_dir.GetPath());
        const std::string what = c.m_dir.GetPath() + " --files " + (c.m_files ? c.m_files : "(none)");
        const CRun scan = Cli(args);
        const nlohmann::json result = nlohmann::json::parse(scan.m_out);
        EXPECT_EQ(scan.m_status, c.m_songs.empty() ? 1 : 0) << what;
        EXPECT_EQ(result["ok"], !c.m_songs.empty()) << what;
        if (c.m_songs.empty())
            continue;
        std::vector<std::string> files;
        for (const auto& song : result["songs"])
            files.push_back(song["file"]);
        EXPECT_EQ(files, c.m_songs) << what;
        EXPECT_EQ(result["left_out_syx"], c.m_leftOutSyx) << what;
        EXPECT_EQ(result["left_out_mid"], c.m_leftOutMid) << what;
    }

    // The refusals name what was chosen.
    const CRun all = Cli({"scan", "--files", "all", midAndText.GetPath()});
    EXPECT_NE(all.m_err.find(refusedText), std::string::npos) << all.m_err;
    const CRun mid = Cli({"scan", "--files", "mid", twoSyx.GetPath()});
    EXPECT_NE(mid.m_err.find("no file whose name ends in \".mid\""), std::string::npos) << mid.m_err;

    // People read the note under the table; a send says it on stderr and sends the .mid file once.
    const CRun human = Cli({"scan", bankTwice.GetPath()});
    ASSERT_EQ(human.m_status, 0) << human.m_err;
    EXPECT_NE(human.m_out.find("left out 1 .syx file (the folder has .mid files; --files all or --files "
                               "syx loads them)\n"),
              std::string::npos)
        << human.m_out;
    const CRun send = Cli({"send", "--dry-run", "--json", bankTwice.GetPath()});
    ASSERT_EQ(send.m_status, 0) << send.m_err;
    const std::vector<nlohmann::json> lines = JsonLines(send.m_out);
    ASSERT_EQ(lines.size(), 2u) << send.m_out;
    EXPECT_EQ(lines[0]["file"], "Bank A.mid");
    EXPECT_NE(send.m_err.find("tovrex-cli: left out 1 .syx file"), std::string::npos) << send.m_err;

    EXPECT_EQ(Cli({"scan", "--files", "both", twoSyx.GetPath()}).m_status, 2);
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
