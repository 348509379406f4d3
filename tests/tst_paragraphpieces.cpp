// A paragraph whose runs come one at a time, their text in pieces, is cut
// exactly where the whole would be: the same calls, the same text in each,
// wherever the pieces meet, around the cut's search for a space, a
// surrogate pair astride the limit, a picture at it, a run's end before it.

#include <QTextImageFormat>
#include <QtTest>

#include "document/paragraphpieces.h"

namespace {

// Each call becomes one string, so two recordings can be compared entry by entry, cuts included.
// The "list " or "text " prefix keeps a piece of list text from passing for the same characters in
// an ordinary run.
struct Calls {
    QStringList calls;
    void text(const Run& run, QStringView piece) { calls.append((run.listText ? QStringLiteral("list ") : QStringLiteral("text ")) + piece.toString()); }
    void picture(const Run&) { calls.append(QStringLiteral("picture")); }
    void continueParagraph() { calls.append(QStringLiteral("cut")); }
};

Run textRun(const QString& text, bool listText = false)
{
    return Run{text, QTextCharFormat(), listText};
}

// The image format is what the streaming loop tests to tell a picture from text; the replacement
// character is only the run's text.
Run pictureRun()
{
    return Run{QString(QChar::ObjectReplacementCharacter), QTextImageFormat()};
}

QString repeated(QStringView text, qsizetype times)
{
    return text.toString().repeated(times);
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<Run>)

class TestParagraphPieces : public QObject {
    Q_OBJECT
private slots:
    void streamCutsAsTheWhole_data();
    void streamCutsAsTheWhole();
};

void TestParagraphPieces::streamCutsAsTheWhole_data()
{
    QTest::addColumn<std::vector<Run>>("runs");
    QTest::addColumn<bool>("inList");
    QTest::addColumn<qsizetype>("pieceLength");

    // 99,000 letters, a space at index 99,000, then 3,000 letters: the space lies shortly before
    // the 100,000th character. With pieces of 99,500 it has already gone by in the first piece
    // when the cut is looked for.
    const QString spaceBeforeCut = repeated(u"a", 99'000) + u' ' + repeated(u"b", 3'000);
    QTest::newRow("a…a␣[piece]b…b|b → cut after the space") << std::vector<Run>{textRun(spaceBeforeCut)} << false
                                                         << qsizetype(99'500);
    // Pieces of 98,990 end ten characters before the space, so it comes in the second piece,
    // together with the place where the text grows too long.
    QTest::newRow("a…a[piece]␣b…b|b → cut after the space") << std::vector<Run>{textRun(spaceBeforeCut)} << false
                                                         << qsizetype(98'990);
    QTest::newRow("a…a␣b…b|b in pieces of 1 000") << std::vector<Run>{textRun(spaceBeforeCut)} << false
                                                << qsizetype(1'000);

    // The two surrogates of one character. After 99,999 letters the high one is the 100,000th unit
    // and the low one the next, so a piece of 100,000 ends in half a character.
    const QString pair = QString(QChar(0xD83D)) + QChar(0xDE00);
    const QString pairAtCut = repeated(u"a", 99'999) + pair + repeated(u"b", 10);
    QTest::newRow("a…a(hi[piece]|lo)b → cut before the pair") << std::vector<Run>{textRun(pairAtCut)} << false
                                                             << qsizetype(100'000);
    // The run is 100,011 units long, so a piece length of 1,048,576 hands it over in a single
    // call.
    QTest::newRow("a…a(hi|lo)b whole") << std::vector<Run>{textRun(pairAtCut)} << false << qsizetype(1 << 20);

    // A run's end stops the search for a space: it must not reach into the run before.
    QTest::newRow("[a…a␣][b…b|b] → cut in the second run")
        << std::vector<Run>{textRun(repeated(u"a", 99'000) + u' '), textRun(repeated(u"b", 3'000))} << false
        << qsizetype(500);
    QTest::newRow("[a…a|][picture][b] → cut before the picture")
        << std::vector<Run>{textRun(repeated(u"a", 100'000)), pictureRun(), textRun(QStringLiteral("b"))} << false
        << qsizetype(30'000);
    QTest::newRow("words over five cuts, pieces of 7 777")
        << std::vector<Run>{textRun(repeated(u"word ", 110'000)), textRun(repeated(u"xy", 30'000))} << false
        << qsizetype(7'777);
    // Changes of script and of format weigh more than their characters.
    QTest::newRow("שלום hello ×20 000, pieces of 999 → cuts where the runs fill")
        << std::vector<Run>{textRun(repeated(u"\u05e9\u05dc\u05d5\u05dd hello ", 20'000))} << false << qsizetype(999);
    // 12,000 runs of 6 characters are only 72,000 characters, so the cut the test asks for must
    // come from the weight of the runs, not from their length. Pieces of 3 split each run in two.
    std::vector<Run> manyRuns;
    for (int i = 0; i < 12'000; ++i)
        manyRuns.push_back(textRun(i % 2 ? QStringLiteral("ab \u03b1\u03b2 ") : QStringLiteral("\u4e2d\u6587 cd ")));
    QTest::newRow("[ab αβ][中文 cd]… ×12 000, pieces of 3 → runs weigh alike")
        << manyRuns << false << qsizetype(3);
    // Ideographs weigh more the first time in a paragraph, and again in the next.
    std::vector<Run> ideographRuns;
    // Each run starts 700 ideographs after the one before and holds 1,000, so 300 repeat. The
    // modulo wraps the last runs back to the first ideographs: run 29 starts at 20,300, which
    // becomes 300.
    for (int i = 0; i < 30; ++i) {
        QString text;
        for (int k = 0; k < 1'000; ++k)
            text += QChar(char16_t(0x4e00 + (i * 700 + k) % 20'000));
        ideographRuns.push_back(textRun(text));
    }
    QTest::newRow("[一…][…]… ×30 of 1 000 ideographs, 700 new in each, pieces of 333 → cut where new ones fill")
        << ideographRuns << false << qsizetype(333);
    QTest::newRow("[list a…a][b…b|b] in a list → list text left out")
        << std::vector<Run>{textRun(repeated(u"a", 50'000), true), textRun(repeated(u"b", 120'000))} << true
        << qsizetype(40'000);
    QTest::newRow("[list a…a][b…b|b] outside a list → list text cut with the rest")
        << std::vector<Run>{textRun(repeated(u"a", 50'000), true), textRun(repeated(u"b", 120'000))} << false
        << qsizetype(40'000);
}

// The same runs go once through writeParagraphPieces and once, piece by piece, through the stream.
// The first recording is the reference for the second, so no expected cuts are written down here.
void TestParagraphPieces::streamCutsAsTheWhole()
{
    QFETCH(std::vector<Run>, runs);
    QFETCH(bool, inList);
    QFETCH(qsizetype, pieceLength);
    Paragraph paragraph;
    paragraph.runs = runs;
    if (inList)
        paragraph.list.id = 1;

    Calls whole;
    writeParagraphPieces(paragraph, whole);

    Calls streamed;
    ParagraphPieceStream<Calls> stream(paragraph, streamed);
    for (const Run& run : runs) {
        if (run.format.isImageFormat()) {
            stream.picture(run);
            continue;
        }
        QStringView rest(run.text);
        // The loop runs at least once, so an empty run is still handed over, with its end. Since
        // rest is shortened before the call, only the last piece carries the end: 102,001
        // characters in pieces of 99,500 go as 99,500 without it and 2,501 with it.
        do {
            const QStringView piece = rest.first(std::min(rest.size(), pieceLength));
            rest = rest.sliced(piece.size());
            stream.text(run, piece, rest.isEmpty());
        } while (!rest.isEmpty());
    }
    // Without a cut in the reference the row would compare two plain copies and prove nothing
    // about cutting.
    QVERIFY(whole.calls.contains(QStringLiteral("cut")));
    // The loop below indexes both lists by the reference's count, so the counts must agree first.
    QCOMPARE(streamed.calls.size(), whole.calls.size());
    for (qsizetype i = 0; i < whole.calls.size(); ++i)
        QVERIFY2(streamed.calls[i] == whole.calls[i],
                 qPrintable(QStringLiteral("call %1: %2 characters streamed, %3 whole")
                                .arg(i)
                                .arg(streamed.calls[i].size())
                                .arg(whole.calls[i].size())));
}

QTEST_MAIN(TestParagraphPieces)
#include "tst_paragraphpieces.moc"
