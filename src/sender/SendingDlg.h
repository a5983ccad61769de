#pragma once
// The progress window as the engine sees it. The Qt window and the terminal progress line
// both implement it. All calls come from the UI thread.

#include <string>

class ISendingDlg
{
public:
    virtual ~ISendingDlg() = default;
    // Shows the window over its owner and disables the owner; starts with a cleared cancel
    // request. False when the window cannot be shown.
    [[nodiscard]] virtual bool Open() = 0;
    virtual void SetFileName(const std::string& text) = 0;
    virtual void SetSongName(const std::string& text) = 0;
    virtual void SetCopyright(const std::string& text) = 0;
    // Lets pending UI events through, moves the bar, returns the previous position.
    virtual int SetPos(int pos) = 0;
    // Lets pending UI events through; returns whether Cancel was asked for since the last call
    // and clears the request.
    [[nodiscard]] virtual bool CheckCancel() = 0;
    // Closes the window and enables its owner again if Open disabled it.
    virtual bool DestroyWindow() = 0;
};
