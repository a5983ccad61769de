#include "DevicesCommand.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/FakeMidiOut.h"

namespace
{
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
    EXPECT_EQ(ListDevices(names, false), " 0  Port A\n 1  Port B\n 2  Port C\n 3  Port D\n 4  Port E\n 5  Port F\n"
                                 " 6  Port G\n 7  Port H\n 8  Port I\n 9  Port J\n10  USB MIDI Interface MIDI 1\n");
}

TEST(DevicesCommand, JsonListsIdAndNameInNumberOrder)
{
    const nlohmann::json printed = nlohmann::json::parse(ListDevices({"USB MIDI Interface MIDI 1", "receiver:in"}, true));
    EXPECT_EQ(printed, nlohmann::json::parse(R"({"devices": [{"id": 0, "name": "USB MIDI Interface MIDI 1"},
                                                             {"id": 1, "name": "receiver:in"}]})"));
}

TEST(DevicesCommand, NoDevicesPrintsNothingOrAnEmptyJsonList)
{
    EXPECT_EQ(ListDevices({}, false), "");
    EXPECT_EQ(ListDevices({}, true), "{\"devices\":[]}\n");
}

TEST(DevicesCommand, ANameThatIsNotUtf8StillPrintsAsJson)
{
    const nlohmann::json printed = nlohmann::json::parse(ListDevices({"Synth \xE9t\xE9"}, true));
    EXPECT_EQ(printed["devices"][0]["name"], "Synth \xEF\xBF\xBDt\xEF\xBF\xBD");
}

}   // namespace
