// The main window driven as a user drives it, over the real engine, a fake MIDI output and
// virtual time. Message boxes, the folder chooser and the About box are answered by a recorder.

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/VirtualSystem.h"
#include "sender/MidiOutPort.h"
#include "sender/OutcomeText.h"
#include "sender/SmfSender.h"
#include "support/FakeMidiOut.h"
#include "support/SmfBuilder.h"
#include "ui/DialogUnits.h"
#include "ui/ModalPrompts.h"
#include "ui/TextDecoding.h"
#include "ui/TovrexDlg.h"

namespace
{
using Bytes = CBytes;

// A format 0 file at 96 ticks per quarter note (at 120 beats per minute 5.2 ms a tick): name,
// copyright, then each SysEx message (F0 ... F7) at its tick.
Bytes MakeSmf(std::string_view name, std::string_view copyright, const std::vector<std::pair<uint32_t, Bytes>>& messages)
{
    CSmfBuilder smf(96, 0);
    CSmfTrackBuilder& track = smf.Track();
    track.Name(0, name).Copyright(0, copyright);
    uint32_t now = 0;
    for (const auto& [tick, bytes] : messages) {
        track.SysEx(tick - now, Bytes(bytes.begin() + 1, bytes.end()));
        now = tick;
    }
    track.EndOfTrack(0);
    return smf.Build();
}

const Bytes kGmOn{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes kPatch{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kBank{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00, 0x01, 0x02, 0x03, 0xF7};

struct CMessage
{
    QString m_text;
    EMessageIcon m_icon;
    bool operator==(const CMessage& other) const = default;
};

// Answers every modal box at once and remembers what was asked.
class CRecordingPrompts final : public IModalPrompts
{
public:
    std::vector<CMessage> m_messages;
    std::function<void()> m_onMessage; // runs inside the "box", as a user would look at the screen
    std::vector<std::pair<QString, QString>> m_folderQuestions; // title, start folder
    std::optional<QString> m_folderAnswer;
    int m_nAbouts = 0;

    void ShowMessage(QWidget*, const QString& text, EMessageIcon icon) override
    {
        m_messages.push_back({text, icon});
        if (m_onMessage)
            m_onMessage();
    }
    std::optional<QString> ChooseFolder(QWidget*, const QString& title, const QString& startFolder) override
    {
        m_folderQuestions.emplace_back(title, startFolder);
        return m_folderAnswer;
    }
    void ShowAbout(QWidget*) override { ++m_nAbouts; }
};

// The fake output as the window and the engine see it, with what the fake itself cannot do:
// an open refused with a chosen code.
class CSwitchableMidiOut final : public IMidiOutApi
{
public:
    explicit CSwitchableMidiOut(CFakeMidiOut& fake) : m_fake(fake) {}
    std::atomic<int> m_nOpenCode{kMidiOk}; // kMidiOk: the fake decides

    uint32_t GetNumDevs() override { return m_fake.GetNumDevs(); }
    int GetDevName(uint32_t id, std::string& name) override { return m_fake.GetDevName(id, name); }
    int Open(uint32_t id, std::unique_ptr<IMidiOutDevice>& device) override
    {
        if (const int code = m_nOpenCode.load(); code != kMidiOk)
            return code;
        return m_fake.Open(id, device);
    }

private:
    CFakeMidiOut& m_fake;
};

QList<QStringList> Rows(const QTreeWidget& list)
{
    QList<QStringList> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list.topLevelItem(i);
        rows.append({item->text(0), item->text(1), item->text(2)});
    }
    return rows;
}

QStringList ComboItems(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return items;
}
} // namespace

class CTovrexDlgTest : public QObject
{
    Q_OBJECT

private:
    CFixtureDir m_folders;
    QString m_strGood;   // three songs
    QString m_strOther;  // one song
    QString m_strBad;    // one readable song and one file that is no SMF
    QString m_strEmpty;  // no ".mid" file
    QString m_strLong;   // one song whose second message comes a minute later

    std::unique_ptr<CVirtualSystem> m_pSystem;
    std::unique_ptr<CFakeMidiOut> m_pMidi;
    std::unique_ptr<CSwitchableMidiOut> m_pOutput;
    std::unique_ptr<CSmfSender> m_pSender;
    std::unique_ptr<CRecordingPrompts> m_pPrompts;
    std::unique_ptr<CTovrexDlg> m_pDlg;

