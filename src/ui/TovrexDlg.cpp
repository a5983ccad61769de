#include "ui/TovrexDlg.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "sender/OutcomeText.h"
#include "songs/SysExMessage.h"
#include "ui/AppIcon.h"
#include "ui/DeviceCombo.h"
#include "ui/DialogUnits.h"
#include "ui/Durations.h"
#include "ui/ElidedLabel.h"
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

std::string ToBytes(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// The folder a drop names: a folder itself, or the folder of a ".mid" or ".syx" file. Every item dropped
// must name the same folder; anything else is no folder.
std::optional<QString> DroppedFolder(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty())
        return std::nullopt;
    std::optional<QString> folder;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return std::nullopt;
        const QFileInfo info(url.toLocalFile());
        QString named;
        if (info.isDir())
            named = info.absoluteFilePath();
        else if (info.isFile() && (info.fileName().endsWith(QLatin1String(".mid"), Qt::CaseInsensitive) ||
                                   info.fileName().endsWith(QLatin1String(".syx"), Qt::CaseInsensitive)))
            named = info.absolutePath();
        else
            return std::nullopt;
        if (folder && *folder != named)
            return std::nullopt;
        folder = named;
    }
    return folder;
}

// A SysEx stored as packets is one message, as the terminal counts it.
size_t CountMessages(const CSong& song, uint64_t& bytes)
{
    CMessageWalk walk(song);
    CSysExMessage message;
    size_t count = 0;
    while (walk.Next(message)) {
        ++count;
        bytes += message.m_nLength;
    }
    return count;
}

