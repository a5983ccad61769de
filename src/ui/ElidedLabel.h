#pragma once
// A one-line label that shows as much of its text as fits, ending in "…", and then offers the
// whole text as its tooltip. text() is always the whole text; names from files are plain text.

#include <QLabel>

class CElidedLabel final : public QLabel
{
  public:
    explicit CElidedLabel(QWidget* parent = nullptr);

    // Replaces the text; the tooltip follows (the whole text when it does not fit, else none).
    void SetText(const QString& text) { SetText(text, QString()); }
    // As above, and the tooltip always ends with details (after the whole text when that does
    // not fit); none without details.
    void SetText(const QString& text, const QString& details);
    // Whether the text is cut at the label's present width.
    [[nodiscard]] bool IsElided() const;

    // Laid out by the text's height only: a long name must not widen its window.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateToolTip();

    QString m_strDetails;
};
