// The folder scan: ".mid" and ".syx" files by unsigned byte order of name, all or nothing;
// hidden files passed over.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "smf/TempoToTickRate.h"
#include "support/EngineRig.h"
#include "support/SmfBuilder.h"

namespace {

using CNames = std::vector<std::string>;

// A small valid file whose one SysEx message carries a tag, so songs can be told apart.
CBytes SongImage(uint8_t tag)
{
    CSmfBuilder smf(96, 0);
    // The builder is given the bytes that follow F0, so in the loaded record F0 is byte 0, 0x7D is
    // byte 1 and the tag is byte 2. Tests that tell songs apart read m_pData[2] for that reason.
    // The image sets no tempo, so its song plays at the default tick rate.
    smf.Track().SysEx(0, {0x7D, tag, 0x00, 0x00, 0xF7}).EndOfTrack(96);
    return smf.Build();
}

// The names of the files of folder that were opened while body ran.
template <typename F> std::set<std::string> OpenedDuring(const std::string& folder, F body)
{
    // Non-blocking, so that once the queue is drained read() returns -1 and ends the loop below. A
    // blocking descriptor would hang there, waiting for an event that no longer comes.
    const int fd = ::inotify_init1(IN_NONBLOCK);
    EXPECT_GE(fd, 0);
    // The watch has to stand before body runs, as inotify reports only what happens after it is
    // added. The kernel queues the events meanwhile, so they can be read afterwards in one go.
    EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_OPEN), 0);
    body();
    std::set<std::string> opened;
    // The buffer is read as inotify_event structures, so it needs their alignment. One read() can
    // return several events, but no event is split between two reads.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event about the watched folder itself, such as the scan opening it to list it,
            // carries no name and has a len of 0. Only entries in the folder go into the set.
            if (event->len != 0) {
                opened.insert(event->name);
            }
            // Events vary in size: len counts the name with its terminating and padding zero
            // bytes, so the next event starts right after them.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(fd);
    return opened;
}

class FolderScanTest : public testing::Test
{
  protected:
    // Names come in list order, not sorted here, so comparing the result also checks the order of
    // the scan.
    CNames ListedNames() const
    {
        CNames names;
        for (int i = 0; i < m_rig.m_list.GetSize(); ++i) {
            names.push_back(m_rig.m_list.GetFileName(i));
        }
        return names;
    }

    // What a failed scan must leave behind: no songs, no list at the sender and a reason to show.
    // Pass an empty refusedFile where the scan failed as a whole and no single file was to blame.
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
    // Written out of sorted order, with the index as tag: alpha.mid gets 0, gamma.MID 1, Zulu.mid
    // 2 and Beta.mid 3. After sorting, song 0 must therefore carry tag 3 and song 3 tag 1.
    const CNames listed = {"alpha.mid", "gamma.MID", "Zulu.mid", "Beta.mid"};
    for (size_t i = 0; i < listed.size(); ++i) {
        (void)m_dir.Write(listed[i], SongImage(static_cast<uint8_t>(i)));
    }
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    // Capitals sort before small letters by byte value: B is 0x42, Z is 0x5A, a is 0x61.
    EXPECT_EQ(ListedNames(), (CNames{"Beta.mid", "Zulu.mid", "alpha.mid", "gamma.MID"}));
    // Each name belongs to its own file's song.
    EXPECT_EQ(m_rig.m_list.GetSong(0)->m_events.GetAt(0).m_pData[2], 3);
    EXPECT_EQ(m_rig.m_list.GetSong(3)->m_events.GetAt(0).m_pData[2], 1);
    EXPECT_EQ(m_rig.m_sender.GetSongList(), &m_rig.m_list);
    EXPECT_EQ(m_rig.m_list.GetRefusedFile(), "");
}

TEST_F(FolderScanTest, TakesEveryFileEndingInDotMidOrDotSyxAnyCaseAndPassesOverFolders)
{
    namespace fs = std::filesystem;
    // The last name is split into two literals because a hex escape takes in all hex digits after
    // it, and the D would become part of it.
    for (const char* name :
         {"Song.MID", "Song.Mid", "song.mid", "ro.mid", "song.midi", "song.mid.bak", "song", "mid",
          "song.m\xC3\x8D"
          "D"}) {
        (void)m_dir.Write(name, SongImage(1));
    }
    for (const char* name : {"bank.syx", "Bank.SYX", "b.Syx", "bank.syx.bak", "banksyx"}) {
        (void)m_dir.Write(name, HexBytes("f07e7f0901f7"));
    }
    ASSERT_EQ(::chmod((m_dir.GetPath() + "/ro.mid").c_str(), 0444), 0);
    fs::create_directory(m_dir.GetPath() + "/old.mid");
    CFixtureDir other;
    // A link is judged by what it points to: this one leads to a folder and is passed over like
    // old.mid, while a link that leads nowhere is refused, as a later test shows.
    fs::create_directory_symlink(other.GetPath(), m_dir.GetPath() + "/link.mid");

    m_rig.m_list.SetFileChoice(CSongList::EFileChoice::All);
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_EQ(ListedNames(),
              (CNames{"Bank.SYX", "Song.MID", "Song.Mid", "b.Syx", "bank.syx", "ro.mid", "song.mid"}));
    EXPECT_EQ(m_rig.m_list.GetSkippedHidden(), 0);

    // Without a choice, the .mid files only; the .syx ones are counted as left out.
    m_rig.m_list.SetFileChoice(CSongList::EFileChoice::Auto);
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_EQ(ListedNames(), (CNames{"Song.MID", "Song.Mid", "ro.mid", "song.mid"}));
    // Bank.SYX, b.Syx and bank.syx. The names bank.syx.bak and banksyx lack the suffix and do not
    // count.
    EXPECT_EQ(m_rig.m_list.GetLeftOutSyx(), 3);
    EXPECT_EQ(m_rig.m_list.GetLeftOutMid(), 0);
}

