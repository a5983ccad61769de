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
#include "ui/TextDecoding.h"

// The window itself. Every way the user has of closing it ends in a cancel request.
class CSendingDlg::CWindow final : public QDialog
{
public:
    explicit CWindow(CSendingDlg& dlg)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_dlg(dlg)
    {
        setWindowTitle(QStringLiteral("Sending..."));
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(9);
        setFont(font);
        const CDialogUnits du(font);
        setFixedSize(du.ToPixelsX(229), du.ToPixelsY(62));

        // Template order, which is also the tab order.
        m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_pCancel->setObjectName(QStringLiteral("cancelButton"));
        m_pCancel->setGeometry(du.ToPixels(174, 42, 48, 13));
        m_pCancel->setAutoDefault(false); // a plain button: Enter must not press it
        m_pCancel->setFocusPolicy(Qt::ClickFocus);
        connect(m_pCancel, &QPushButton::clicked, this, [this] { m_dlg.OnCancel(); });

        m_pBar = new QProgressBar(this);
        m_pBar->setObjectName(QStringLiteral("progressBar"));
        m_pBar->setGeometry(du.ToPixels(7, 14, 215, 13));
        m_pBar->setTextVisible(false);

        m_pPercent = MakeLabel(QStringLiteral("percentLabel"), du.ToPixels(98, 2, 18, 8));
        m_pPercent->setText(QStringLiteral(" 0 %"));
        m_pSongName = MakeLabel(QStringLiteral("songNameLabel"), du.ToPixels(13, 31, 155, 8));
        m_pCopyright = MakeLabel(QStringLiteral("copyrightLabel"), du.ToPixels(13, 45, 155, 8));
        m_pFileName = MakeLabel(QStringLiteral("fileNameLabel"), du.ToPixels(10, 2, 72, 8));

        // OnInitDialog: the bar's range, then its start position.
        m_pBar->setRange(m_dlg.m_nRangeLow, m_dlg.m_nRangeHigh);
        m_pBar->setValue(m_dlg.m_nRangeLow);
    }

    QProgressBar* m_pBar;
    QLabel* m_pPercent;
    QLabel* m_pFileName;
    QLabel* m_pSongName;
    QLabel* m_pCopyright;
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
    QLabel* MakeLabel(const QString& name, const QRect& geometry)
    {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setGeometry(geometry);
        label->setTextFormat(Qt::PlainText); // names from files are text, never markup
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
        m_pWindow->m_pFileName->setText(TextDecoding::DecodeForDisplay(text));
}

void CSendingDlg::SetSongName(const std::string& text)
{
    if (m_pWindow)
        m_pWindow->m_pSongName->setText(TextDecoding::DecodeForDisplay(text));
}

void CSendingDlg::SetCopyright(const std::string& text)
{
    if (m_pWindow)
        m_pWindow->m_pCopyright->setText(TextDecoding::DecodeForDisplay(text));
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
