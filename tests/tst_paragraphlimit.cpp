// A paragraph is cut where its characters and its changes of script,
// direction and format, each weighing RunCharacters, reach LongestParagraph;
// the measure carries over from one piece of text to the next, and plain
// text lines of many scripts fill their paragraphs sooner.

#include <QtTest>

#include "document/paragraphlimit.h"
#include "document/plaintextlines.h"

namespace {

// What the paragraphs of lines joined by PlainTextLines hold, the longest first.
QList<qsizetype> paragraphLengths(const QString& line, int lines)
{
    PlainTextLines joiner;
    QString out;
    for (int i = 0; i < lines; ++i)
        out += joiner.take(line + u'\n');
    out += joiner.finish();
    QList<qsizetype> lengths;
    for (QStringView paragraph : QStringView(out).split(u'\n', Qt::SkipEmptyParts))
        lengths.append(paragraph.size());
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    return lengths;
}

}  // namespace

class TestParagraphLimit : public QObject {
    Q_OBJECT
private slots:
    void cutWhereRunsFill_data();
    void cutWhereRunsFill();
    void piecesWeighAsTheWhole_data();
    void piecesWeighAsTheWhole();
    void formatRunsWeigh();
    void mixedLinesFillSooner();
};

void TestParagraphLimit::cutWhereRunsFill_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("changes"); // per unit, each weighing RunCharacters

    QTest::newRow("hello world → limit") << QStringLiteral("hello world ") << 0;
    QTest::newRow("é à ü ß ø → limit") << QStringLiteral("\u00e9 \u00e0 \u00fc \u00df \u00f8 ") << 0;
    QTest::newRow("hello 12 → digits after Latin are Latin's") << QStringLiteral("hello 12 ") << 0;
    QTest::newRow("שלום hello → 2 changes") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd hello ") << 2;
    QTest::newRow("שלום 12 → digits after Hebrew: 2 changes") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd 12 ") << 2;
    QTest::newRow("سلام hello → 2 changes") << QStringLiteral("\u0633\u0644\u0627\u0645 hello ") << 2;
    QTest::newRow("hello αβγ бв → 3 changes") << QStringLiteral("hello \u03b1\u03b2\u03b3 \u0431\u0432 ") << 3;
    QTest::newRow("中文かな → 2 changes") << QStringLiteral("\u4e2d\u6587\u304b\u306a ") << 2;
    QTest::newRow("𐌰𐌱 ab (pairs) → 2 changes") << QStringLiteral("\U00010330\U00010331 ab ") << 2;
    QTest::newRow("hello, world! → punctuation is everyone's") << QStringLiteral("hello, world! ") << 0;
    // No font has them: each such character weighs as a change.
    QTest::newRow("U+E000 U+E001 ab → 2 changes, 2 private use") << QStringLiteral("\ue000\ue001 ab ") << 4;
}

void TestParagraphLimit::cutWhereRunsFill()
{
    QFETCH(QString, unit);
    QFETCH(int, changes);
    const QString text = unit.repeated(3 * LongestParagraph / unit.size());
    ParagraphFill empty;
    const qsizetype cut = fittingPrefix(text, empty);
    // Every unit weighs its characters and its changes; the first has no
    // change before it, and the cut falls after the last space that fits.
    const qsizetype unitWeight = unit.size() + changes * RunCharacters;
    const qsizetype units = (LongestParagraph + (changes > 0 ? RunCharacters : 0)) / unitWeight;
    QVERIFY(text[cut - 1].isSpace());
    QVERIFY2(cut >= units * unit.size() && cut < (units + 1) * unit.size(),
             qPrintable(QStringLiteral("cut after %1 characters, %2 units of %3 expected")
                            .arg(cut).arg(units).arg(unit.size())));
    ParagraphFill fill;
    QCOMPARE(fittingPrefix(unit.repeated(units), fill), units * unit.size());
    QCOMPARE(fill.weight(), units * unitWeight - (changes > 0 ? RunCharacters : 0));
}

void TestParagraphLimit::piecesWeighAsTheWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin, Hebrew, digits, Greek, Han, kana, Gothic pairs")
        << QStringLiteral("ab \u05e9\u05dc 12 \u05d5\u05dd cd \u03b1\u03b2 \u4e2d\u304b \U00010330\U00010331 ef, 3 \u0633\u0644 gh");
    QTest::newRow("Latin blocks longer than sixteen around one Greek letter")
        << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789\u03b1abcdefghijklmnopqrstuvwxyz");
}

void TestParagraphLimit::piecesWeighAsTheWhole()
{
    QFETCH(QString, text);
    ParagraphFill whole;
    QCOMPARE(fittingPrefix(text, whole), text.size());
    QVERIFY(whole.weight() > text.size());
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at > 0 && at < text.size() && text[at - 1].isHighSurrogate())
            continue;
        ParagraphFill pieces;
        QCOMPARE(fittingPrefix(QStringView(text).first(at), pieces), at);
        QCOMPARE(fittingPrefix(QStringView(text).sliced(at), pieces), text.size() - at);
        QCOMPARE(pieces.weight(), whole.weight());
    }
}

void TestParagraphLimit::formatRunsWeigh()
{
    // A run of another format is an item of its own, wherever it starts.
    ParagraphFill fill;
    fill.startRun();
    QCOMPARE(fittingPrefix(u"abc", fill), 3);
    QCOMPARE(fill.weight(), 3);
    fill.startRun();
    QCOMPARE(fittingPrefix(u"def", fill), 3);
    QCOMPARE(fill.weight(), 6 + RunCharacters);
    // The run's own first letter is no second change.
    fill.startRun();
    QCOMPARE(fittingPrefix(u"\u05e9\u05dc", fill), 2);
    QCOMPARE(fill.weight(), 8 + 2 * RunCharacters);

    // Runs of two letters in turn: a cut long before the limit in characters.
    ParagraphFill runs;
    qsizetype characters = 0;
    for (;;) {
        runs.startRun();
        if (fittingPrefix(u"ab", runs) < 2)
            break;
        characters += 2;
    }
    QCOMPARE(characters, 2 * ((LongestParagraph + RunCharacters) / (2 + RunCharacters)));
}

void TestParagraphLimit::mixedLinesFillSooner()
{
    // The same lines' worth of characters, in one script and in three.
    const QList<qsizetype> latin = paragraphLengths(QStringLiteral("hello world and more"), 2'000);
    const QList<qsizetype> mixed = paragraphLengths(QStringLiteral("hello \u05e9\u05dc\u05d5\u05dd \u4e2d\u6587 more"), 2'000);
    QVERIFY(latin.first() >= FullParagraph);
    QVERIFY2(mixed.first() < FullParagraph / 2, qPrintable(QString::number(mixed.first())));
}

QTEST_MAIN(TestParagraphLimit)
#include "tst_paragraphlimit.moc"
