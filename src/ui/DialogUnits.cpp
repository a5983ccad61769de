#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace {
// a * b / c rounded half away from zero, computed wide so no product overflows.
int MulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    const long long rounded = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(rounded);
}
} // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width52 =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Half-up rounding of width52 / 52, in the platform's own integer form.
    m_nBaseX = (width52 / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

int CDialogUnits::ToPixelsX(int x) const
{
    return MulDiv(x, m_nBaseX, 4);
}

int CDialogUnits::ToPixelsY(int y) const
{
    return MulDiv(y, m_nBaseY, 8);
}

QRect CDialogUnits::ToPixels(int x, int y, int width, int height) const
{
    return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height)};
}