QString Counted(uint64_t count, const char* one, const char* many)
{
    return QLocale().toString(static_cast<qulonglong>(count)) + u' ' +
           QString::fromLatin1(count == 1 ? one : many);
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
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_sender(sender), m_midi(midi), m_prompts(prompts), m_songs(sender)
{
    setWindowTitle(QStringLiteral("Tovrex"));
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
    m_btnScan = new QPushButton(QStringLiteral("&Scan SMF"), this);
    m_btnScan->setObjectName(QStringLiteral("scanButton"));
    m_btnScan->setGeometry(du.ToPixels(7, 64, 54, 38));
    connect(m_btnScan, &QPushButton::clicked, this, &CTovrexDlg::OnScanSmf);

    m_editPath = new QLineEdit(this);
    m_editPath->setObjectName(QStringLiteral("pathEdit"));
    m_editPath->setGeometry(du.ToPixels(48, 38, 199, 13));
    // A folder dropped here is meant for the whole window, not typed into the text as a URL.
    m_editPath->setAcceptDrops(false);
    connect(m_editPath, &QLineEdit::textChanged, this, &CTovrexDlg::OnPathEdited);
    connect(m_editPath, &QLineEdit::returnPressed, this, &CTovrexDlg::OnScanSmf);

    m_btnPath = new QPushButton(QStringLiteral("&Path"), this);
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

    m_btnSend = new QPushButton(QStringLiteral("S&end"), this);
    m_btnSend->setObjectName(QStringLiteral("sendButton"));
    m_btnSend->setGeometry(du.ToPixels(7, 114, 241, 21));
    m_btnSend->setEnabled(false);
    connect(m_btnSend, &QPushButton::clicked, this, &CTovrexDlg::OnOK);

    m_btnExit = new QPushButton(QStringLiteral("E&xit"), this);
    m_btnExit->setObjectName(QStringLiteral("exitButton"));
    m_btnExit->setGeometry(du.ToPixels(257, 120, 49, 14));
    connect(m_btnExit, &QPushButton::clicked, this, &QDialog::reject);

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
    m_listSongs->setTextElideMode(Qt::ElideRight);
    m_listSongs->setFocusPolicy(Qt::StrongFocus);

    // In the room between the table and Send.
    m_labelSummary = new CElidedLabel(this);
    m_labelSummary->setObjectName(QStringLiteral("summaryLabel"));
    m_labelSummary->setGeometry(du.ToPixels(71, 105, 237, 8));
    m_labelSummary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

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
    auto* refresh = new QAction(QStringLiteral("&Refresh Devices"), this);
    refresh->setObjectName(QStringLiteral("refreshAction"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, this, &CTovrexDlg::OnRefreshDevices);
    addAction(refresh);
    auto* syxGap = new QAction(QStringLiteral(".syx &Gap..."), this);
    syxGap->setObjectName(QStringLiteral("syxGapAction"));
    connect(syxGap, &QAction::triggered, this, &CTovrexDlg::OnSyxGap);
    addAction(syxGap);
    QAction* files = MakeFilesMenu();
    addAction(files);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The table's menu (right-click, or the menu key on the current row) starts a send at the
    // row it is on, so a run that stopped at file 7 of 20 need not begin again at file 1. The
    // window's own entries follow it.
    m_actSendFrom = new QAction(QStringLiteral("Send from &Here"), m_listSongs);
    m_actSendFrom->setObjectName(QStringLiteral("sendFromAction"));
    connect(m_actSendFrom, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* row = m_listSongs->currentItem())
            OnSendFrom(m_listSongs->indexOfTopLevelItem(row));
    });
    m_listSongs->addAction(m_actSendFrom);
    auto* separator = new QAction(m_listSongs);
    separator->setSeparator(true);
    m_listSongs->addAction(separator);
    m_listSongs->addActions({about, refresh, syxGap, files});
    m_listSongs->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_listSongs, &QTreeWidget::currentItemChanged, this, &CTovrexDlg::UpdateSendButton);

    setWindowIcon(CAppIcon::Get());
    m_bDeviceChosen = false;
    m_bSongsLoaded = false;

    // The folder scanned last, while it is still a folder; else the current directory.
    const QSettings settings;
    bool gapRead = false;
    const int gap = settings.value(QLatin1String(kSyxGapKey)).toInt(&gapRead);
    m_songs.SetSyxGapMs(gapRead && gap >= 0 && static_cast<uint32_t>(gap) <= CSyxFile::kMaxGapMs
                            ? static_cast<uint32_t>(gap)
                            : CSyxFile::kDefaultGapMs);
    CSongList::EFileChoice choice = CSongList::EFileChoice::Auto;
    if (CSongList::ParseFileChoice(settings.value(QLatin1String(kFilesKey)).toString().toStdString(), choice))
        m_songs.SetFileChoice(choice);
    ShowFileChoice();
    const QString remembered = QFile::decodeName(settings.value(QLatin1String(kFolderKey)).toByteArray());
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) {
        m_editPath->setText(remembered);
    } else {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (!error)
            m_editPath->setText(QFile::decodeName(QByteArray::fromStdString(current.native())));
    }
    m_labelSummary->SetText(QString());

    InsertSongColumns(*m_listSongs);
    m_nListViewportWidth = m_listSongs->contentsRect().width();
    m_strWantedDevice = ToBytes(settings.value(QLatin1String(kDeviceKey)).toByteArray());
    OnRefreshDevices();
    m_sendingDlg.m_pOwner = this;
    m_sender.SetHost(this);
    m_nTimerId = startTimer(kPollIntervalMs);
    m_comboDevice->setFocus(); // the first control in tab order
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
    // The last column runs to the list's edge: no empty stretch of header after it.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const std::array<int, 3> widths = SongColumnWidths(list.contentsRect().width());
    for (int column = 0; column < 3; ++column)
        header->resizeSection(column, widths[static_cast<size_t>(column)]);
}

void CTovrexDlg::FillDeviceList()
{
    // One listing: asking for device 0 reads every path again, and the numbers after it come
    // from that same list. (Asking the count before each step would read every path each time.)
    std::vector<std::string> names;
    std::string name;
    for (uint32_t id = 0; m_midi.GetDevName(id, name) == kMidiOk; ++id)
        names.push_back(name);

    const QSignalBlocker quiet(m_comboDevice);
    m_comboDevice->clear();
    for (const std::string& device : names) {
        const QString shown = TextDecoding::DecodeForDisplay(device);
        // Sorted as the user reads the list; equal names keep their device order.
        int at = 0;
        while (at < m_comboDevice->count() &&
               QString::compare(m_comboDevice->itemText(at), shown, Qt::CaseInsensitive) <= 0)
            ++at;
        // The exact bytes go with the entry: the device is found by them, not by the shown text.
        m_comboDevice->insertItem(at, shown, QByteArray::fromStdString(device));
        m_comboDevice->setItemData(at, shown, Qt::ToolTipRole);
    }
    m_comboDevice->setCurrentIndex(-1);
}

