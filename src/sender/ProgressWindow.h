#pragma once
// The progress window as the engine sees it. The Qt window and the terminal progress line
// both implement it. All calls come from the UI thread.

#include <cstdint>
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
    // At every poll: which file is going out (index from 0, of count), the time since the run
    // started and about how long is left by the files' own timing. Windows that do not show
    // these ignore them.
    virtual void SetFileIndex(int /*index*/, int /*count*/) {}
    virtual void SetTimes(uint64_t /*elapsedMs*/, uint64_t /*remainingMs*/) {}
    // Lets pending UI events through; returns whether Cancel was asked for since the last call
    // and clears the request.
    [[nodiscard]] virtual bool CheckCancel() = 0;
    // Closes the window and enables its owner again if Open disabled it.
    virtual bool DestroyWindow() = 0;
};
