// tovrex: the window. Owns the one sending engine and the platform services it runs on.

#include <cstdio>
#include <cstdlib>

#include "platform/RealSystem.h"
#include "platform/SystemMidiOut.h"
#include "sender/SmfSender.h"
#include "ui/TovrexApp.h"

int main(int argc, char** argv)
{
    // Qt would abort with a core dump; a user deserves a sentence and a way on.
    if (!CTovrexApp::HasDisplay([](const char* name) { return std::getenv(name); })) {
        std::fputs(CTovrexApp::kNoDisplayMessage, stderr);
        return 1;
    }
    CRealSystem system;
    CSystemMidiOut midi;
    CSmfSender sender(midi, system);
    CTovrexApp app(argc, argv);
    return app.InitInstance(sender, midi);
}
