#pragma once
// The main window: the MIDI output device, the folder, "Scan SMF", the song table with a line
// that sums it up, "Send" and "Exit". It owns the song list and the progress window, drives the
// engine it is given (device choice, start, the one-second poll, the display wake-up) and stops
// it when it closes. It is also the engine's host: wake-ups become queued FlushDisplay calls,
// messages go to the prompts it is given.
//
// Send only ever sends what the table shows: editing the folder empties the table until the
// next scan, and Enter never sends. The device list is read again whenever it is opened (and
// at "Refresh devices"); the device and the folder last used are remembered in QSettings.

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MidiInApi.h"
#include "platform/MidiOutApi.h"
#include "platform/System.h"
#include "sender/OutcomeText.h"
#include "sender/SenderHost.h"
#include "sender/SmfSender.h"
#include "songs/SongList.h"
#include "ui/ModalPrompts.h"
#include "ui/ReceiveDlg.h"
#include "ui/SendingDlg.h"

class CDeviceCombo;
class QMenu;
class CElidedLabel;
class CPathEdit;
class QAction;
class QLabel;
class QPushButton;
class QSettings;
class QTreeWidget;

class CTovrexDlg final : public QDialog, public ISenderHost
{
    Q_DECLARE_TR_FUNCTIONS(CTovrexDlg)

  public:
    // Texts marked for translation; shown through tr().
    static constexpr const char* kDeviceNotFound =
        QT_TRANSLATE_NOOP("CTovrexDlg", "Cann't Open MIDI Out Device.");
    // The first line of the box for a scan that loaded nothing; the folder and the reason follow.
    static constexpr const char* kScanFailed = QT_TRANSLATE_NOOP("CTovrexDlg", "Scan SMF / No songs loaded");
    // The device opened, but the system gave the run no thread or event: nothing was sent.
    static constexpr const char* kStartFailed = QT_TRANSLATE_NOOP(
        "CTovrexDlg",
        "Send SMF / Error!!!\n\nThe send could not start: the system refused a thread or an event it "
        "needs. Nothing was sent.");
    // The device box when the machine lists no output at all.
    static constexpr const char* kNoOutput = QT_TRANSLATE_NOOP("CTovrexDlg", "No MIDI output found");
    // A Send with nothing to send: the same words as the command line's.
    static constexpr const char* kNothingToSendText =
        QT_TRANSLATE_NOOP("CTovrexDlg", "nothing to send: these files hold no SysEx message");
    static_assert(std::string_view(kNothingToSendText) == std::string_view(kNothingToSend));
    // The table holds at least this many rows at the first start (no size remembered yet).
    static constexpr int kFirstRows = 12;
    static constexpr int kPollIntervalMs = 1000;
    // How long the chosen device is listened to for its Identity Reply, and how often looked at.
    static constexpr int kIdentifySeconds = 2;
    static constexpr int kIdentifyPollMs = 100;
    // QSettings keys: the device's exact name and the folder's bytes.
    static constexpr const char* kDeviceKey = "device";
    static constexpr const char* kFolderKey = "folder";
    // The pause after each message of a .syx file, in milliseconds.
    static constexpr const char* kSyxGapKey = "syxGapMs";
    // Which files of a folder a scan loads: "auto", "mid", "syx" or "all".
    static constexpr const char* kFilesKey = "files";
    // The window's size and place, and the table's column widths, as Qt saves them.
    static constexpr const char* kGeometryKey = "windowGeometry";
    static constexpr const char* kColumnsKey = "songColumns";
    // The input and the request file the last receive used, and whether Send backs up first.
    static constexpr const char* kReceiveInputKey = "receiveInput";
    static constexpr const char* kReceiveRequestKey = "receiveRequest";
    static constexpr const char* kBackupKey = "backupFirst";
    // Send refuses when the backup it needs cannot run or did not end Complete.
    static constexpr const char* kBackupNeedsChoices = QT_TRANSLATE_NOOP(
        "CTovrexDlg", "Send SMF / Not sent\n\nBack Up First needs the input and the request file of a "
                      "receive: choose them once in Receive... (its request file asks the synthesizer "
                      "for its dump).");
    static constexpr const char* kBackupFailed =
        QT_TRANSLATE_NOOP("CTovrexDlg", "Send SMF / Not sent: the backup did not end Complete");