    template <typename T> T* Find(const char* name) const
    {
        return m_pDlg->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* SendButton() const { return Find<QPushButton>("sendButton"); }
    QComboBox* Combo() const { return Find<QComboBox>("deviceCombo"); }
    QLineEdit* PathEdit() const { return Find<QLineEdit>("pathEdit"); }
    QTreeWidget* List() const { return Find<QTreeWidget>("songList"); }

    void MakeWindow(bool manualClock)
    {
        m_pSystem = std::make_unique<CVirtualSystem>(0, manualClock);
        m_pMidi = std::make_unique<CFakeMidiOut>(std::vector<std::string>{"Synth Module", "alpha port", "Bass Station"},
                                                 m_pSystem.get());
        m_pOutput = std::make_unique<CSwitchableMidiOut>(*m_pMidi);
        m_pSender = std::make_unique<CSmfSender>(*m_pOutput, *m_pSystem);
        m_pPrompts = std::make_unique<CRecordingPrompts>();
        m_pDlg = std::make_unique<CTovrexDlg>(*m_pSender, *m_pOutput, *m_pPrompts);
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void ChooseDevice(const QString& name)
    {
        const int index = Combo()->findText(name);
        QVERIFY(index >= 0);
        Combo()->setCurrentIndex(index);
        emit Combo()->activated(index); // what a pick in the drop-down list sends
    }

    void Scan(const QString& folder)
    {
        PathEdit()->setText(folder);
        QTest::mouseClick(Find<QPushButton>("scanButton"), Qt::LeftButton);
    }

    // The one box of a run: the engine's words as they stand, its first line and icon, and the
    // facts its details must hold.
    void CheckRunBox(const QString& title, EMessageIcon icon, const QStringList& facts)
    {
        QCOMPARE(m_pPrompts->m_messages.size(), size_t(1));
        const CMessage& box = m_pPrompts->m_messages.front();
        QCOMPARE(box.m_text.section(u'\n', 0, 0), title);
        QCOMPARE(box.m_icon, icon);
        QCOMPARE(box.m_text, TextDecoding::DecodeForDisplay(OutcomeMessage(m_pSender->GetOutcome())));
        QCOMPARE(box.m_text.section(u'\n', 1, 1), QString()); // the blank line before the details
        const QString details = box.m_text.section(u'\n', 2);
        for (const QString& fact : facts)
            QVERIFY2(details.contains(fact), qPrintable(QStringLiteral("\"%1\" lacks \"%2\"").arg(details, fact)));
    }

    // Lets virtual time run, 10 ms at a time, until the run is over and its box is up.
    void RunUntilTheBox()
    {
        for (int step = 0; step < 5000 && m_pSender->IsRunning(); ++step) {
            if (!m_pSystem->Settle(1, 2000))
                break;
            m_pSystem->Advance(10);
            QCoreApplication::processEvents();
        }
        // The end of the run is noticed by the next one-second poll.
        QTRY_VERIFY_WITH_TIMEOUT(!m_pPrompts->m_messages.empty(), 10000);
    }

private slots:
    void initTestCase()
    {
        const std::filesystem::path root(m_folders.GetPath());
        for (const char* name : {"good", "other", "bad", "empty", "long", "legacy"})
            QVERIFY(std::filesystem::create_directory(root / name));
        const auto folder = [&root](const char* name) { return QString::fromStdString((root / name).string()); };
        m_strGood = folder("good");
        m_strOther = folder("other");
        m_strBad = folder("bad");
        m_strEmpty = folder("empty");
        m_strLong = folder("long");
        const auto write = [&root](const char* path, const Bytes& bytes) { WriteFile((root / path).string(), bytes); };

        // Written out of name order: the table must show them sorted.
        write("good/c-bank.MID", MakeSmf("Bank Dump", "", {{0, kBank}}));
        write("good/a-reset.mid", MakeSmf("GM On", "\xA9 1994 Caf\xE9", {{0, kGmOn}, {96, kPatch}}));
        write("good/b-patch.mid", MakeSmf("Gr\xC3\xBC\xC3\x9F" "e", "(c) 2026 Studio", {{0, kPatch}, {48, kGmOn}}));
        write("good/notes.txt", TextBytes("x"));
        write("other/z-only.mid", MakeSmf("Only", "Mine", {{0, kGmOn}}));
        write("bad/a-fine.mid", MakeSmf("Fine", "", {{0, kGmOn}}));
        write("bad/b-broken.mid", TextBytes("not an SMF"));
        write("empty/readme.txt", TextBytes("x"));
        write("long/long.mid", MakeSmf("Long", "", {{0, kGmOn}, {96 * 2 * 60, kPatch}})); // a minute later
        write("legacy/a-fine.mid", MakeSmf("Fine", "", {{0, kGmOn}}));
        write("legacy/caf\xE9.mid", TextBytes("MThd")); // a Windows-1252 name, and no SMF
    }

    void cleanup()
    {
        m_pDlg.reset();
        m_pPrompts.reset();
        m_pSender.reset();
        m_pOutput.reset();
        m_pMidi.reset();
        m_pSystem.reset();
    }

    void StartsWithNothingChosen()
    {
        MakeWindow(false);
        QCOMPARE(m_pDlg->windowTitle(), QStringLiteral("Tovrex"));
        QCOMPARE(PathEdit()->text(), QDir::currentPath());
        QCOMPARE(ComboItems(*Combo()), (QStringList{"alpha port", "Bass Station", "Synth Module"}));
        QCOMPARE(Combo()->currentIndex(), -1);
        QTreeWidget* list = List();
        QCOMPARE(list->columnCount(), 3);
        const QTreeWidgetItem* header = list->headerItem();
        QCOMPARE((QStringList{header->text(0), header->text(1), header->text(2)}),
                 (QStringList{"File", "Name", "Copyright"}));
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(!SendButton()->isEnabled());
        QVERIFY(m_pDlg->isEnabled());
        QCOMPARE(Find<QPushButton>("scanButton")->text(), QStringLiteral("Scan SMF"));
        QCOMPARE(Find<QPushButton>("pathButton")->text(), QStringLiteral("Path"));
        QCOMPARE(SendButton()->text(), QStringLiteral("Send"));
        QCOMPARE(Find<QPushButton>("exitButton")->text(), QStringLiteral("Exit"));
        QCOMPARE(Find<QLabel>("pathLabel")->text(), QStringLiteral("SMF Path:"));
        QCOMPARE(Find<QLabel>("deviceLabel")->text(), QStringLiteral("MIDI Out Device:"));
        QVERIFY(m_pPrompts->m_messages.empty());
        QVERIFY(!m_pMidi->IsOpen());
    }

    void ControlsStandWhereTheTemplatePutsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("units");
        QTest::newRow("Scan SMF") << "scanButton" << QRect(7, 64, 54, 38);
        QTest::newRow("path edit") << "pathEdit" << QRect(48, 38, 199, 13);
        QTest::newRow("Path") << "pathButton" << QRect(256, 38, 49, 14);
        QTest::newRow("Send") << "sendButton" << QRect(7, 114, 241, 21);
        QTest::newRow("Exit") << "exitButton" << QRect(257, 120, 49, 14);
        QTest::newRow("song table") << "songList" << QRect(71, 64, 237, 39);
        QTest::newRow("window") << "" << QRect(0, 0, 315, 147);
    }

    void ControlsStandWhereTheTemplatePutsThem()
    {
        QFETCH(QString, name);
        QFETCH(QRect, units);
        MakeWindow(false);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        const CDialogUnits du(font);
        const QRect expected = du.ToPixels(units.x(), units.y(), units.width(), units.height());
        if (name.isEmpty()) {
            QCOMPARE(m_pDlg->size(), expected.size());
            QCOMPARE(m_pDlg->minimumSize(), m_pDlg->maximumSize()); // no sizing frame
        } else {
            QCOMPARE(m_pDlg->findChild<QWidget*>(name)->geometry(), expected);
        }
    }

    void CaptionsStartAtTheTemplateAndShowTheirWholeText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<int>("nextControlX"); // the control to its right, in dialog units
        QTest::newRow("SMF Path:") << "pathLabel" << QRect(7, 40, 33, 8) << 48;
        QTest::newRow("MIDI Out Device:") << "deviceLabel" << QRect(7, 15, 53, 8) << 72;
    }

