// tovrex: the window. Owns the one sending engine and the platform services it runs on.

#include <cstdio>
#include <cstdlib>

#include "platform/OutputDiagnosis.h"
#include "platform/RealSystem.h"
#include "platform/SystemMidiIn.h"
#include "platform/SystemMidiOut.h"
#include "sender/SmfSender.h"
#include "ui/CommandLine.h"
#include "ui/TovrexApp.h"

int main(int argc, char** argv)
{
    // Help, version and a wrong command line are answered before Qt starts: they need no display.
    const CCommandLine line = CCommandLine::Parse(argc, argv);
    switch (line.m_action) {
    case CCommandLine::EAction::PrintHelp:
        std::fputs(CCommandLine::HelpText().c_str(), stdout);
        return 0;
    case CCommandLine::EAction::PrintVersion:
        std::fputs(CCommandLine::VersionText().c_str(), stdout);
        return 0;
    case CCommandLine::EAction::Refuse:
        std::fprintf(stderr, "%s\n", line.m_strError.c_str());
        return 2;
    case CCommandLine::EAction::OpenWindow:
        break;
    }
    // Qt would abort with a core dump; a user deserves a sentence and a way on.
    if (!CTovrexApp::HasDisplay([](const char* name) { return std::getenv(name); })) {
        std::fputs(CTovrexApp::kNoDisplayMessage, stderr);
        return 1;
    }
    CRealSystem system;
    CSystemMidiOut midi;
    CSystemMidiIn midiIn;
    CSmfSender sender(midi, system);
    CTovrexApp app(argc, argv);
    // Asked only when the machine lists no output: it looks at /dev/snd and asks JACK.
    return app.InitInstance(
        sender, midi, line, [] { return DescribeMissingOutputs().GetText(); }, &midiIn, &system);
}
