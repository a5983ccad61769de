// The application's pieces around the main window: the display check made before Qt starts,
// the icon and the About box.

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <map>
#include <string>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/CommandLine.h"
#include "ui/TovrexApp.h"

class CTovrexAppTest : public QObject
{
    Q_OBJECT

  private slots:
    void DisplayIsExpectedOnlyWithADisplayOrAChosenPlatform_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=VALUE; a NAME without '=' is unset
        QTest::addColumn<bool>("hasDisplay");
        QTest::newRow("nothing set") << QStringList{} << false;
        QTest::newRow("X11") << QStringList{"DISPLAY=:0"} << true;
        QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << false;
        QTest::newRow("empty both") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << false;
        QTest::newRow("platform chosen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
        QTest::newRow("platform chosen, even empty") << QStringList{"QT_QPA_PLATFORM="} << true;
    }

    void DisplayIsExpectedOnlyWithADisplayOrAChosenPlatform()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, hasDisplay);
        std::map<std::string, std::string> values;
        for (const QString& entry : environment) {
            const qsizetype eq = entry.indexOf(u'=');
            values[entry.left(eq).toStdString()] = entry.mid(eq + 1).toStdString();
        }
        const auto getEnv = [&values](const char* name) -> const char* {
            const auto it = values.find(name);
            return it == values.end() ? nullptr : it->second.c_str();
        };
        QCOMPARE(CTovrexApp::HasDisplay(getEnv), hasDisplay);
    }

    // tovrex [FOLDER | FILE...]: what each command line opens, or why it is refused.
    void CommandLineNamesAFolderOrFilesOfOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string root = dir.path().toStdString();
        std::filesystem::create_directories(root + "/bank");
        std::filesystem::create_directories(root + "/other");
        for (const char* file : {"/bank/a.mid", "/bank/b.syx", "/other/c.mid", "/bank/-x.mid"})
            std::ofstream(root + file) << "x";

        struct CCase
        {
            std::vector<std::string> m_args;
            CCommandLine::EAction m_action;
            std::string m_strFolder;
            std::vector<std::string> m_files;
        };
        using A = CCommandLine::EAction;
        const std::vector<CCase> cases = {
            {{}, A::OpenWindow, "", {}},
            {{"--help"}, A::PrintHelp, "", {}},
            {{"-h"}, A::PrintHelp, "", {}},
            {{root + "/bank", "--version"}, A::PrintVersion, "", {}},
            {{"-V"}, A::PrintVersion, "", {}},
            {{root + "/bank"}, A::OpenWindow, root + "/bank", {}},
            {{root + "/bank/"}, A::OpenWindow, root + "/bank", {}},
            {{root + "/bank/b.syx", root + "/bank/a.mid"}, A::OpenWindow, root + "/bank", {"b.syx", "a.mid"}},
            {{"--", root + "/bank/-x.mid"}, A::OpenWindow, root + "/bank", {"-x.mid"}},
            {{"-platform", "offscreen", root + "/bank"}, A::OpenWindow, root + "/bank", {}},
            {{"--bogus"}, A::Refuse, "", {}},
            {{root + "/missing"}, A::Refuse, "", {}},
            {{root + "/bank", root + "/other"}, A::Refuse, "", {}},
            {{root + "/bank/a.mid", root + "/other/c.mid"}, A::Refuse, "", {}},
            {{root + "/bank", root + "/bank/a.mid"}, A::Refuse, "", {}},
            {{root + "/bank/a.mid", root + "/bank"}, A::Refuse, "", {}},
        };
        for (const CCase& test : cases) {
            std::vector<const char*> argv{"tovrex"};
            for (const std::string& arg : test.m_args)
                argv.push_back(arg.c_str());
            const CCommandLine line = CCommandLine::Parse(static_cast<int>(argv.size()), argv.data());
            const QString label = QString::fromStdString(test.m_args.empty() ? "(none)" : test.m_args.back());
            QVERIFY2(line.m_action == test.m_action, qPrintable(label));
            QCOMPARE(line.m_strFolder, test.m_strFolder);
            QCOMPARE(line.m_selectFiles, test.m_files);
            QCOMPARE(line.m_strError.empty(), test.m_action != A::Refuse);
            if (test.m_action == A::Refuse)
                QVERIFY(line.m_strError.rfind("tovrex: ", 0) == 0);
        }
        QVERIFY(CCommandLine::HelpText().find("--version") != std::string::npos);
        QCOMPARE(CCommandLine::VersionText(), std::string("tovrex " TOVREX_VERSION "\n"));
    }

    void IconIsDrawnAtEverySize()
    {
        const QIcon icon = CAppIcon::Get();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48, 256}) {
            const QImage image = icon.pixmap(size, size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // Something is drawn: the corners are clear, the middle is not.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) > 0);
        }
    }

    void AboutBoxShowsNameVersionAndNotice()
    {
        QWidget owner;
        owner.show();
        CAboutBox box(&owner);
        QCOMPARE(box.windowTitle(), QStringLiteral("About Tovrex"));
        // The build's version, the one tovrex-cli --version prints: three parts, as the project
        // declares it.
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
                 QStringLiteral("Tovrex Version ") + QStringLiteral(TOVREX_VERSION));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(QStringLiteral(TOVREX_VERSION))
                    .hasMatch());
        // A dialog to close, never to minimise or maximise.
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(box.windowFlags().testFlag(Qt::CustomizeWindowHint));
        QVERIFY(box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("noticeLabel"))->text(),
                 QString::fromLatin1(CAboutBox::kNotice));
        QVERIFY(!box.findChild<QLabel*>(QStringLiteral("iconLabel"))->pixmap().isNull());
        auto* ok = box.findChild<QPushButton*>(QStringLiteral("okButton"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());

        // OK closes it; so does Escape.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
        box.show();
        QTest::keyClick(&box, Qt::Key_Escape);
        QVERIFY(!box.isVisible());
    }
};

QTEST_MAIN(CTovrexAppTest)
#include "TovrexApp_test.moc"
