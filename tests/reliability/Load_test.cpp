// Large inputs through the whole path (folder scan, loading, song list, a dry-run send on virtual
// time): a folder of 10,000 files, a 300 MB file, a song of a million SysEx messages. Every
// message must arrive whole and in order, and the run must end "Complete". The data is made in a
// temporary folder and removed afterwards. Peak memory is measured apart, in a process of its own
// (tests/reliability/measure_memory.py), and written down in docs/reliability.md.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FaultRig.h"
#include "platform/VirtualMidiOut.h"
#include "platform/VirtualSystem.h"
#include "support/SmfBuilder.h"

namespace {

// Writes a format 0 file of `count` SysEx messages of `size` bytes each (NumberedSysEx), with
// `perTick` messages at each tick, piece by piece so a large file never sits in memory whole.
void WriteSysExSong(const std::string& path, uint32_t count, size_t size, uint32_t perTick)
{
    const CBytes length = Vlq(static_cast<uint32_t>(size - 1));
    const uint64_t eventBytes = 1 + 1 + length.size() + (size - 1);
    const uint64_t trackBytes = count * eventBytes + 4;
    ASSERT_LT(trackBytes, uint64_t{1} << 32);

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    ASSERT_NE(file, nullptr) << path;
    CBytes head = HexBytes("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B");
    for (int shift = 24; shift >= 0; shift -= 8) {
        head.push_back(static_cast<uint8_t>(trackBytes >> shift));
    }
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), file.get()), head.size());
    CBytes event;
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> message = NumberedSysEx(i, size);
        event.assign(1, static_cast<uint8_t>(i != 0 && i % perTick == 0 ? 1 : 0));
        event.push_back(0xF0);
        event.insert(event.end(), length.begin(), length.end());
        event.insert(event.end(), message.begin() + 1, message.end());
        ASSERT_EQ(std::fwrite(event.data(), 1, event.size(), file.get()), event.size());
    }
    const CBytes end = HexBytes("00 FF 2F 00");
    ASSERT_EQ(std::fwrite(end.data(), 1, end.size(), file.get()), end.size());
    ASSERT_EQ(std::fflush(file.get()), 0);
}

// The whole path on a folder: scan, then a dry run whose every message is compared, as it goes
// out, with the one expected at its place. Holds nothing but a count and the first difference.
class CDryRun
{
  public:
    using CExpected = std::function<std::vector<uint8_t>(size_t index)>;

    CDryRun(size_t count, CExpected expected) : m_nCount(count), m_expected(std::move(expected)) {}

    // The result of the scan, then of the send: "Send SMF / Complete" or what else it showed.
    std::pair<int, std::vector<std::string>> Run(const std::string& folder)
    {
        CVirtualSystem time;
        CTrackedSystem system(time);
        CVirtualMidiOut midi([this](const uint8_t* bytes, uint32_t length) { Check(bytes, length); });
        CSmfSender sender(midi, system);
        CCallLog log;
        CRecordingHost host(log);
        sender.SetHost(&host);
        CSongList list(sender);
        const int scanned = list.LoadFolder(folder);
        m_nSongs = list.GetSize();
        if (scanned == 0) {
            return {0, {}};
        }
        EXPECT_TRUE(sender.SelectDevice(CVirtualMidiOut::kDeviceName));
        EXPECT_TRUE(sender.Start(nullptr));
        EXPECT_TRUE(host.WaitFor([&] { return sender.IsFinished(); }, 240000));
        sender.Poll();
        EXPECT_FALSE(sender.IsRunning());
        EXPECT_TRUE(system.AllJoined());
        std::vector<std::string> messages;
        for (const auto& [text, icon] : host.GetMessages()) {
            messages.push_back(text);
        }
        return {scanned, messages};
    }

    [[nodiscard]] size_t GetSeen() const { return m_nSeen; }
    [[nodiscard]] int GetSongs() const { return m_nSongs; }
    // The index of the first message that differed from the expected one; all ones when none did.
    [[nodiscard]] size_t GetFirstDifference() const { return m_nFirstDifference; }

