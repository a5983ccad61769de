#include "ui/PathEdit.h"

#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>

CPathEdit::CPathEdit(QWidget* parent) : QLineEdit(parent)
{
    // Folders only: a file name would make the scan refuse the text.
    auto* model = new QFileSystemModel(this);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model->setRootPath(QString());
    auto* completer = new QCompleter(model, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Folder names are case-sensitive on Linux.
    completer->setCaseSensitivity(Qt::CaseSensitive);
    setCompleter(completer);
    connect(this, &QLineEdit::textEdited, this, &CPathEdit::OnEdited);
}

QString CPathEdit::ExpandHome(const QString& text, const QString& home)
{
    if (text == u'~')
        return home;
    if (text.startsWith(QLatin1String("~/")))
        return home + text.mid(1);
    return text;
}

QString CPathEdit::Folder() const
{
    return ExpandHome(text(), QDir::homePath());
}

void CPathEdit::OnEdited(const QString& text)
{
    if (text.startsWith(QLatin1String("~/")))
        setText(ExpandHome(text, QDir::homePath()));
}
