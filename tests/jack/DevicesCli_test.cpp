// `tovrex-cli devices` on this machine's real paths (no /dev/snd here): with the private JACK
// server it lists the receiver; with no output at all it lists nothing, with status 0, and says
// why on stderr.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Cli.h"
#include "support/FdCapture.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"

namespace {
struct CRun
{
    int m_nStatus;
    std::string m_strOut; // the stream RunCli was given
    std::string m_strErr;
    std::string m_strFdOut; // anything else written to the process's stdout/stderr meanwhile
    std::string m_strFdErr;
};

CRun Devices(std::vector<std::string> args)
{
    args.insert(args.begin(), {"tovrex-cli", "devices"});
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    CFdCapture capture;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    capture.Stop();
    return {status, out.str(), err.str(), capture.GetOut(), capture.GetErr()};
}

TEST(DevicesCli, ListsTheReceiverOfThePrivateJackServer)
{
    CJackServer server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    CJackReceiver receiver("receiver");
    ASSERT_TRUE(receiver.IsRunning()) << receiver.GetError();
    if (std::filesystem::exists("/dev/snd")) {
        GTEST_FAIL() << "this test expects a machine without ALSA devices";
    }

    const CRun json = Devices({"--json"});
    EXPECT_EQ(json.m_nStatus, 0);
    EXPECT_EQ(nlohmann::json::parse(json.m_strOut),
              nlohmann::json::parse(R"({"devices": [{"id": 0, "name": "receiver:in"}]})"));
    const CRun human = Devices({});
    EXPECT_EQ(human.m_nStatus, 0);
    EXPECT_EQ(human.m_strOut, "0  receiver:in\n");
    for (const CRun* run : {&json, &human}) {
        EXPECT_EQ(run->m_strErr + run->m_strFdOut + run->m_strFdErr, "");
    }
}

TEST(DevicesCli, NoAlsaAndNoJackServerListNothingAndSayWhyOnStderr)
{
    if (std::filesystem::exists("/dev/snd")) {
        GTEST_FAIL() << "this test expects a machine without ALSA devices";
    }
    // A server name nobody runs: libjack must find nothing and must not say so on the terminal;
    // the program says it, once, in its own words.
    const std::string none = "tovrex-test-none-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", none.c_str(), 1);
    const std::string why =
        "tovrex-cli: no MIDI output found\n"
        "tovrex-cli: no ALSA sequencer device (/dev/snd/seq): load the sequencer's kernel "
        "module (sudo modprobe snd-seq); in a container, give it the host's /dev/snd\n"
        "tovrex-cli: no JACK server named " +
        none +
        " is running: start one (jackd -R -d alsa, or QjackCtl) if your synthesizer is "
        "reached through JACK\n";

    const CRun human = Devices({});
    EXPECT_EQ(human.m_nStatus, 0);
    EXPECT_EQ(human.m_strOut, "");
    EXPECT_EQ(human.m_strErr, why);
    const CRun json = Devices({"--json"});
    EXPECT_EQ(json.m_nStatus, 0);
    EXPECT_EQ(json.m_strOut, "{\"devices\":[]}\n");
    EXPECT_EQ(json.m_strErr, why);
    for (const CRun* run : {&json, &human}) {
        EXPECT_EQ(run->m_strFdOut + run->m_strFdErr, "");
    }
}

TEST(DevicesCli, AJackServerWithoutAMidiInputPortIsNamedAsTheReason)
{
    if (std::filesystem::exists("/dev/snd")) {
        GTEST_FAIL() << "this test expects a machine without ALSA devices";
    }
    CJackServer server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();

    const CRun human = Devices({});
    EXPECT_EQ(human.m_nStatus, 0);
    EXPECT_EQ(human.m_strOut, "");
    EXPECT_NE(human.m_strErr.find(" runs, but no program offers a MIDI input port on it: start the program "
                                  "that should receive"),
              std::string::npos)
        << human.m_strErr;
    EXPECT_EQ(human.m_strErr.find("no JACK server"), std::string::npos) << human.m_strErr;
}

} // namespace
