// The encoder against QString::toUtf8: each text, cut into two pieces at
// every place (between the halves of a pair too), encodes to the bytes
// toUtf8 makes of the whole; encoded as lines, to the bytes of what
// appendAsLines makes of the two pieces.

#include <QtTest>
#include <vector>

#include "document/insertedtext.h"
#include "document/utf8encoder.h"

class TestUtf8Encoder : public QObject {
    Q_OBJECT
private slots:
    void likeToUtf8_data();
    void likeToUtf8();
    void linesLikeAppendAsLines_data();
    void linesLikeAppendAsLines();
};

void TestUtf8Encoder::likeToUtf8_data()
{
    QTest::addColumn<QString>("text");
    const auto units = [](std::initializer_list<char16_t> list) { return QString(reinterpret_cast<const QChar*>(list.begin()), qsizetype(list.size())); };
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii longer than a block of eight") << QStringLiteral("The quick brown fox jumps over the lazy dog.\n");
    QTest::newRow("é in a block of ascii") << QStringLiteral("abcdefg\u00e9hijklmnopq");
    QTest::newRow("ä, ∑, 中 → 2, 3, 3 bytes") << QStringLiteral("\u00e4\u2211\u4e2d and more ascii text");
    QTest::newRow("U+FFFF, U+0080, U+07FF, U+0800") << units({0xFFFF, 0x80, 0x7FF, 0x800, u'x'});
    QTest::newRow("pair 😀 after ascii") << units({u'a', u'b', u'c', u'd', u'e', u'f', u'g', 0xD83D, 0xDE00, u'z'});
    QTest::newRow("lone high, lone low → ?") << units({u'a', 0xD800, u'b', 0xDC00, u'c'});
    QTest::newRow("high high low → ? pair") << units({0xD800, 0xD83D, 0xDE00});
    QTest::newRow("high at the end → ?") << units({u'a', 0xDBFF});
    QTest::newRow("äöüß + 16 ascii: the end as the last sixteen") << QStringLiteral("\u00e4\u00f6\u00fc\u00dfabcdefghijklmnop");
    QTest::newRow("16 ascii + 3 with é among the last sixteen") << QStringLiteral("abcdefghijklmnopq\u00e9r");
    QTest::newRow("😀 + 17 ascii: the last sixteen after the pair") << units({0xD83D, 0xDE00, u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o', u'p', u'q'});
    QTest::newRow("12 CJK, U+D7FF, U+E000, U+0800 → 3 bytes each") << QStringLiteral("\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\ud7ff\ue000\u0800x");
    QTest::newRow("32 ascii: ends on a block's edge") << QStringLiteral("abcdefghijklmnopqrstuvwxyz012345");
    QTest::newRow("NUL and controls") << units({0, 1, u'\t', 0x7F, u'a', u'b', u'c', u'd', u'e', u'f'});
}

void TestUtf8Encoder::likeToUtf8()
{
    QFETCH(QString, text);
    const QByteArray expected = text.toUtf8();
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        std::vector<char> out(Utf8Encoder::mostBytes(text.size()) * 2 + 1);
        Utf8Encoder encoder;
        char* end = encoder.encode(QStringView(text).first(cut), out.data());
        end = encoder.encode(QStringView(text).sliced(cut), end);
        end = encoder.finish(end);
        const QByteArray actual(out.data(), end - out.data());
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("cut at %1: %2 for %3")
                                                    .arg(cut)
                                                    .arg(QString::fromLatin1(actual.toHex(' ')),
                                                         QString::fromLatin1(expected.toHex(' ')))));
    }
}

void TestUtf8Encoder::linesLikeAppendAsLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("lineBreak");
    const QString ascii = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QTest::newRow("no break in 40 ascii") << ascii + QStringLiteral("0123456789ABCD") << QChar(u'\n');
    QTest::newRow("ab\\r\\ncd: one break") << QStringLiteral("ab\r\ncd") << QChar(u'\n');
    QTest::newRow("\\r\\r\\n\\n: three breaks") << QStringLiteral("\r\r\n\n") << QChar(u'\n');
    QTest::newRow("\\r\\n inside 32 ascii") << ascii.left(15) + QStringLiteral("\r\n") + ascii.left(15) << QChar(u'\n');
    QTest::newRow("\\r ends the text") << ascii + QStringLiteral("\r") << QChar(u'\n');
    QTest::newRow("tab and \\n among 20 ascii") << ascii.left(9) + QStringLiteral("\t\n") + ascii.left(9) << QChar(u'\n');
    QTest::newRow("U+2028 → \\n") << ascii.left(18) + QStringLiteral("\u2028") + ascii.left(3) << QChar(u'\n');
    QTest::newRow("U+2028 → space in a note") << QStringLiteral("one\u2028two\u2028") + ascii << QChar(u' ');
    QTest::newRow("U+2029, U+FDD0, U+FDD1 → \\n") << QStringLiteral("a\u2029b\ufdd0c\ufdd1d") + ascii << QChar(u'\n');
    QTest::newRow("U+FFFC left out, U+FFFD and U+2027 kept") << ascii.left(17) + QStringLiteral("\ufffc\ufffd\u2027\ufffc") << QChar(u'\n');
    QTest::newRow("20 CJK with U+2028, U+FFFC, U+D7FF, U+0800 among them") << QStringLiteral("\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u2028\u6587\u4e2d\u6587\ufffc\u4e2d\u6587\ud7ff\u0800\u6587\u4e2d\u6587\u4e2d") << QChar(u' ');
    QTest::newRow("16 CJK then a pair 😀") << QStringLiteral("\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587") + QString::fromUtf16(u"\U0001F600") << QChar(u'\n');
    // Units whose low byte is a letter: narrowed, they must not pass for it.
    QTest::newRow("Ł (U+0141) and U+C061 among 16 ascii") << ascii.left(5) + QStringLiteral("\u0141") + ascii.left(5)
                                                                + QStringLiteral("\uc061") + ascii.left(8)
                                                         << QChar(u'\n');
    QTest::newRow("中 and \\r\\n after 16 ascii") << ascii.left(16) + QStringLiteral("\u4e2d\r\n\u00e9") << QChar(u'\n');
}

void TestUtf8Encoder::linesLikeAppendAsLines()
{
    QFETCH(QString, text);
    QFETCH(QChar, lineBreak);
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        const QStringView first = QStringView(text).first(cut);
        const QStringView rest = QStringView(text).sliced(cut);
        QString lines;
        appendAsLines(lines, first, lineBreak);
        appendAsLines(lines, rest, lineBreak);
        const QByteArray expected = lines.toUtf8();
        std::vector<char> out(Utf8Encoder::mostBytes(text.size()) * 2 + 1);
        Utf8Encoder encoder;
        char* end = encoder.encodeLines(first, out.data(), char(lineBreak.unicode()));
        end = encoder.encodeLines(rest, end, char(lineBreak.unicode()));
        end = encoder.finish(end);
        const QByteArray actual(out.data(), end - out.data());
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("cut at %1: %2 for %3")
                                                    .arg(cut)
                                                    .arg(QString::fromLatin1(actual.toHex(' ')),
                                                         QString::fromLatin1(expected.toHex(' ')))));
    }
}

QTEST_GUILESS_MAIN(TestUtf8Encoder)
#include "tst_utf8encoder.moc"
