// A folder that changes under the scan: a file removed, replaced or truncated between the listing
// and its loading, and entries that are no files at all. The scan stops the run that was under
// way, fails cleanly with an empty list, and nothing more is sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FaultRig.h"
#include "platform/RealSystem.h"
#include "support/SmfBuilder.h"

namespace {

namespace fs = std::filesystem;

// The scan loads every file through AddFile: this list lets a test act on the folder after the
// listing, right before one file is loaded.
class CHookedSongList final : public CSongList
{
  public:
    using CSongList::CSongList;

    int AddFile(const std::string& path, const std::string& fileName, std::string* pReason) override
    {
        if (m_beforeLoad) {
            m_beforeLoad(path, fileName);
        }
        return CSongList::AddFile(path, fileName, pReason);
    }

    std::function<void(const std::string& path, const std::string& fileName)> m_beforeLoad;
};

// A song of two messages a minute apart: a run over it is still under way when the scan comes.
CBytes SlowSong(uint8_t tag)
{
    CSmfBuilder smf(96, 0);
    smf.Track().SysEx(0, {0x7D, tag, 0x01, 0xF7}).SysEx(96 * 120, {0x7D, tag, 0x02, 0xF7}).EndOfTrack(96);
    return smf.Build();
}

struct CScanEnd
{
    int m_nResult = 0;
    int m_nSongs = 0;
    bool m_bSenderHasList = false;
    std::string m_strRefused;
    std::string m_strReason;

    friend bool operator==(const CScanEnd&, const CScanEnd&) = default;
};

void PrintTo(const CScanEnd& end, std::ostream* os)
{
    *os << "{result " << end.m_nResult << ", songs " << end.m_nSongs << ", sender has list "
        << end.m_bSenderHasList << ", refused \"" << end.m_strRefused << "\", reason \"" << end.m_strReason
        << "\"}";
}

using CChange = std::function<void(const std::string& path)>;

struct CScanFault
{
    const char* m_name;
    CChange m_beforeListing; // made to b.mid before the folder is listed, or none
    CChange m_afterListing;  // made to b.mid after the listing, right before it is loaded, or none
    const char* m_reason;
};

void PrintTo(const CScanFault& fault, std::ostream* os)
{
    *os << fault.m_name;
}

void Truncate(const std::string& path, off_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

void MakeFifo(const std::string& path)
{
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void MakeDanglingLink(const std::string& path)
{
    fs::remove(path);
    fs::create_symlink(path + ".nowhere", path);
}

const CScanFault kScanFaults[] = {
    {"RemovedAfterListing", nullptr, [](const std::string& p) { fs::remove(p); },
     "cannot open: No such file or directory"},
    {"ReplacedByAFolderAfterListing", nullptr,
     [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
     },
     "cannot open: Is a directory"},
    {"ReplacedByAFifoAfterListing", nullptr, MakeFifo, "cannot open: not a regular file"},
    {"ReplacedByADanglingLinkAfterListing", nullptr, MakeDanglingLink,
     "cannot open: No such file or directory"},
    {"TruncatedToHalfAfterListing", nullptr,
     [](const std::string& p) { Truncate(p, static_cast<off_t>(fs::file_size(p) / 2)); },
     "track chunk missing or unreadable (track 1)"},
    {"TruncatedToNothingAfterListing", nullptr, [](const std::string& p) { Truncate(p, 0); },
     "file too small (0 bytes)"},
    {"AFifo", MakeFifo, nullptr, "not a regular file"},
    {"ADanglingLink", MakeDanglingLink, nullptr, "not a regular file"},
    {"ALinkToADevice",
     [](const std::string& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
     },
     nullptr, "not a regular file"},
    {"ALinkWhoseFileIsRemovedAfterListing",
     [](const std::string& p) {
         fs::rename(p, p + ".target");
         fs::create_symlink(p + ".target", p);
     },
     [](const std::string& p) { fs::remove(p + ".target"); }, "cannot open: No such file or directory"},
};

class ScanFaultTest : public testing::TestWithParam<CScanFault>
{
  protected:
    ScanFaultTest()
    {
        for (const char* name : {"a.mid", "b.mid", "c.mid"}) {
            (void)m_dir.Write(name, SlowSong(static_cast<uint8_t>(name[0])));
        }
    }

    CScanEnd Scan()
    {
        CScanEnd end;
        end.m_nResult = m_list.LoadFolder(m_dir.GetPath());
        end.m_nSongs = m_list.GetSize();
        end.m_bSenderHasList = m_rig.m_sender.GetSongList() != nullptr;
        end.m_strRefused = m_list.GetRefusedFile();
        end.m_strReason = m_list.GetRefusedReason();
        return end;
    }

    CRealSystem m_time;
    CFaultRig m_rig{m_time};
    CFixtureDir m_dir;
    CHookedSongList m_list{m_rig.m_sender};
};

TEST_P(ScanFaultTest, TheScanStopsTheRunFailsCleanlyAndNothingMoreIsSent)
{
    const CScanFault& c = GetParam();
    const std::string target = m_dir.GetPath() + "/b.mid";

    // A run over the folder as it was is under way when the user scans again.
    ASSERT_EQ(Scan(), (CScanEnd{1, 3, true, "", ""}));
    ASSERT_TRUE(m_rig.m_sender.SelectDevice("Synth"));
    ASSERT_TRUE(m_rig.m_sender.Start(&m_rig.m_dlg));

    if (c.m_beforeListing) {
        c.m_beforeListing(target);
    }
    if (c.m_afterListing) {
        m_list.m_beforeLoad = [&c](const std::string& path, const std::string& name) {
            if (name == "b.mid") {
                c.m_afterListing(path);
            }
        };
    }
    EXPECT_EQ(Scan(), (CScanEnd{0, 0, false, "b.mid", c.m_reason}));

    // The scan stopped the run before it touched the songs: no message box, port closed, worker
    // joined; and with no list, Send does nothing.
    EXPECT_TRUE(m_rig.Messages().empty());
    EXPECT_EQ(m_rig.GetRunEnd(), CRunEnd{});
    const size_t handedOver = m_rig.m_midi.GetQueued().size();
    EXPECT_FALSE(m_rig.m_sender.Start(&m_rig.m_dlg));
    m_rig.m_sender.Poll();
    EXPECT_EQ(m_rig.m_midi.GetQueued().size(), handedOver);
    EXPECT_EQ(m_rig.m_midi.GetOpenCount(), 1);
    EXPECT_TRUE(m_rig.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ScanFaultTest, testing::ValuesIn(kScanFaults),
                         [](const testing::TestParamInfo<CScanFault>& param) { return param.param.m_name; });

TEST(ScanFault, AFolderRemovedBetweenTwoScansGivesAnEmptyListAndNoRun)
{
    CRealSystem time;
    CFaultRig rig(time);
    auto dir = std::make_unique<CFixtureDir>();
    (void)dir->Write("a.mid", SlowSong(1));
    const std::string folder = dir->GetPath();
    ASSERT_EQ(rig.m_list.LoadFolder(folder), 1);
    dir.reset();
    EXPECT_EQ(rig.m_list.LoadFolder(folder), 0);
    EXPECT_EQ(rig.m_list.GetSize(), 0);
    EXPECT_EQ(rig.m_sender.GetSongList(), nullptr);
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.m_midi.GetOpenCount(), 0);
}

} // namespace
