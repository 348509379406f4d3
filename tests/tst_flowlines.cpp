// A long run of paragraphs of one look is written as the lines of few
// paragraphs: each holds FullParagraph characters, or less where its lines
// weigh more than their characters (paragraphlimit.h).

#include <QtTest>

#include "document/flowlines.h"
#include "textmodel/enginelimits.h"

using LineMaker = QString (*)(int);
Q_DECLARE_METATYPE(LineMaker)

namespace {

QString fromUcs4(char32_t first, int count)
{
    QString text;
    for (int k = 0; k < count; ++k) {
        const char32_t c = first + char32_t(k);
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// The most characters, line separators counted, any paragraph of the flow holds.
qsizetype longestParagraph(LineMaker line, int lines)
{
    FlowLines flow;
    qsizetype longest = 0;
    qsizetype held = 0;
    for (int i = 0; i < lines; ++i) {
        Paragraph paragraph;
        paragraph.runs.push_back(Run{line(i), QTextCharFormat()});
        const qsizetype length = paragraph.runs.front().text.size();
        held = flow.place(paragraph) == FlowLines::Place::Line ? held + 1 + length : length;
        longest = std::max(longest, held);
    }
    return longest;
}

}  // namespace

class TestFlowLines : public QObject {
    Q_OBJECT
private slots:
    void linesFillParagraphs_data();
    void linesFillParagraphs();
};

void TestFlowLines::linesFillParagraphs_data()
{
    QTest::addColumn<LineMaker>("line");
    QTest::addColumn<qsizetype>("atLeast");
    QTest::addColumn<qsizetype>("atMost");

    const qsizetype byCount = FullParagraph + 20;
    QTest::newRow("abcd… 20 letters a line → FullParagraph")
        << LineMaker([](int) { return QStringLiteral("abcdefghijklmnopqrst"); }) << qsizetype(FullParagraph) << byCount;
    QTest::newRow("一丁… the same 20 ideographs a line → FullParagraph")
        << LineMaker([](int) { return fromUcs4(0x4e00, 20); }) << qsizetype(FullParagraph) << byCount;
    // Each new to its paragraph: no more of them than one paragraph holds,
    // with a line separator after every 20, less at most four lines.
    const qsizetype newOnes = LongestParagraph / (1 + NewGlyphCharacters) * 21 / 20;
    QTest::newRow("20 ideographs a line, each line others → 2,439 of them")
        << LineMaker([](int i) { return fromUcs4(0x4e00 + char32_t(i % 1000) * 20, 20); })
        << newOnes - 4 * 21 << newOnes;
}

void TestFlowLines::linesFillParagraphs()
{
    QFETCH(LineMaker, line);
    QFETCH(qsizetype, atLeast);
    QFETCH(qsizetype, atMost);
    const qsizetype longest = longestParagraph(line, 3 * JoinParagraphsAfter);
    QVERIFY2(longest >= atLeast && longest <= atMost, qPrintable(QString::number(longest)));
}

QTEST_MAIN(TestFlowLines)
#include "tst_flowlines.moc"