    void CaptionsStartAtTheTemplateAndShowTheirWholeText()
    {
        QFETCH(QString, name);
        QFETCH(QRect, units);
        QFETCH(int, nextControlX);
        MakeWindow(false);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        const CDialogUnits du(font);
        const QRect expected = du.ToPixels(units.x(), units.y(), units.width(), units.height());
        const auto* label = m_pDlg->findChild<QLabel*>(name);
        QCOMPARE(label->pos(), expected.topLeft());
        QCOMPARE(label->height(), expected.height());
        QVERIFY(label->width() >= expected.width());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QVERIFY(label->geometry().right() < du.ToPixelsX(nextControlX));
    }

    void SongColumnsShareTheListWidth_data()
    {
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("350 pixels") << 350 << QList<int>{74, 111, 148};
        QTest::newRow("remainder dropped") << 33 << QList<int>{2, 3, 4};
        QTest::newRow("too narrow for a unit") << 24 << QList<int>{0, 0, 0};
    }

    void SongColumnsShareTheListWidth()
    {
        QFETCH(int, clientWidth);
        QFETCH(QList<int>, widths);
        const std::array<int, 3> computed = CTovrexDlg::SongColumnWidths(clientWidth);
        QCOMPARE((QList<int>{computed[0], computed[1], computed[2]}), widths);

        // The same on a real list whose client area has that width.
        QTreeWidget list;
        const int frame = list.frameWidth();
        list.resize(clientWidth + 2 * frame, 100);
        QCOMPARE(list.contentsRect().width(), clientWidth);
        CTovrexDlg::InsertSongColumns(list);
        QCOMPARE((QList<int>{list.header()->sectionSize(0), list.header()->sectionSize(1),
                             list.header()->sectionSize(2)}),
                 widths);
    }