    // What the window opens with besides what it remembers.
    struct COpening
    {
        // A folder to scan at once instead of the one remembered, and names of its files to
        // select (the command line's FOLDER, or the folder of its FILEs).
        QString m_strFolder;
        QStringList m_selectFiles;
        // Why the machine lists no output, and what to do, one reason a line: asked only when
        // the device list comes out empty.
        std::function<std::string()> m_describeMissingOutputs;
        // The machine's MIDI inputs and the services a receive's request is sent with; without
        // them the window does not receive.
        IMidiInApi* m_pMidiIn = nullptr;
        ISystem* m_pSystem = nullptr;
    };
    // Builds and initialises the window; it attaches itself to sender as its host. sender, midi
    // and prompts must outlive the window.
    CTovrexDlg(CSmfSender& sender, IMidiOutApi& midi, IModalPrompts& prompts, COpening opening,
               QWidget* parent = nullptr);
    CTovrexDlg(CSmfSender& sender, IMidiOutApi& midi, IModalPrompts& prompts);
    // Runs OnDestroy if closing has not already done so.
    ~CTovrexDlg() override;
    CTovrexDlg(const CTovrexDlg&) = delete;
    CTovrexDlg& operator=(const CTovrexDlg&) = delete;

    // ISenderHost. WakeUp may be called from any thread; it only queues a FlushDisplay call.
    void WakeUp() override;
    void ShowMessage(const std::string& text, EMessageIcon icon) override;

    // The song table's columns for a list whose client area is clientWidth pixels wide:
    // 2, 3 and 4 units of (clientWidth - 16) / 9 (integer division toward zero).
    [[nodiscard]] static std::array<int, 3> SongColumnWidths(int clientWidth);
    // Gives list the headings "File", "Name", "Copyright" with the widths above, measured from
    // the list's own client area; the last column takes whatever room is left.
    static void InsertSongColumns(QTreeWidget& list);
    // The line under the table: files, messages, bytes and how long the send takes by the
    // files' own timing.
    // It ends with the count of the reader's warnings about the listed files, if any; their list,
    // one a line, is its tooltip.
    [[nodiscard]] static QString SummaryText(const CSongList& songs);
    [[nodiscard]] static QString SummaryWarnings(const CSongList& songs);

    [[nodiscard]] CSongList& GetSongs() { return m_songs; }
    [[nodiscard]] CSendingDlg& GetSendingDlg() { return m_sendingDlg; }
    [[nodiscard]] bool IsDeviceChosen() const { return m_bDeviceChosen; }
    [[nodiscard]] bool AreSongsLoaded() const { return m_bSongsLoaded; }

    // The button handlers, public so the window can be driven without a pointer.
    void OnScanSmf();
    void OnSelchangeDevice(int index);
    // Lists the devices again (once): new ones appear, gone ones go, the choice stays while its
    // device is there, and the device last chosen is chosen again when it comes back.
    void OnRefreshDevices();
    void OnBrowsePath();
    void OnAbout();
    void OnOK();
    // "Send from Here" on a table row: the same send as Send, from that row's file on, as if the
    // folder began there. Does nothing when Send could not send, or for a row not in the table.
    void OnSendFrom(int row);
    // "Send Selected": the selected rows' files only, in table order, as a list of only them
    // would send them. Does nothing when Send could not send or nothing is selected.
    void OnSendSelected();
    // Scans folder and selects the rows of the files named (bare names, as the table shows
    // them); the first of them becomes the current row.
    void OpenFolder(const QString& folder, const QStringList& selectFiles = {});
    // Opens the small box that sets the .syx gap (window-modal; it returns at once). Its OK calls
    // SetSyxGap.
    void OnSyxGap();
    // Sets the pause after each .syx message (held to 0..CSyxFile::kMaxGapMs) and remembers it.
    // A table that lists .syx files is scanned again, so it and Send hold the new times.
    void SetSyxGap(int gapMs);
    // Which files of a folder the scan loads (the context menu's "Files to Load"); remembered. A
    // loaded table is scanned again at once. Ignored while a run is going.
    void SetFileChoice(CSongList::EFileChoice choice);
    // "Receive..." on the table's menu: the receive window over this one (it returns at once).
    // At its end the folder is scanned again, so a new file is listed. Nothing while a run goes.
    void OnReceive();
    // "Back Up First" (remembered): every send first receives a backup with the request file and
    // input the last receive used, and sends only when that ended Complete.
    void SetBackupFirst(bool backup);
    [[nodiscard]] bool IsBackupFirst() const { return m_bBackupFirst; }
    // The receive window while it is open (a receive or a backup), else null.
    [[nodiscard]] CReceiveDlg* GetReceiveDlg() const { return m_pReceiveDlg; }
    // Where backups are written: never the folder that is sent.
    [[nodiscard]] static QString BackupFolder();