TEST_F(FolderScanTest, AFolderMixingMidAndSyxLoadsEachByItsKindInNameOrder)
{
    (void)m_dir.Write("b.syx", HexBytes("f0411042f7f07e7f0901f7"));
    (void)m_dir.Write("a.mid", SongImage(1));
    (void)m_dir.Write("C.SYX", HexBytes("f0430000f7"));
    (void)m_dir.Write("c.mid", SongImage(2));
    // Needed here, as without a choice the .syx files would be left out beside the .mid ones.
    m_rig.m_list.SetFileChoice(CSongList::EFileChoice::All);
    m_rig.m_list.SetSyxGapMs(0);
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1) << m_rig.m_list.GetRefusedReason();
    EXPECT_EQ(ListedNames(), (CNames{"C.SYX", "a.mid", "b.syx", "c.mid"}));
    const CSong& syx = *m_rig.m_list.GetSong(2);
    EXPECT_EQ(syx.m_tickRate, CSyxFile::kTickRate);
    EXPECT_EQ(syx.m_strName, "Roland");
    // Two messages, F0 41 10 42 F7 and F0 7E 7F 09 01 F7, and the empty record that ends the song.
    ASSERT_EQ(syx.m_events.GetSize(), 3u);
    EXPECT_EQ(syx.m_events.GetAt(1).m_time, 1u); // 5 bytes, 1.6 ms, no gap: one tick
    EXPECT_EQ(m_rig.m_list.GetSong(1)->m_tickRate, kDefaultTickRate);

    // The gap reaches the files loaded after it is set.
    m_rig.m_list.SetSyxGapMs(100);
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_EQ(m_rig.m_list.GetSong(2)->m_events.GetAt(1).m_time, 41u); // 101.6 ms
}

TEST_F(FolderScanTest, HiddenFilesAreNeverOpenedAndTheSkippedOnesAreCounted)
{
    namespace fs = std::filesystem;
    (void)m_dir.Write("bank.mid", SongImage(1));
    // What a Mac leaves next to each file on a stick: no MIDI at all.
    (void)m_dir.Write("._bank.mid", HexBytes("00051607000200004d6163204f5320582020"));
    (void)m_dir.Write(".mid", SongImage(2));
    (void)m_dir.Write(".x.SYX", HexBytes("f07e7f0901f7"));
    (void)m_dir.Write(".DS_Store", HexBytes("00000001")); // no song suffix: not counted
    fs::create_directory(m_dir.GetPath() + "/.old.mid");  // a folder: not counted
    int result = -1;
    const auto opened =
        OpenedDuring(m_dir.GetPath(), [&] { result = m_rig.m_list.LoadFolder(m_dir.GetPath()); });
    EXPECT_EQ(result, 1);
    // The whole set is compared, so opening a hidden file even just to look at its header would
    // fail here.
    EXPECT_EQ(opened, (std::set<std::string>{"bank.mid"}));
    EXPECT_EQ(ListedNames(), (CNames{"bank.mid"}));
    // The three are ._bank.mid, .mid and .x.SYX. A name that is nothing but the suffix counts as
    // hidden too.
    EXPECT_EQ(m_rig.m_list.GetSkippedHidden(), 3);

    // With nothing else left, the scan fails and says why.
    fs::remove(m_dir.GetPath() + "/bank.mid");
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 0);
    ExpectFailedScan("");
    EXPECT_EQ(m_rig.m_list.GetRefusedReason(),
              "no file whose name ends in \".mid\" or \".syx\" (3 hidden ones, "
              "named with a leading \".\", passed over)");
    // Each scan counts afresh.
    CFixtureDir plain;
    EXPECT_EQ(m_rig.m_list.LoadFolder(plain.GetPath()), 0);
    EXPECT_EQ(m_rig.m_list.GetSkippedHidden(), 0);
    EXPECT_EQ(m_rig.m_list.GetRefusedReason(), "no file whose name ends in \".mid\" or \".syx\"");
}