    void ScanListsTheSongsInNameOrderWithTheirTexts()
    {
        MakeWindow(false);
        Scan(m_strGood);
        QCOMPARE(Rows(*List()), (QList<QStringList>{
                                    {"a-reset.mid", "GM On", QStringLiteral(u"© 1994 Café")},
                                    {"b-patch.mid", QStringLiteral(u"Grüße"), "(c) 2026 Studio"},
                                    {"c-bank.MID", "Bank Dump", ""},
                                }));
        QVERIFY(m_pDlg->AreSongsLoaded());
        QCOMPARE(m_pDlg->GetSongs().GetSize(), 3);
    }

    // Each step: "device:NAME", "scan:FOLDER" (good, other, bad, empty, blank) or "unplug:NAME"
    // (the device disappears after the list was filled).
    void SendIsEnabledExactlyWithADeviceAndSongs_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("sendEnabled");
        QTest::addColumn<QStringList>("files"); // the table's first column afterwards
        QTest::addColumn<QStringList>("messages");

        const QStringList goodFiles{"a-reset.mid", "b-patch.mid", "c-bank.MID"};
        const QString notFound = QString::fromLatin1(CTovrexDlg::kDeviceNotFound);
        QTest::newRow("device only") << QStringList{"device:Bass Station"} << false << QStringList{}
                                     << QStringList{};
        QTest::newRow("device, then scan") << QStringList{"device:Bass Station", "scan:good"} << true << goodFiles
                                           << QStringList{};
        QTest::newRow("scan only") << QStringList{"scan:good"} << false << goodFiles << QStringList{};
        QTest::newRow("scan, then device") << QStringList{"scan:good", "device:alpha port"} << true << goodFiles
                                           << QStringList{};
        QTest::newRow("second scan replaces the rows")
            << QStringList{"device:alpha port", "scan:good", "scan:other"} << true << QStringList{"z-only.mid"}
            << QStringList{};
        QTest::newRow("blank folder text keeps rows, disables Send")
            << QStringList{"device:alpha port", "scan:good", "scan:blank"} << false << goodFiles << QStringList{};
        const QString scanFailed = QString::fromLatin1(CTovrexDlg::kScanFailed);
        QTest::newRow("failed second scan empties the table")
            << QStringList{"device:alpha port", "scan:good", "scan:bad"} << false << QStringList{}
            << QStringList{scanFailed};
        QTest::newRow("folder without SMF") << QStringList{"device:alpha port", "scan:empty"} << false
                                            << QStringList{} << QStringList{scanFailed};
        QTest::newRow("device gone: message, Send disabled")
            << QStringList{"scan:good", "device:alpha port", "unplug:Bass Station", "device:Bass Station"} << false
            << goodFiles << QStringList{notFound};
        QTest::newRow("a later choice that is found enables Send again")
            << QStringList{"scan:good", "unplug:Bass Station", "device:Bass Station", "device:Synth Module"} << true
            << goodFiles << QStringList{notFound};
    }