  private:
    // Worker thread only; read by the test after the worker has been joined.
    void Check(const uint8_t* bytes, uint32_t length)
    {
        if (m_nFirstDifference == SIZE_MAX &&
            (m_nSeen >= m_nCount || std::vector<uint8_t>(bytes, bytes + length) != m_expected(m_nSeen))) {
            m_nFirstDifference = m_nSeen;
        }
        ++m_nSeen;
    }

    const size_t m_nCount;
    const CExpected m_expected;
    size_t m_nSeen = 0;
    size_t m_nFirstDifference = SIZE_MAX;
    int m_nSongs = 0;
};

struct CLoadResult
{
    int m_nScanned;
    int m_nSongs;
    std::vector<std::string> m_messages;
    size_t m_nSent;
    size_t m_nFirstDifference;

    friend bool operator==(const CLoadResult&, const CLoadResult&) = default;
};

void PrintTo(const CLoadResult& r, std::ostream* os)
{
    *os << "{scanned " << r.m_nScanned << ", songs " << r.m_nSongs << ", messages "
        << testing::PrintToString(r.m_messages) << ", sent " << r.m_nSent << ", first difference "
        << r.m_nFirstDifference << "}";
}

CLoadResult RunFolder(const std::string& folder, size_t count, CDryRun::CExpected expected)
{
    CDryRun run(count, std::move(expected));
    auto [scanned, messages] = run.Run(folder);
    return {scanned, run.GetSongs(), messages, run.GetSeen(), run.GetFirstDifference()};
}

TEST(HeavyLoad, AFolderOfTenThousandFilesIsScannedInNameOrderAndSentWhole)
{
    constexpr uint32_t kFiles = 10000;
    CFixtureDir dir;
    // Written in reverse order of name, so the listing's order is unlikely to be the one wanted.
    for (uint32_t i = kFiles; i-- > 0;) {
        char name[32];
        std::snprintf(name, sizeof name, "song%05u.mid", i);
        CSmfBuilder smf(96, 0);
        const std::vector<uint8_t> message = NumberedSysEx(i, 12);
        smf.Track().SysEx(0, CBytes(message.begin() + 1, message.end())).EndOfTrack(1);
        (void)dir.Write(name, smf.Build());
    }
    EXPECT_EQ(RunFolder(dir.GetPath(), kFiles,
                        [](size_t i) { return NumberedSysEx(static_cast<uint32_t>(i), 12); }),
              (CLoadResult{1, kFiles, {"Send SMF / Complete"}, kFiles, SIZE_MAX}));
}

TEST(HeavyLoad, AFileOf300MegabytesOfSysExIsLoadedAndSentWhole)
{
    constexpr size_t kSize = 32767;   // the longest SysEx message a file may hold
    constexpr uint32_t kCount = 9155; // 300,018,509 bytes of file
    CFixtureDir dir;
    WriteSysExSong(dir.GetPath() + "/big.mid", kCount, kSize, 1);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(RunFolder(dir.GetPath(), kCount,
                        [](size_t i) { return NumberedSysEx(static_cast<uint32_t>(i), kSize); }),
              (CLoadResult{1, 1, {"Send SMF / Complete"}, kCount, SIZE_MAX}));
}

TEST(HeavyLoad, ASongOfAMillionSysExMessagesIsLoadedAndSentWhole)
{
    constexpr uint32_t kCount = 1000000;
    constexpr size_t kSize = 16;
    CFixtureDir dir;
    WriteSysExSong(dir.GetPath() + "/million.mid", kCount, kSize, 8);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(RunFolder(dir.GetPath(), kCount,
                        [](size_t i) { return NumberedSysEx(static_cast<uint32_t>(i), kSize); }),
              (CLoadResult{1, 1, {"Send SMF / Complete"}, kCount, SIZE_MAX}));
}

} // namespace
