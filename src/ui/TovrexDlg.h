#pragma once
// The main window: the MIDI output device, the folder, "Scan SMF", the song table, "Send" and
// "Exit". It owns the song list and the progress window, drives the engine it is given (device
// choice, start, the one-second poll, the display wake-up) and stops it when it closes.
// It is also the engine's host: wake-ups become queued FlushDisplay calls, messages go to the
// prompts it is given.

#include <QDialog>
#include <array>
#include <string>

#include "platform/MidiOutApi.h"
#include "sender/SenderHost.h"
#include "sender/SmfSender.h"
#include "songs/SongList.h"
#include "ui/ModalPrompts.h"
#include "ui/SendingDlg.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CTovrexDlg final : public QDialog, public ISenderHost
{
public:
    static constexpr const char* kDeviceNotFound = "Cann't Open MIDI Out Device.";
    // The first line of the box for a scan that loaded nothing; the folder and the reason follow.
    static constexpr const char* kScanFailed = "Scan SMF / No songs loaded";
    // The device opened, but the system gave the run no thread or event: nothing was sent.
    static constexpr const char* kStartFailed =
        "Send SMF / Error!!!\n\nThe send could not start: the system refused a thread or an event it "
        "needs. Nothing was sent.";
    static constexpr int kPollIntervalMs = 1000;

    // Builds and initialises the window; it attaches itself to sender as its host. sender, midi
    // and prompts must outlive the window.
    CTovrexDlg(CSmfSender& sender, IMidiOutApi& midi, IModalPrompts& prompts, QWidget* parent = nullptr);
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
    // the list's own client area.
    static void InsertSongColumns(QTreeWidget& list);

    [[nodiscard]] CSongList& GetSongs() { return m_songs; }
    [[nodiscard]] CSendingDlg& GetSendingDlg() { return m_sendingDlg; }
    [[nodiscard]] bool IsDeviceChosen() const { return m_bDeviceChosen; }
    [[nodiscard]] bool AreSongsLoaded() const { return m_bSongsLoaded; }

    // The button handlers, public so the window can be driven without a pointer.
    void OnScanSmf();
    void OnSelchangeDevice(int index);
    void OnBrowsePath();
    void OnAbout();
    void OnOK();

    // "Send" is the default button: accept starts a send and keeps the window open.
    void accept() override { OnOK(); }
    // Exit, Escape and the close button end here: the window closes and OnDestroy runs.
    void done(int result) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void FillDeviceList();
    void OnDestroy();
    void UpdateSendButton();
    // A box that says why Send started no run: the device could not be opened (and why), a
    // message too large for it, or the system's refusal.
    void ShowStartFailure();

    CSmfSender& m_sender;
    IMidiOutApi& m_midi;
    IModalPrompts& m_prompts;

    CSongList m_songs;
    CSendingDlg m_sendingDlg;
    bool m_bDeviceChosen = false;
    bool m_bSongsLoaded = false;
    QTreeWidget* m_listSongs = nullptr;
    QPushButton* m_btnSend = nullptr;
    QLineEdit* m_editPath = nullptr;
    QComboBox* m_comboDevice = nullptr;
    QPushButton* m_btnScan = nullptr;
    int m_nTimerId = 0;
    bool m_bDestroyed = false;
};
