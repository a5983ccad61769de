// The message boxes as the user sees them: a first line as the box's text, the details below it,
// plain text throughout, and the icon that fits the outcome.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "ui/QtModalPrompts.h"

// Checks the message box that CQtModalPrompts builds, first by inspecting a box it hands back,
// then by running the call that blocks. Each data row pairs a raw message and icon with the texts
// and Qt icon expected, and the test of the same name compares these with the box before showing
// it and looking at its labels. The last test has a timer close the box, because ShowMessage does
// not return until then. The macro below registers the enum as a metatype, which the QTest column
// and QFETCH need to carry it.
Q_DECLARE_METATYPE(EMessageIcon)

namespace {
// The label that shows text inside box; null when none does.
const QLabel* LabelShowing(const QMessageBox& box, const QString& text)
{
    // An empty text would match any label without text, such as one that holds only a picture, so
    // it finds nothing instead.
    for (const QLabel* label : box.findChildren<QLabel*>())
        if (!text.isEmpty() && label->text() == text)
            return label;
    return nullptr;
}
} // namespace

class CQtModalPromptsTest : public QObject
{
    Q_OBJECT

  private slots:
    void MessageBoxShowsTheFirstLineAndTheDetailsBelow_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<EMessageIcon>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<QMessageBox::Icon>("boxIcon");

        QTest::newRow("one line, information")
            << "Send SMF / Complete" << EMessageIcon::Information << "Send SMF / Complete"
            << "" << QMessageBox::Information;
        // Exclamation and Warning both end up as QMessageBox::Warning, so the box's icon does not
        // tell these two apart.
        QTest::newRow("one line, exclamation")
            << "Cann't Open MIDI Out Device." << EMessageIcon::Exclamation << "Cann't Open MIDI Out Device."
            << "" << QMessageBox::Warning;
        // Only the first line break divides the message. The blank line is dropped, while the
        // later break between the two detail lines stays in the informative text.
        QTest::newRow("details after a blank line")
            << "Send SMF / Error!!!\n\nStopped at b.mid, message 2 (11 bytes): refused.\n3 messages sent "
               "whole."
            << EMessageIcon::Exclamation << "Send SMF / Error!!!"
            << "Stopped at b.mid, message 2 (11 bytes): refused.\n3 messages sent whole."
            << QMessageBox::Warning;
        QTest::newRow("unconfirmed: a warning, never a plain information box")
            << "Send SMF / Sent, but delivery not confirmed\n\nThe output fell behind once."
            << EMessageIcon::Warning << "Send SMF / Sent, but delivery not confirmed"
            << "The output fell behind once." << QMessageBox::Warning;
        QTest::newRow("details without the blank line")
            << "Send SMF / Complete\n5 messages sent whole." << EMessageIcon::Information
            << "Send SMF / Complete"
            << "5 messages sent whole." << QMessageBox::Information;
        // Both line breaks go, so the informative text is truly empty and not a line break that
        // would add height.
        QTest::newRow("a trailing blank line adds nothing")
            << "Send SMF / Complete\n\n"
            << EMessageIcon::Information << "Send SMF / Complete"
            << "" << QMessageBox::Information;
        QTest::newRow("names that look like markup")
            << "<b>Scan</b> failed\n\n<img src=\"x.png\">.mid: refused &amp; gone"
            << EMessageIcon::Exclamation << "<b>Scan</b> failed"
            << "<img src=\"x.png\">.mid: refused &amp; gone" << QMessageBox::Warning;
    }

    void MessageBoxShowsTheFirstLineAndTheDetailsBelow()
    {
        QFETCH(QString, message);
        QFETCH(EMessageIcon, icon);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        QFETCH(QMessageBox::Icon, boxIcon);
        QWidget owner;
        // The box has owner as its parent yet is held by a unique_ptr. Declared after owner, it is
        // deleted first and leaves the parent's child list; in the other order both would delete
        // it.
        const std::unique_ptr<QMessageBox> box = CQtModalPrompts::CreateMessageBox(&owner, message, icon);
        // Captioned as the main window, whatever the executable is called; closed, never
        // minimised or maximised.
        QCOMPARE(box->windowTitle(), QStringLiteral("Tovrex"));
        QVERIFY(box->windowFlags().testFlag(Qt::CustomizeWindowHint));
        QVERIFY(box->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(box->text(), text);
        QCOMPARE(box->informativeText(), informative);
        QCOMPARE(box->icon(), boxIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->parentWidget(), &owner);

        // Shown as written: both labels are plain text, whatever the names in them look like.
        box->show();
        // The visibility and width checks below need a box that has been laid out, which showing
        // it ensures.
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        const QLabel* textLabel = LabelShowing(*box, text);
        QVERIFY(textLabel != nullptr);
        // text() gives back the source string even for a label that renders it as rich text, so
        // the format needs a check of its own.
        QCOMPARE(textLabel->textFormat(), Qt::PlainText);
        if (!informative.isEmpty()) {
            const QLabel* detailLabel = LabelShowing(*box, informative);
            QVERIFY(detailLabel != nullptr);
            QVERIFY(detailLabel->isVisible());
            QCOMPARE(detailLabel->textFormat(), Qt::PlainText);
            // A short detail line stays whole rather than wrap to the first line's width.
            for (const QString& line : informative.split(u'\n'))
                QVERIFY2(detailLabel->width() >= detailLabel->fontMetrics().horizontalAdvance(line),
                         qPrintable(line));
        }
    }

    void ShowMessageWaitsUntilTheBoxIsClosed()
    {
        QWidget owner;
        owner.show();
        QString seenText;
        QString seenDetails;
        // Answers the box as a user would once it is up; a box that never comes fails the wait below.
        QTimer answer;
        answer.setInterval(10);
        // Runs inside ShowMessage, whose wait delivers the timer's events. A tick before the box
        // is up finds no message box and does nothing, and the next one tries again.
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The texts are copied out before accept(), since the test has no hold on the box
                // once ShowMessage returns.
                seenText = box->text();
                seenDetails = box->informativeText();
                box->accept();
            }
        });
        answer.start();
        CQtModalPrompts prompts;
        prompts.ShowMessage(&owner,
                            QStringLiteral("Send SMF / Cancelled\n\nCancelled after a.mid, message 1."),
                            EMessageIcon::Information);
        QCOMPARE(seenText, QStringLiteral("Send SMF / Cancelled"));
        QCOMPARE(seenDetails, QStringLiteral("Cancelled after a.mid, message 1."));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

QTEST_MAIN(CQtModalPromptsTest)
#include "QtModalPrompts_test.moc"
