// A paragraph is cut where its characters, its changes of script, direction
// and format, each weighing RunCharacters, and the characters of large sets
// new to it, each weighing NewGlyphCharacters, reach LongestParagraph;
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
    void newGlyphsWeigh_data();
    void newGlyphsWeigh();
    void formatRunsWeigh();
    void mixedLinesFillSooner();
};

void TestParagraphLimit::cutWhereRunsFill_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("changes"); // per unit, each weighing RunCharacters
    QTest::addColumn<int>("newGlyphs"); // in the first unit only, each weighing NewGlyphCharacters

    QTest::newRow("hello world → limit") << QStringLiteral("hello world ") << 0 << 0;
    QTest::newRow("é à ü ß ø → limit") << QStringLiteral("\u00e9 \u00e0 \u00fc \u00df \u00f8 ") << 0 << 0;
    QTest::newRow("hello 12 → digits after Latin are Latin's") << QStringLiteral("hello 12 ") << 0 << 0;
    QTest::newRow("שלום hello → 2 changes") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd hello ") << 2 << 0;
    QTest::newRow("שלום 12 → digits after Hebrew: 2 changes") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd 12 ") << 2 << 0;
    QTest::newRow("سلام hello → 2 changes") << QStringLiteral("\u0633\u0644\u0627\u0645 hello ") << 2 << 0;
    QTest::newRow("hello αβγ бв → 3 changes") << QStringLiteral("hello \u03b1\u03b2\u03b3 \u0431\u0432 ") << 3 << 0;
    QTest::newRow("中文かな → 2 changes, 2 new glyphs") << QStringLiteral("\u4e2d\u6587\u304b\u306a ") << 2 << 2;
    QTest::newRow("한국 → 2 new glyphs") << QStringLiteral("\ud55c\uad6d ") << 0 << 2;
    QTest::newRow("ꀀꀁ → Yi: 2 new glyphs") << QStringLiteral("\ua000\ua001 ") << 0 << 2;
    QTest::newRow("㐀豈 → extension A, compatibility: 2 new glyphs") << QStringLiteral("\u3400\uf900 ") << 0 << 2;
    QTest::newRow("𐌰𐌱 ab (pairs) → 2 changes") << QStringLiteral("\U00010330\U00010331 ab ") << 2 << 0;
    QTest::newRow("hello, world! → punctuation is everyone's") << QStringLiteral("hello, world! ") << 0 << 0;
    // No font has them: each such character weighs as a change.
    QTest::newRow("U+E000 U+E001 ab → 2 changes, 2 private use") << QStringLiteral("\ue000\ue001 ab ") << 4 << 0;
}

void TestParagraphLimit::cutWhereRunsFill()
{
    QFETCH(QString, unit);
    QFETCH(int, changes);
    QFETCH(int, newGlyphs);
    const QString text = unit.repeated(3 * LongestParagraph / unit.size());
    ParagraphFill empty;
    const qsizetype cut = fittingPrefix(text, empty);
    // Every unit weighs its characters and its changes; the first has no
    // change before it, and the cut falls after the last space that fits.
    const qsizetype unitWeight = unit.size() + changes * RunCharacters;
    const qsizetype once = newGlyphs * NewGlyphCharacters - (changes > 0 ? RunCharacters : 0);
    const qsizetype units = (LongestParagraph - once) / unitWeight;
    QVERIFY(text[cut - 1].isSpace());
    QVERIFY2(cut >= units * unit.size() && cut < (units + 1) * unit.size(),
             qPrintable(QStringLiteral("cut after %1 characters, %2 units of %3 expected")
                            .arg(cut).arg(units).arg(unit.size())));
    ParagraphFill fill;
    QCOMPARE(fittingPrefix(unit.repeated(units), fill), units * unit.size());
    QCOMPARE(fill.weight(), units * unitWeight + once);
}

void TestParagraphLimit::piecesWeighAsTheWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin, Hebrew, digits, Greek, Han, kana, Gothic pairs")
        << QStringLiteral("ab \u05e9\u05dc 12 \u05d5\u05dd cd \u03b1\u03b2 \u4e2d\u304b \U00010330\U00010331 ef, 3 \u0633\u0644 gh");
    QTest::newRow("Latin blocks longer than sixteen around one Greek letter")
        << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789\u03b1abcdefghijklmnopqrstuvwxyz");
    QTest::newRow("ideographs new and again, Hangul, Yi, extension B pairs new each time")
        << QStringLiteral("\u4e2d\u6587\u4e2d ab \u6587\ud55c\ud55c\ua000 \U00020000\U00020000\u4e00 cd \ua000\u4e2d");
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
        // What the first piece used travels with a copy, as a stream of runs keeps it.
        ParagraphFill carried = pieces;
        QCOMPARE(fittingPrefix(QStringView(text).sliced(at), carried), text.size() - at);
        QCOMPARE(carried.weight(), whole.weight());
    }
}

void TestParagraphLimit::newGlyphsWeigh_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cut");
    QTest::addColumn<qsizetype>("weight"); // of what fits

    const auto run = [](char32_t from, int count, int distinct) {
        QString text;
        for (int i = 0; i < count; ++i) {
            const char32_t c = from + i % distinct;
            text += QString::fromUcs4(&c, 1);
        }
        return text;
    };
    const qsizetype perNew = 1 + NewGlyphCharacters;
    const qsizetype newOnes = LongestParagraph / perNew;
    QTest::newRow("一丁丂… 20,000 distinct ideographs → cut after 2,439")
        << run(0x4e00, 20'000, 20'000) << newOnes << newOnes * perNew;
    QTest::newRow("가각갂… 11,000 distinct Hangul syllables → cut after 2,439")
        << run(0xac00, 11'000, 11'000) << newOnes << newOnes * perNew;
    const qsizetype pairs = LongestParagraph / (perNew + 1);
    QTest::newRow("𠀀𠀁𠀂… 10,000 extension B pairs, each new → 2,380 pairs")
        << run(0x20000, 10'000, 10'000) << 2 * pairs << pairs * (perNew + 1);
    QTest::newRow("中文中文… 200,000 of 2 ideographs → the limit less 2 new")
        << run(0x4e2d, 200'000, 2) << LongestParagraph - 2 * NewGlyphCharacters << LongestParagraph;
    QTest::newRow("一…(1,000) over and over → the limit less 1,000 new")
        << run(0x4e00, 200'000, 1'000) << LongestParagraph - 1'000 * NewGlyphCharacters << LongestParagraph;
}

void TestParagraphLimit::newGlyphsWeigh()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, cut);
    QFETCH(qsizetype, weight);
    ParagraphFill fill;
    QCOMPARE(fittingPrefix(text, fill), cut);
    // The next paragraph has used none of them yet.
    fill.clear();
    QCOMPARE(fittingPrefix(QStringView(text).first(cut), fill), cut);
    QCOMPARE(fill.weight(), weight);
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
