#include "ui/SendingDlg.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "ui/DialogUnits.h"
#include "ui/Durations.h"
#include "ui/ElidedLabel.h"
#include "ui/TextDecoding.h"

// The window itself. Every way the user has of closing it ends in a cancel request.
class CSendingDlg::CWindow final : public QDialog
{
  public:
    // A caption bar without a close button, and nothing that would minimise or maximise it.
    static constexpr Qt::WindowFlags kWindowFlags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

    explicit CWindow(CSendingDlg& dlg) : QDialog(nullptr, kWindowFlags), m_dlg(dlg)
    {
        setWindowTitle(QCoreApplication::translate("CSendingDlg", "Sending..."));
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(9);
        setFont(font);
        const CDialogUnits du(font);
        setFixedSize(du.ToPixelsX(229), du.ToPixelsY(62));

        // Template order, which is also the tab order.
        m_pCancel = new QPushButton(QCoreApplication::translate("CSendingDlg", "Cancel"), this);
        m_pCancel->setObjectName(QStringLiteral("cancelButton"));
        m_pCancel->setGeometry(du.ToPixels(174, 42, 48, 13));
        m_pCancel->setAutoDefault(false); // a plain button: Enter must not press it
        m_pCancel->setFocusPolicy(Qt::ClickFocus);
        connect(m_pCancel, &QPushButton::clicked, this, [this] { m_dlg.OnCancel(); });

        m_pBar = new QProgressBar(this);
        m_pBar->setObjectName(QStringLiteral("progressBar"));
        m_pBar->setGeometry(du.ToPixels(7, 14, 215, 13));
        m_pBar->setTextVisible(false);

        // The percentage is never cut short: a plain label.
        m_pPercent = new QLabel(QCoreApplication::translate("CSendingDlg", " 0 %"), this);
        m_pPercent->setObjectName(QStringLiteral("percentLabel"));
        m_pPercent->setGeometry(du.ToPixels(98, 2, 18, 8));
        m_pPercent->setTextFormat(Qt::PlainText);
        m_pPercent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pSongName = MakeLabel(QStringLiteral("songNameLabel"), du.ToPixels(13, 31, 155, 8));
        m_pCopyright = MakeLabel(QStringLiteral("copyrightLabel"), du.ToPixels(13, 45, 155, 8));
        m_pFileName = MakeLabel(QStringLiteral("fileNameLabel"), du.ToPixels(10, 2, 72, 8));
        // Where the run stands, in the room the template leaves free: the times at the top
        // right, the file's place beside its name and above Cancel.
        m_pTimes = MakeLabel(QStringLiteral("timesLabel"), du.ToPixels(120, 2, 102, 8));
        m_pTimes->setAlignment(Qt::AlignRight | Qt::AlignTop);
        m_pFileIndex = MakeLabel(QStringLiteral("fileIndexLabel"), du.ToPixels(170, 31, 52, 8));
        m_pFileIndex->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Over the song name and copyright, while a cancel waits for the message on its way:
        // two lines of the same width.
        m_pFinishing = new QLabel(QCoreApplication::translate("CSendingDlg", kFinishingText), this);
        m_pFinishing->setObjectName(QStringLiteral("finishingLabel"));
        m_pFinishing->setGeometry(du.ToPixels(13, 31, 155, 22));
        m_pFinishing->setTextFormat(Qt::PlainText);
        m_pFinishing->setWordWrap(true);
        m_pFinishing->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pFinishing->hide();

        // OnInitDialog: the bar's range, then its start position.
        m_pBar->setRange(m_dlg.m_nRangeLow, m_dlg.m_nRangeHigh);
        m_pBar->setValue(m_dlg.m_nRangeLow);
    }

    QProgressBar* m_pBar;
    QLabel* m_pPercent;
    CElidedLabel* m_pFileName;
    CElidedLabel* m_pSongName;
    CElidedLabel* m_pCopyright;
    CElidedLabel* m_pTimes;
    CElidedLabel* m_pFileIndex;
    QLabel* m_pFinishing;
    QPushButton* m_pCancel;

    void accept() override { m_dlg.OnOK(); }
    void reject() override { m_dlg.OnCancel(); } // Escape

  protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        m_dlg.OnCancel();
    }

  private:
    // Names from files are plain text, never markup; one too long for its label ends in "…"
    // and shows whole as the tooltip.
    CElidedLabel* MakeLabel(const QString& name, const QRect& geometry)
    {
        auto* label = new CElidedLabel(this);
        label->setObjectName(name);
        label->setGeometry(geometry);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }

    CSendingDlg& m_dlg;
};

CSendingDlg::CSendingDlg() = default;

CSendingDlg::~CSendingDlg()
{
    if (m_pWindow)
        DestroyWindow();
}

