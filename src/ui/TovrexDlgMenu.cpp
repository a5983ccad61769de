// The main window's context menus and the choices they keep in the settings: About, Refresh
// Devices, the .syx gap, the files to load, and the table's own "Send from Here" and "Send
// Selected".

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "ui/TovrexDlg.h"

void CTovrexDlg::CreateMenus()
{
    // The platform's window menu cannot take entries; the window's own context menu and F1 can.
    auto* about = new QAction(tr("&About Tovrex..."), this);
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setShortcutContext(Qt::WindowShortcut);
    connect(about, &QAction::triggered, this, &CTovrexDlg::OnAbout);
    addAction(about);
    auto* refresh = new QAction(tr("&Refresh Devices"), this);
    refresh->setObjectName(QStringLiteral("refreshAction"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, this, &CTovrexDlg::OnRefreshDevices);
    addAction(refresh);
    auto* syxGap = new QAction(tr(".syx &Gap..."), this);
    syxGap->setObjectName(QStringLiteral("syxGapAction"));
    connect(syxGap, &QAction::triggered, this, &CTovrexDlg::OnSyxGap);
    addAction(syxGap);
    QAction* files = MakeFilesMenu();
    addAction(files);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The table's menu (right-click, or the menu key on the current row) starts a send at the
    // row it is on, so a run that stopped at file 7 of 20 need not begin again at file 1. The
    // window's own entries follow it.
    m_actSendFrom = new QAction(tr("Send from &Here"), m_listSongs);
    m_actSendFrom->setObjectName(QStringLiteral("sendFromAction"));
    connect(m_actSendFrom, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* row = m_listSongs->currentItem())
            OnSendFrom(m_listSongs->indexOfTopLevelItem(row));
    });
    m_listSongs->addAction(m_actSendFrom);
    m_actSendSelected = new QAction(tr("Send Se&lected"), m_listSongs);
    m_actSendSelected->setObjectName(QStringLiteral("sendSelectedAction"));
    connect(m_actSendSelected, &QAction::triggered, this, &CTovrexDlg::OnSendSelected);
    m_listSongs->addAction(m_actSendSelected);
    connect(m_listSongs, &QTreeWidget::itemSelectionChanged, this, &CTovrexDlg::UpdateSendButton);
    // Listening to the synthesizer: a dump into a file of this folder, and a backup before Send.
    m_actReceive = new QAction(tr("Recei&ve..."), m_listSongs);
    m_actReceive->setObjectName(QStringLiteral("receiveAction"));
    connect(m_actReceive, &QAction::triggered, this, &CTovrexDlg::OnReceive);
    m_listSongs->addAction(m_actReceive);
    m_actBackupFirst = new QAction(tr("&Back Up First"), m_listSongs);
    m_actBackupFirst->setObjectName(QStringLiteral("backupFirstAction"));
    m_actBackupFirst->setCheckable(true);
    m_actBackupFirst->setToolTip(tr("Before every send, receive the synthesizer's dump with the request file "
                                    "and input of the last receive; send only when it came whole."));
    connect(m_actBackupFirst, &QAction::toggled, this, &CTovrexDlg::SetBackupFirst);
    m_listSongs->addAction(m_actBackupFirst);
    auto* separator = new QAction(m_listSongs);
    separator->setSeparator(true);
    m_listSongs->addAction(separator);
    m_listSongs->addActions({about, refresh, syxGap, files});
    m_listSongs->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_listSongs, &QTreeWidget::currentItemChanged, this, &CTovrexDlg::UpdateSendButton);
}

void CTovrexDlg::RestoreMenuChoices(const QSettings& settings)
{
    bool gapRead = false;
    const int gap = settings.value(QLatin1String(kSyxGapKey)).toInt(&gapRead);
    m_songs.SetSyxGapMs(gapRead && gap >= 0 && static_cast<uint32_t>(gap) <= CSyxFile::kMaxGapMs
                            ? static_cast<uint32_t>(gap)
                            : CSyxFile::kDefaultGapMs);
    CSongList::EFileChoice choice = CSongList::EFileChoice::Auto;
    if (CSongList::ParseFileChoice(settings.value(QLatin1String(kFilesKey)).toString().toStdString(), choice))
        m_songs.SetFileChoice(choice);
    ShowFileChoice();
    SetBackupFirst(settings.value(QLatin1String(kBackupKey)).toBool());
}

void CTovrexDlg::OnSyxGap()
{
    // A run sends the songs as they were loaded; their times cannot change under it.
    if (m_sender.IsRunning())
        return;
    auto* box = new QDialog(this);
    box->setObjectName(QStringLiteral("syxGapDialog"));
    box->setWindowTitle(tr(".syx Gap"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* text = new QLabel(tr("Pause after each message of a .syx file, on top of its time on a\n"
                               "DIN cable (3,125 bytes/s), for the synthesizer to take it in:"),
                            box);
    auto* spin = new QSpinBox(box);
    spin->setObjectName(QStringLiteral("syxGapSpin"));
    spin->setRange(0, static_cast<int>(CSyxFile::kMaxGapMs));
    spin->setSuffix(tr(" ms"));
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
        {CSongList::EFileChoice::Auto, QT_TR_NOOP(".mid Files, else .syx Files")},
        {CSongList::EFileChoice::Mid, QT_TR_NOOP(".mid Files Only")},
        {CSongList::EFileChoice::Syx, QT_TR_NOOP(".syx Files Only")},
        {CSongList::EFileChoice::All, QT_TR_NOOP("All .mid and .syx Files")},
    };
    for (const auto& [choice, text] : entries) {
        QAction* entry = menu->addAction(tr(text));
        entry->setObjectName(
            QStringLiteral("files_%1").arg(QLatin1String(CSongList::FileChoiceName(choice))));
        entry->setCheckable(true);
        entry->setData(static_cast<int>(choice));
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, choice] { SetFileChoice(choice); });
    }
    m_menuFiles = menu;
    auto* files = new QAction(tr("&Files to Load"), this);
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
