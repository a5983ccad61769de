// The folder scan: ".mid" files by unsigned byte order of name, all or nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/EngineRig.h"
#include "support/SmfBuilder.h"

namespace {

using CNames = std::vector<std::string>;

// A small valid file whose one SysEx message carries a tag, so songs can be told apart.
CBytes SongImage(uint8_t tag)
{
    CSmfBuilder smf(96, 0);
    smf.Track().SysEx(0, {0x7D, tag, 0x00, 0x00, 0xF7}).EndOfTrack(96);
    return smf.Build();
}

class FolderScanTest : public testing::Test
{
protected:
    CNames ListedNames() const
    {
        CNames names;
        for (int i = 0; i < m_rig.m_list.GetSize(); ++i) {
            names.push_back(m_rig.m_list.GetFileName(i));
        }
        return names;
    }

    void ExpectFailedScan(const std::string& refusedFile)
    {
        EXPECT_EQ(m_rig.m_list.GetSize(), 0);
        EXPECT_EQ(m_rig.m_sender.GetSongList(), nullptr);
        EXPECT_EQ(m_rig.m_list.GetRefusedFile(), refusedFile);
        EXPECT_FALSE(m_rig.m_list.GetRefusedReason().empty());
    }

    CEngineRig m_rig{true};
    CFixtureDir m_dir;
};

TEST_F(FolderScanTest, LoadsSongsInUnsignedByteOrderOfNameAndHandsTheListToTheSender)
{
    const CNames listed = {"alpha.mid", "gamma.MID", "Zulu.mid", "Beta.mid"};
    for (size_t i = 0; i < listed.size(); ++i) {
        (void)m_dir.Write(listed[i], SongImage(static_cast<uint8_t>(i)));
    }
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_EQ(ListedNames(), (CNames{"Beta.mid", "Zulu.mid", "alpha.mid", "gamma.MID"}));
    // Each name belongs to its own file's song.
    EXPECT_EQ(m_rig.m_list.GetSong(0)->m_events.GetAt(0).m_pData[2], 3);
    EXPECT_EQ(m_rig.m_list.GetSong(3)->m_events.GetAt(0).m_pData[2], 1);
    EXPECT_EQ(m_rig.m_sender.GetSongList(), &m_rig.m_list);
    EXPECT_EQ(m_rig.m_list.GetRefusedFile(), "");
}

TEST_F(FolderScanTest, TakesEveryFileEndingInDotMidAnyCaseAndPassesOverFolders)
{
    namespace fs = std::filesystem;
    for (const char* name : {"Song.MID", "Song.Mid", "song.mid", ".mid", ".x.mid", "ro.mid", "song.midi",
                             "song.mid.bak", "song", "mid", "song.m\xC3\x8D"
                                                            "D"}) {
        (void)m_dir.Write(name, SongImage(1));
    }
    ASSERT_EQ(::chmod((m_dir.GetPath() + "/ro.mid").c_str(), 0444), 0);
    fs::create_directory(m_dir.GetPath() + "/old.mid");
    CFixtureDir other;
    fs::create_directory_symlink(other.GetPath(), m_dir.GetPath() + "/link.mid");

    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_EQ(ListedNames(), (CNames{".mid", ".x.mid", "Song.MID", "Song.Mid", "ro.mid", "song.mid"}));
}

TEST_F(FolderScanTest, OneTrailingSlashIsRemovedBeforeThePathsAreBuilt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/home/songs", "/home/songs"}, {"/home/songs/", "/home/songs"}, {"/home/songs//", "/home/songs/"},
        {"/", ""},                      {"", ""},
    };
    for (const auto& [text, folder] : cases) {
        EXPECT_EQ(CSongList::ScanFolder(text), folder) << text;
    }
    EXPECT_EQ(CSongList::ScanPath(CSongList::ScanFolder("/"), "a.mid"), "/a.mid");
    EXPECT_EQ(CSongList::ScanPath(CSongList::ScanFolder("/home/songs/"), "a.mid"), "/home/songs/a.mid");

    (void)m_dir.Write("b.mid", SongImage(1));
    (void)m_dir.Write("a.mid", SongImage(2));
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath() + "/"), 1);
    EXPECT_EQ(ListedNames(), (CNames{"a.mid", "b.mid"}));
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_EQ(ListedNames(), (CNames{"a.mid", "b.mid"}));
}

// The names of the files of folder that were opened while body ran.
template <typename F>
std::set<std::string> OpenedDuring(const std::string& folder, F body)
{
    const int fd = ::inotify_init1(IN_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_OPEN), 0);
    body();
    std::set<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len != 0) {
                opened.insert(event->name);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(fd);
    return opened;
}

TEST_F(FolderScanTest, ARefusedFileEmptiesTheListAndLaterFilesAreNeverOpened)
{
    (void)m_dir.Write("a.mid", SongImage(1));
    (void)m_dir.Write("b.mid", CBytes(14, 0));
    (void)m_dir.Write("c.mid", SongImage(3));
    int result = -1;
    const auto opened = OpenedDuring(m_dir.GetPath(), [&] { result = m_rig.m_list.LoadFolder(m_dir.GetPath()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(opened, (std::set<std::string>{"a.mid", "b.mid"}));
    ExpectFailedScan("b.mid");
}

TEST_F(FolderScanTest, AnEntryThatIsNoRegularFileIsRefusedWithoutBeingOpened)
{
    namespace fs = std::filesystem;
    (void)m_dir.Write("a.mid", SongImage(1));
    ASSERT_EQ(::mkfifo((m_dir.GetPath() + "/fifo.mid").c_str(), 0644), 0);
    int result = -1;
    const auto opened = OpenedDuring(m_dir.GetPath(), [&] { result = m_rig.m_list.LoadFolder(m_dir.GetPath()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(opened, (std::set<std::string>{"a.mid"}));
    ExpectFailedScan("fifo.mid");

    fs::remove(m_dir.GetPath() + "/fifo.mid");
    fs::create_symlink(m_dir.GetPath() + "/nowhere", m_dir.GetPath() + "/dangling.mid");
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 0);
    ExpectFailedScan("dangling.mid");
}

TEST_F(FolderScanTest, AFolderWithoutAnyDotMidFileGivesAnEmptyList)
{
    namespace fs = std::filesystem;
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 0);
    ExpectFailedScan("");
    fs::create_directory(m_dir.GetPath() + "/sub.mid");
    (void)m_dir.Write("notes.txt", SongImage(1));
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 0);
    ExpectFailedScan("");
    // A file given as the folder cannot be listed.
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath() + "/notes.txt"), 0);
    ExpectFailedScan("");
}

TEST_F(FolderScanTest, AScanOfAMissingFolderStillStopsARunAndEmptiesTheList)
{
    (void)m_dir.Write("a.mid", SongImage(1));
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    ASSERT_TRUE(m_rig.Start());
    ASSERT_TRUE(m_rig.Step(10));
    ASSERT_TRUE(m_rig.m_midi.IsOpen());

    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath() + "/missing"), 0);
    EXPECT_FALSE(m_rig.m_sender.IsRunning());
    EXPECT_FALSE(m_rig.m_midi.IsOpen());
    EXPECT_FALSE(m_rig.m_dlg.IsOpen());
    EXPECT_TRUE(m_rig.m_host.GetMessages().empty());
    ExpectFailedScan("");
}

} // namespace
