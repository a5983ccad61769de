#pragma once
// Dialog units, the font-relative measure the window templates are written in, turned into
// pixels the way the template's platform does it: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height.

#include <QFont>
#include <QRect>

class CDialogUnits
{
  public:
    // Base units measured from font: the average advance of "A".."Z" "a".."z", rounded, and the
    // font's height.
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int baseX, int baseY) : m_nBaseX(baseX), m_nBaseY(baseY) {}

    [[nodiscard]] int GetBaseX() const { return m_nBaseX; }
    [[nodiscard]] int GetBaseY() const { return m_nBaseY; }
    // x * baseX / 4 and y * baseY / 8, rounded to the nearest pixel.
    [[nodiscard]] int ToPixelsX(int x) const;
    [[nodiscard]] int ToPixelsY(int y) const;
    // A template rectangle (position and size in dialog units) in pixels; position and size
    // are converted separately, as the template's platform does.
    [[nodiscard]] QRect ToPixels(int x, int y, int width, int height) const;

  private:
    int m_nBaseX;
    int m_nBaseY;
};
