// The encoder against QString::toUtf8: each text, cut into two pieces at
// every place (between the halves of a pair too), encodes to the bytes
// toUtf8 makes of the whole.

#include <QtTest>
#include <vector>

#include "document/utf8encoder.h"

class TestUtf8Encoder : public QObject {
    Q_OBJECT
private slots:
    void likeToUtf8_data();
    void likeToUtf8();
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

QTEST_GUILESS_MAIN(TestUtf8Encoder)
#include "tst_utf8encoder.moc"
