// Where insertText breaks a text and whether a line writes it otherwise,
// for each mark at each place in texts long enough that blocks of sixteen
// are passed over before it: the mark must be found wherever it falls, in
// a quiet block, after a tab or a CJK character, or in the last few units.

#include <QtTest>

#include "document/insertedtext.h"

class TestInsertedText : public QObject {
    Q_OBJECT
private slots:
    void markAtEveryPlace_data();
    void markAtEveryPlace();
};

void TestInsertedText::markAtEveryPlace_data()
{
    QTest::addColumn<QString>("filler");
    QTest::addColumn<QChar>("mark");
    QTest::addColumn<bool>("breaks");   // a paragraph break, not only a line mark

    const QString ascii = QStringLiteral("The quick brown fox jumps over the lazy dog, twice.");
    const QString afterTab = QStringLiteral("a\tb") + ascii;
    const QString cjk = QStringLiteral("\u4e2d\u6587") + ascii + QStringLiteral("\u4e2d");
    const QString nearMarks = QStringLiteral("\u2027\u202a\u00e9\u000b\u000c\u000e\ufdcf\ufdd2\ufffb\ufffd") + ascii;
    QTest::newRow("ascii … \\n … → break") << ascii << QChar(u'\n') << true;
    QTest::newRow("ascii … \\r … → break") << ascii << QChar(u'\r') << true;
    QTest::newRow("ascii … U+2029 … → break") << ascii << QChar(0x2029) << true;
    QTest::newRow("ascii … U+FDD0 … → break") << ascii << QChar(0xFDD0) << true;
    QTest::newRow("ascii … U+FDD1 … → break") << ascii << QChar(0xFDD1) << true;
    QTest::newRow("ascii … U+2028 … → line mark") << ascii << QChar(0x2028) << false;
    QTest::newRow("ascii … U+FFFC … → line mark") << ascii << QChar(0xFFFC) << false;
    QTest::newRow("a\\tb ascii … \\n … → break") << afterTab << QChar(u'\n') << true;
    QTest::newRow("中文 ascii 中 … U+2029 … → break") << cjk << QChar(0x2029) << true;
    QTest::newRow("中文 ascii 中 … U+FFFC … → line mark") << cjk << QChar(0xFFFC) << false;
    QTest::newRow("U+2027 U+202A \\v \\f U+FDCF U+FFFB … \\r … → break") << nearMarks << QChar(u'\r') << true;
}

void TestInsertedText::markAtEveryPlace()
{
    QFETCH(QString, filler);
    QFETCH(QChar, mark);
    QFETCH(bool, breaks);
    QVERIFY(indexOfInsertedBreak(filler) < 0);
    QVERIFY(!hasLineSpecial(filler));
    for (qsizetype length = 1; length <= filler.size(); ++length) {
        for (qsizetype at = 0; at < length; ++at) {
            QString text = filler.first(length);
            text[at] = mark;
            QVERIFY2(indexOfInsertedBreak(text) == (breaks ? at : -1),
                     qPrintable(QStringLiteral("length %1, at %2").arg(length).arg(at)));
            QVERIFY2(hasLineSpecial(text), qPrintable(QStringLiteral("length %1, at %2").arg(length).arg(at)));
        }
    }
}

QTEST_GUILESS_MAIN(TestInsertedText)
#include "tst_insertedtext.moc"
