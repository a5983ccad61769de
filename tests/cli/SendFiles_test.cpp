// send with files instead of a folder, what a failed load names, and how the dry run shows long
// messages.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "support/CliRun.h"
#include "support/SmfBuilder.h"

namespace {

std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

CBytes OneMessage(const CBytes& body)
{
    CSmfBuilder smf(96, 0);
    smf.Track().SysEx(0, body).EndOfTrack(0);
    return smf.Build();
}

class SendFilesTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_a = m_one.Write("A.mid", OneMessage({0x41, 0x10, 0x42, 0x12, 0x01, 0xF7}));
        m_b = m_one.Write("B.mid", OneMessage({0x43, 0x10, 0x4C, 0x00, 0x02, 0xF7}));
        // A .syx file in another folder: raw messages back to back.
        m_c = m_other.Write("C.syx", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    }

    // The files of the messages a dry run sent, in order, then its result.
    static std::vector<std::string> SentFiles(const CRun& run)
    {
        std::vector<std::string> files;
        for (const nlohmann::json& line : JsonLines(run.m_out)) {
            files.push_back(line.contains("file") ? line["file"].get<std::string>()
                                                  : "result " + line["result"].get<std::string>());
        }
        return files;
    }

    CFixtureDir m_one;
    CFixtureDir m_other;
    std::string m_a, m_b, m_c;
};

TEST_F(SendFilesTest, FilesAreSentInTheOrderGivenFromAnyFolder)
{
    const CRun run = Cli({"send", "--dry-run", "--json", m_c, m_b, m_a});
    EXPECT_EQ(run.m_status, kExitOk) << run.m_err;
    EXPECT_EQ(SentFiles(run), (std::vector<std::string>{"C.syx", "B.mid", "A.mid", "result Complete"}));

    // One file alone; and --from among the files given, by its name.
    EXPECT_EQ(SentFiles(Cli({"send", "--dry-run", "--json", m_b})),
              (std::vector<std::string>{"B.mid", "result Complete"}));
    EXPECT_EQ(SentFiles(Cli({"send", "--dry-run", "--json", "--from", "B.mid", m_c, m_b, m_a})),
              (std::vector<std::string>{"B.mid", "A.mid", "result Complete"}));
    // A folder, with --from, as before.
    EXPECT_EQ(SentFiles(Cli({"send", "--dry-run", "--json", "--from", "B.mid", m_one.GetPath()})),
              (std::vector<std::string>{"B.mid", "result Complete"}));
}

TEST_F(SendFilesTest, EveryFileIsCheckedFirstAndEachRefusedOneIsNamedWithNothingSent)
{
    const std::string broken = m_other.Write("Broken.mid", CBytes(10, 0));
    const std::string missing = m_other.GetPath() + "/Missing.mid";
    const CRun run = Cli({"send", "--dry-run", m_a, broken, m_b, missing});
    EXPECT_EQ(run.m_status, kExitFailed);
    EXPECT_EQ(run.m_out, ""); // not one message went out
    EXPECT_EQ(run.m_err, "tovrex-cli: loading the files failed: 2 files refused, so none is loaded\n"
                         "tovrex-cli:   Broken.mid: file too small (10 bytes)\n"
                         "tovrex-cli:   Missing.mid: cannot open: No such file or directory\n");
}

TEST(ScanRefusals, AFolderWithTwoBrokenFilesNamesBothInTextAndJson)
{
    CFixtureDir dir;
    (void)dir.Write("a.mid", OneMessage({0x41, 0x10, 0x42, 0x12, 0xF7}));
    (void)dir.Write("b.mid", CBytes(10, 0));
    (void)dir.Write("c.mid", {0x4D, 0x54, 0x68});
    const CRun human = Cli({"scan", dir.GetPath()});
    EXPECT_EQ(human.m_status, kExitFailed);
    EXPECT_EQ(human.m_out, "");
    EXPECT_NE(human.m_err.find("failed: 2 files refused"), std::string::npos) << human.m_err;
    EXPECT_NE(human.m_err.find("\ntovrex-cli:   b.mid: "), std::string::npos) << human.m_err;
    EXPECT_NE(human.m_err.find("\ntovrex-cli:   c.mid: "), std::string::npos) << human.m_err;

    const CRun json = Cli({"scan", "--json", dir.GetPath()});
    EXPECT_EQ(json.m_status, kExitFailed);
    const nlohmann::json result = nlohmann::json::parse(json.m_out);
    EXPECT_EQ(result["ok"], false);
    EXPECT_FALSE(result.contains("songs"));
    EXPECT_EQ(result["refused"], "b.mid"); // the first, as before
    ASSERT_EQ(result["refusals"].size(), 2u);
    EXPECT_EQ(result["refusals"][0]["file"], "b.mid");
    EXPECT_EQ(result["refusals"][0]["reason"], result["reason"]);
    EXPECT_EQ(result["refusals"][1]["file"], "c.mid");
}

TEST(DryRunText, ALongMessageIsShortenedOnTheTerminalAndWholeInJson)
{
    CFixtureDir dir;
    CBytes body = {0x43, 0x10, 0x4C, 0x00, 0x00};
    body.resize(1022, 0x11); // F0 + 1,022 + F7
    body.push_back(0xF7);
    CSmfBuilder smf(96, 0);
    smf.Track().SysEx(0,
                      {0x41, 0x10, 0x42, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xF7});
    smf.Track().SysEx(0, body).EndOfTrack(0);
    (void)dir.Write("Dump.mid", smf.Build());

    const CRun human = Cli({"send", "--dry-run", dir.GetPath()});
    EXPECT_EQ(human.m_status, kExitOk) << human.m_err;
    // Sixteen bytes still show whole.
    EXPECT_EQ(human.m_out, "      10 ms  Dump.mid  f0 41 10 42 12 01 02 03 04 05 06 07 08 09 f7\n"
                           "      20 ms  Dump.mid  f0 43 10 4c 00 00 ... f7 (1,024 bytes)\n"
                           "Send SMF / Complete\n");

    const CRun json = Cli({"send", "--dry-run", "--json", dir.GetPath()});
    const std::vector<nlohmann::json> lines = JsonLines(json.m_out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["data"].get<std::string>().size(), 2u * 1024);
    EXPECT_EQ(lines[1]["data"].get<std::string>().substr(0, 12), "f043104c0000");
}

} // namespace
