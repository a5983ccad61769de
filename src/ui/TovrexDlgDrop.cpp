// The main window as a drop target: a folder, or files of one folder, dropped on it are scanned.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <optional>

#include "songs/FileKind.h"
#include "ui/PathEdit.h"
#include "ui/QtBytes.h"
#include "ui/TovrexDlg.h"

namespace {
// The folder a drop names: a folder itself, or the folder of a file the song list loads (the same
// suffixes the scan takes). Every item dropped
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
        else if (info.isFile() && FileKindOf(ToBytes(info.fileName().toUtf8())) != EFileKind::None)
            named = info.absolutePath();
        else
            return std::nullopt;
        if (folder && *folder != named)
            return std::nullopt;
        folder = named;
    }
    return folder;
}
} // namespace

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
