#include "ui/TovrexDlg.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>
#include <filesystem>
#include <system_error>

#include "sender/OutcomeText.h"
#include "ui/AppIcon.h"
#include "ui/DialogUnits.h"
#include "ui/TextDecoding.h"

namespace
{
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

std::string ToBytes(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Why a scan loaded nothing: the folder, then the refused file (decoded as the table shows
// names) and the reason, or the folder's own failure.
QString ScanFailureText(const QString& folder, const CSongList& songs)
{
    QString text = QString::fromLatin1(CTovrexDlg::kScanFailed) + QStringLiteral("\n\nFolder: ") + folder +
                   QStringLiteral("\n");
    const QString reason = TextDecoding::DecodeForDisplay(songs.GetRefusedReason());
    if (songs.GetRefusedFile().empty())
        return text + reason + QStringLiteral(".");
    return text + TextDecoding::DecodeForDisplay(songs.GetRefusedFile()) + QStringLiteral(": ") + reason +
           QStringLiteral(".\nOne file that cannot be loaded stops the whole scan.");
}
} // namespace

CTovrexDlg::CTovrexDlg(CSmfSender& sender, IMidiOutApi& midi, IModalPrompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_sender(sender), m_midi(midi), m_prompts(prompts), m_songs(sender)
{
    setWindowTitle(QStringLiteral("Tovrex"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    const CDialogUnits du(font);
    setFixedSize(du.ToPixelsX(315), du.ToPixelsY(147));

    // Template order, which is also the tab order.
    m_btnScan = new QPushButton(QStringLiteral("Scan SMF"), this);
    m_btnScan->setObjectName(QStringLiteral("scanButton"));
    m_btnScan->setGeometry(du.ToPixels(7, 64, 54, 38));
    connect(m_btnScan, &QPushButton::clicked, this, &CTovrexDlg::OnScanSmf);

    m_editPath = new QLineEdit(this);
    m_editPath->setObjectName(QStringLiteral("pathEdit"));
    m_editPath->setGeometry(du.ToPixels(48, 38, 199, 13));

    auto* browse = new QPushButton(QStringLiteral("Path"), this);
    browse->setObjectName(QStringLiteral("pathButton"));
    browse->setGeometry(du.ToPixels(256, 38, 49, 14));
    connect(browse, &QPushButton::clicked, this, &CTovrexDlg::OnBrowsePath);

    m_comboDevice = new QComboBox(this);
    m_comboDevice->setObjectName(QStringLiteral("deviceCombo"));
    // The template's 83 units include the dropped-down list; closed, it is as high as the edit.
    m_comboDevice->setGeometry(du.ToPixels(72, 13, 175, 13));
    m_comboDevice->setMaxVisibleItems(std::max(1, du.ToPixelsY(83 - 13) / fontMetrics().height()));
    connect(m_comboDevice, &QComboBox::activated, this, &CTovrexDlg::OnSelchangeDevice);

    m_btnSend = new QPushButton(QStringLiteral("Send"), this);
    m_btnSend->setObjectName(QStringLiteral("sendButton"));
    m_btnSend->setGeometry(du.ToPixels(7, 114, 241, 21));
    m_btnSend->setDefault(true);
    m_btnSend->setEnabled(false);
    connect(m_btnSend, &QPushButton::clicked, this, &CTovrexDlg::OnOK);

    auto* exitButton = new QPushButton(QStringLiteral("Exit"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    exitButton->setGeometry(du.ToPixels(257, 120, 49, 14));
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);

    MakeCaption(QStringLiteral("SMF Path:"), "pathLabel", du.ToPixels(7, 40, 33, 8), this);
    MakeCaption(QStringLiteral("MIDI Out Device:"), "deviceLabel", du.ToPixels(7, 15, 53, 8), this);

    m_listSongs = new QTreeWidget(this);
    m_listSongs->setObjectName(QStringLiteral("songList"));
    m_listSongs->setGeometry(du.ToPixels(71, 64, 237, 39));
    m_listSongs->setRootIsDecorated(false);
    m_listSongs->setItemsExpandable(false);
    m_listSongs->setUniformRowHeights(true);
    m_listSongs->setAllColumnsShowFocus(true);
    m_listSongs->setSortingEnabled(false); // rows keep the order the songs are sent in
    m_listSongs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listSongs->setSelectionMode(QAbstractItemView::ExtendedSelection);

    OnInitDialog();
}

CTovrexDlg::~CTovrexDlg()
{
    OnDestroy();
}

void CTovrexDlg::OnInitDialog()
{
    // The platform's window menu cannot take entries; the window's own context menu and F1 can.
    auto* about = new QAction(QStringLiteral("&About Tovrex..."), this);
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setShortcutContext(Qt::WindowShortcut);
    connect(about, &QAction::triggered, this, &CTovrexDlg::OnAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(CAppIcon::Get());
    m_bDeviceChosen = false;
    m_bSongsLoaded = false;

    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error)
        m_editPath->setText(QFile::decodeName(QByteArray::fromStdString(current.native())));

    InsertSongColumns(*m_listSongs);
    FillDeviceList();
    m_sendingDlg.m_pOwner = this;
    m_sender.SetHost(this);
    m_nTimerId = startTimer(kPollIntervalMs);
    m_btnScan->setFocus(); // the first control in tab order
}

std::array<int, 3> CTovrexDlg::SongColumnWidths(int clientWidth)
{
    const int unit = (clientWidth - 16) / 9;
    return {unit * 2, unit * 3, unit * 4};
}

void CTovrexDlg::InsertSongColumns(QTreeWidget& list)
{
    list.setColumnCount(3);
    list.setHeaderLabels({QStringLiteral("File"), QStringLiteral("Name"), QStringLiteral("Copyright")});
    QHeaderView* header = list.header();
    header->setStretchLastSection(false); // the widths are the template's, not the space left
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const std::array<int, 3> widths = SongColumnWidths(list.contentsRect().width());
    for (int column = 0; column < 3; ++column)
        header->resizeSection(column, widths[static_cast<size_t>(column)]);
}

void CTovrexDlg::FillDeviceList()
{
    // Asked again at every step: the platform may refresh its list as it is read.
    for (uint32_t id = 0; id < m_midi.GetNumDevs(); ++id) {
        std::string name;
        if (m_midi.GetDevName(id, name) != kMidiOk)
            break;
        const QString shown = TextDecoding::DecodeForDisplay(name);
        // Sorted as the user reads the list; equal names keep their device order.
        int at = 0;
        while (at < m_comboDevice->count() &&
               QString::compare(m_comboDevice->itemText(at), shown, Qt::CaseInsensitive) <= 0)
            ++at;
        // The exact bytes go with the entry: the device is found by them, not by the shown text.
        m_comboDevice->insertItem(at, shown, QByteArray::fromStdString(name));
    }
    m_comboDevice->setCurrentIndex(-1);
}

void CTovrexDlg::OnScanSmf()
{
    m_bSongsLoaded = false;
    const QString folder = m_editPath->text();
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
                rows.append(new QTreeWidgetItem(QStringList{
                    TextDecoding::DecodeForDisplay(m_songs.GetFileName(i)),
                    TextDecoding::DecodeForDisplay(m_songs.GetSongName(i)),
                    TextDecoding::DecodeForDisplay(m_songs.GetCopyright(i)),
                }));
            }
            m_listSongs->addTopLevelItems(rows);
        } else {
            // Send is off and the table empty; the user is told why before anything else happens.
            UpdateSendButton();
            m_prompts.ShowMessage(this, ScanFailureText(folder, m_songs), EMessageIcon::Exclamation);
        }
    }
    UpdateSendButton();
}

void CTovrexDlg::OnSelchangeDevice(int index)
{
    if (index < 0)
        return;
    const std::string name = ToBytes(m_comboDevice->itemData(index).toByteArray());
    m_bDeviceChosen = false;
    if (m_sender.SelectDevice(name))
        m_bDeviceChosen = true;
    else
        m_prompts.ShowMessage(this, QString::fromLatin1(kDeviceNotFound), EMessageIcon::Exclamation);
    UpdateSendButton();
}

void CTovrexDlg::OnBrowsePath()
{
    const std::optional<QString> folder =
        m_prompts.ChooseFolder(this, QStringLiteral("SMF Path:"), m_editPath->text());
    if (folder)
        m_editPath->setText(*folder);
}

void CTovrexDlg::OnAbout()
{
    m_prompts.ShowAbout(this);
}

void CTovrexDlg::OnOK()
{
    // A run under way (its progress window failed to open) goes on as it is.
    if (m_sender.IsRunning())
        return;
    if (!m_sender.Start(&m_sendingDlg))
        ShowStartFailure();
}

void CTovrexDlg::ShowStartFailure()
{
    const CMidiOutPort& port = m_sender.GetPort();
    const int openError = port.GetOpenError();
    if (openError != kMidiOk) {
        m_prompts.ShowMessage(this,
                              QString::fromLatin1(kDeviceNotFound) + QStringLiteral("\n\n\"") +
                                  TextDecoding::DecodeForDisplay(port.GetDeviceName()) + QStringLiteral("\": ") +
                                  QString::fromStdString(MidiOpenErrorText(openError)) + QStringLiteral("."),
                              EMessageIcon::Exclamation);
        return;
    }
    const CSendOutcome& outcome = m_sender.GetOutcome();
    if (!outcome.m_strFileName.empty()) {
        // A message the opened output cannot carry whole refused the run before anything went;
        // told in the engine's words, as the end of a run is.
        ShowMessage(OutcomeMessage(outcome), OutcomeIcon(outcome));
        return;
    }
    m_prompts.ShowMessage(this, QString::fromLatin1(kStartFailed), EMessageIcon::Exclamation);
}

void CTovrexDlg::done(int result)
{
    QDialog::done(result);
    OnDestroy();
}

void CTovrexDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nTimerId)
        m_sender.Poll();
    else
        QDialog::timerEvent(event);
}

void CTovrexDlg::closeEvent(QCloseEvent* event)
{
    // While the progress window is open this window is disabled and, like a disabled native
    // window, cannot be closed: the send is ended from the progress window.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CTovrexDlg::WakeUp()
{
    QMetaObject::invokeMethod(this, [this] { m_sender.FlushDisplay(); }, Qt::QueuedConnection);
}

void CTovrexDlg::ShowMessage(const std::string& text, EMessageIcon icon)
{
    m_prompts.ShowMessage(this, TextDecoding::DecodeForDisplay(text), icon);
}

void CTovrexDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    if (m_nTimerId != 0) {
        killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    // The run ends (worker joined, port and progress window closed) before its songs go.
    m_sender.Stop();
    m_sender.SetHost(nullptr);
    m_songs.DeleteAll();
}

void CTovrexDlg::UpdateSendButton()
{
    m_btnSend->setEnabled(m_bDeviceChosen && m_bSongsLoaded);
}