bool CTovrexDlg::ChooseListedDevice(const std::string& name)
{
    const int index = name.empty() ? -1 : m_comboDevice->findData(QByteArray::fromStdString(name));
    const QSignalBlocker quiet(m_comboDevice);
    m_comboDevice->setCurrentIndex(index);
    return index >= 0;
}

void CTovrexDlg::OnRefreshDevices()
{
    // A run holds its device open; its list stays as it is until the run ends.
    if (m_sender.IsRunning())
        return;
    FillDeviceList();
    if (ChooseListedDevice(m_strWantedDevice)) {
        // Still there: the engine keeps its choice (it looks the name up again at every open).
        // Back again, or remembered from the last session: chosen as if picked.
        if (!m_bDeviceChosen)
            m_bDeviceChosen = m_sender.SelectDevice(m_strWantedDevice);
        if (!m_bDeviceChosen)
            ChooseListedDevice({});
    } else if (m_bDeviceChosen) {
        // Gone: nothing may be sent to it, nor to whatever takes its number.
        m_bDeviceChosen = false;
        (void)m_sender.SelectDevice({});
    }
    UpdateSendButton();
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
    m_labelSummary->SetText(QStringLiteral("Press Enter or Scan SMF to list the songs of this folder."));
}

void CTovrexDlg::ClearSongs()
{
    m_listSongs->clear();
    m_songs.DeleteAll();
    m_bSongsLoaded = false;
    UpdateSendButton();
}

QString CTovrexDlg::SummaryText(const CSongList& songs)
{
    uint64_t messages = 0;
    uint64_t bytes = 0;
    for (int i = 0; i < songs.GetSize(); ++i)
        messages += CountMessages(*songs.GetSong(i), bytes);
    return Counted(static_cast<uint64_t>(songs.GetSize()), "file", "files") + QStringLiteral(", ") +
           Counted(messages, "message", "messages") + QStringLiteral(", ") + Counted(bytes, "byte", "bytes") +
           QStringLiteral(", ") + Durations::Clock(songs.GetPlannedMs(), Durations::ERound::Up) +
           QStringLiteral(" to send") +
           (songs.GetSkippedHidden() == 0 ? QString()
                                          : QStringLiteral("; ") +
                                                Counted(static_cast<uint64_t>(songs.GetSkippedHidden()),
                                                        "hidden file", "hidden files") +
                                                QStringLiteral(" left out")) +
           (songs.GetLeftOutSyx() == 0
                ? QString()
                : QStringLiteral("; ") +
                      Counted(static_cast<uint64_t>(songs.GetLeftOutSyx()), ".syx file", ".syx files") +
                      QStringLiteral(" left out")) +
           (songs.GetLeftOutMid() == 0
                ? QString()
                : QStringLiteral("; ") +
                      Counted(static_cast<uint64_t>(songs.GetLeftOutMid()), ".mid file", ".mid files") +
                      QStringLiteral(" left out"));
}

void CTovrexDlg::UpdateSummary()
{
    m_labelSummary->SetText(m_bSongsLoaded ? SummaryText(m_songs) : QString());
}

