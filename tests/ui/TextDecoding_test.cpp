// Names and copyrights as the windows show them: UTF-8 when the bytes are UTF-8, Windows-1252
// otherwise, shown up to the first NUL.

#include <QtTest>
#include <string>

#include "ui/TextDecoding.h"

// Checks the choice between UTF-8 and Windows-1252 with a table of byte strings, each with the
// verdict on its validity and the text to show, and then the Windows-1252 mapping alone over the
// byte values 1 to 255. The table's test asks the validator and the display function separately,
// so a row fails if either one is off. The macro lets std::string be a column type, which keeps
// NULs and malformed bytes intact on their way to the test.
Q_DECLARE_METATYPE(std::string)

class CTextDecodingTest : public QObject
{
    Q_OBJECT

  private slots:
    void DecodesAsUtf8OnlyWhenWellFormed_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("shown");

        using S = std::string;
        QTest::newRow("empty") << S() << true << QString();
        QTest::newRow("ascii") << S("Brass Bank A") << true << QStringLiteral("Brass Bank A");
        QTest::newRow("utf8 two-byte") << S("Gr\xC3\xBC\xC3\x9F"
                                            "e")
                                       << true << QStringLiteral(u"Grüße");
        QTest::newRow("utf8 three-byte") << S("\xE2\x82\xAC 5") << true << QStringLiteral(u"€ 5");
        QTest::newRow("utf8 four-byte") << S("\xF0\x9F\x8E\xB9") << true << QStringLiteral(u"\U0001F3B9");
        QTest::newRow("cp1252 copyright")
            << S("\xA9 1994 Caf\xE9") << false << QStringLiteral(u"© 1994 Café");
        // Latin-1 has control characters at these four bytes and Windows-1252 has printable ones,
        // so the row tells the two apart.
        QTest::newRow("cp1252 high controls") << S("\x80\x85\x99\x9F") << false << QStringLiteral(u"€…™Ÿ");
        // Windows-1252 assigns no character to these five bytes; each becomes the code point of
        // the same value, so none is lost.
        QTest::newRow("cp1252 undefined bytes kept")
            << S("\x81\x8D\x8F\x90\x9D") << false
            << QString(QChar(0x81)) + QChar(0x8D) + QChar(0x8F) + QChar(0x90) + QChar(0x9D);
        // C0 AF would give U+002F, the slash, if overlong forms were accepted. UTF-8 allows only
        // the shortest form, so the bytes are read one by one.
        QTest::newRow("overlong slash") << S("\xC0\xAF") << false << QStringLiteral(u"À¯");
        QTest::newRow("overlong three-byte") << S("\xE0\x80\xAF") << false << QStringLiteral(u"à€¯");
        // These bytes would encode U+D800, a surrogate, which UTF-8 does not permit.
        QTest::newRow("surrogate") << S("\xED\xA0\x80") << false << QStringLiteral(u"í\u00A0\u20AC");
        QTest::newRow("past U+10FFFF")
            << S("\xF4\x90\x80\x80") << false << QStringLiteral(u"ô\u0090\u20AC\u20AC");
        QTest::newRow("cut-off sequence") << S("Pad \xC3") << false << QStringLiteral(u"Pad Ã");
        QTest::newRow("lone continuation") << S("\x80"
                                                "abc")
                                           << false << QStringLiteral(u"€abc");
        QTest::newRow("shown up to the first NUL")
            << S("Strings\0\0pad", 12) << true << QStringLiteral("Strings");
        // FF cannot occur in UTF-8, but it lies after the NUL and so must not turn the whole text
        // into Windows-1252.
        QTest::newRow("only the part before NUL decides")
            << S("Caf\xC3\xA9\0\xFF", 7) << true << QStringLiteral(u"Café");
    }

    void DecodesAsUtf8OnlyWhenWellFormed()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, utf8);
        QFETCH(QString, shown);
        // Without a NUL, find() returns npos and substr() keeps everything. The display function
        // below gets the uncut bytes, as it has to stop at the NUL itself.
        const std::string beforeNul = bytes.substr(0, bytes.find('\0'));
        QCOMPARE(TextDecoding::IsValidUtf8(beforeNul), utf8);
        QCOMPARE(TextDecoding::DecodeForDisplay(bytes), shown);
    }

    void Windows1252KeepsEveryByte()
    {
        std::string all;
        for (int b = 1; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        // The bytes start at 1, so byte b is at index b - 1 in the result as long as each byte
        // gives exactly one character, which the size check confirms first.
        const QString text = TextDecoding::FromWindows1252(all);
        QCOMPARE(text.size(), qsizetype(255));
        QCOMPARE(text.at(0x41 - 1), QChar(u'A'));
        QCOMPARE(text.at(0x80 - 1), QChar(0x20AC));
        QCOMPARE(text.at(0xE9 - 1), QChar(0xE9));
        QCOMPARE(text.at(0xFF - 1), QChar(0xFF));
    }
};

// Decoding needs no windows, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(CTextDecodingTest)
#include "TextDecoding_test.moc"
