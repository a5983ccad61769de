#pragma once
// The window's command line: tovrex [FOLDER | FILE...], --help and --version. Read before Qt
// starts, so help and version print on a machine without a display too.

#include <string>
#include <vector>

struct CCommandLine
{
    enum class EAction
    {
        OpenWindow,   // paths (possibly none) for the window
        PrintHelp,    // print HelpText() on stdout, exit 0
        PrintVersion, // print VersionText() on stdout, exit 0
        Refuse,       // print m_strError on stderr, exit 2
    };
    EAction m_action = EAction::OpenWindow;
    std::vector<std::string> m_paths; // as given: one folder, or files of one folder
    // What the paths name: the folder to scan (absolute; empty without paths) and the names of
    // the files to select in it (none for a folder).
    std::string m_strFolder;
    std::vector<std::string> m_selectFiles;
    std::string m_strError;

    // argv[0] is the program. Options other than --help/-h and --version/-V are refused; "--"
    // ends the options, so a file named "-x" can still be given. Qt's own options (-platform,
    // -style ...) are left to Qt: they and their values are passed over. A path that is not
    // there, more than one folder, a folder with files, or files of different folders are
    // refused with a sentence that says so.
    [[nodiscard]] static CCommandLine Parse(int argc, const char* const* argv);
    [[nodiscard]] static std::string HelpText();
    [[nodiscard]] static std::string VersionText();

  private:
    void Resolve();
};
