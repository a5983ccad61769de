#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace {
// The label shows one line: a line break in a name must not push the rest out of view.
QString OneLine(QString text)
{
    text.replace(u'\n', u' ');
    return text;
}
} // namespace

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void CElidedLabel::SetText(const QString& text, const QString& details)
{
    m_strDetails = details;
    setText(text);
    UpdateToolTip();
}

bool CElidedLabel::IsElided() const
{
    return fontMetrics().horizontalAdvance(OneLine(text())) > contentsRect().width();
}

QSize CElidedLabel::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 8, QLabel::sizeHint().height()};
}

QSize CElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void CElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(OneLine(text()), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

void CElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void CElidedLabel::UpdateToolTip()
{
    QString whole = IsElided() ? text() : QString();
    if (!m_strDetails.isEmpty())
        whole = whole.isEmpty() ? m_strDetails : whole + QStringLiteral("\n\n") + m_strDetails;
    if (whole.isEmpty()) {
        setToolTip(QString());
        return;
    }
    // A tooltip that looks like markup is rendered as markup: such a name is escaped.
    setToolTip(Qt::mightBeRichText(whole) ? QStringLiteral("<p style='white-space:pre'>") +
                                                whole.toHtmlEscaped() + QStringLiteral("</p>")
                                          : whole);
}
