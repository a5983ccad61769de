#pragma once
// The application object: Qt's application with the program's icon, and the run of the main
// window. main() owns the engine and the platform services and hands them in.

#include <QApplication>
#include <functional>
#include <string>

#include "platform/MidiInApi.h"
#include "platform/MidiOutApi.h"
#include "platform/System.h"
#include "sender/SmfSender.h"
#include "ui/CommandLine.h"

class CTovrexApp
{
  public:
    static constexpr const char* kNoDisplayMessage =
        "tovrex: no graphical display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
        "The window needs a desktop session. In a terminal, use tovrex-cli instead:\n"
        "  tovrex-cli devices\n"
        "  tovrex-cli send --device NAME FOLDER\n"
        "(tovrex-cli --help tells more.)\n";

    // Whether Qt can be expected to find a display: DISPLAY or WAYLAND_DISPLAY non-empty, or
    // QT_QPA_PLATFORM set (the user chose a platform, e.g. offscreen). getEnv returns null for
    // an unset variable. Asked before Qt starts, since Qt aborts without a display.
    [[nodiscard]] static bool HasDisplay(const std::function<const char*(const char*)>& getEnv);

    // argc must outlive the object (Qt keeps a reference to it).
    CTovrexApp(int& argc, char** argv);

    // Shows the main window over sender and midi, opened with the folder and files the command
    // line names, and runs until it closes; the exit status. describeMissingOutputs says why
    // the machine lists no output (asked only when it lists none).
    // midiIn and system, when given, let the window receive.
    int InitInstance(CSmfSender& sender, IMidiOutApi& midi, const CCommandLine& line = {},
                     const std::function<std::string()>& describeMissingOutputs = {},
                     IMidiInApi* midiIn = nullptr, ISystem* system = nullptr);

  private:
    QApplication m_app;
};
