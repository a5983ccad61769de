// examples/ as the scan loads it, against tests/songs/examples.golden.json: per file its name,
// copyright, tick rate and every record (time in ticks at 96 per quarter note, the bytes that go
// out; an empty record is the song's end). A file added to or gone from examples/ fails too.
//
// The golden file is reviewed data. After a deliberate change (of the examples or of what the
// reader keeps), run this test: on a difference it writes what it loaded next to itself as
// <build>/tests/examples.golden.json.actual and names the first differences. Check that file by
// hand against what the examples hold (examples/make_examples.py writes them), then copy it over
// tests/songs/examples.golden.json.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineRig.h"

namespace {

const std::string kGoldenPath = TOVREX_SOURCE_DIR "/tests/songs/examples.golden.json";
const std::string kActualPath = TOVREX_TEST_BINARY_DIR "/examples.golden.json.actual";

// Texts are bytes: printable ASCII as it is, every other byte (and the backslash) as \xNN, so
// the file stays readable and exact whatever the encoding.
std::string Escaped(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        }
    }
    return text;
}

std::string Hex(const uint8_t* data, uint32_t length)
{
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", data[i]);
        text += hex;
    }
    return text;
}

// One file: {"file", "name", "copyright", "tick_rate", "records": [[time, hex] or, for a packet
// the message goes on after, [time, hex, true]]}.
nlohmann::ordered_json SongJson(const std::string& fileName, const CSong& song)
{
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (size_t i = 0; i < song.m_events.GetSize(); ++i) {
        const CSongEvent record = song.m_events.GetAt(i);
        nlohmann::ordered_json entry = {record.m_time, Hex(record.m_pData, record.m_length)};
        if (record.m_bMore) {
            entry.push_back(true);
        }
        records.push_back(std::move(entry));
    }
    return {{"file", fileName},
            {"name", Escaped(song.m_strName)},
            {"copyright", Escaped(song.m_strCopyright)},
            {"tick_rate", song.m_tickRate},
            {"records", std::move(records)}};
}

// One line per record, so a review and a diff read record by record.
std::string GoldenText(const nlohmann::ordered_json& files)
{
    std::ostringstream out;
    out << "[\n";
    for (size_t f = 0; f < files.size(); ++f) {
        const nlohmann::ordered_json& file = files[f];
        out << "  {\n";
        for (const char* key : {"file", "name", "copyright", "tick_rate"}) {
            out << "    \"" << key << "\": " << file[key].dump() << ",\n";
        }
        out << "    \"records\": [\n";
        const nlohmann::ordered_json& records = file["records"];
        for (size_t r = 0; r < records.size(); ++r) {
            out << "      " << records[r].dump() << (r + 1 < records.size() ? ",\n" : "\n");
        }
        out << "    ]\n  }" << (f + 1 < files.size() ? ",\n" : "\n");
    }
    out << "]\n";
    return out.str();
}

std::string FileNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "(none)" : text;
}

// The differences of one file, at most the first of its records.
void CompareFile(const nlohmann::ordered_json& expected, const nlohmann::ordered_json& actual)
{
    const std::string file = expected["file"].get<std::string>();
    for (const char* key : {"name", "copyright", "tick_rate"}) {
        EXPECT_EQ(actual[key], expected[key]) << file << ": " << key;
    }
    const nlohmann::ordered_json& want = expected["records"];
    const nlohmann::ordered_json& got = actual["records"];
    const size_t common = std::min(want.size(), got.size());
    for (size_t r = 0; r < common; ++r) {
        if (want[r] != got[r]) {
            ADD_FAILURE() << file << ": record " << r << " (of " << want.size() << ")\n  expected "
                          << want[r].dump() << "\n  loaded   " << got[r].dump();
            return;
        }
    }
    EXPECT_EQ(got.size(), want.size())
        << file << ": records; the first one past the shorter list: "
        << (got.size() > common ? "loaded " + got[common].dump() : "expected " + want[common].dump());
}

TEST(ExamplesGolden, EveryExampleLoadsAsTheReviewedGoldenFileSays)
{
    CEngineRig rig;
    ASSERT_EQ(rig.m_list.LoadFolder(TOVREX_EXAMPLES_DIR), 1)
        << rig.m_list.GetRefusedFile() << ": " << rig.m_list.GetRefusedReason();
    nlohmann::ordered_json actual = nlohmann::ordered_json::array();
    for (int i = 0; i < rig.m_list.GetSize(); ++i) {
        actual.push_back(SongJson(rig.m_list.GetFileName(i), *rig.m_list.GetSong(i)));
    }

    std::ifstream in(kGoldenPath);
    const std::string goldenText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const nlohmann::ordered_json golden = nlohmann::ordered_json::parse(goldenText, nullptr, false);
    if (golden.is_array() && actual == golden) {
        return;
    }
    std::ofstream(kActualPath) << GoldenText(actual);
    ASSERT_TRUE(golden.is_array()) << kGoldenPath << " is missing or no JSON array; what was loaded is in "
                                   << kActualPath;

    const auto namesOf = [](const nlohmann::ordered_json& files) {
        std::vector<std::string> names;
        for (const nlohmann::ordered_json& file : files) {
            names.push_back(file["file"].get<std::string>());
        }
        return names;
    };
    const std::vector<std::string> loadedNames = namesOf(actual);
    const std::vector<std::string> goldenNames = namesOf(golden);
    const auto missingFrom = [](const std::vector<std::string>& names, const std::vector<std::string>& from) {
        std::vector<std::string> missing;
        std::copy_if(names.begin(), names.end(), std::back_inserter(missing), [&](const std::string& name) {
            return std::find(from.begin(), from.end(), name) == from.end();
        });
        return missing;
    };
    const std::vector<std::string> added = missingFrom(loadedNames, goldenNames);
    const std::vector<std::string> gone = missingFrom(goldenNames, loadedNames);
    EXPECT_TRUE(added.empty()) << "in examples/ but not in the golden file: " << FileNames(added);
    EXPECT_TRUE(gone.empty()) << "in the golden file but not in examples/: " << FileNames(gone);
    if (added.empty() && gone.empty()) {
        EXPECT_EQ(loadedNames, goldenNames) << "the order the scan loads them in";
    }
    for (const nlohmann::ordered_json& file : golden) {
        const auto it = std::find_if(actual.begin(), actual.end(), [&](const nlohmann::ordered_json& a) {
            return a["file"] == file["file"];
        });
        if (it != actual.end()) {
            CompareFile(file, *it);
        }
    }
    ADD_FAILURE() << "examples/ differs from " << kGoldenPath << "; what was loaded is in " << kActualPath
                  << " (review it, then copy it over the golden file)";
}

} // namespace
