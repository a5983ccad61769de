// The main window's song table and its arrangement: the columns, the line that sums the table
// up, how the controls follow the window's size, and the size, place and column widths kept
// from one start to the next.

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "sender/OutcomeText.h"
#include "songs/SysExMessage.h"
#include "ui/DeviceCombo.h"
#include "ui/DialogUnits.h"
#include "ui/Durations.h"
#include "ui/ElidedLabel.h"
#include "ui/PathEdit.h"
#include "ui/TextDecoding.h"
#include "ui/TovrexDlg.h"

namespace {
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

// The reader's warnings about the listed songs' messages, in list order.
std::vector<CPlanWarning> ListWarnings(const CSongList& songs)
{
    std::vector<CPlanWarning> warnings;
    for (int i = 0; i < songs.GetSize(); ++i)
        AddWarningsOf(*songs.GetSong(i), warnings);
    return warnings;
}

// "1 file", "3,000 files": one and many are marked for translation, with %1 for the count.
QString Counted(uint64_t count, const char* one, const char* many)
{
    return CTovrexDlg::tr(count == 1 ? one : many).arg(QLocale().toString(static_cast<qulonglong>(count)));
}
} // namespace

std::array<int, 3> CTovrexDlg::SongColumnWidths(int clientWidth)
{
    const int unit = (clientWidth - 16) / 9;
    return {unit * 2, unit * 3, unit * 4};
}

void CTovrexDlg::InsertSongColumns(QTreeWidget& list)
{
    list.setColumnCount(3);
    list.setHeaderLabels({tr("File"), tr("Name"), tr("Copyright")});
    QHeaderView* header = list.header();
    // The last column runs to the list's edge: no empty stretch of header after it.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const std::array<int, 3> widths = SongColumnWidths(list.contentsRect().width());
    for (int column = 0; column < 3; ++column)
        header->resizeSection(column, widths[static_cast<size_t>(column)]);
}

QString CTovrexDlg::SummaryText(const CSongList& songs)
{
    uint64_t messages = 0;
    uint64_t bytes = 0;
    for (int i = 0; i < songs.GetSize(); ++i)
        messages += CountMessages(*songs.GetSong(i), bytes);
    QString text = tr("%1, %2, %3, %4 to send")
                       .arg(Counted(static_cast<uint64_t>(songs.GetSize()), QT_TR_NOOP("%1 file"),
                                    QT_TR_NOOP("%1 files")),
                            Counted(messages, QT_TR_NOOP("%1 message"), QT_TR_NOOP("%1 messages")),
                            Counted(bytes, QT_TR_NOOP("%1 byte"), QT_TR_NOOP("%1 bytes")),
                            Durations::Clock(songs.GetPlannedMs(), Durations::ERound::Up));
    if (songs.GetSkippedHidden() != 0)
        text += tr("; %1 left out")
                    .arg(Counted(static_cast<uint64_t>(songs.GetSkippedHidden()),
                                 QT_TR_NOOP("%1 hidden file"), QT_TR_NOOP("%1 hidden files")));
    if (songs.GetLeftOutSyx() != 0)
        text += tr("; %1 left out")
                    .arg(Counted(static_cast<uint64_t>(songs.GetLeftOutSyx()), QT_TR_NOOP("%1 .syx file"),
                                 QT_TR_NOOP("%1 .syx files")));
    if (songs.GetLeftOutMid() != 0)
        text += tr("; %1 left out")
                    .arg(Counted(static_cast<uint64_t>(songs.GetLeftOutMid()), QT_TR_NOOP("%1 .mid file"),
                                 QT_TR_NOOP("%1 .mid files")));
    if (const size_t warnings = ListWarnings(songs).size(); warnings != 0)
        text += tr("; %1").arg(Counted(warnings, QT_TR_NOOP("%1 warning"), QT_TR_NOOP("%1 warnings")));
    return text;
}

QString CTovrexDlg::SummaryWarnings(const CSongList& songs)
{
    // In the words the end of a run uses for them.
    CSendOutcome listed;
    listed.m_warnings = ListWarnings(songs);
    QStringList lines;
    for (const std::string& line : OutcomeWarningTexts(listed))
        lines.append(TextDecoding::DecodeForDisplay(line));
    return lines.join(u'\n');
}

void CTovrexDlg::RestoreWindowState(const QSettings& settings)
{
    if (const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
        !geometry.isEmpty() && restoreGeometry(geometry))
        return;
    // A first start: tall enough for kFirstRows rows, not the template's three.
    const int rowHeight = QFontMetrics(m_listSongs->font()).height() + 4;
    const int header = m_listSongs->header()->sizeHint().height();
    const int wanted = header + kFirstRows * rowHeight + 2 * m_listSongs->frameWidth();
    const int extra = wanted - m_listSongs->height();
    if (extra > 0)
        resize(width(), height() + extra);
}

void CTovrexDlg::SaveWindowState()
{
    QSettings settings;
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.setValue(QLatin1String(kColumnsKey), m_listSongs->header()->saveState());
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
    if (!m_labelOutputs->isHidden()) {
        // The notice's lines come off the table's bottom, the table keeping two rows at least.
        const QRect table = m_listSongs->geometry();
        const int least = m_listSongs->header()->sizeHint().height() + 2 * fontMetrics().height();
        const int lines = std::min(m_labelOutputs->heightForWidth(table.width()), table.height() - least);
        if (lines > 0) {
            m_listSongs->setGeometry(table.adjusted(0, 0, 0, -lines - 2));
            m_labelOutputs->setGeometry(table.left(), table.bottom() + 1 - lines, table.width(), lines);
        }
    }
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
    const bool grew = listWidth > m_nListViewportWidth;
    m_nListViewportWidth = listWidth;
    if (grew)
        FitFileColumn();
}

void CTovrexDlg::FitFileColumn()
{
    // File names are what tells the rows apart: a table with room to spare (a maximised window)
    // shows them whole rather than leave the room to Copyright. The names and copyrights keep a
    // quarter of the table each.
    QHeaderView* header = m_listSongs->header();
    const int listWidth = m_listSongs->viewport()->width();
    // The widest name, with the room a cell keeps around its text.
    const QFontMetrics metrics(m_listSongs->font());
    int wanted = 0;
    for (int row = 0; row < m_listSongs->topLevelItemCount(); ++row)
        wanted = std::max(wanted, metrics.horizontalAdvance(m_listSongs->topLevelItem(row)->text(0)));
    wanted += 2 * m_listSongs->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_listSongs) + 8;
    const int room = listWidth - std::max(header->sectionSize(1), listWidth / 4) - listWidth / 4;
    const int width = std::min(wanted, room);
    if (width > header->sectionSize(0))
        header->resizeSection(0, width);
}
