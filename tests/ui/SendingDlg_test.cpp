// The progress window: what it shows, how it treats its owner, and that no user action closes it.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <QtTest>
#include <memory>

#include "ui/ElidedLabel.h"
#include "ui/SendingDlg.h"

namespace {
QLabel* Label(const CSendingDlg& dlg, const char* name)
{
    return dlg.GetWindow()->findChild<QLabel*>(QString::fromLatin1(name));
}

QProgressBar* Bar(const CSendingDlg& dlg)
{
    return dlg.GetWindow()->findChild<QProgressBar*>(QStringLiteral("progressBar"));
}

QPushButton* CancelButton(const CSendingDlg& dlg)
{
    return dlg.GetWindow()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
}
} // namespace

class CSendingDlgTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<QWidget> m_pOwner;

  private slots:
    void init()
    {
        m_pOwner = std::make_unique<QWidget>();
        m_pOwner->setGeometry(200, 150, 480, 240);
        m_pOwner->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pOwner.get()));
    }

    void cleanup() { m_pOwner.reset(); }

    void OpensInTheTemplateState()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.GetWindow() == nullptr);
        QVERIFY(dlg.Open());
        QWidget* window = dlg.GetWindow();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Sending..."));
        // A caption without a close button.
        QVERIFY(window->windowFlags().testFlag(Qt::CustomizeWindowHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowTitleHint));
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(Label(dlg, "percentLabel")->text(), QStringLiteral(" 0 %"));
        QCOMPARE(Label(dlg, "fileNameLabel")->text(), QString());
        QCOMPARE(Label(dlg, "songNameLabel")->text(), QString());
        QCOMPARE(Label(dlg, "copyrightLabel")->text(), QString());
        QCOMPARE(Bar(dlg)->minimum(), 0);
        QCOMPARE(Bar(dlg)->maximum(), 100);
        QCOMPARE(Bar(dlg)->value(), 0);
        QCOMPARE(CancelButton(dlg)->text(), QStringLiteral("Cancel"));
        // Kept above its owner by the window manager, centred over it.
        QVERIFY(window->windowHandle() != nullptr);
        QCOMPARE(window->windowHandle()->transientParent(), m_pOwner->windowHandle());
        QVERIFY((window->geometry().center() - m_pOwner->geometry().center()).manhattanLength() <= 1);

        QVERIFY(dlg.DestroyWindow());
        QVERIFY(dlg.GetWindow() == nullptr);
        QVERIFY(!dlg.DestroyWindow());
    }

    void OwnerIsDisabledWhileOpenAndRestoredAsItWas_data()
    {
        QTest::addColumn<bool>("enabledBefore");
        QTest::addColumn<bool>("ownerIsChild");
        QTest::newRow("enabled owner") << true << false;
        QTest::newRow("already disabled owner stays disabled") << false << false;
        QTest::newRow("child owner: its top-level window") << true << true;
    }

    void OwnerIsDisabledWhileOpenAndRestoredAsItWas()
    {
        QFETCH(bool, enabledBefore);
        QFETCH(bool, ownerIsChild);
        m_pOwner->setEnabled(enabledBefore);
        auto* child = new QWidget(m_pOwner.get());
        CSendingDlg dlg;
        dlg.m_pOwner = ownerIsChild ? child : m_pOwner.get();

        QVERIFY(dlg.Open());
        QVERIFY(!m_pOwner->isEnabled());
        // The progress window itself takes input while its owner is disabled.
        QVERIFY(dlg.GetWindow()->isEnabled());
        QVERIFY(CancelButton(dlg)->isEnabled());

        dlg.DestroyWindow();
        QCOMPARE(m_pOwner->isEnabled(), enabledBefore);
    }

    void DestroyingTheObjectEnablesTheOwner()
    {
        {
            CSendingDlg dlg;
            dlg.m_pOwner = m_pOwner.get();
            QVERIFY(dlg.Open());
            QVERIFY(!m_pOwner->isEnabled());
        }
        QVERIFY(m_pOwner->isEnabled());
    }

    void PercentLabelShowsTheCompactPercent_data()
    {
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("bar");
        QTest::newRow("0") << 0 << QStringLiteral("0%") << 0;
        QTest::newRow("37") << 37 << QStringLiteral("37%") << 37;
        QTest::newRow("99") << 99 << QStringLiteral("99%") << 99;
        QTest::newRow("100") << 100 << QStringLiteral("100%") << 100;
        QTest::newRow("150 wraps in the label, bar clamps") << 150 << QStringLiteral("50%") << 100;
        QTest::newRow("-5") << -5 << QStringLiteral("-5%") << 0;
    }

    void PercentLabelShowsTheCompactPercent()
    {
        QFETCH(int, pos);
        QFETCH(QString, label);
        QFETCH(int, bar);
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        QCOMPARE(dlg.SetPos(pos), 0);
        QCOMPARE(Label(dlg, "percentLabel")->text(), label);
        QCOMPARE(Bar(dlg)->value(), bar);
        dlg.DestroyWindow();
    }

    void SetPosReturnsThePreviousPosition()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        QList<int> previous;
        for (const int pos : {1, 2, 2, 57, 100})
            previous.append(dlg.SetPos(pos));
        QCOMPARE(previous, (QList<int>{0, 1, 2, 2, 57}));
        dlg.DestroyWindow();
    }

    void EachOpenStartsFromTheTemplate()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        dlg.SetFileName("A.mid");
        dlg.SetPos(42);
        dlg.DestroyWindow();
        QVERIFY(dlg.Open());
        QCOMPARE(Label(dlg, "percentLabel")->text(), QStringLiteral(" 0 %"));
        QCOMPARE(Label(dlg, "fileNameLabel")->text(), QString());
        QCOMPARE(Bar(dlg)->value(), 0);
        dlg.DestroyWindow();
    }

    void LabelsShowTheTextsDecoded()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        dlg.SetFileName("04-part-dump.mid");
        dlg.SetSongName("Gr\xC3\xBC\xC3\x9F"
                        "e");
        dlg.SetCopyright(std::string("\xA9 1994 Caf\xE9\0pad", 15));
        QCOMPARE(Label(dlg, "fileNameLabel")->text(), QStringLiteral("04-part-dump.mid"));
        QCOMPARE(Label(dlg, "songNameLabel")->text(), QStringLiteral(u"Grüße"));
        QCOMPARE(Label(dlg, "copyrightLabel")->text(), QStringLiteral(u"© 1994 Café"));
        // Markup in a file's name is shown as it is written, not interpreted.
        dlg.SetSongName("<b>Bold</b>");
        QCOMPARE(Label(dlg, "songNameLabel")->textFormat(), Qt::PlainText);
        dlg.SetSongName("");
        QCOMPARE(Label(dlg, "songNameLabel")->text(), QString());
        dlg.DestroyWindow();
    }

    // A text wider than its label ends in "…" and shows whole as the label's tooltip; one
    // that fits has no tooltip.
    void LongTextsAreElidedWithTheWholeTextAsTooltip_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("elided");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("a file name longer than its label")
            << "fileNameLabel" << QByteArray("04-roland-part-dump.mid") << true << "04-roland-part-dump.mid";
        QTest::newRow("a short file name") << "fileNameLabel" << QByteArray("a.mid") << false << "";
        QTest::newRow("a long copyright")
            << "copyrightLabel"
            << QByteArray("(C) 1994 A Very Long Name Of A Synthesizer Maker, All Rights Reserved") << true
            << "(C) 1994 A Very Long Name Of A Synthesizer Maker, All Rights Reserved";
        QTest::newRow("a long name that looks like markup is escaped in its tooltip")
            << "songNameLabel"
            << QByteArray("<b>Bank</b> of all the voices of the whole studio set-up, part 2") << true
            << "<p style='white-space:pre'>&lt;b&gt;Bank&lt;/b&gt; of all the voices of the whole studio "
               "set-up, part "
               "2</p>";
    }

    void LongTextsAreElidedWithTheWholeTextAsTooltip()
    {
        QFETCH(QString, label);
        QFETCH(QByteArray, text);
        QFETCH(bool, elided);
        QFETCH(QString, tooltip);
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        const std::string bytes = text.toStdString();
        if (label == QLatin1String("fileNameLabel"))
            dlg.SetFileName(bytes);
        else if (label == QLatin1String("songNameLabel"))
            dlg.SetSongName(bytes);
        else
            dlg.SetCopyright(bytes);
        auto* shown = static_cast<CElidedLabel*>(Label(dlg, label.toLatin1().constData()));
        QCOMPARE(shown->text(), QString::fromUtf8(text)); // the whole text is kept
        QCOMPARE(shown->IsElided(), elided);
        QCOMPARE(shown->fontMetrics().horizontalAdvance(shown->text()) > shown->contentsRect().width(),
                 elided);
        QCOMPARE(shown->toolTip(), tooltip);
        dlg.DestroyWindow();
    }

    // Where the run stands: the file's place among all and the time gone and left. The times
    // are whole seconds, the time gone rounded down, the time left rounded up.
    void PlaceAndTimesOfTheRun_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("place");
        QTest::addColumn<qulonglong>("elapsedMs");
        QTest::addColumn<qulonglong>("remainingMs");
        QTest::addColumn<QString>("times");
        QTest::newRow("first of six, at the start")
            << 0 << 6 << "file 1 of 6" << 0ULL << 4300ULL << "0:00 elapsed, 0:05 left";
        QTest::newRow("a second has not passed yet")
            << 1 << 6 << "file 2 of 6" << 999ULL << 3001ULL << "0:00 elapsed, 0:04 left";
        QTest::newRow("last of six, at the end")
            << 5 << 6 << "file 6 of 6" << 4300ULL << 0ULL << "0:04 elapsed, 0:00 left";
        QTest::newRow("minutes") << 11 << 60 << "file 12 of 60" << 754000ULL << 3366500ULL
                                 << "12:34 elapsed, 56:07 left";
        QTest::newRow("hours") << 999 << 1000 << "file 1000 of 1000" << 3723000ULL << 36000000ULL
                               << "1:02:03 elapsed, 10:00:00 left";
        QTest::newRow("an index past the count shows no place")
            << 6 << 6 << "" << 0ULL << 0ULL << "0:00 elapsed, 0:00 left";
        QTest::newRow("no files") << 0 << 0 << "" << 0ULL << 0ULL << "0:00 elapsed, 0:00 left";
    }

    void PlaceAndTimesOfTheRun()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QString, place);
        QFETCH(qulonglong, elapsedMs);
        QFETCH(qulonglong, remainingMs);
        QFETCH(QString, times);
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        QCOMPARE(Label(dlg, "fileIndexLabel")->text(), QString()); // nothing before the engine says
        QCOMPARE(Label(dlg, "timesLabel")->text(), QString());
        dlg.SetFileIndex(index, count);
        dlg.SetTimes(elapsedMs, remainingMs);
        QCOMPARE(Label(dlg, "fileIndexLabel")->text(), place);
        QCOMPARE(Label(dlg, "timesLabel")->text(), times);
        dlg.DestroyWindow();
    }

    // The two labels the template lacks take room it leaves free: inside the window, clear of
    // every other control, and wide enough for what a run of an hour's dump shows.
    void PlaceAndTimesFitBesideTheTemplatesControls()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        dlg.SetFileIndex(11, 60);
        dlg.SetTimes(754000, 3366500);
        QWidget* window = dlg.GetWindow();
        for (const char* name : {"fileIndexLabel", "timesLabel"}) {
            auto* label = static_cast<CElidedLabel*>(Label(dlg, name));
            QVERIFY2(window->rect().contains(label->geometry()), name);
            QVERIFY2(!label->IsElided(), name);
            // Right-aligned, the text must not reach into its neighbours' text either.
            for (QWidget* other : window->findChildren<QWidget*>()) {
                if (other != label && other->parentWidget() == window)
                    QVERIFY2(!other->geometry().intersects(label->geometry()),
                             qPrintable(QStringLiteral("%1 overlaps %2").arg(name, other->objectName())));
            }
        }
        dlg.DestroyWindow();
    }

    void EveryWayToCloseOnlyRecordsACancelRequest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("times");
        QTest::newRow("Cancel button") << QStringLiteral("button") << 1;
        QTest::newRow("Cancel button twice") << QStringLiteral("button") << 2;
        QTest::newRow("Escape") << QStringLiteral("escape") << 1;
        QTest::newRow("window manager close") << QStringLiteral("close") << 1;
    }

    void EveryWayToCloseOnlyRecordsACancelRequest()
    {
        QFETCH(QString, how);
        QFETCH(int, times);
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        QWidget* window = dlg.GetWindow();
        QVERIFY(!dlg.CheckCancel());
        // The owner hears of every request, once it is recorded.
        int told = 0;
        bool recordedWhenTold = true;
        dlg.m_onCancel = [&] {
            ++told;
            recordedWhenTold = recordedWhenTold && dlg.IsCancelRequested();
        };
        for (int i = 0; i < times; ++i) {
            if (how == QLatin1String("button"))
                QTest::mouseClick(CancelButton(dlg), Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(window, Qt::Key_Escape);
            else
                QVERIFY(!window->close());
        }
        QVERIFY(window->isVisible());
        QCOMPARE(dlg.GetWindow(), window);
        QCOMPARE(told, times);
        QVERIFY(recordedWhenTold);
        QVERIFY(dlg.CheckCancel());
        QVERIFY(!dlg.CheckCancel()); // the request is cleared by the call that reports it
        dlg.DestroyWindow();
    }

    // While a cancel waits for a message on its way, the song name and copyright give way to
    // the word that says how to stop at once; the next send starts without it.
    void FinishingTakesThePlaceOfNameAndCopyright()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        dlg.SetSongName("Bank A");
        dlg.SetCopyright("(c) 2026");
        const auto shown = [&dlg](const char* name) { return Label(dlg, name)->isVisible(); };
        QVERIFY(!shown("finishingLabel"));
        dlg.ShowFinishing(true);
        QVERIFY(shown("finishingLabel"));
        QVERIFY(!shown("songNameLabel") && !shown("copyrightLabel"));
        QCOMPARE(Label(dlg, "finishingLabel")->text(),
                 QStringLiteral("Finishing the message on its way; press Cancel again to stop at once"));
        // Whole, on the lines the two labels leave.
        const QLabel* finishing = Label(dlg, "finishingLabel");
        QVERIFY(finishing->heightForWidth(finishing->width()) <= finishing->height());
        QVERIFY(finishing->geometry().right() < CancelButton(dlg)->geometry().left());
        dlg.ShowFinishing(false);
        QVERIFY(!shown("finishingLabel"));
        QVERIFY(shown("songNameLabel") && shown("copyrightLabel"));
        dlg.ShowFinishing(true);
        dlg.DestroyWindow();
        QVERIFY(!dlg.IsShowingFinishing());
        QVERIFY(dlg.Open());
        QVERIFY(!shown("finishingLabel"));
        QVERIFY(shown("songNameLabel"));
        dlg.DestroyWindow();
    }

    void OkAndEnterDoNothing()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        auto* window = qobject_cast<QDialog*>(dlg.GetWindow());
        QVERIFY(window != nullptr);
        window->accept();
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter);
        QVERIFY(window->isVisible());
        QVERIFY(!dlg.CheckCancel());
        dlg.DestroyWindow();
    }

    void CheckCancelFirstProcessesPendingEvents()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        // A click that is still queued when the engine asks counts at that very question.
        QMetaObject::invokeMethod(CancelButton(dlg), &QPushButton::click, Qt::QueuedConnection);
        QVERIFY(dlg.CheckCancel());

        bool ran = false;
        QMetaObject::invokeMethod(
            m_pOwner.get(), [&ran] { ran = true; }, Qt::QueuedConnection);
        dlg.SetPos(5);
        QVERIFY(ran);
        dlg.DestroyWindow();
    }

    void OpenClearsACancelLeftFromTheLastSend()
    {
        CSendingDlg dlg;
        dlg.m_pOwner = m_pOwner.get();
        QVERIFY(dlg.Open());
        QTest::mouseClick(CancelButton(dlg), Qt::LeftButton); // pressed just as the send ended
        dlg.DestroyWindow();
        QVERIFY(dlg.IsCancelRequested());
        QVERIFY(dlg.Open());
        QVERIFY(!dlg.CheckCancel());
        dlg.DestroyWindow();
    }

    void OpensWithoutAnOwner()
    {
        CSendingDlg dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.GetWindow()->isVisible());
        QVERIFY(m_pOwner->isEnabled());
        QVERIFY(dlg.DestroyWindow());
    }
};

QTEST_MAIN(CSendingDlgTest)
#include "SendingDlg_test.moc"