TEST_F(FolderScanTest, ARefusedSyxFileStopsTheScanWithTheOffset)
{
    (void)m_dir.Write("a.mid", SongImage(1));
    (void)m_dir.Write("b.syx", HexBytes("f0411042f70af0430000f7"));
    // Left out unopened beside a .mid file, as a folder of SMF files always loaded...
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_EQ(ListedNames(), (CNames{"a.mid"}));
    EXPECT_EQ(m_rig.m_list.GetLeftOutSyx(), 1);
    // ...and refused when chosen.
    m_rig.m_list.SetFileChoice(CSongList::EFileChoice::All);
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 0);
    ExpectFailedScan("b.syx");
    // The first message takes offsets 0 to 4, so the stray 0x0A is at 5. The valid message after
    // it does not save the file.
    EXPECT_EQ(m_rig.m_list.GetRefusedReason(), "byte 0x0A at offset 5 is outside any F0...F7 message");
}

TEST_F(FolderScanTest, OneTrailingSlashIsRemovedBeforeThePathsAreBuilt)
{
    // Only one slash goes, so "/home/songs//" keeps its other one. The root folder becomes an
    // empty string, which is right because ScanPath puts a slash before the file name: "" and
    // "a.mid" give "/a.mid".
    const std::pair<std::string, std::string> cases[] = {
        {"/home/songs", "/home/songs"},
        {"/home/songs/", "/home/songs"},
        {"/home/songs//", "/home/songs/"},
        {"/", ""},
        {"", ""},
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

TEST_F(FolderScanTest, ARefusedFileEmptiesTheListAfterEveryFileWasTriedSoAllRefusalsAreNamed)
{
    (void)m_dir.Write("a.mid", SongImage(1));
    (void)m_dir.Write("b.mid", CBytes(14, 0));
    (void)m_dir.Write("c.mid", SongImage(3));
    (void)m_dir.Write("d.mid", CBytes(3, 0));
    // Neither of the results the scan gives here, 0 or 1, so a body that did not run cannot pass
    // for one that did.
    int result = -1;
    const auto opened =
        OpenedDuring(m_dir.GetPath(), [&] { result = m_rig.m_list.LoadFolder(m_dir.GetPath()); });
    EXPECT_EQ(result, 0);
    // c.mid and d.mid come after the refused b.mid, so their being opened shows that the scan went
    // on.
    EXPECT_EQ(opened, (std::set<std::string>{"a.mid", "b.mid", "c.mid", "d.mid"}));
    ExpectFailedScan("b.mid"); // the first refused, as before
    const auto& refusals = m_rig.m_list.GetRefusals();
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].m_strFile, "b.mid");
    EXPECT_EQ(refusals[0].m_strReason, m_rig.m_list.GetRefusedReason());
    EXPECT_EQ(refusals[1].m_strFile, "d.mid");
    EXPECT_FALSE(refusals[1].m_strReason.empty());

    // A scan that succeeds forgets them.
    std::filesystem::remove(m_dir.GetPath() + "/b.mid");
    std::filesystem::remove(m_dir.GetPath() + "/d.mid");
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    EXPECT_TRUE(m_rig.m_list.GetRefusals().empty());
}

TEST_F(FolderScanTest, AnEntryThatIsNoRegularFileIsRefusedWithoutBeingOpened)
{
    namespace fs = std::filesystem;
    (void)m_dir.Write("a.mid", SongImage(1));
    // Opening a FIFO for reading blocks until something opens it for writing. A scan that opened
    // it would hang, so the type must be found out from the file's status first.
    ASSERT_EQ(::mkfifo((m_dir.GetPath() + "/fifo.mid").c_str(), 0644), 0);
    int result = -1;
    const auto opened =
        OpenedDuring(m_dir.GetPath(), [&] { result = m_rig.m_list.LoadFolder(m_dir.GetPath()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(opened, (std::set<std::string>{"a.mid"}));
    ExpectFailedScan("fifo.mid");

    fs::remove(m_dir.GetPath() + "/fifo.mid");
    // The link's target does not exist, so the scan cannot tell that it is a folder to pass over,
    // and refuses it by name.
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
    // The refused file stays empty although the path names a file: notes.txt was taken as the
    // folder to list, not as a song.
    ExpectFailedScan("");
}

TEST_F(FolderScanTest, AScanOfAMissingFolderStillStopsARunAndEmptiesTheList)
{
    (void)m_dir.Write("a.mid", SongImage(1));
    // The run needs a loaded list, and the port is checked to be open after the first steps.
    // Without that, the checks below that all is closed would prove nothing.
    ASSERT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath()), 1);
    ASSERT_TRUE(m_rig.Start());
    ASSERT_TRUE(m_rig.Step(10));
    ASSERT_TRUE(m_rig.m_midi.IsOpen());

    // The scan fails because the folder is missing, yet the run must already have ended by then: a
    // sender still playing would be using songs from a list that is being emptied.
    EXPECT_EQ(m_rig.m_list.LoadFolder(m_dir.GetPath() + "/missing"), 0);
    EXPECT_FALSE(m_rig.m_sender.IsRunning());
    EXPECT_FALSE(m_rig.m_midi.IsOpen());
    EXPECT_FALSE(m_rig.m_dlg.IsOpen());
    // The stop shows the user no message; the failure is told only through the list's refused
    // reason.
    EXPECT_TRUE(m_rig.m_host.GetMessages().empty());
    ExpectFailedScan("");
}

} // namespace
