// Dialog units to pixels: a quarter of the average character width across, an eighth of the
// font height down, each value rounded on its own.

#include <QFontInfo>
#include <QtTest>

#include "ui/DialogUnits.h"

class CDialogUnitsTest : public QObject
{
    Q_OBJECT

  private slots:
    void ConvertsWithRoundingPerValue_data()
    {
        QTest::addColumn<int>("baseX");
        QTest::addColumn<int>("baseY");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");

        // 6 x 13: 7 units across = 10.5 -> 11; 64 down = 104 exactly; 38 down = 61.75 -> 62.
        QTest::newRow("6x13 scan button") << 6 << 13 << QRect(7, 64, 54, 38) << QRect(11, 104, 81, 62);
        QTest::newRow("6x13 main window") << 6 << 13 << QRect(0, 0, 315, 147) << QRect(0, 0, 473, 239);
        QTest::newRow("5x14 progress bar") << 5 << 14 << QRect(7, 14, 215, 13) << QRect(9, 25, 269, 23);
        QTest::newRow("7x16 send button") << 7 << 16 << QRect(7, 114, 241, 21) << QRect(12, 228, 422, 42);
        QTest::newRow("zero") << 6 << 13 << QRect(0, 0, 0, 0) << QRect(0, 0, 0, 0);
    }

    void ConvertsWithRoundingPerValue()
    {
        QFETCH(int, baseX);
        QFETCH(int, baseY);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        const CDialogUnits du(baseX, baseY);
        QCOMPARE(du.ToPixels(units.x(), units.y(), units.width(), units.height()), pixels);
    }

    void BaseUnitsComeFromTheFont()
    {
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        const CDialogUnits du(font);
        const QFontMetrics metrics(font);
        QCOMPARE(du.GetBaseY(), metrics.height());
        // The rounded average of the 52 letters: within half a pixel of the exact average.
        const double average = metrics.horizontalAdvance(
                                   QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                               52.0;
        QVERIFY2(std::abs(du.GetBaseX() - average) <= 0.5, qPrintable(QString::number(average)));

        // A bigger font gives bigger units: the windows grow with the font.
        font.setPointSize(16);
        const CDialogUnits bigger(font);
        QVERIFY(bigger.GetBaseX() > du.GetBaseX());
        QVERIFY(bigger.GetBaseY() > du.GetBaseY());
    }

    void ArialResolvesToAMetricCompatibleFace()
    {
        // The templates are measured in Arial; another face would crop or crowd the controls.
        const QFontInfo info(QFont(QStringLiteral("Arial"), 8));
        QVERIFY2(info.family() == QLatin1String("Liberation Sans") || info.family() == QLatin1String("Arial"),
                 qPrintable(info.family()));
    }
};

QTEST_MAIN(CDialogUnitsTest)
#include "DialogUnits_test.moc"