bool CSendingDlg::Open()
{
    if (m_pWindow)
        return true;

    m_pTopOwner = m_pOwner != nullptr ? m_pOwner->window() : nullptr;
    if (m_pTopOwner && m_pTopOwner->isEnabled()) {
        m_pTopOwner->setEnabled(false);
        m_bOwnerDisabled = true;
    }
    // A request left over from the last send (pressed just as it ended) must not cancel this one.
    m_bCancelRequested = false;

    // No Qt parent: a disabled parent would disable its child windows too. The owner is made the
    // window's transient parent instead, so the window manager keeps it above the main window.
    m_pWindow = std::make_unique<CWindow>(*this);
    // Centred over the owner (or the screen): the client areas share their centre.
    QRect over;
    if (m_pTopOwner)
        over = m_pTopOwner->geometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    if (over.isValid()) {
        const QSize size = m_pWindow->size();
        m_pWindow->setGeometry(QRect(over.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
    if (m_pTopOwner && m_pTopOwner->windowHandle()) {
        m_pWindow->winId(); // creates the native window so it can take a transient parent
        m_pWindow->windowHandle()->setTransientParent(m_pTopOwner->windowHandle());
    }
    m_pWindow->show();
    return true;
}

void CSendingDlg::SetFileName(const std::string& text)
{
    if (m_pWindow)
        m_pWindow->m_pFileName->SetText(TextDecoding::DecodeForDisplay(text));
}

void CSendingDlg::SetSongName(const std::string& text)
{
    if (m_pWindow)
        m_pWindow->m_pSongName->SetText(TextDecoding::DecodeForDisplay(text));
}

void CSendingDlg::SetCopyright(const std::string& text)
{
    if (m_pWindow)
        m_pWindow->m_pCopyright->SetText(TextDecoding::DecodeForDisplay(text));
}

void CSendingDlg::SetFileIndex(int index, int count)
{
    if (!m_pWindow)
        return;
    // Counted from 1 for the user; an index the count does not hold shows nothing rather than
    // a place that does not exist.
    const QString text =
        index >= 0 && index < count
            ? QCoreApplication::translate("CSendingDlg", "file %1 of %2").arg(index + 1).arg(count)
            : QString();
    if (m_pWindow->m_pFileIndex->text() != text)
        m_pWindow->m_pFileIndex->SetText(text);
}

void CSendingDlg::SetTimes(uint64_t elapsedMs, uint64_t remainingMs)
{
    if (!m_pWindow)
        return;
    const QString text = QCoreApplication::translate("CSendingDlg", "%1 elapsed, %2 left")
                             .arg(Durations::Clock(elapsedMs, Durations::ERound::Down),
                                  Durations::Clock(remainingMs, Durations::ERound::Up));
    if (m_pWindow->m_pTimes->text() != text)
        m_pWindow->m_pTimes->SetText(text);
}

int CSendingDlg::SetPos(int pos)
{
    DrainMessages();
    if (!m_pWindow) // the events just processed may have ended the send
        return m_nRangeLow;
    const int previous = m_pWindow->m_pBar->value();
    // A native progress bar clamps to its range; QProgressBar would ignore the value instead.
    m_pWindow->m_pBar->setValue(std::clamp(pos, m_nRangeLow, m_nRangeHigh));
    ShowPercent(pos);
    return previous;
}

void CSendingDlg::OnCancel()
{
    m_bCancelRequested = true;
    if (m_onCancel)
        m_onCancel();
}

void CSendingDlg::ShowFinishing(bool finishing)
{
    if (!m_pWindow || finishing == m_bFinishing)
        return;
    m_bFinishing = finishing;
    m_pWindow->m_pFinishing->setVisible(finishing);
    m_pWindow->m_pSongName->setVisible(!finishing);
    m_pWindow->m_pCopyright->setVisible(!finishing);
}

bool CSendingDlg::CheckCancel()
{
    DrainMessages();
    const bool requested = m_bCancelRequested;
    m_bCancelRequested = false;
    return requested;
}

bool CSendingDlg::DestroyWindow()
{
    RestoreOwner();
    m_bFinishing = false;
    if (!m_pWindow)
        return false;
    m_pWindow.reset();
    return true;
}

QWidget* CSendingDlg::GetWindow() const
{
    return m_pWindow.get();
}

void CSendingDlg::DrainMessages()
{
    // Everything pending, the main window's timer and wake-ups included; never waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CSendingDlg::ShowPercent(int pos)
{
    // Wide, so no position can overflow; the result for 0..100 is the 32-bit one.
    const long long span = static_cast<long long>(m_nRangeHigh) - m_nRangeLow;
    long long percent = (static_cast<long long>(pos) - m_nRangeLow) * 100 / span;
    if (percent != 100)
        percent %= 100;
    const QString text = QStringLiteral("%1%").arg(percent);
    if (m_pWindow->m_pPercent->text() != text)
        m_pWindow->m_pPercent->setText(text);
}

void CSendingDlg::RestoreOwner()
{
    if (m_bOwnerDisabled && m_pTopOwner)
        m_pTopOwner->setEnabled(true);
    m_bOwnerDisabled = false;
}