void CTovrexDlg::OnSelchangeDevice(int index)
{
    if (index < 0)
        return;
    const std::string name = ToBytes(m_comboDevice->itemData(index).toByteArray());
    m_bDeviceChosen = false;
    if (m_sender.SelectDevice(name)) {
        m_bDeviceChosen = true;
        m_strWantedDevice = name;
        QSettings().setValue(QLatin1String(kDeviceKey), QByteArray::fromStdString(name));
    } else {
        m_strWantedDevice.clear();
        UpdateSendButton();
        m_prompts.ShowMessage(this, QString::fromLatin1(kDeviceNotFound), EMessageIcon::Exclamation);
        // The list showed a device that has gone: it shows what is there now.
        OnRefreshDevices();
    }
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

void CTovrexDlg::OnSyxGap()
{
    // A run sends the songs as they were loaded; their times cannot change under it.
    if (m_sender.IsRunning())
        return;
    auto* box = new QDialog(this);
    box->setObjectName(QStringLiteral("syxGapDialog"));
    box->setWindowTitle(QStringLiteral(".syx Gap"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* text =
        new QLabel(QStringLiteral("Pause after each message of a .syx file, on top of its time on a\n"
                                  "DIN cable (3,125 bytes/s), for the synthesizer to take it in:"),
                   box);
    auto* spin = new QSpinBox(box);
    spin->setObjectName(QStringLiteral("syxGapSpin"));
    spin->setRange(0, static_cast<int>(CSyxFile::kMaxGapMs));
    spin->setSuffix(QStringLiteral(" ms"));
    spin->setValue(static_cast<int>(m_songs.GetSyxGapMs()));
    text->setBuddy(spin);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box);
    connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    connect(box, &QDialog::accepted, this, [this, spin] { SetSyxGap(spin->value()); });
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(text);
    layout->addWidget(spin);
    layout->addWidget(buttons);
    box->open();
}

void CTovrexDlg::SetSyxGap(int gapMs)
{
    const uint32_t gap = static_cast<uint32_t>(std::clamp(gapMs, 0, static_cast<int>(CSyxFile::kMaxGapMs)));
    if (m_sender.IsRunning() || gap == m_songs.GetSyxGapMs())
        return;
    m_songs.SetSyxGapMs(gap);
    QSettings().setValue(QLatin1String(kSyxGapKey), static_cast<int>(gap));
    bool listsSyx = false;
    for (int i = 0; i < m_songs.GetSize() && m_bSongsLoaded; ++i)
        listsSyx = listsSyx || CSyxFile::HasSyxSuffix(m_songs.GetFileName(i));
    // The songs were timed with the old gap: what the table shows and Send sends follow the new.
    if (listsSyx)
        OnScanSmf();
}

QAction* CTovrexDlg::MakeFilesMenu()
{
    auto* menu = new QMenu(this);
    auto* group = new QActionGroup(menu);
    const std::pair<CSongList::EFileChoice, const char*> entries[] = {
        {CSongList::EFileChoice::Auto, ".mid Files, else .syx Files"},
        {CSongList::EFileChoice::Mid, ".mid Files Only"},
        {CSongList::EFileChoice::Syx, ".syx Files Only"},
        {CSongList::EFileChoice::All, "All .mid and .syx Files"},
    };
    for (const auto& [choice, text] : entries) {
        QAction* entry = menu->addAction(QString::fromLatin1(text));
        entry->setObjectName(
            QStringLiteral("files_%1").arg(QLatin1String(CSongList::FileChoiceName(choice))));
        entry->setCheckable(true);
        entry->setData(static_cast<int>(choice));
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, choice] { SetFileChoice(choice); });
    }
    m_menuFiles = menu;
    auto* files = new QAction(QStringLiteral("&Files to Load"), this);
    files->setObjectName(QStringLiteral("filesAction"));
    files->setMenu(menu);
    return files;
}

void CTovrexDlg::ShowFileChoice()
{
    for (QAction* entry : m_menuFiles->actions())
        entry->setChecked(entry->data().toInt() == static_cast<int>(m_songs.GetFileChoice()));
}

void CTovrexDlg::SetFileChoice(CSongList::EFileChoice choice)
{
    // A run sends the songs as they were loaded; the list cannot change under it.
    if (!m_sender.IsRunning() && choice != m_songs.GetFileChoice()) {
        m_songs.SetFileChoice(choice);
        QSettings().setValue(QLatin1String(kFilesKey), QLatin1String(CSongList::FileChoiceName(choice)));
        // What the table shows and Send sends follow the choice at once.
        if (m_bSongsLoaded)
            OnScanSmf();
    }
    ShowFileChoice();
}

void CTovrexDlg::OnOK()
{
    OnSendFrom(0);
}

