#include "DevicesCommand.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "ReceiveCommand.h"
#include "platform/SystemMidiIn.h"
#include "support/FakeMidiIn.h"
#include "support/FakeMidiOut.h"

namespace {
std::string ListDevices(std::vector<std::string> names, bool json)
{
    CFakeMidiOut fake(std::move(names));
    std::ostringstream out;
    EXPECT_EQ(RunDevicesCommand(fake, CDevicesOptions{json}, out), 0);
    return out.str();
}

TEST(DevicesCommand, HumanListAlignsTheNumbers)
{
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) {
        names.push_back("Port " + std::string(1, char('A' + i)));
    }
    names[10] = "USB MIDI Interface MIDI 1";
    EXPECT_EQ(ListDevices(names, false),
              " 0  Port A\n 1  Port B\n 2  Port C\n 3  Port D\n 4  Port E\n 5  Port F\n"
              " 6  Port G\n 7  Port H\n 8  Port I\n 9  Port J\n10  USB MIDI Interface MIDI 1\n");
}

TEST(DevicesCommand, JsonListsIdAndNameInNumberOrder)
{
    const nlohmann::json printed =
        nlohmann::json::parse(ListDevices({"USB MIDI Interface MIDI 1", "receiver:in"}, true));
    EXPECT_EQ(printed, nlohmann::json::parse(R"({"devices": [{"id": 0, "name": "USB MIDI Interface MIDI 1"},
                                                             {"id": 1, "name": "receiver:in"}]})"));
}

TEST(DevicesCommand, NoDevicesPrintsNothingOrAnEmptyJsonList)
{
    EXPECT_EQ(ListDevices({}, false), "");
    EXPECT_EQ(ListDevices({}, true), "{\"devices\":[]}\n");
}

TEST(DevicesCommand, WithNoOutputTheListIsEmptyAndStderrSaysWhyAndWhatToDo)
{
    COutputFacts facts; // no /dev/snd/seq, no JACK server
    facts.m_strJackServerName = "default";
    for (const bool json : {false, true}) {
        CFakeMidiOut fake;
        std::ostringstream out;
        std::ostringstream err;
        int diagnosed = 0;
        EXPECT_EQ(RunDevicesCommand(fake, CDevicesOptions{json}, out, err,
                                    [&] {
                                        ++diagnosed;
                                        return DescribeMissingOutputs(facts);
                                    }),
                  0);
        EXPECT_EQ(out.str(), json ? "{\"devices\":[]}\n" : "");
        EXPECT_EQ(err.str(),
                  "tovrex-cli: no MIDI output found\n"
                  "tovrex-cli: no ALSA sequencer device (/dev/snd/seq): load the sequencer's kernel "
                  "module (sudo modprobe snd-seq); in a container, give it the host's /dev/snd\n"
                  "tovrex-cli: no JACK server is running: start one (jackd -R -d alsa, or QjackCtl) if "
                  "your synthesizer is reached through JACK\n");
        EXPECT_EQ(diagnosed, 1);
    }
    // With devices listed, nothing is diagnosed.
    CFakeMidiOut fake({"Synth"});
    std::ostringstream out;
    std::ostringstream err;
    int diagnosed = 0;
    (void)RunDevicesCommand(fake, CDevicesOptions{false}, out, err, [&] {
        ++diagnosed;
        return COutputDiagnosis{};
    });
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(diagnosed, 0);
}

TEST(DevicesCommand, ANameThatIsNotUtf8StillPrintsAsJsonWithItsBytes)
{
    const nlohmann::json printed = nlohmann::json::parse(
        ListDevices({"Synth \xE9t\xE9", "s\xFF:in", "s\xFE:in", "Caf\xC3\xA9:in"}, true));
    EXPECT_EQ(printed, nlohmann::json::parse(R"({"devices": [
        {"id": 0, "name": "Synth \ufffdt\ufffd", "name_hex": "53796e746820e974e9"},
        {"id": 1, "name": "s\ufffd:in", "name_hex": "73ff3a696e"},
        {"id": 2, "name": "s\ufffd:in", "name_hex": "73fe3a696e"},
        {"id": 3, "name": "Caf\u00e9:in"}]})"));
}

TEST(DevicesCommand, HumanListShowsNamesWithoutControlCharactersAndEachByteThatIsNotUtf8)
{
    // A client name is anything another program chose, an escape sequence included.
    EXPECT_EQ(ListDevices({"s\xFF:in", "s\xFE:in", "esc\x1B]0;owned\x07\x1B[31mred:in"}, false),
              "0  s\\xff:in\n"
              "1  s\\xfe:in\n"
              "2  esc\\x1b]0;owned\\x07\\x1b[31mred:in\n");
}

} // namespace

TEST(DevicesCommand, WithNoInputTheListIsEmptyAndStderrSaysWhyInTheWordsOfInputs)
{
    COutputFacts facts; // the sequencer usable, nothing plugged in, a JACK server without ports
    facts.m_bSeqDevice = true;
    facts.m_bSeqAccess = true;
    facts.m_bJackServer = true;
    facts.m_strJackServerName = "default";
    for (const bool json : {false, true}) {
        std::vector<std::unique_ptr<IMidiInBackend>> backends;
        backends.push_back(std::make_unique<CFakeMidiIn>(std::vector<std::string>{}));
        CSystemMidiIn inputs(std::move(backends));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(
            RunInputDevicesCommand(inputs, json, out, err, [&] { return DescribeMissingInputs(facts); }),
            kExitOk);
        EXPECT_EQ(out.str(), json ? "{\"devices\":[]}\n" : "");
        EXPECT_EQ(err.str(),
                  "tovrex-cli: no MIDI input found\n"
                  "tovrex-cli: no MIDI interface is plugged in and no program offers an ALSA sequencer "
                  "port to read: connect the interface your synthesizer is on, or start the program "
                  "that sends\n"
                  "tovrex-cli: the JACK server runs, but no program offers a MIDI output port on it: "
                  "start the program that sends (its MIDI output port is the input)\n");
    }
    // With an input listed, nothing is diagnosed.
    std::vector<std::unique_ptr<IMidiInBackend>> backends;
    backends.push_back(std::make_unique<CFakeMidiIn>(std::vector<std::string>{"Synth"}));
    CSystemMidiIn inputs(std::move(backends));
    std::ostringstream out;
    std::ostringstream err;
    int diagnosed = 0;
    (void)RunInputDevicesCommand(inputs, false, out, err, [&] {
        ++diagnosed;
        return DescribeMissingInputs(facts);
    });
    EXPECT_EQ(out.str(), "0  Synth\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(diagnosed, 0);
}
