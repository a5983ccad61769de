#include "ui/AboutBox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "ui/AppIcon.h"
#include "ui/DialogUnits.h"

CAboutBox::CAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QCoreApplication::translate("CAboutBox", "About Tovrex"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    const CDialogUnits du(font);
    setFixedSize(du.ToPixelsX(235), du.ToPixelsY(48));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    // An icon control takes the icon's own size (32 pixels) rather than the template's 20 x 20.
    icon->setGeometry(QRect(du.ToPixels(11, 13, 20, 20).topLeft(), QSize(32, 32)));
    icon->setPixmap(CAppIcon::Get().pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The build's version, the one tovrex-cli --version prints.
    auto* version = new QLabel(
        QCoreApplication::translate("CAboutBox", "Tovrex Version %1").arg(QStringLiteral(TOVREX_VERSION)),
        this);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(du.ToPixels(40, 13, 119, 8));

    auto* notice = new QLabel(QCoreApplication::translate("CAboutBox", kNotice), this);
    notice->setObjectName(QStringLiteral("noticeLabel"));
    notice->setTextFormat(Qt::PlainText);
    notice->setGeometry(du.ToPixels(40, 24, 143, 8));

    auto* ok = new QPushButton(QCoreApplication::translate("CAboutBox", "OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(du.ToPixels(178, 8, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setFocus();
}
