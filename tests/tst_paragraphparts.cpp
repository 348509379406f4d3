// A long paragraph's parts kept in the file come back as they went in,
// while the paragraphs after them are added, read and dropped: narrow and
// wide text, parts larger than what is written or read at a time, a run
// left open.

#include <QtTest>

#include "document/paragraphparts.h"

using namespace Qt::StringLiterals;

namespace {

// What the parts read back hold: their text, and how many runs ended.
struct Collected final : ParagraphParts::Reader {
    QString content;
    int runsEnded = 0;
    void text(const Run&, QStringView piece, bool ends) override
    {
        content += piece;
        runsEnded += ends ? 1 : 0;
    }
    void picture(const Run&) override {}
};

Collected readKept(ParagraphParts& parts, const ParagraphParts::Kept& kept)
{
    Collected collected;
    parts.read(collected, kept);
    return collected;
}

Collected readCurrent(ParagraphParts& parts)
{
    Collected collected;
    parts.read(collected);
    return collected;
}

}  // namespace

class TestParagraphParts : public QObject {
    Q_OBJECT
private slots:
    void keptStaysWhileTheNextComeAndGo_data();
    void keptStaysWhileTheNextComeAndGo();
};

void TestParagraphParts::keptStaysWhileTheNextComeAndGo_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("ends");     // the kept paragraph's last run ends
    QTest::addColumn<QString>("next");
    QTest::newRow("[abc] kept, [def] after") << u"abc"_s << true << u"def"_s;
    QTest::newRow("[日本é] kept, [€x] after") << u"日本é"_s << true << u"€x"_s;
    QTest::newRow("[ab… left open, kept") << u"ab"_s << false << u"cd"_s;
    QTest::newRow("3 M letters kept, 2 M after") << u"abc"_s.repeated(1 << 20) << true << u"d€"_s.repeated(1 << 20);
}

void TestParagraphParts::keptStaysWhileTheNextComeAndGo()
{
    QFETCH(QString, kept);
    QFETCH(bool, ends);
    QFETCH(QString, next);
    ParagraphParts parts;
    parts.add(Run{u"x"_s, QTextCharFormat()});
    parts.addText(kept, false, ends);
    const ParagraphParts::Kept first = parts.keep();
    QVERIFY(parts.isEmpty());

    // The next paragraph is read and dropped, another kept after it.
    parts.addText(next, false, true);
    const Collected second = readCurrent(parts);
    QCOMPARE(second.content, next);
    parts.clear();
    parts.addText(next, false, true);
    const ParagraphParts::Kept third = parts.keep();
    parts.addText(u"tail"_s, false, true);

    const Collected keptBack = readKept(parts, first);
    QVERIFY(keptBack.content == u'x' + kept);
    QCOMPARE(keptBack.runsEnded, ends ? 2 : 1);
    QVERIFY(readKept(parts, third).content == next);
    QCOMPARE(readCurrent(parts).content, u"tail"_s);

    // Released, the file is the next paragraph's alone.
    parts.clear();
    parts.releaseKept();
    parts.addText(u"new"_s, false, true);
    QCOMPARE(readCurrent(parts).content, u"new"_s);
}

QTEST_MAIN(TestParagraphParts)
#include "tst_paragraphparts.moc"
