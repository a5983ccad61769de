#pragma once
// The progress window of a send: caption "Sending...", the bar, the percentage, the current
// file, song name and copyright, the file's place among them, the time gone and left, and
// Cancel. Texts too long for their labels end in "…" and show whole as tooltips. Modeless and without a close
// button; it never closes itself: Cancel, Escape and the window manager's close only record a request, which
// the engine collects with CheckCancel and answers by destroying the window.
//
// The object lives as long as the main window; the window itself exists from Open to
// DestroyWindow, so every send starts from the template's state.

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sender/ProgressWindow.h"

class CSendingDlg final : public ISendingDlg
{
  public:
    CSendingDlg();
    // Destroys the window if it still exists, so the owner is enabled again before the object goes.
    ~CSendingDlg() override;
    CSendingDlg(const CSendingDlg&) = delete;
    CSendingDlg& operator=(const CSendingDlg&) = delete;

    // Shown while a cancel waits for a message on its way to end.
    static constexpr const char* kFinishingText = QT_TRANSLATE_NOOP(
        "CSendingDlg", "Finishing the message on its way; press Cancel again to stop at once");

    // The window the progress window opens over; the main window sets it to itself.
    QWidget* m_pOwner = nullptr;
    // Told after every cancel request (Cancel, Escape, a close), once the request is recorded,
    // so the owner need not wait for the engine's next look at CheckCancel. Called inside the
    // window's own event handling: it must not destroy the window there.
    std::function<void()> m_onCancel;

    // Disables the owner's top-level window (if enabled), clears the cancel request and shows
    // the window centred over the owner. True when the window exists (also when it already did).
    [[nodiscard]] bool Open() override;
    // Each replaces the whole text of its label; the bytes are shown as TextDecoding says.
    void SetFileName(const std::string& text) override;
    void SetSongName(const std::string& text) override;
    void SetCopyright(const std::string& text) override;
    // "file k of N" for the file at 0-based index among count; nothing for an index outside.
    void SetFileIndex(int index, int count) override;
    // "m:ss elapsed, m:ss left": the time gone rounded down, the time to come rounded up.
    void SetTimes(uint64_t elapsedMs, uint64_t remainingMs) override;
    // Processes pending events, moves the bar (clamped to 0..100) and updates the percentage
    // label only when its text changes. Returns the bar's previous position.
    int SetPos(int pos) override;
    // Processes pending events; returns whether Cancel was asked for since the last call and
    // clears the request.
    [[nodiscard]] bool CheckCancel() override;
    // Enables the owner again if Open disabled it, then destroys the window. True when a window
    // was destroyed.
    bool DestroyWindow() override;

    // While a cancel waits for the message on its way, the song name and copyright give way to
    // kFinishingText, which says how to stop at once. Nothing without a window.
    void ShowFinishing(bool finishing);
    [[nodiscard]] bool IsShowingFinishing() const { return m_bFinishing; }

    // The framework's commands: OK does nothing, Cancel (button, Escape, close) records a request
    // and tells m_onCancel.
    void OnOK() {}
    void OnCancel();

    // The window while it exists, else null (for tests and screenshots).
    [[nodiscard]] QWidget* GetWindow() const;
    [[nodiscard]] bool IsCancelRequested() const { return m_bCancelRequested; }

  private:
    class CWindow;

    void DrainMessages();
    void ShowPercent(int pos);
    void RestoreOwner();

    std::unique_ptr<CWindow> m_pWindow;
    int m_nRangeLow = 0;
    int m_nRangeHigh = 100;
    bool m_bCancelRequested = false;
    bool m_bOwnerDisabled = false;
    bool m_bFinishing = false;
    QPointer<QWidget> m_pTopOwner; // guarded: the owner may go before this object
};
