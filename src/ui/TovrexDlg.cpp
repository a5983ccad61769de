// The main window's frame: its controls, its start, the folder and its scan, the keys, and its
// end. The device list, the menus, runs and drops have files of their own (TovrexDlg*.cpp).

#include "ui/TovrexDlg.h"

#include <algorithm>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <QTreeWidget>
#include <filesystem>
#include <optional>
#include <system_error>

#include "ui/AppIcon.h"
#include "ui/DeviceCombo.h"
#include "ui/DialogUnits.h"
#include "ui/ElidedLabel.h"
#include "ui/PathEdit.h"
#include "ui/QtBytes.h"
#include "ui/TextDecoding.h"

namespace {
// The wait cursor for as long as a folder is read.
class CWaitCursor
{
  public:
    CWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// A caption placed by the template. Where this system's rendering of the font runs a few pixels
// wider than the template allowed, the label grows to the right rather than cut its last
// characters off; it has no frame, so nothing else moves.
QLabel* MakeCaption(const QString& text, const char* name, const QRect& geometry, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    const int needed = label->sizeHint().width();
    if (needed > geometry.width())
        label->resize(needed, geometry.height());
    return label;
}

// Why a scan loaded nothing: the folder, then the refused file (decoded as the table shows
// names) and the reason, or the folder's own failure.
QString ScanFailureText(const QString& folder, const CSongList& songs)
{
    QString text = CTovrexDlg::tr(CTovrexDlg::kScanFailed) + u'\n' + u'\n' +
                   CTovrexDlg::tr("Folder: %1").arg(folder) + u'\n';
    const QString reason = TextDecoding::DecodeForDisplay(songs.GetRefusedReason());
    if (songs.GetRefusedFile().empty())
        return text + reason + u'.';
    return text + CTovrexDlg::tr("%1: %2.\nOne file that cannot be loaded stops the whole scan.")
                      .arg(TextDecoding::DecodeForDisplay(songs.GetRefusedFile()), reason);
}
} // namespace

CTovrexDlg::CTovrexDlg(CSmfSender& sender, IMidiOutApi& midi, IModalPrompts& prompts, COpening opening,
                       QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_sender(sender), m_midi(midi), m_prompts(prompts), m_songs(sender), m_opening(std::move(opening))
{
    setWindowTitle(tr("Tovrex"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    const CDialogUnits du(font);
    // The template's size is where the window starts and the least it can be; what it grows by
    // goes to the song table (see LayOut).
    m_baseSize = QSize(du.ToPixelsX(315), du.ToPixelsY(147));
    setMinimumSize(m_baseSize);
    resize(m_baseSize);

    // Template order; the tab order (as on screen) is set below.
    m_btnScan = new QPushButton(tr("&Scan SMF"), this);
    m_btnScan->setObjectName(QStringLiteral("scanButton"));
    m_btnScan->setGeometry(du.ToPixels(7, 64, 54, 38));
    connect(m_btnScan, &QPushButton::clicked, this, &CTovrexDlg::OnScanSmf);

    m_editPath = new CPathEdit(this);
    m_editPath->setObjectName(QStringLiteral("pathEdit"));
    m_editPath->setGeometry(du.ToPixels(48, 38, 199, 13));
    // A folder dropped here is meant for the whole window, not typed into the text as a URL.
    m_editPath->setAcceptDrops(false);
    connect(m_editPath, &QLineEdit::textChanged, this, &CTovrexDlg::OnPathEdited);
    connect(m_editPath, &QLineEdit::returnPressed, this, &CTovrexDlg::OnScanSmf);

    m_btnPath = new QPushButton(tr("&Path"), this);
    m_btnPath->setObjectName(QStringLiteral("pathButton"));
    m_btnPath->setGeometry(du.ToPixels(256, 38, 49, 14));
    connect(m_btnPath, &QPushButton::clicked, this, &CTovrexDlg::OnBrowsePath);

    m_comboDevice = new CDeviceCombo(this);
    m_comboDevice->setObjectName(QStringLiteral("deviceCombo"));
    // The template's 83 units include the dropped-down list; closed, it is as high as the edit.
    m_comboDevice->setGeometry(du.ToPixels(72, 13, 175, 13));
    m_comboDevice->setMaxVisibleItems(std::max(1, du.ToPixelsY(83 - 13) / fontMetrics().height()));
    m_comboDevice->m_onAboutToShow = [this] { OnRefreshDevices(); };
    connect(m_comboDevice, &QComboBox::activated, this, &CTovrexDlg::OnSelchangeDevice);

    m_btnSend = new QPushButton(tr("S&end"), this);
    m_btnSend->setObjectName(QStringLiteral("sendButton"));
    m_btnSend->setGeometry(du.ToPixels(7, 114, 241, 21));
    m_btnSend->setEnabled(false);
    connect(m_btnSend, &QPushButton::clicked, this, &CTovrexDlg::OnOK);

    m_btnExit = new QPushButton(tr("E&xit"), this);
    m_btnExit->setObjectName(QStringLiteral("exitButton"));
    m_btnExit->setGeometry(du.ToPixels(257, 120, 49, 14));
    connect(m_btnExit, &QPushButton::clicked, this, &QDialog::reject);

    MakeCaption(tr("SMF Path:"), "pathLabel", du.ToPixels(7, 40, 33, 8), this);
    MakeCaption(tr("MIDI Out Device:"), "deviceLabel", du.ToPixels(7, 15, 53, 8), this);

    m_listSongs = new QTreeWidget(this);
    m_listSongs->setObjectName(QStringLiteral("songList"));
    m_listSongs->setGeometry(du.ToPixels(71, 64, 237, 39));
    m_listSongs->setRootIsDecorated(false);
    m_listSongs->setItemsExpandable(false);
    m_listSongs->setUniformRowHeights(true);
    m_listSongs->setAllColumnsShowFocus(true);
    m_listSongs->setSortingEnabled(false); // rows keep the order the songs are sent in
    m_listSongs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Several rows can be chosen (Ctrl, Shift) for "Send Selected".
    m_listSongs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listSongs->setTextElideMode(Qt::ElideRight);
    m_listSongs->setFocusPolicy(Qt::StrongFocus);

    // In the room between the table and Send.
    m_labelSummary = new CElidedLabel(this);
    m_labelSummary->setObjectName(QStringLiteral("summaryLabel"));
    m_labelSummary->setGeometry(du.ToPixels(71, 105, 237, 8));
    m_labelSummary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Under the table, only while the machine lists no output: why, and what to do, whole (it
    // takes its lines from the table).
    m_labelOutputs = new QLabel(this);
    m_labelOutputs->setObjectName(QStringLiteral("outputNotice"));
    m_labelOutputs->setTextFormat(Qt::PlainText);
    m_labelOutputs->setWordWrap(true);
    m_labelOutputs->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelOutputs->setTextInteractionFlags(Qt::TextSelectableByMouse); // commands to copy
    m_labelOutputs->hide();

    // As the user reads the window: top to bottom, left to right.
    setTabOrder(m_comboDevice, m_editPath);
    setTabOrder(m_editPath, m_btnPath);
    setTabOrder(m_btnPath, m_btnScan);
    setTabOrder(m_btnScan, m_listSongs);
    setTabOrder(m_listSongs, m_btnSend);
    setTabOrder(m_btnSend, m_btnExit);

    // Enter presses no button but the one that has the focus (see keyPressEvent). A dialog
    // would otherwise draw one of its buttons as the one Enter presses (the first after the
    // focus, Path, if none is chosen), a promise Enter does not keep.
    for (QPushButton* button : {m_btnScan, m_btnPath, m_btnSend, m_btnExit})
        button->setAutoDefault(false);

    setAcceptDrops(true);
    OnInitDialog();
}

CTovrexDlg::CTovrexDlg(CSmfSender& sender, IMidiOutApi& midi, IModalPrompts& prompts)
    : CTovrexDlg(sender, midi, prompts, COpening{})
{}

CTovrexDlg::~CTovrexDlg()
{
    OnDestroy();
}

void CTovrexDlg::OnInitDialog()
{
    CreateMenus();

    setWindowIcon(CAppIcon::Get());
    m_bDeviceChosen = false;
    m_bSongsLoaded = false;

    // The folder the command line names; else the one scanned last, while it is still a folder
    // (scanned again below); else the current directory, not scanned.
    const QSettings settings;
    RestoreWindowState(settings);
    // The controls stand where the restored size puts them before the columns are measured; the
    // window's own resize event comes only when it is shown.
    LayOut();
    RestoreMenuChoices(settings);
    const QString remembered = QFile::decodeName(settings.value(QLatin1String(kFolderKey)).toByteArray());
    QString startFolder = m_opening.m_strFolder;
    if (startFolder.isEmpty() && !remembered.isEmpty() && QFileInfo(remembered).isDir())
        startFolder = remembered;
    if (!startFolder.isEmpty()) {
        m_editPath->setText(startFolder);
    } else {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (!error)
            m_editPath->setText(QFile::decodeName(QByteArray::fromStdString(current.native())));
    }
    m_labelSummary->SetText(QString());

    InsertSongColumns(*m_listSongs);
    m_nListViewportWidth = m_listSongs->contentsRect().width();
    // The widths the user left, where a size was remembered (they fit the table's width then).
    if (const QByteArray columns = settings.value(QLatin1String(kColumnsKey)).toByteArray();
        !columns.isEmpty())
        (void)m_listSongs->header()->restoreState(columns);
    m_strWantedDevice = ToBytes(settings.value(QLatin1String(kDeviceKey)).toByteArray());
    OnRefreshDevices();
    m_sendingDlg.m_pOwner = this;
    // Queued: the press is handled inside the progress window's own events, and what it starts
    // may close that window.
    m_sendingDlg.m_onCancel = [this] {
        QMetaObject::invokeMethod(
            this, [this] { OnCancelPressed(); }, Qt::QueuedConnection);
    };
    m_sender.SetHost(this);
    m_nTimerId = startTimer(kPollIntervalMs);
    m_comboDevice->setFocus(); // the first control in tab order
    if (!startFolder.isEmpty())
        OpenFolder(startFolder, m_opening.m_selectFiles);
}

void CTovrexDlg::OpenFolder(const QString& folder, const QStringList& selectFiles)
{
    {
        const QSignalBlocker quiet(m_editPath); // one scan, not an emptied table and a scan
        m_editPath->setText(folder);
    }
    OnScanSmf();
    if (!m_bSongsLoaded || selectFiles.isEmpty())
        return;
    m_listSongs->clearSelection();
    QTreeWidgetItem* first = nullptr;
    for (int row = 0; row < m_listSongs->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_listSongs->topLevelItem(row);
        const QString name = QFile::decodeName(QByteArray::fromStdString(m_songs.GetFileName(row)));
        if (!selectFiles.contains(name))
            continue;
        if (first == nullptr) {
            first = item;
            m_listSongs->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
        item->setSelected(true);
    }
    if (first != nullptr)
        m_listSongs->scrollToItem(first);
}

void CTovrexDlg::OnScanSmf()
{
    m_bSongsLoaded = false;
    const QString folder = m_editPath->Folder();
    if (!folder.isEmpty()) {
        m_listSongs->clear();
        int loaded = 0;
        {
            const CWaitCursor wait;
            loaded = m_songs.LoadFolder(ToBytes(QFile::encodeName(folder)));
        }
        if (loaded != 0) {
            m_bSongsLoaded = true;
            QList<QTreeWidgetItem*> rows;
            for (int i = 0; i < m_songs.GetSize(); ++i) {
                auto* row = new QTreeWidgetItem(QStringList{
                    TextDecoding::DecodeForDisplay(m_songs.GetFileName(i)),
                    TextDecoding::DecodeForDisplay(m_songs.GetSongName(i)),
                    TextDecoding::DecodeForDisplay(m_songs.GetCopyright(i)),
                });
                // A cell cut short by its column shows whole when pointed at. Escaped where
                // it would pass for markup.
                for (int column = 0; column < 3; ++column) {
                    const QString text = row->text(column);
                    row->setToolTip(column, Qt::mightBeRichText(text) ? text.toHtmlEscaped() : text);
                }
                rows.append(row);
            }
            m_listSongs->addTopLevelItems(rows);
            QSettings().setValue(QLatin1String(kFolderKey), QFile::encodeName(folder));
        } else {
            // Send is off and the table empty; the user is told why before anything else happens.
            UpdateSendButton();
            m_prompts.ShowMessage(this, ScanFailureText(folder, m_songs), EMessageIcon::Exclamation);
        }
    }
    UpdateSendButton();
    UpdateSummary();
}

void CTovrexDlg::OnPathEdited()
{
    // The table would no longer show what the folder text names: nothing may be sent from it.
    ClearSongs();
    m_labelSummary->SetText(tr("Press Enter or Scan SMF to list the songs of this folder."));
}

void CTovrexDlg::ClearSongs()
{
    m_listSongs->clear();
    m_songs.DeleteAll();
    m_bSongsLoaded = false;
    UpdateSendButton();
}

void CTovrexDlg::UpdateSummary()
{
    if (m_bSongsLoaded)
        m_labelSummary->SetText(SummaryText(m_songs), SummaryWarnings(m_songs));
    else
        m_labelSummary->SetText(QString());
}

void CTovrexDlg::OnBrowsePath()
{
    const std::optional<QString> folder = m_prompts.ChooseFolder(this, tr("SMF Path:"), m_editPath->Folder());
    // A chosen folder is what the user wants listed: scanned at once.
    if (folder)
        OpenFolder(*folder);
}

void CTovrexDlg::OnAbout()
{
    m_prompts.ShowAbout(this);
}

void CTovrexDlg::done(int result)
{
    QDialog::done(result);
    OnDestroy();
}

void CTovrexDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter in the folder text scans (its own signal); on a button it presses that button;
    // anywhere else it presses nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button != nullptr && button->isEnabled())
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTovrexDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
}

void CTovrexDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    SaveWindowState();
    if (m_nTimerId != 0) {
        killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    EndIdentify();
    // The run ends (worker joined, port and progress window closed) before its songs go.
    m_sender.Stop();
    m_sender.SetHost(nullptr);
    m_songs.DeleteAll();
}

void CTovrexDlg::UpdateSendButton()
{
    const bool canSend = m_bDeviceChosen && m_bSongsLoaded;
    m_btnSend->setEnabled(canSend);
    // A grey button says nothing by itself: its tooltip says what is missing.
    QString why;
    if (m_comboDevice->count() == 0)
        why = tr("Send is off: no MIDI output found.") +
              (m_strNoOutputWhy.isEmpty() ? QString() : u'\n' + m_strNoOutputWhy);
    else if (!m_bDeviceChosen && !m_bSongsLoaded)
        why = tr("Send is off: choose a MIDI Out Device and scan a folder (Scan SMF).");
    else if (!m_bDeviceChosen)
        why = tr("Send is off: choose a MIDI Out Device.");
    else if (!m_bSongsLoaded)
        why = tr("Send is off: scan a folder first (Scan SMF); the table shows what Send sends.");
    m_btnSend->setToolTip(canSend ? tr("Send the SysEx messages of every file in the table.") : why);
    if (m_actSendFrom != nullptr)
        m_actSendFrom->setEnabled(canSend && m_listSongs->currentItem() != nullptr);
    if (m_actSendSelected != nullptr)
        m_actSendSelected->setEnabled(canSend && !m_listSongs->selectedItems().isEmpty());
    const bool canReceive = m_opening.m_pMidiIn != nullptr && m_opening.m_pSystem != nullptr;
    if (m_actReceive != nullptr)
        m_actReceive->setEnabled(canReceive);
    if (m_actBackupFirst != nullptr)
        m_actBackupFirst->setEnabled(canReceive);
}