    void SendIsEnabledExactlyWithADeviceAndSongs()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, sendEnabled);
        QFETCH(QStringList, files);
        QFETCH(QStringList, messages);
        MakeWindow(false);
        const QMap<QString, QString> folders{{"good", m_strGood}, {"other", m_strOther}, {"bad", m_strBad},
                                             {"empty", m_strEmpty}, {"blank", QString()}};
        for (const QString& step : steps) {
            const QString verb = step.section(u':', 0, 0);
            const QString arg = step.section(u':', 1);
            if (verb == QLatin1String("device")) {
                ChooseDevice(arg);
            } else if (verb == QLatin1String("scan")) {
                Scan(folders.value(arg));
            } else {
                std::vector<std::string> left;
                for (const char* name : {"Synth Module", "alpha port", "Bass Station"})
                    if (arg != QLatin1String(name))
                        left.emplace_back(name);
                m_pMidi->SetDevices(left);
            }
        }
        QCOMPARE(SendButton()->isEnabled(), sendEnabled);
        QStringList shownFiles;
        for (const QStringList& row : Rows(*List()))
            shownFiles.append(row.at(0));
        QCOMPARE(shownFiles, files);
        QStringList shownMessages; // their first lines; what follows is pinned where it is made
        for (const CMessage& message : m_pPrompts->m_messages) {
            QCOMPARE(message.m_icon, EMessageIcon::Exclamation);
            shownMessages.append(message.m_text.section(u'\n', 0, 0));
        }
        QCOMPARE(shownMessages, messages);
        QVERIFY(!m_pMidi->IsOpen()); // choosing a device never opens it
    }

    void FullSendShowsProgressThenComplete()
    {
        MakeWindow(true);
        ChooseDevice(QStringLiteral("Synth Module"));
        Scan(m_strGood);
        QVERIFY(SendButton()->isEnabled());
        const QList<QStringList> rowsBefore = Rows(*List());

        // The window as the user sees it while the run goes on, sampled at every message box
        // and at every step of virtual time.
        QStringList fileLabels;
        bool disabledWhileOpen = true;
        bool messageAfterClose = false;
        m_pPrompts->m_onMessage = [&] {
            messageAfterClose = m_pDlg->GetSendingDlg().GetWindow() == nullptr && m_pDlg->isEnabled();
        };

        QTest::mouseClick(SendButton(), Qt::LeftButton);
        QWidget* progress = m_pDlg->GetSendingDlg().GetWindow();
        QVERIFY(progress != nullptr);
        QVERIFY(progress->isVisible());
        QVERIFY(!m_pDlg->isEnabled());
        const auto label = [progress](const char* name) {
            return progress->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(label("fileNameLabel"), QStringLiteral("a-reset.mid"));
        QCOMPARE(label("songNameLabel"), QStringLiteral("GM On"));
        QCOMPARE(label("copyrightLabel"), QStringLiteral(u"© 1994 Café"));
        fileLabels.append(label("fileNameLabel"));

        for (int step = 0; step < 5000 && m_pSender->IsRunning(); ++step) {
            if (!m_pSystem->Settle(1, 2000))
                break;
            m_pSystem->Advance(10);
            QCoreApplication::processEvents();
            if (QWidget* open = m_pDlg->GetSendingDlg().GetWindow()) {
                disabledWhileOpen = disabledWhileOpen && !m_pDlg->isEnabled();
                const QString file = open->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
                if (fileLabels.last() != file)
                    fileLabels.append(file);
            }
        }
        // The end of the run is noticed by the next one-second poll.
        QTRY_VERIFY_WITH_TIMEOUT(!m_pPrompts->m_messages.empty(), 10000);

        QCOMPARE(fileLabels, (QStringList{"a-reset.mid", "b-patch.mid", "c-bank.MID"}));
        QVERIFY(disabledWhileOpen);
        CheckRunBox(QStringLiteral("Send SMF / Complete"), EMessageIcon::Information, {QStringLiteral("5 messages")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(messageAfterClose);
        QVERIFY(m_pDlg->GetSendingDlg().GetWindow() == nullptr);
        QVERIFY(m_pDlg->isEnabled());
        QVERIFY(!m_pMidi->IsOpen());

        std::vector<Bytes> sent;
        for (const CFakeSent& message : m_pMidi->GetSent())
            sent.push_back(message.m_bytes);
        QCOMPARE(sent, (std::vector<Bytes>{kGmOn, kPatch, kPatch, kGmOn, kBank}));

        // A run leaves the choice and the songs as they were: the same songs can go again.
        QVERIFY(SendButton()->isEnabled());
        QCOMPARE(Rows(*List()), rowsBefore);
    }

    void CancelSaysWhereTheRunStopped()
    {
        MakeWindow(true);
        ChooseDevice(QStringLiteral("Synth Module"));
        Scan(m_strLong);
        QTest::mouseClick(SendButton(), Qt::LeftButton);
        QWidget* progress = m_pDlg->GetSendingDlg().GetWindow();
        QVERIFY(progress != nullptr);
        // The first message goes out at the first clock step.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (m_pSystem->Settle(1, 100))
                    m_pSystem->Advance(10);
                return m_pMidi->GetSent().size() == 1;
            }(),
            10000);

        bool progressClosedAtBox = false;
        m_pPrompts->m_onMessage = [&] {
            progressClosedAtBox = m_pDlg->GetSendingDlg().GetWindow() == nullptr && m_pDlg->isEnabled();
        };
        QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QVERIFY(progress->isVisible()); // Cancel only asks; the next poll ends the run
        QTRY_VERIFY_WITH_TIMEOUT(!m_pPrompts->m_messages.empty(), 10000);
        CheckRunBox(QStringLiteral("Send SMF / Cancelled"), EMessageIcon::Information,
                    {QStringLiteral("long.mid, message 1"), QStringLiteral("1 message")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(progressClosedAtBox);
        QVERIFY(!m_pSender->IsRunning());
        QVERIFY(!m_pMidi->IsOpen());
        QCOMPARE(m_pMidi->GetSent().size(), size_t(1));
        QVERIFY(SendButton()->isEnabled());
    }

    void ErrorMidSendNamesTheMessageAndWhy()
    {
        MakeWindow(true);
        m_pMidi->SetFinishFor(2, EFakeFinish::FailLongMsg); // b-patch.mid's first message
        ChooseDevice(QStringLiteral("Bass Station"));
        Scan(m_strGood);
        bool progressClosedAtBox = false;
        m_pPrompts->m_onMessage = [&] {
            progressClosedAtBox = m_pDlg->GetSendingDlg().GetWindow() == nullptr && m_pDlg->isEnabled();
        };
        QTest::mouseClick(SendButton(), Qt::LeftButton);
        RunUntilTheBox();
        const QString reason = QString::fromStdString(m_pSender->GetOutcome().m_strReason);
        QVERIFY(!reason.isEmpty());
        CheckRunBox(QStringLiteral("Send SMF / Error!!!"), EMessageIcon::Exclamation,
                    {QStringLiteral("b-patch.mid, message 1"), reason, QStringLiteral("2 messages")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(progressClosedAtBox);
        QVERIFY(!m_pMidi->IsOpen());
        QCOMPARE(m_pMidi->GetSent().size(), size_t(2));
    }

    // Everything went out, but the output said it may have lost some of it on the way.
    void UnconfirmedRunIsAWarningNeverComplete()
    {
        MakeWindow(true);
        ChooseDevice(QStringLiteral("Synth Module"));
        Scan(m_strGood);
        QTest::mouseClick(SendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (m_pSystem->Settle(1, 100))
                    m_pSystem->Advance(10);
                return !m_pMidi->GetSent().empty();
            }(),
            10000);
        m_pMidi->AddDeliveryDoubt();
        RunUntilTheBox();
        CheckRunBox(QStringLiteral("Send SMF / Sent, but delivery not confirmed"), EMessageIcon::Warning,
                    {QStringLiteral("5 messages")});
        QCOMPARE(m_pMidi->GetSent().size(), size_t(5));
    }

    // Each row: what goes wrong between the choice and Send, and the box's whole text (empty:
    // the engine's own words). "open:N" refuses the open with code N, "busy" is the fake's own
    // refusal, "unplug" takes the chosen device away, "no thread" leaves the run without its
    // worker, "largest:N" makes N bytes the output's largest message.
    void SendThatCannotStartSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        const QString cannotOpen = QString::fromLatin1(CTovrexDlg::kDeviceNotFound) + "\n\n\"Bass Station\": ";
        const auto why = [](int code) { return QString::fromStdString(MidiOpenErrorText(code)) + "."; };
        QTest::newRow("device gone") << "unplug" << cannotOpen + why(kMidiErrBadDevice);
        QTest::newRow("busy") << "busy" << cannotOpen + why(kMidiErrAllocated);
        QTest::newRow("no permission") << QString("open:%1").arg(kMidiErrNoPermission)
                                       << cannotOpen + why(kMidiErrNoPermission);
        QTest::newRow("refused") << QString("open:%1").arg(kMidiErrError) << cannotOpen + why(kMidiErrError);
        QTest::newRow("no thread") << "no thread" << QString::fromLatin1(CTovrexDlg::kStartFailed);
        // a-reset.mid's second message is 11 bytes long. Told in the engine's words, which name
        // the message and the output's largest.
        QTest::newRow("a message too large for the output") << "largest:10" << "";
    }

    void SendThatCannotStartSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        MakeWindow(false);
        ChooseDevice(QStringLiteral("Bass Station"));
        Scan(m_strGood);
        QVERIFY(SendButton()->isEnabled());
        if (fault == QLatin1String("unplug"))
            m_pMidi->SetDevices({"Synth Module", "alpha port"});
        else if (fault == QLatin1String("busy"))
            m_pMidi->SetFailOpen(true);
        else if (fault == QLatin1String("no thread"))
            m_pSystem->FailThreadStart(true);
        else if (fault.startsWith(QLatin1String("largest:")))
            m_pMidi->SetMaxMessageSize(fault.section(u':', 1).toUInt());
        else
            m_pOutput->m_nOpenCode = fault.section(u':', 1).toInt();

        // An open error without words would leave the user where the old silence did.
        QVERIFY(!expected.endsWith(QLatin1String(": .")));
        bool progressOpenAtBox = true;
        m_pPrompts->m_onMessage = [&] { progressOpenAtBox = m_pDlg->GetSendingDlg().GetWindow() != nullptr; };
        QTest::mouseClick(SendButton(), Qt::LeftButton);
        if (expected.isEmpty()) {
            CheckRunBox(QStringLiteral("Send SMF / Error!!!"), EMessageIcon::Exclamation,
                        {QStringLiteral("a-reset.mid, message 2 (11 bytes)"), QStringLiteral("at most 10 bytes")});
            if (QTest::currentTestFailed())
                return;
        } else {
            QCOMPARE(m_pPrompts->m_messages, (std::vector<CMessage>{{expected, EMessageIcon::Exclamation}}));
        }
        QVERIFY(!progressOpenAtBox);
        QVERIFY(!m_pSender->IsRunning());
        QVERIFY(!m_pMidi->IsOpen());
        QVERIFY(m_pDlg->isEnabled());
        QVERIFY(m_pMidi->GetSent().empty());

        // Nothing was changed by the failure: once the device is back, the same Send works.
        m_pMidi->SetDevices({"Synth Module", "alpha port", "Bass Station"});
        m_pMidi->SetFailOpen(false);
        m_pSystem->FailThreadStart(false);
        m_pMidi->SetMaxMessageSize(UINT32_MAX);
        m_pOutput->m_nOpenCode = kMidiOk;
        QVERIFY(SendButton()->isEnabled());
        QTest::mouseClick(SendButton(), Qt::LeftButton);
        QVERIFY(m_pSender->IsRunning());
        QVERIFY(m_pDlg->GetSendingDlg().GetWindow() != nullptr);
        QCOMPARE(m_pPrompts->m_messages.size(), size_t(1));
    }

    // A scan that loads nothing says so, with the folder and the refused file or the folder's
    // own fault. Folder names: good, bad, empty, legacy, a missing one, and a file.
    void ScanThatFailsSaysWhichFileAndWhy_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");   // the refused file as shown; empty for a folder's fault
        QTest::addColumn<QString>("reason"); // empty: the loader's own words, whatever they are
        QTest::newRow("a file that is no SMF") << "bad" << "b-broken.mid" << "";
        QTest::newRow("a legacy file name is decoded") << "legacy" << QStringLiteral(u"café.mid") << "";
        QTest::newRow("missing folder") << "missing" << ""
                                        << "cannot list the folder: No such file or directory";
        QTest::newRow("a file, not a folder") << "good/a-reset.mid" << ""
                                              << "cannot list the folder: Not a directory";
        QTest::newRow("no .mid file") << "empty" << "" << "no file whose name ends in \".mid\"";
    }

    void ScanThatFailsSaysWhichFileAndWhy()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        MakeWindow(false);
        ChooseDevice(QStringLiteral("Synth Module"));
        Scan(m_strGood);
        QVERIFY(SendButton()->isEnabled());
        bool sendOffAtBox = false;
        m_pPrompts->m_onMessage = [&] { sendOffAtBox = !SendButton()->isEnabled() && List()->topLevelItemCount() == 0; };

        const QString path = QString::fromStdString((std::filesystem::path(m_folders.GetPath()) / folder.toStdString()).string());
        Scan(path);
        if (reason.isEmpty()) {
            reason = TextDecoding::DecodeForDisplay(m_pDlg->GetSongs().GetRefusedReason());
            QVERIFY(!reason.isEmpty());
        }
        QString expected = QString::fromLatin1(CTovrexDlg::kScanFailed) + "\n\nFolder: " + path + "\n";
        if (file.isEmpty())
            expected += reason + ".";
        else
            expected += file + ": " + reason + ".\nOne file that cannot be loaded stops the whole scan.";
        QCOMPARE(m_pPrompts->m_messages, (std::vector<CMessage>{{expected, EMessageIcon::Exclamation}}));
        QVERIFY(sendOffAtBox);
        QVERIFY(!SendButton()->isEnabled());
        QCOMPARE(m_pDlg->GetSongs().GetSize(), 0);
    }

    void PathButtonAsksForAFolderAtTheEditsFolder()
    {
        MakeWindow(false);
        PathEdit()->setText(m_strGood);
        m_pPrompts->m_folderAnswer = m_strOther;
        QTest::mouseClick(Find<QPushButton>("pathButton"), Qt::LeftButton);
        QCOMPARE(PathEdit()->text(), m_strOther);
        m_pPrompts->m_folderAnswer.reset(); // the user cancels
        QTest::mouseClick(Find<QPushButton>("pathButton"), Qt::LeftButton);
        QCOMPARE(PathEdit()->text(), m_strOther);
        QCOMPARE(m_pPrompts->m_folderQuestions,
                 (std::vector<std::pair<QString, QString>>{{QStringLiteral("SMF Path:"), m_strGood},
                                                           {QStringLiteral("SMF Path:"), m_strOther}}));
    }

    void AboutOpensFromTheContextMenuAndF1()
    {
        MakeWindow(false);
        QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
        QCOMPARE(m_pDlg->contextMenuPolicy(), Qt::ActionsContextMenu);
        const QList<QAction*> actions = m_pDlg->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("&About Tovrex..."));
        actions.at(0)->trigger();
        QCOMPARE(m_pPrompts->m_nAbouts, 1);
        QTest::keyClick(m_pDlg.get(), Qt::Key_F1);
        QCOMPARE(m_pPrompts->m_nAbouts, 2);
    }

    void EnterSendsAndClosingIsRefusedWhileTheProgressWindowIsOpen()
    {
        MakeWindow(true);
        QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
        ChooseDevice(QStringLiteral("Synth Module"));
        Scan(m_strLong);
        // "Send" is the default button: Enter in the folder text starts the send.
        PathEdit()->setFocus();
        QTRY_VERIFY(PathEdit()->hasFocus());
        QTest::keyClick(PathEdit(), Qt::Key_Return);
        QVERIFY(m_pDlg->GetSendingDlg().GetWindow() != nullptr);
        QVERIFY(!m_pDlg->close());
        QVERIFY(m_pDlg->isVisible());
        QVERIFY(m_pSender->IsRunning());
    }

    void ExitStopsTheSenderAndDropsTheSongs()
    {
        MakeWindow(false);
        ChooseDevice(QStringLiteral("Synth Module"));
        Scan(m_strGood);
        QTest::mouseClick(Find<QPushButton>("exitButton"), Qt::LeftButton);
        QVERIFY(!m_pDlg->isVisible());
        QCOMPARE(m_pDlg->GetSongs().GetSize(), 0);
        QVERIFY(m_pSender->GetSongList() == nullptr);
        QVERIFY(!m_pMidi->IsOpen());
    }
};

QTEST_MAIN(CTovrexDlgTest)
#include "TovrexDlg_test.moc"