    // Enter never sends: only the Send button (clicked, or Space or Enter on it, or Alt+E) does.
    void accept() override {}
    // Exit, Escape and the close button end here: the window closes and OnDestroy runs.
    void done(int result) override;

  protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void OnInitDialog();
    // The window's and the table's context menus (TovrexDlgMenu.cpp).
    void CreateMenus();
    // The .syx gap and the files to load as the settings remember them.
    void RestoreMenuChoices(const QSettings& settings);
    // The "Files to Load" entry of the context menus, with one checkable choice per kind.
    QAction* MakeFilesMenu();
    void ShowFileChoice(); // checks the entry of the list's choice
    void FillDeviceList();
    // Picks the entry whose exact name is name; false when none has it.
    bool ChooseListedDevice(const std::string& name);
    void OnPathEdited();
    void ClearSongs();
    void UpdateSummary();
    void LayOut();
    void OnDestroy();
    void UpdateSendButton();
    // A box that says why Send started no run: the device could not be opened (and why), a
    // message too large for it, or the system's refusal.
    void ShowStartFailure();
    // Starts a run over songs (list indexes), after checking there is something to send.
    void StartRun(std::vector<int> songs);
    // Starts the run at once (after its backup, if one was asked for).
    void StartRunNow(std::vector<int> songs);
    // The receive window with choices, wired to remember them and told how it ended.
    CReceiveDlg* OpenReceiveDlg(const CReceiveDlg::CChoices& choices);
    // A cancel request from the progress window (Cancel, Escape, its close, this window's close):
    // collected at once; asked again while the first waits for a message on its way, an abort.
    void OnCancelPressed();
    // The progress window's word while a cancel waits for a message on its way.
    void ShowFinishing();
    // The line under the table and Send's tooltip when no output is listed.
    void UpdateOutputNotice();
    void RestoreWindowState(const QSettings& settings);
    void SaveWindowState();
    // Asks the chosen output who it is when an input has its name (TovrexDlgIdentify.cpp); the
    // reply becomes the device list's tooltip.
    void IdentifyChosenDevice();
    void PollIdentify();
    // Ends an identify under way, freeing its output and input.
    void EndIdentify();
    // Widens the File column to its names where the table has room to spare.
    void FitFileColumn();

    CSmfSender& m_sender;
    IMidiOutApi& m_midi;
    IModalPrompts& m_prompts;

    CSongList m_songs;
    CSendingDlg m_sendingDlg;
    bool m_bDeviceChosen = false;
    bool m_bSongsLoaded = false;
    // The device the user chose last (exact bytes), chosen again whenever it is listed.
    std::string m_strWantedDevice;
    QTreeWidget* m_listSongs = nullptr;
    QPushButton* m_btnSend = nullptr;
    CPathEdit* m_editPath = nullptr;
    CDeviceCombo* m_comboDevice = nullptr;
    QPushButton* m_btnScan = nullptr;
    QPushButton* m_btnPath = nullptr;
    QPushButton* m_btnExit = nullptr;
    CElidedLabel* m_labelSummary = nullptr;
    QLabel* m_labelOutputs = nullptr;     // why no output is listed, while none is
    QAction* m_actSendFrom = nullptr;     // on the table's context menu, for its current row
    QAction* m_actSendSelected = nullptr; // likewise, for the selected rows
    QMenu* m_menuFiles = nullptr;         // the choices of "Files to Load"
    QAction* m_actReceive = nullptr;      // "Receive...", while inputs can be read
    QAction* m_actBackupFirst = nullptr;
    bool m_bBackupFirst = false;
    QPointer<CReceiveDlg> m_pReceiveDlg;
    std::unique_ptr<CReceiveSession> m_pIdentify; // the chosen device's identify under way
    std::string m_strIdentified;                  // the device it asks
    QString m_strIdentityTip;                     // the chosen device's answer, the device list's tooltip
    int m_nIdentifyTimerId = 0;
    COpening m_opening;
    QString m_strNoOutputWhy; // why no output is listed; empty while one is
    // The template's window size; the controls are laid out against it.
    QSize m_baseSize;
    int m_nListViewportWidth = 0;
    int m_nTimerId = 0;
    bool m_bDestroyed = false;
};
