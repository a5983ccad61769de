#include "ui/QtModalPrompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/AboutBox.h"

void CQtModalPrompts::ShowMessage(QWidget* parent, const QString& text, EMessageIcon icon)
{
    const QMessageBox::Icon boxIcon =
        icon == EMessageIcon::Information ? QMessageBox::Information : QMessageBox::Warning;
    QMessageBox box(boxIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> CQtModalPrompts::ChooseFolder(QWidget* parent, const QString& title,
                                                     const QString& startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void CQtModalPrompts::ShowAbout(QWidget* parent)
{
    CAboutBox box(parent);
    box.exec();
}