void CTovrexDlg::OnSendFrom(int row)
{
    // A run under way (its progress window failed to open) goes on as it is. Nothing is sent
    // but what the table shows, to the device the list shows. The rows are the songs in list
    // order, so a row is the index of its song.
    if (m_sender.IsRunning() || !m_bDeviceChosen || !m_bSongsLoaded)
        return;
    if (row < 0 || (row > 0 && row >= m_songs.GetSize()))
        return;
    if (!m_sender.Start(&m_sendingDlg, row))
        ShowStartFailure();
}

void CTovrexDlg::ShowStartFailure()
{
    const CMidiOutPort& port = m_sender.GetPort();
    const int openError = port.GetOpenError();
    if (openError != kMidiOk) {
        m_prompts.ShowMessage(this,
                              QString::fromLatin1(kDeviceNotFound) + QStringLiteral("\n\n\"") +
                                  TextDecoding::DecodeForDisplay(port.GetDeviceName()) +
                                  QStringLiteral("\": ") +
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

void CTovrexDlg::LayOut()
{
    // The template's arrangement, stretched: the table takes the extra room; what lies right of
    // it or below it moves with its edges; the texts and lists above it grow as wide.
    const CDialogUnits du(font());
    const int dx = std::max(0, width() - m_baseSize.width());
    const int dy = std::max(0, height() - m_baseSize.height());
    const auto place = [](QWidget* widget, QRect rect, int moveX, int moveY, int growX, int growY) {
        widget->setGeometry(rect.translated(moveX, moveY).adjusted(0, 0, growX, growY));
    };
    place(m_comboDevice, du.ToPixels(72, 13, 175, 13), 0, 0, dx, 0);
    place(m_editPath, du.ToPixels(48, 38, 199, 13), 0, 0, dx, 0);
    place(m_btnPath, du.ToPixels(256, 38, 49, 14), dx, 0, 0, 0);
    place(m_listSongs, du.ToPixels(71, 64, 237, 39), 0, 0, dx, dy);
    place(m_labelSummary, du.ToPixels(71, 105, 237, 8), 0, dy, dx, 0);
    place(m_btnSend, du.ToPixels(7, 114, 241, 21), 0, dy, dx, 0);
    place(m_btnExit, du.ToPixels(257, 120, 49, 14), dx, dy, 0, 0);

    // The first two columns keep their share of the table's width; the last takes the rest.
    const int listWidth = m_listSongs->contentsRect().width();
    if (m_nListViewportWidth > 0 && listWidth != m_nListViewportWidth) {
        QHeaderView* header = m_listSongs->header();
        for (int column = 0; column < 2; ++column)
            header->resizeSection(column,
                                  static_cast<int>(static_cast<long long>(header->sectionSize(column)) *
                                                   listWidth / m_nListViewportWidth));
    }
    m_nListViewportWidth = listWidth;
}

void CTovrexDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_sender.IsRunning() && DroppedFolder(event->mimeData()))
        event->acceptProposedAction();
}

void CTovrexDlg::dropEvent(QDropEvent* event)
{
    const std::optional<QString> folder = DroppedFolder(event->mimeData());
    if (m_sender.IsRunning() || !folder)
        return;
    event->acceptProposedAction();
    m_editPath->setText(*folder);
    OnScanSmf();
}

void CTovrexDlg::WakeUp()
{
    QMetaObject::invokeMethod(
        this, [this] { m_sender.FlushDisplay(); }, Qt::QueuedConnection);
}

void CTovrexDlg::ShowMessage(const std::string& text, EMessageIcon icon)
{
    // A run that did not finish names the file to go on from: its row is made the current one,
    // so "Send from Here" on it is what the box suggests.
    const int resume = m_sender.GetOutcome().m_nResumeIndex;
    if (!m_sender.IsRunning() && m_bSongsLoaded && resume >= 0 && resume < m_listSongs->topLevelItemCount()) {
        m_listSongs->setCurrentItem(m_listSongs->topLevelItem(resume));
        m_listSongs->scrollToItem(m_listSongs->currentItem());
    }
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
    if (m_actSendFrom != nullptr)
        m_actSendFrom->setEnabled(m_btnSend->isEnabled() && m_listSongs->currentItem() != nullptr);
}
