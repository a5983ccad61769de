// The program's own edges: bad usage named, and output that cannot be written.

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Cli.h"
#include "support/CliRun.h"

namespace {

// One command line that must be refused, together with the text that proves it was refused for the
// right reason.
struct CUsageCase
{
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // in the table and hold only characters GoogleTest accepts there: letters, digits and
    // underscores.
    const char* m_szLabel;
    std::vector<std::string> m_args;
    const char* m_szError; // part of what stderr must say
};

const CUsageCase kUsageCases[] = {
    {"UnknownCommand", {"bogus"}, "unknown command 'bogus'"},
    {"UnknownOptionFirst", {"-l"}, "unknown option '-l'"},
    {"UnknownOptionOfACommand", {"scan", "--bogus", "x"}, "--bogus"},
    // An empty folder would be read as the root: "" + "/" + name.
    {"EmptyFolderToScan", {"scan", ""}, "an empty name is no folder"},
    {"EmptyFolderToSend", {"send", "--dry-run", ""}, "an empty name is no folder"},
    {"EmptyFolderToSendToADevice", {"send", "--device", "Synth", ""}, "an empty name is no folder"},
    {"DeviceHexOddDigits", {"send", "--device-hex", "73f", "f"}, "not a name in hex"},
    {"DeviceHexNotHex", {"send", "--device-hex", "s:in", "f"}, "not a name in hex"},
    {"DeviceHexEmpty", {"send", "--device-hex", "", "f"}, "not a name in hex"},
    {"DeviceHexWithDevice", {"send", "--device-hex", "73", "--device", "s", "f"}, "--device-hex"},
    {"DeviceHexWithDryRun", {"send", "--device-hex", "73", "--dry-run", "f"}, "--device-hex"},
    {"NothingToSend", {"send", "--dry-run"}, "PATH"},
    {"ExtraArgument", {"scan", "a", "b"}, "b"},
    {"NoDeviceNorDryRun", {"send", "f"}, "give --device NAME, --device-hex HEX or --dry-run"},
    // Files are sent alone or a folder is; a song is named by its file name, so names must differ.
    {"AFolderAmongFiles", {"send", "--dry-run", "/", "a.mid"}, "/ is a folder; give one folder alone"},
    {"TwoFilesOfOneName",
     {"send", "--dry-run", "x/a.mid", "y/a.mid"},
     "two of the files given are named a.mid"},
};

class CliUsage : public ::testing::TestWithParam<CUsageCase>
{
};

TEST_P(CliUsage, IsBadUsageNamingWhatIsWrong)
{
    const CUsageCase& c = GetParam();
    const CRun run = Cli(c.m_args);
    EXPECT_EQ(run.m_status, kExitUsage);
    EXPECT_NE(run.m_err.find(c.m_szError), std::string::npos) << run.m_err;
    // Every line the program says starts with its name, the argument parser's included.
    std::istringstream lines(run.m_err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("tovrex-cli: ")) << line;
    }
    EXPECT_EQ(run.m_out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& row) { return std::string(row.param.m_szLabel); });

// The first two parts break the C FILE and the last breaks the C++ stream, while the other output
// stays good, so each way to fail is seen alone.
TEST(CliOutput, AWriteThatFailsTurnsSuccessIntoFailureAndSaysSo)
{
    // A full disk: /dev/full takes nothing.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    ASSERT_GT(std::fputs("{\"ok\": true}\n", full), 0); // buffered: the failure comes at the flush
    std::ostringstream unused;
    std::ostringstream err;
    EXPECT_EQ(FinishOutput(kExitOk, unused, full, err), kExitFailed);
    EXPECT_EQ(err.str(), "tovrex-cli: cannot write the output: No space left on device\n");

    // A failed command keeps its own status.
    full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    ASSERT_GT(std::fputs("x", full), 0);
    // err still holds the message of the first part, so only the status is compared here.
    EXPECT_EQ(FinishOutput(kExitNoDevice, unused, full, err), kExitNoDevice);

    // A C++ stream that failed earlier in the run.
    std::ofstream failed("/dev/full");
    // 65536 characters and a flush force a write to the full device, so the stream is already in
    // its failed state when FinishOutput sees it.
    failed << std::string(1 << 16, 'x') << std::flush;
    std::FILE* fine = std::fopen("/dev/null", "w");
    ASSERT_NE(fine, nullptr);
    std::ostringstream err2;
    EXPECT_EQ(FinishOutput(kExitOk, failed, fine, err2), kExitFailed);
    EXPECT_NE(err2.str().find("cannot write the output"), std::string::npos);
}

// The counterpart of the test above: with both outputs good, the status stays as it was and no
// message appears.
TEST(CliOutput, OutputThatWasWrittenIsASuccess)
{
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    ASSERT_GT(std::fputs("text\n", sink), 0);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(FinishOutput(kExitOk, out, sink, err), kExitOk);
    EXPECT_EQ(err.str(), "");
}

} // namespace
