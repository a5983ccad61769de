// The progress window: what it shows, how it treats its owner, and that no user action closes it.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <QtTest>
#include <memory>

#include "ui/SendingDlg.h"

namespace
{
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
        dlg.SetSongName("Gr\xC3\xBC\xC3\x9F" "e");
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
        QVERIFY(dlg.CheckCancel());
        QVERIFY(!dlg.CheckCancel()); // the request is cleared by the call that reports it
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
        QMetaObject::invokeMethod(m_pOwner.get(), [&ran] { ran = true; }, Qt::QueuedConnection);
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
