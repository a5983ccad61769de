#include "ui/TovrexApp.h"

#include <QFile>

#include "ui/AppIcon.h"
#include "ui/QtModalPrompts.h"
#include "ui/TovrexDlg.h"

bool CTovrexApp::HasDisplay(const std::function<const char*(const char*)>& getEnv)
{
    const auto isSet = [&getEnv](const char* name) {
        const char* value = getEnv(name);
        return value != nullptr && *value != '\0';
    };
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || getEnv("QT_QPA_PLATFORM") != nullptr;
}

CTovrexApp::CTovrexApp(int& argc, char** argv) : m_app(argc, argv)
{
    // Where QSettings keeps the device and folder last used: ~/.config/tovrex/tovrex.conf.
    QCoreApplication::setOrganizationName(QStringLiteral("tovrex"));
    QCoreApplication::setApplicationName(QStringLiteral("tovrex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVREX_VERSION));
    QApplication::setWindowIcon(CAppIcon::Get());
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrex")); // ties windows to tovrex.desktop
}

int CTovrexApp::InitInstance(CSmfSender& sender, IMidiOutApi& midi, const CCommandLine& line,
                             const std::function<std::string()>& describeMissingOutputs, IMidiInApi* midiIn,
                             ISystem* system)
{
    CQtModalPrompts prompts;
    CTovrexDlg::COpening opening;
    opening.m_strFolder = QFile::decodeName(QByteArray::fromStdString(line.m_strFolder));
    for (const std::string& name : line.m_selectFiles)
        opening.m_selectFiles.append(QFile::decodeName(QByteArray::fromStdString(name)));
    opening.m_describeMissingOutputs = describeMissingOutputs;
    opening.m_pMidiIn = midiIn;
    opening.m_pSystem = system;
    CTovrexDlg dlg(sender, midi, prompts, std::move(opening));
    dlg.show();
    // Closing the main window (Exit, Escape, its close button) closes the last window and so
    // ends the event loop.
    return QApplication::exec();
}
