// tovrex-cli inspect: the JSON contract for loaded and refused files, the human listing, and the
// exit statuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "CliHost.h"
#include "support/SmfBuilder.h"

namespace {
struct CInspectRun
{
    int m_nStatus;
    std::string m_strOut;
    std::string m_strErr;
};

CInspectRun Inspect(std::vector<std::string> args)
{
    args.insert(args.begin(), {"tovrex-cli", "inspect"});
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

class InspectCommand : public testing::Test
{
  protected:
    InspectCommand()
    {
        using namespace std::string_view_literals;
        CSmfBuilder smf(480);
        smf.Track().Name(0, "Bank\0A"sv).Copyright(0, "(c) 1991").Tempo(0, 250000).EndOfTrack(0);
        smf.Track()
            .SysEx(0, HexBytes("41 10 42 12 F7"))
            .SysEx(480, HexBytes("43 10 4C 00 00 F7"))
            .EndOfTrack(1440);
        m_strLoaded = m_dir.Write("Bank.mid", smf.Build());
        m_strRefused = m_dir.Write("Short.mid", HexBytes("4D546864 00000006"));
    }

    CFixtureDir m_dir;
    std::string m_strLoaded;
    std::string m_strRefused;
};
} // namespace

TEST_F(InspectCommand, JsonOfLoadedAndRefusedFilesInArgumentOrder)
{
    const CInspectRun run = Inspect({"--json", m_strRefused, m_strLoaded});

    EXPECT_EQ(run.m_nStatus, 1);
    EXPECT_EQ(run.m_strErr, "");
    const std::vector<nlohmann::json> expected{
        {{"file", m_strRefused}, {"loaded", false}, {"reason", "file too small (8 bytes)"}},
        {{"file", m_strLoaded},
         {"loaded", true},
         {"name_hex", "42616e6b0041"},
         {"copyright_hex", "2863292031393931"},
         {"name", "Bank"},
         {"copyright", "(c) 1991"},
         {"tick_rate", 1610613},
         {"events", {{0, "f041104212f7"}, {96, "f043104c0000f7"}, {384, ""}}}},
    };
    EXPECT_EQ(JsonLines(run.m_strOut), expected);
}

TEST_F(InspectCommand, JsonKeepsTheContractsFieldOrderOnOneLine)
{
    const CInspectRun run = Inspect({"--json", m_strLoaded});
    EXPECT_EQ(run.m_nStatus, 0);
    EXPECT_EQ(run.m_strOut,
              "{\"file\":\"" + m_strLoaded +
                  "\",\"loaded\":true,\"name_hex\":\"42616e6b0041\",\"copyright_hex\":\"2863292031393931\","
                  "\"name\":\"Bank\",\"copyright\":\"(c) "
                  "1991\",\"tick_rate\":1610613,\"events\":[[0,\"f041104212f7\"],[96,\"f043104c0000f7\"],["
                  "384,\"\"]]}\n");
}

TEST_F(InspectCommand, HumanListingShowsTextsRecordsAndWhyAFileIsRefused)
{
    const CInspectRun run = Inspect({m_strLoaded, m_strRefused, m_dir.GetPath() + "/missing.mid"});

    EXPECT_EQ(run.m_nStatus, 1);
    // The name shows up to its NUL, as it would in the window.
    EXPECT_EQ(run.m_strOut, m_strLoaded +
                                "\n"
                                "  name       Bank\n"
                                "  copyright  (c) 1991\n"
                                "  tick rate  1610613 (240.0 BPM)\n"
                                "  messages   2 SysEx, end at tick 384\n"
                                "    time  bytes  data\n"
                                "       0      6  f0 41 10 42 12 f7\n"
                                "      96      7  f0 43 10 4c 00 00 f7\n"
                                "     384         end\n"
                                "\n" +
                                m_strRefused + "\n  refused    file too small (8 bytes)\n\n" +
                                m_dir.GetPath() +
                                "/missing.mid\n  refused    cannot open: No such file or directory\n");
}

TEST(InspectCommandText, LegacyTextsAreDecodedAndControlCharactersNeverReachTheTerminal)
{
    CFixtureDir dir;
    CSmfBuilder smf;
    // Windows-1252 "Café ©" and a copyright that tries to set the terminal's title.
    smf.Track().Name(0, "Caf\xE9 \xA9").Copyright(0, "\x1B]0;owned\x07!").EndOfTrack();
    const std::string path = dir.Write("Legacy.mid", smf.Build());

    const CInspectRun run = Inspect({path});

    EXPECT_EQ(run.m_nStatus, 0);
    EXPECT_EQ(run.m_strOut, path + "\n"
                                   "  name       Caf\xC3\xA9 \xC2\xA9\n"
                                   "  copyright  \xEF\xBF\xBD]0;owned\xEF\xBF\xBD!\n"
                                   "  tick rate  805306 (120.0 BPM)\n"
                                   "  messages   0 SysEx, end at tick 0\n");

    // JSON carries the texts as the window shows them; its own escapes keep the control
    // characters harmless.
    const CInspectRun json = Inspect({"--json", path});
    const nlohmann::json line = nlohmann::json::parse(json.m_strOut);
    EXPECT_EQ(line["name"], "Caf\xC3\xA9 \xC2\xA9");
    EXPECT_EQ(line["copyright"], "\x1B]0;owned\x07!");
    EXPECT_EQ(json.m_strOut.find('\x1B'), std::string::npos);
}

TEST(InspectCommandRefused, JsonGivesTheLoadersReasonAsTheListingDoesAndAPathThatIsNotUtf8AsBytes)
{
    CFixtureDir dir;
    // A header chunk whose length, 0xFFFFFFFF, is far past the end of the file.
    CSmfBuilder smf;
    smf.HeaderLength(0xFFFFFFFFu).Track().SysEx(0, HexBytes("41 10 42 12 F7")).EndOfTrack();
    const std::string path = dir.Write("Huge\xFF.mid", smf.Build());
    const std::string reason = "no valid MThd header: chunk length 4294967295 runs past the end of the file";

    const CInspectRun json = Inspect({"--json", path});
    EXPECT_EQ(json.m_nStatus, 1);
    EXPECT_EQ(json.m_strOut, "{\"file\":\"" + dir.GetPath() + "/Huge\xEF\xBF\xBD.mid\",\"file_hex\":\"" +
                                 HexString(path) + "\",\"loaded\":false,\"reason\":\"" + reason + "\"}\n");

    const CInspectRun human = Inspect({path});
    EXPECT_EQ(human.m_nStatus, 1);
    EXPECT_EQ(human.m_strOut, dir.GetPath() + "/Huge\\xff.mid\n  refused    " + reason + "\n");
}

TEST_F(InspectCommand, ExitStatusTellsAllLoadedFromAnyRefusedFromBadUsage)
{
    EXPECT_EQ(Inspect({m_strLoaded}).m_nStatus, 0);
    EXPECT_EQ(Inspect({"--json", m_strLoaded, m_strLoaded}).m_nStatus, 0);
    EXPECT_EQ(Inspect({m_strLoaded, m_strRefused}).m_nStatus, 1);
    EXPECT_EQ(Inspect({"--json", m_strRefused}).m_nStatus, 1);

    const CInspectRun noFile = Inspect({"--json"});
    EXPECT_EQ(noFile.m_nStatus, 2);
    EXPECT_EQ(noFile.m_strOut, "");
    EXPECT_NE(noFile.m_strErr, "");
    EXPECT_EQ(Inspect({"--bogus", m_strLoaded}).m_nStatus, 2);
    EXPECT_EQ(Inspect({"--help"}).m_nStatus, 0);
}

// A SysEx stored as packets: one record per packet in both forms, counted as one message, and
// a message that lacks its F7 is named in a warning (text and the JSON "warnings" list).
TEST(InspectCommandPackets, ShowEveryPacketCountOneMessageAndWarnOfAMissingF7)
{
    CFixtureDir dir;
    CSmfBuilder smf(96);
    smf.Track()
        .SysEx(0, HexBytes("43 10 4C"))
        .Escape(48, HexBytes("00 01 F7"))
        .SysEx(96, HexBytes("41 10 42 12"))
        .EndOfTrack();
    const std::string path = dir.Write("Dump.mid", smf.Build());

    const CInspectRun text = Inspect({path});
    EXPECT_EQ(text.m_nStatus, 0);
    EXPECT_EQ(
        text.m_strOut,
        path + "\n"
               "  name       \n"
               "  copyright  \n"
               "  tick rate  805306 (120.0 BPM)\n"
               "  messages   2 SysEx in 3 packets, end at tick 144\n"
               "  warning    track 1, tick 144: SysEx without F7 (no continuation packet): sent as stored\n"
               "    time  bytes  data\n"
               "       0      4  f0 43 10 4c\n"
               "      48      3  00 01 f7\n"
               "     144      5  f0 41 10 42 12\n"
               "     144         end\n");

    const CInspectRun json = Inspect({"--json", path});
    const std::vector<nlohmann::json> lines = JsonLines(json.m_strOut);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["events"],
              nlohmann::json::parse(R"([[0,"f043104c"],[48,"0001f7"],[144,"f041104212"],[144,""]])"));
    EXPECT_EQ(lines[0]["warnings"],
              nlohmann::json::parse(
                  R"(["track 1, tick 144: SysEx without F7 (no continuation packet): sent as stored"])"));
}
