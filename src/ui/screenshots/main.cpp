// tovrex-screenshots: renders the real main window, with the songs of a folder listed, and the
// progress window to PNG files for the README. scripts/screenshots.sh runs it offscreen.
//
//   tovrex-screenshots OUTPUT-FOLDER SONG-FOLDER

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QWindow>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/VirtualSystem.h"
#include "sender/SmfSender.h"
#include "ui/AppIcon.h"
#include "ui/QtModalPrompts.h"
#include "ui/TovrexDlg.h"

namespace
{
// Named outputs as a user's machine might list them; nothing is ever opened.
class CListedDevices final : public IMidiOutApi
{
public:
    explicit CListedDevices(std::vector<std::string> names) : m_names(std::move(names)) {}
    [[nodiscard]] uint32_t GetNumDevs() override { return static_cast<uint32_t>(m_names.size()); }
    [[nodiscard]] int GetDevName(uint32_t id, std::string& name) override
    {
        if (id >= m_names.size())
            return kMidiErrBadDevice;
        name = m_names[id];
        return kMidiOk;
    }
    [[nodiscard]] int Open(uint32_t, std::unique_ptr<IMidiOutDevice>&) override { return kMidiErrAllocated; }

private:
    std::vector<std::string> m_names;
};

// Lets the window system lay out and paint the window before it is grabbed; bounded.
void Settle(QWidget& window)
{
    for (int i = 0; i < 200 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
}

bool Save(QWidget& window, const QString& path)
{
    Settle(window);
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "tovrex-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tovrex-screenshots OUTPUT-FOLDER SONG-FOLDER\n");
        return 2;
    }
    QApplication::setWindowIcon(CAppIcon::Get());
    const QDir output(QString::fromLocal8Bit(argv[1]));
    const QString songs = QString::fromLocal8Bit(argv[2]);

    CListedDevices midi({"USB MIDI Interface MIDI 1", "Synth Module", "Software Synth:midi_in"});
    CVirtualSystem system;
    CSmfSender sender(midi, system);
    CQtModalPrompts prompts;
    CTovrexDlg dlg(sender, midi, prompts);

    // As a user leaves it after choosing the interface and scanning the folder.
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("deviceCombo"));
    const int device = combo->findText(QStringLiteral("USB MIDI Interface MIDI 1"));
    combo->setCurrentIndex(device);
    dlg.OnSelchangeDevice(device);
    dlg.findChild<QLineEdit*>(QStringLiteral("pathEdit"))->setText(songs);
    dlg.OnScanSmf();
    const CSongList& list = dlg.GetSongs();
    if (list.GetSize() == 0) {
        std::fprintf(stderr, "tovrex-screenshots: no songs loaded from %s\n", qPrintable(songs));
        return 1;
    }
    dlg.show();
    if (!Save(dlg, output.filePath(QStringLiteral("main-window.png"))))
        return 1;

    // The progress window part-way through a send, showing a song with both texts if there is one.
    int shown = 0;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (!list.GetSongName(i).empty() && !list.GetCopyright(i).empty()) {
            shown = i;
            break;
        }
    }
    CSendingDlg& progress = dlg.GetSendingDlg();
    if (!progress.Open())
        return 1;
    progress.SetFileName(list.GetFileName(shown));
    progress.SetSongName(list.GetSongName(shown));
    progress.SetCopyright(list.GetCopyright(shown));
    progress.SetPos(42);
    const bool saved = Save(*progress.GetWindow(), output.filePath(QStringLiteral("progress-window.png")));
    progress.DestroyWindow();
    return saved ? 0 : 1;
}
