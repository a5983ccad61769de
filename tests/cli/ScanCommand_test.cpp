#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Cli.h"
#include "CliHost.h"
#include "smf/TempoToTickRate.h"
#include "support/CliRun.h"
#include "support/SmfBuilder.h"

namespace {

class ScanCommandTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        CSmfBuilder a(96, 0);
        a.Track()
            .Name(0, "Song A")
            .Copyright(0, "(c) A")
            .SysEx(0, {0x41, 0x10, 0x42, 0x12, 0xF7})
            .EndOfTrack(192);
        (void)m_dir.Write("alpha.mid", a.Build());
        CSmfBuilder b(96, 0);
        b.Track().Tempo(0, 1000000).Name(0, std::string("B\0x", 3)).SysEx(48, {0x43, 0x10, 0x4C, 0x00, 0xF7});
        b.Track().EndOfTrack(96);
        (void)m_dir.Write("Beta.mid", b.Build());
    }

    CFixtureDir m_dir;
};

TEST_F(ScanCommandTest, JsonListsEverySongInSendingOrderWithItsRecords)
{
    const CRun run = Cli({"scan", "--json", m_dir.GetPath()});
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    const nlohmann::json expected = {
        {"folder", m_dir.GetPath()},
        {"ok", true},
        {"skipped_hidden", 0},
        {"left_out_syx", 0},
        {"left_out_mid", 0},
        {"songs",
         {{{"file", "Beta.mid"},
           {"name_hex", "420078"},
           {"copyright_hex", ""},
           {"name", "B"},
           {"copyright", ""},
           {"tick_rate", 402653},
           {"events", {{48, "f043104c00f7"}, {96, ""}}}},
          {{"file", "alpha.mid"},
           {"name_hex", "536f6e672041"},
           {"copyright_hex", "2863292041"},
           {"name", "Song A"},
           {"copyright", "(c) A"},
           {"tick_rate", kDefaultTickRate},
           {"events", {{0, "f041104212f7"}, {192, ""}}}}}},
    };
    EXPECT_EQ(nlohmann::json::parse(run.m_out), expected);
}

TEST_F(ScanCommandTest, AFailedScanNamesTheRefusedFileAndWhy)
{
    (void)m_dir.Write("b2.mid", CBytes(14, 0));
    const CRun json = Cli({"scan", "--json", m_dir.GetPath()});
    EXPECT_EQ(json.m_status, 1);
    const nlohmann::json result = nlohmann::json::parse(json.m_out);
    EXPECT_EQ(result["folder"], m_dir.GetPath());
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["refused"], "b2.mid");
    EXPECT_FALSE(result["reason"].get<std::string>().empty());

    const CRun human = Cli({"scan", m_dir.GetPath()});
    EXPECT_EQ(human.m_status, 1);
    EXPECT_EQ(human.m_out, "");
    EXPECT_NE(human.m_err.find("b2.mid: " + result["reason"].get<std::string>()), std::string::npos)
        << human.m_err;
}

TEST_F(ScanCommandTest, AMissingFolderIsAFailedScanWithoutARefusedFile)
{
    const CRun run = Cli({"scan", "--json", m_dir.GetPath() + "/missing"});
    EXPECT_EQ(run.m_status, 1);
    const nlohmann::json result = nlohmann::json::parse(run.m_out);
    EXPECT_EQ(result["ok"], false);
    EXPECT_TRUE(result["refused"].is_null());
    EXPECT_FALSE(result["reason"].get<std::string>().empty());
}

TEST_F(ScanCommandTest, HumanOutputIsAnAlignedTableOfFileMessagesNameAndCopyright)
{
    const CRun run = Cli({"scan", m_dir.GetPath()});
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    // The name is shown up to its NUL, as a text control would show it.
    EXPECT_EQ(run.m_out, "FILE       MESSAGES  NAME    COPYRIGHT\n"
                         "Beta.mid          1  B\n"
                         "alpha.mid         1  Song A  (c) A\n");
}

TEST(ScanCommandNames, NamesThatAreNotUtf8AreBytesInJsonAndEscapedOnTheTerminal)
{
    CFixtureDir dir;
    CSmfBuilder smf;
    smf.Track().SysEx(0, {0x41, 0x10, 0x42, 0x12, 0xF7}).EndOfTrack(0);
    for (const char* name : {"x\xFE.mid", "x\xFF.mid", "e\x1B[2J.mid", "\xC3\xA9.mid"}) {
        (void)dir.Write(name, smf.Build());
    }

    const CRun json = Cli({"scan", "--json", dir.GetPath()});
    EXPECT_EQ(json.m_status, 0) << json.m_err;
    const nlohmann::json result = nlohmann::json::parse(json.m_out);
    std::vector<std::pair<std::string, nlohmann::json>> files;
    for (const nlohmann::json& song : result["songs"]) {
        files.emplace_back(song["file"], song.contains("file_hex") ? song["file_hex"] : nlohmann::json());
    }
    const std::vector<std::pair<std::string, nlohmann::json>> expected = {
        {"e\x1B[2J.mid", nullptr}, // valid UTF-8: the name alone says every byte
        {"x\xEF\xBF\xBD.mid", "78fe2e6d6964"},
        {"x\xEF\xBF\xBD.mid", "78ff2e6d6964"},
        {"\xC3\xA9.mid", nullptr},
    };
    EXPECT_EQ(files, expected);

    const CRun human = Cli({"scan", dir.GetPath()});
    EXPECT_EQ(human.m_status, 0) << human.m_err;
    EXPECT_EQ(human.m_out, "FILE          MESSAGES  NAME  COPYRIGHT\n"
                           "e\\x1b[2J.mid         1\n"
                           "x\\xfe.mid            1\n"
                           "x\\xff.mid            1\n"
                           "\xC3\xA9.mid                1\n");
}

TEST(ScanCommandNames, ARefusedFileAndAFolderThatAreNotUtf8AreNamedByTheirBytes)
{
    CFixtureDir parent;
    const std::string folder = parent.GetPath() + "/f\xFF\x1B";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    WriteFile(folder + "/b\xFE.mid", CBytes(20, 0));

    const CRun json = Cli({"scan", "--json", folder});
    EXPECT_EQ(json.m_status, 1);
    const nlohmann::json result = nlohmann::json::parse(json.m_out);
    EXPECT_EQ(result["refused_hex"], "62fe2e6d6964");
    EXPECT_EQ(result["folder_hex"], HexString(folder));
    EXPECT_EQ(result["reason"], "no valid MThd header: none found");

    const CRun human = Cli({"scan", folder});
    EXPECT_EQ(human.m_status, 1);
    EXPECT_EQ(human.m_err, "tovrex-cli: scan of " + ShownName(parent.GetPath()) +
                               "/f\\xff\\x1b failed: b\\xfe.mid: no valid MThd header: none found\n");
}

TEST_F(ScanCommandTest, WithoutAFolderItIsBadUsage)
{
    EXPECT_EQ(Cli({"scan"}).m_status, kExitUsage);
    EXPECT_EQ(Cli({"scan", "--json"}).m_status, kExitUsage);
}

} // namespace
