// Find-in-range over a real QTextDocument: matching rules, range edges,
// document structure (paragraphs, formatting, tables, images) and the
// snapshot the search keeps beside the document.

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTest>

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "search/documentsearch.h"
#include "search/searchpattern.h"

namespace {

SearchOptions optionsOf(bool matchCase, bool wholeWord)
{
    SearchOptions options;
    options.setFlag(SearchOption::MatchCase, matchCase);
    options.setFlag(SearchOption::WholeWord, wholeWord);
    return options;
}

QObject* snapshotChild(const QTextDocument& document)
{
    return document.findChild<QObject*>(QStringLiteral("rtfsearch-snapshot"),
                                        Qt::FindDirectChildrenOnly);
}

// Every hit of needle in text, found by checking each position on its own:
// the units there, folded by ICU code point by code point unless matching
// case (a pair the hit's edge splits stays two lone halves), and for whole
// words QTextBoundaryFinder's boundaries at both ends.
QList<qsizetype> hitsByPosition(const QString& text, const QString& needle, SearchOptions options)
{
    const bool matchCase = options.testFlag(SearchOption::MatchCase);
    const auto folded = [](QStringView units) {
        QString out;
        for (qsizetype i = 0; i < units.size(); ++i) {
            char32_t c = units[i].unicode();
            if (units[i].isHighSurrogate() && i + 1 < units.size() && units[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(units[i], units[i + 1]);
                ++i;
            }
            const auto f = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
            if (QChar::requiresSurrogates(f))
                out += QChar(QChar::highSurrogate(f)), out += QChar(QChar::lowSurrogate(f));
            else
                out += QChar(char16_t(f));
        }
        return out;
    };
    const QString wanted = matchCase ? needle : folded(needle);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    const auto boundary = [&](qsizetype position) {
        words.setPosition(position);
        return words.isAtBoundary();
    };
    QList<qsizetype> hits;
    for (qsizetype k = 0; k + needle.size() <= text.size(); ++k) {
        const QStringView at = QStringView(text).sliced(k, needle.size());
        if ((matchCase ? at.toString() : folded(at)) != wanted)
            continue;
        if (options.testFlag(SearchOption::WholeWord) && !(boundary(k) && boundary(k + needle.size())))
            continue;
        hits.append(k);
    }
    return hits;
}

// Positions of a document with a table and an image, recorded while it is
// built, so the search's positions can be checked against QTextCursor's.
struct StructuredDocument {
    QTextDocument document;
    int before = -1;
    int cell[2][2] = {{-1, -1}, {-1, -1}};
    int image = -1;
    int afterImage = -1;
    int after = -1;

    StructuredDocument()
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), picture);

        QTextCursor cursor(&document);
        before = cursor.position();
        cursor.insertText(QStringLiteral("before"));
        QTextTable* table = cursor.insertTable(2, 2);
        const char* texts[2][2] = {{"alpha", "beta"}, {"gamma", "delta"}};
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                QTextCursor cellCursor = table->cellAt(r, c).firstCursorPosition();
                cell[r][c] = cellCursor.position();
                cellCursor.insertText(QString::fromLatin1(texts[r][c]));
            }
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("x"));
        image = cursor.position();
        QTextImageFormat imageFormat;
        imageFormat.setName(QStringLiteral("pic"));
        cursor.insertImage(imageFormat);
        afterImage = cursor.position();
        cursor.insertText(QStringLiteral("y after"));
        after = afterImage + 2;
    }
};

} // namespace

class TestDocumentSearch : public QObject {
    Q_OBJECT

private slots:
    void findInRange_data();
    void findInRange();
    void hitAcrossFormattingChange();
    void tablesAndImagesKeepCursorPositions();
    void noHitAcrossCellsOrObjects();
    void plantedChineseWholeWords();
    void everyKernelFindsEveryHit_data();
    void everyKernelFindsEveryHit();
    void backwardRunSeesEdits();
    void lookalikesOfTheNextCallSearchAfresh_data();
    void lookalikesOfTheNextCallSearchAfresh();
    void snapshotFollowsEdits_data();
    void snapshotFollowsEdits();
    void unsignalledEditsAreSeen();
    void snapshotSurvivesManyEdits();
    void snapshotSurvivesNewLayout();
    void snapshotGoesWithDocument();
    void aDocumentAtADeadOnesAddressIsSearchedAfresh();
    void wordBoundariesAgreeWithQt();
    void everyCharacterMatchesItsFold();
};

void TestDocumentSearch::findInRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("expected");

    const auto row = [](const char* tag, const QString& text, const QString& needle, int start,
                        int length, bool matchCase, bool wholeWord, int expected) {
        QTest::newRow(tag) << text << needle << start << length << matchCase << wholeWord << expected;
    };
    const int all = 1000;

    // Case.
    row("Hello [hello], HELLO → 0", u"Hello hello"_qs, u"HELLO"_qs, 0, all, false, false, 0);
    row("Hello [hello] match case HELLO → -1", u"Hello hello"_qs, u"HELLO"_qs, 0, all, true, false, -1);
    row("Abc [abc] match case abc → 4", u"Abc abc"_qs, u"abc"_qs, 0, all, true, false, 4);
    // Case-free find texts: characters without another case, next to ones with.
    row("龜殼X 龜殼花, 龜殼花 → 4", u"龜殼X 龜殼花"_qs, u"龜殼花"_qs, 0, all, false, false, 4);
    row("1-2 1–2 1-2, 1-2 from 1 → 8", u"1-2 1–2 1-2"_qs, u"1-2"_qs, 1, all, false, false, 8);
    row("ǅ1 Ǆ1, ǆ1 → 0", u"ǅ1 Ǆ1"_qs, u"ǆ1"_qs, 0, all, false, false, 0);
    row("ǅemal, ǆ → 0", u"ǅemal"_qs, u"ǆ"_qs, 0, all, false, false, 0);
    row("xǆ, Ǆ → 1", u"xǆ"_qs, u"Ǆ"_qs, 0, all, false, false, 1);
    row("xǆ, Ǆ match case → -1", u"xǆ"_qs, u"Ǆ"_qs, 0, all, true, false, -1);
    row("ΟΔΟΣ, οδος (final sigma) → 0", u"ΟΔΟΣ"_qs, u"οδος"_qs, 0, all, false, false, 0);
    row("λόγος, ΛΌΓΟΣ → 0", u"λόγος"_qs, u"ΛΌΓΟΣ"_qs, 0, all, false, false, 0);
    row("σ, ς → 0", u"σ"_qs, u"ς"_qs, 0, all, false, false, 0);
    row("STRASSE, straße → -1", u"STRASSE"_qs, u"straße"_qs, 0, all, false, false, -1);
    row("straße, STRASSE → -1", u"straße"_qs, u"STRASSE"_qs, 0, all, false, false, -1);
    row("STRAẞE, straße → 0", u"STRAẞE"_qs, u"straße"_qs, 0, all, false, false, 0);
    row("Kelvin sign [K], k → 7", u"Kelvin \u212A"_qs, u"k"_qs, 1, all, false, false, 7);
    row("ſ (long s), S → 0", u"ſ"_qs, u"S"_qs, 0, all, false, false, 0);
    row("x𐐀 (Deseret capital), 𐐨 → 1", u"x𐐀"_qs, u"𐐨"_qs, 0, all, false, false, 1);
    row("x𐐀, 𐐨 match case → -1", u"x𐐀"_qs, u"𐐨"_qs, 0, all, true, false, -1);
    row("İstanbul, istanbul → -1", u"İstanbul"_qs, u"istanbul"_qs, 0, all, false, false, -1);

    // Whole word.
    row("con[cat]enate cat, word → 12", u"concatenate cat"_qs, u"cat"_qs, 0, all, false, true, 12);
    row("concatenate, no word → 3", u"concatenate"_qs, u"cat"_qs, 0, all, false, false, 3);
    row("cat_s [cat], word → 6", u"cat_s cat"_qs, u"cat"_qs, 0, all, false, true, 6);
    row("cats, word → -1", u"cats"_qs, u"cat"_qs, 0, all, false, true, -1);
    row("cat2, word → -1", u"cat2"_qs, u"cat"_qs, 0, all, false, true, -1);
    row("cat's, word → -1", u"cat's"_qs, u"cat"_qs, 0, all, false, true, -1);
    row("(cat), word → 1", u"(cat)"_qs, u"cat"_qs, 0, all, false, true, 1);
    row("cat., word → 0", u"cat."_qs, u"cat"_qs, 0, all, false, true, 0);
    row("Cat, word ignoring case → 0", u"Cat"_qs, u"cat"_qs, 0, all, false, true, 0);
    row("3.14, word 3 → -1", u"3.14"_qs, u"3"_qs, 0, all, false, true, -1);
    row("3. 14, word 3 → 0", u"3. 14"_qs, u"3"_qs, 0, all, false, true, 0);
    row("我們學[中文]。, word → 3", u"我們學中文。"_qs, u"中文"_qs, 0, all, false, true, 3);
    row("鑰匙圈龜殼花, word 鑰匙圈 → 0", u"鑰匙圈龜殼花"_qs, u"鑰匙圈"_qs, 0, all, false, true, 0);
    row("好，龜殼花？, word → 2", u"好，龜殼花？"_qs, u"龜殼花"_qs, 0, all, false, true, 2);
    row("用xenoquark來, word → 1", u"用xenoquark來"_qs, u"xenoquark"_qs, 0, all, false, true, 1);
    row("naïve [naï]ve, word → -1", u"naïve"_qs, u"naï"_qs, 0, all, false, true, -1);
    row("e + combining acute, word e → -1", u"e\u0301 x"_qs, u"e"_qs, 0, all, false, true, -1);
    row("con[cat]enate range is the hit, word → -1", u"concatenate"_qs, u"cat"_qs, 3, 3, false, true, -1);
    row("con[cat]enate range is the hit → 3", u"concatenate"_qs, u"cat"_qs, 3, 3, false, false, 3);
    row("x [cat] y range is the hit, word → 2", u"x cat y"_qs, u"cat"_qs, 2, 3, false, true, 2);
    row("cat at paragraph start, word → 3", u"ab\ncat"_qs, u"cat"_qs, 0, all, false, true, 3);
    row("cat at paragraph end, word → 0", u"cat\nab"_qs, u"cat"_qs, 0, all, false, true, 0);

    // Range edges.
    row("[aa]aa → 0", u"aaaa"_qs, u"aa"_qs, 0, 2, false, false, 0);
    row("a[aaa] → 1", u"aaaa"_qs, u"aa"_qs, 1, 3, false, false, 1);
    row("ab[ab] never before start → 2", u"abab"_qs, u"ab"_qs, 1, 3, false, false, 2);
    row("[xxab] hit exactly at end → 2", u"xxab"_qs, u"ab"_qs, 0, 4, false, false, 2);
    row("[xxa]b hit runs past end → -1", u"xxab"_qs, u"ab"_qs, 0, 3, false, false, -1);
    row("a[bxa]b next one runs past end → -1", u"abxab"_qs, u"ab"_qs, 1, 3, false, false, -1);
    row("a[bxab] next one → 3", u"abxab"_qs, u"ab"_qs, 1, 4, false, false, 3);
    row("range past the text → 2", u"xxab"_qs, u"ab"_qs, 0, 100, false, false, 2);
    row("start beyond the text → -1", u"abab"_qs, u"ab"_qs, 10, 5, false, false, -1);
    row("start at the text's end → -1", u"abab"_qs, u"b"_qs, 4, 5, false, false, -1);
    row("negative start, range [-3, 2) → 0", u"abc"_qs, u"ab"_qs, -3, 5, false, false, 0);
    row("empty range → -1", u"abab"_qs, u"ab"_qs, 0, 0, false, false, -1);
    row("reversed range → -1", u"abab"_qs, u"ab"_qs, 2, -2, false, false, -1);
    row("empty find text → -1", u"abab"_qs, QString(), 0, all, false, false, -1);
    row("find text longer than range → -1", u"abcdef"_qs, u"abcdef"_qs, 0, 5, false, false, -1);
    row("long text, hit after 40 units → 40",
        QString(40, u'a') + u"needle"_qs + QString(40, u'a'), u"needle"_qs, 3, all, true, false, 40);
    row("long text, hit after 100 units, ignoring case → 100",
        QString(100, u'k') + u"NeedlE"_qs, u"needle"_qs, 0, all, false, false, 100);

    // Paragraph breaks.
    row("ab|cd, bc → -1", u"ab\ncd"_qs, u"bc"_qs, 0, all, false, false, -1);
    row("ab|cd, cd → 3", u"ab\ncd"_qs, u"cd"_qs, 0, all, false, false, 3);
    row("ab|cd, b + U+2029 + c → -1", u"ab\ncd"_qs, u"b\u2029c"_qs, 0, all, false, false, -1);
    row("ab|cd, U+2029 → -1", u"ab\ncd"_qs, u"\u2029"_qs, 0, all, false, false, -1);
    row("a||b, b → 3", u"a\n\nb"_qs, u"b"_qs, 0, all, false, false, 3);
}

void TestDocumentSearch::findInRange()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(int, expected);

    QTextDocument document;
    document.setPlainText(text);
    const SearchOptions options = optionsOf(matchCase, wholeWord);
    QCOMPARE(::findInRange(document, needle, start, length, options), expected);

    // The plain-text form follows the same rules, its indexes being positions.
    QCOMPARE(findInText(document.toRawText(), needle, start, length, options), qsizetype(expected));
}

void TestDocumentSearch::hitAcrossFormattingChange()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("con"), QTextCharFormat());
    cursor.insertText(QStringLiteral("cat"), bold);
    cursor.insertText(QStringLiteral("enate cat"), QTextCharFormat());
    int fragments = 0;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it)
        ++fragments;
    QCOMPARE(fragments, 3);

    QCOMPARE(::findInRange(document, QStringLiteral("ncate"), 0, 100, {}), 2);
    QCOMPARE(::findInRange(document, QStringLiteral("CAT"), 0, 100, SearchOption::WholeWord), 12);
}

void TestDocumentSearch::tablesAndImagesKeepCursorPositions()
{
    StructuredDocument s;
    const QTextDocument& document = s.document;

    // Every character the search reads is the one QTextDocument has at
    // that position.
    const QString raw = documentSearchText(document);
    QCOMPARE(raw.size(), document.characterCount() - 1);
    for (int i = 0; i < raw.size(); ++i)
        QCOMPARE(raw.at(i), document.characterAt(i));

    QCOMPARE(::findInRange(document, QStringLiteral("before"), 0, 1000, {}), s.before);
    QCOMPARE(::findInRange(document, QStringLiteral("alpha"), 0, 1000, {}), s.cell[0][0]);
    QCOMPARE(::findInRange(document, QStringLiteral("beta"), 0, 1000, {}), s.cell[0][1]);
    QCOMPARE(::findInRange(document, QStringLiteral("gamma"), 0, 1000, {}), s.cell[1][0]);
    QCOMPARE(::findInRange(document, QStringLiteral("DELTA"), 0, 1000, SearchOption::WholeWord), s.cell[1][1]);
    QCOMPARE(::findInRange(document, QStringLiteral("y"), 0, 1000, SearchOption::MatchCase), s.afterImage);
    QCOMPARE(::findInRange(document, QStringLiteral("after"), 0, 1000, SearchOption::WholeWord), s.after);
    QCOMPARE(s.afterImage, s.image + 1);

    // A hit selected by QTextCursor at the found position covers the text.
    const int hit = ::findInRange(document, QStringLiteral("gamma"), 0, 1000, {});
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(hit);
    cursor.setPosition(hit + 5, QTextCursor::KeepAnchor);
    QCOMPARE(cursor.selectedText(), QStringLiteral("gamma"));
}

void TestDocumentSearch::noHitAcrossCellsOrObjects()
{
    StructuredDocument s;
    QCOMPARE(::findInRange(s.document, QStringLiteral("alphabeta"), 0, 1000, {}), -1);
    QCOMPARE(::findInRange(s.document, QStringLiteral("xy"), 0, 1000, {}), -1);
    QCOMPARE(::findInRange(s.document, QStringLiteral("beforealpha"), 0, 1000, {}), -1);
    QCOMPARE(::findInRange(s.document, QString(QChar(0xFFFC)), 0, 1000, {}), -1);
    QCOMPARE(::findInRange(s.document, QString(QChar(0xFDD0)), 0, 1000, {}), -1);
    // The object is a word boundary of its own.
    QCOMPARE(::findInRange(s.document, QStringLiteral("x"), 0, 1000, SearchOption::WholeWord), s.image - 1);
}

void TestDocumentSearch::plantedChineseWholeWords()
{
    // Chinese needles inside Chinese text, as the stepping of find-next sees
    // them: each found once, in order.
    QString text;
    QList<int> planted;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("我們在家裡找");
        planted.append(text.size());
        text += QStringLiteral("鑰匙圈");
        text += (i % 3 == 0) ? QStringLiteral("。\n") : QStringLiteral("和書，");
    }
    QTextDocument document;
    document.setPlainText(text);
    QList<int> found;
    int from = 0;
    const int end = document.characterCount() - 1;
    for (;;) {
        const int hit = ::findInRange(document, QStringLiteral("鑰匙圈"), from, end - from,
                                      SearchOption::WholeWord);
        if (hit < 0)
            break;
        found.append(hit);
        from = hit + 1;
    }
    QCOMPARE(found, planted);
}

void TestDocumentSearch::everyKernelFindsEveryHit_data()
{
    // One table of texts, run with each scan kernel: the stepping of
    // find-next (single scans) and the backward direction's run (batches
    // after the first hit) must both meet exactly the hits a check at every
    // position finds.
    QTest::addColumn<int>("kernel");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");

    struct Case {
        const char* tag;
        QString text;
        QString needle;
        bool matchCase;
        bool wholeWord;
    };
    QString catLines;
    for (int i = 0; i < 300; ++i)
        catLines += (i % 7 == 0) ? u"cats cat. "_qs : u"Cat\n"_qs;
    // A line for every offset of a hit from a paragraph start, the last one
    // ending the text: hits end at every lane of every vector width, and in
    // the units a vector loop leaves to its tail.
    QString lineEnds;
    for (int k = 0; k < 70; ++k)
        lineEnds += QString(k, u'x') + (k % 2 ? u"ab"_qs : u"AB"_qs) + (k < 69 ? u"\n"_qs : QString());
    // Decoys with the find text's first and last units 39 apart.
    const QString longNeedle = u"q"_qs + QString(38, u'w') + u"p"_qs;
    const QString longNeedles = (u"q"_qs + QString(38, u'x') + u"p-"_qs + longNeedle + u"-"_qs).repeated(40);
    const QList<Case> cases = {
        {"Hello hello HELLO hELLo ×20, hello", u"Hello hello HELLO hELLo "_qs.repeated(20), u"hello"_qs, false, false},
        {"Hello hello HELLO hELLo ×20, hello match case", u"Hello hello HELLO hELLo "_qs.repeated(20), u"hello"_qs, true, false},
        {"300 lines of cat/cats, word cat", catLines, u"cat"_qs, false, true},
        {"300 lines of cat/cats, cat", catLines, u"cat"_qs, false, false},
        {"cat's cat_ cat2 3cat cat. (cat) concat CAT ×30, word cat",
         u"cat's cat_ cat2 3cat cat. (cat) concat CAT "_qs.repeated(30), u"cat"_qs, false, true},
        {"a×200, overlapping aa", QString(200, u'a'), u"aa"_qs, false, false},
        // Long enough for batches to end inside a stretch and to cross the
        // stretches candidates are gathered in, with more than two candidates
        // in every 64-unit block.
        {"a×10000, overlapping aa", QString(10000, u'a'), u"aa"_qs, false, false},
        {"ab×3000, b (one unit, 32 per block)", u"ab"_qs.repeated(3000), u"b"_qs, false, false},
        // A period of 65 moves the hit through every offset of the 64-unit
        // blocks, so some hits start in one block and end in the next.
        {"(x×62 龜殼花)×400, 龜殼花 across block edges", (QString(62, u'x') + u"龜殼花"_qs).repeated(400),
         u"龜殼花"_qs, false, false},
        {"(x×62 龜殼花)×400, word 龜殼花 across block edges", (QString(62, u'x') + u"龜殼花"_qs).repeated(400),
         u"龜殼花"_qs, false, true},
        {"x×k ab|AB for k = 0…69, ab: every lane, text ends in a hit", lineEnds, u"ab"_qs, false, false},
        {"x×k ab|AB for k = 0…69, ab match case", lineEnds, u"ab"_qs, true, false},
        {"(q x×38 p- q w×38 p-)×40, 40 units: ends in different blocks", longNeedles, longNeedle, true, false},
        // Three or four hits in every block: past the two written unconditionally.
        {"(cat -×18)×600, word cat: 3–4 per block", (u"cat"_qs + QString(18, u'-')).repeated(600), u"cat"_qs,
         false, true},
        {"龜殼花。×3000, word 龜殼花", u"龜殼花。"_qs.repeated(3000), u"龜殼花"_qs, false, true},
        {"ǄǅǆDž×1500, ǆ (four case forms)", u"ǄǅǆDž"_qs.repeated(1500), u"ǆ"_qs, false, false},
        {"(k K K s S ſ kſ Kſ)×200, ks: three forms at each end", u"k K \u212A s S ſ k\u017F K\u017F "_qs.repeated(200),
         u"ks"_qs, false, false},
        {"(σ ς Σ)×300, ς", u"σ ς Σ "_qs.repeated(300), u"ς"_qs, false, false},
        // Supplementary characters: their lead units are shared, so only the
        // trail (and the fold) tells them apart.
        {"(x𐐀y𐐨z😀😁)×300, 𐐨", u"x𐐀y𐐨z😀😁"_qs.repeated(300), u"𐐨"_qs, false, false},
        {"(x𐐀y𐐨z😀😁)×300, 𐐨 match case", u"x𐐀y𐐨z😀😁"_qs.repeated(300), u"𐐨"_qs, true, false},
        {"(😀😁 a😁 😀)×300, word 😀 match case", u"😀😁 a😁 😀 "_qs.repeated(300), u"😀"_qs, true, true},
        {"(A𐐨B a𐐀b)×300, a𐐀b", u"A𐐨B a𐐀b "_qs.repeated(300), u"a𐐀b"_qs, false, false},
        {"cat×1000, x×5000, cat×20, word cat: dense, sparse, dense",
         u"cat "_qs.repeated(1000) + QString(5000, u'x') + u"cat "_qs.repeated(20), u"cat"_qs, false, true},
        {"x×5000 then cat×20, cat", QString(5000, u'x') + u"cat "_qs.repeated(20), u"cat"_qs, false, false},
        {"(x×4099 ab)×12, ab: sparse, past the gathered stretches", (QString(4099, u'x') + u"ab"_qs).repeated(12),
         u"ab"_qs, true, false},
    };
    const std::pair<ScanKernel, const char*> kernels[] = {
        {ScanKernel::Plain, "plain"}, {ScanKernel::Sse2, "sse2"}, {ScanKernel::Avx2, "avx2"}};
    for (const auto& [kernel, name] : kernels)
        for (const Case& c : cases)
            QTest::addRow("%s: %s", name, c.tag) << int(kernel) << c.text << c.needle << c.matchCase << c.wholeWord;
}

void TestDocumentSearch::everyKernelFindsEveryHit()
{
    QFETCH(int, kernel);
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    if (!useScanKernel(ScanKernel(kernel)))
        QSKIP("this processor does not run the kernel");
    const auto fastest = qScopeGuard([] { useScanKernel(ScanKernel::Fastest); });

    QTextDocument document;
    document.setPlainText(text);
    const QString raw = document.toRawText();
    const SearchOptions options = optionsOf(matchCase, wholeWord);
    const QList<qsizetype> expected = hitsByPosition(raw, needle, options);
    // Enough hits that the run goes on past its first batches.
    QVERIFY(expected.size() > 10);

    QList<qsizetype> stepped;
    for (qsizetype hit = -1; (hit = findInText(raw, needle, hit + 1, raw.size(), options)) >= 0;)
        stepped.append(hit);
    QCOMPARE(stepped, expected);

    // Ranges that end with a hit and start up to 70 units before it: the
    // hit falls in every lane of the blocks a kernel leaves to its tail.
    const SearchPattern pattern(needle, options);
    const qsizetype every = std::max<qsizetype>(1, expected.size() / 100);
    for (qsizetype i = 0; i < expected.size(); i += every) {
        const qsizetype hit = expected[i];
        for (qsizetype from = std::max<qsizetype>(0, hit - 70); from <= hit; ++from) {
            const qsizetype first = *std::lower_bound(expected.begin(), expected.end(), from);
            const qsizetype found = pattern.findIn(raw, from, hit + needle.size());
            if (found != first)
                QFAIL(qPrintable(u"[%1, %2): %3, not %4"_qs.arg(from).arg(hit + needle.size()).arg(found).arg(first)));
        }
    }

    // The backward direction's loop, with the selection at the end.
    const int end = document.characterCount() - 1;
    QList<qsizetype> run;
    for (int hit = -1; (hit = ::findInRange(document, needle, hit + 1, end - hit - 1, options)) >= 0;)
        run.append(hit);
    QCOMPARE(run, expected);
}

void TestDocumentSearch::backwardRunSeesEdits()
{
    // "ab" at 5, 15 and 30. The second pass continues the first, so the
    // search may already know of the hit at 30; an edit that removes it
    // (keeping the length) must still be seen by the third pass.
    for (const bool layout : {true, false}) {
        QTextDocument document;
        if (layout)
            document.documentLayout();
        QString text(40, u'x');
        text.replace(5, 2, u"ab"_qs).replace(15, 2, u"ab"_qs).replace(30, 2, u"ab"_qs);
        document.setPlainText(text);
        const int end = document.characterCount() - 1;
        QCOMPARE(::findInRange(document, u"ab"_qs, 0, end, {}), 5);
        QCOMPARE(::findInRange(document, u"ab"_qs, 6, end - 6, {}), 15);
        QTextCursor cursor(&document);
        cursor.setPosition(30);
        cursor.setPosition(32, QTextCursor::KeepAnchor);
        cursor.insertText(u"xx"_qs);
        QCOMPARE(::findInRange(document, u"ab"_qs, 16, end - 16, {}), -1);
        cursor.setPosition(35);
        cursor.setPosition(37, QTextCursor::KeepAnchor);
        cursor.insertText(u"AB"_qs);
        QCOMPARE(::findInRange(document, u"ab"_qs, 16, end - 16, {}), 35);
    }
}

void TestDocumentSearch::lookalikesOfTheNextCallSearchAfresh_data()
{
    // A run over "AB" / "ab" every 10 units (1000 in all) has answered 0 and
    // 10, so the backward direction's next call would be (11, 989,
    // case-blind), with 20 to hand. Calls that differ from it in one
    // parameter are searches of their own.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("matchCase");
    QTest::newRow("(11, 989) match case → 30, not AB at 20") << 11 << 989 << true;
    QTest::newRow("(11, 5): ends before 20 → -1") << 11 << 5 << false;
    QTest::newRow("(11, 10): ends inside the hit at 20 → -1") << 11 << 10 << false;
    QTest::newRow("(11, 994): ends past the text → 20") << 11 << 994 << false;
    QTest::newRow("(21, 979): starts past 20 → 30") << 21 << 979 << false;
    QTest::newRow("(21, 989): ends past the text → 30") << 21 << 989 << false;
    QTest::newRow("(11, 0): empty range → -1") << 11 << 0 << false;
    QTest::newRow("(11, -5): reversed range → -1") << 11 << -5 << false;
}

void TestDocumentSearch::lookalikesOfTheNextCallSearchAfresh()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, matchCase);
    QTextDocument document;
    QString text;
    for (int i = 0; i < 100; ++i)
        text += (i % 2 ? u"ab"_qs : u"AB"_qs) + QString(8, u'x');
    document.setPlainText(text);
    const QString raw = document.toRawText();
    const QString needle = u"ab"_qs;
    const int end = document.characterCount() - 1;
    QCOMPARE(end, 1000);
    QCOMPARE(::findInRange(document, needle, 0, end, {}), 0);
    QCOMPARE(::findInRange(document, needle, 1, end - 1, {}), 10);
    const SearchOptions options = optionsOf(matchCase, false);
    QCOMPARE(qsizetype(::findInRange(document, needle, start, length, options)),
             findInText(raw, needle, start, length, options));
    // The run itself still answers as a fresh scan does.
    int candidate = 10;
    for (;;) {
        const int next = ::findInRange(document, needle, candidate + 1, end - candidate - 1, {});
        QCOMPARE(qsizetype(next), findInText(raw, needle, candidate + 1, end - candidate - 1, {}));
        if (next < 0)
            break;
        candidate = next;
    }
    QCOMPARE(candidate, 990);
}

void TestDocumentSearch::snapshotFollowsEdits_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("rebuilt");

    QTest::newRow("hello world, insert 'big ' at 6 → big at 6")
        << u"hello world"_qs << u"insert 6 big "_qs << u"big world"_qs << 6 << false;
    QTest::newRow("hello world, remove [0,6) → world at 0")
        << u"hello world"_qs << u"remove 0 6"_qs << u"world"_qs << 0 << false;
    QTest::newRow("hello world, type ! at end → d! at 10")
        << u"hello world"_qs << u"insert 11 !"_qs << u"d!"_qs << 10 << false;
    QTest::newRow("hello world, paragraph break at 5 → world at 7")
        << u"hello world"_qs << u"break 5"_qs << u"world"_qs << 7 << false;
    QTest::newRow("hello world, replace [6,11) with there → there at 6")
        << u"hello world"_qs << u"replace 6 5 there"_qs << u"hello there"_qs << 0 << false;
    QTest::newRow("a|b|c, remove the break at 1 → ab at 0")
        << u"a\nb\nc"_qs << u"remove 1 1"_qs << u"ab"_qs << 0 << false;
    QTest::newRow("hello, paste 5000 x at 2 → xllo at 5001")
        << u"hello"_qs << u"paste 2 5000"_qs << u"xllo"_qs << 5001 << true;
    QTest::newRow("hello, setPlainText other → her at 2")
        << u"hello"_qs << u"set other"_qs << u"her"_qs << 2 << true;
    QTest::newRow("hello, clear → hello gone")
        << u"hello"_qs << u"clear"_qs << u"hello"_qs << -1 << true;
    QTest::newRow("hello world, insert then undo → big gone")
        << u"hello world"_qs << u"undo 6 big "_qs << u"big"_qs << -1 << false;
    QTest::newRow("ab, 2×2 table at 1 → b after 1 + 4 cell marks + end mark")
        << u"ab"_qs << u"table 1"_qs << u"b"_qs << 6 << false;
    QTest::newRow("abc, bold on [1,2) → bc at 1")
        << u"abc"_qs << u"bold 1 1"_qs << u"bc"_qs << 1 << false;
}

void TestDocumentSearch::snapshotFollowsEdits()
{
    QFETCH(QString, initial);
    QFETCH(QString, edit);
    QFETCH(QString, needle);
    QFETCH(int, expected);
    QFETCH(bool, rebuilt);

    QTextDocument document;
    document.setPlainText(initial);
    // A view gives its document a layout, and with it contentsChange.
    document.documentLayout();
    // The first search makes the snapshot; the edit must then patch it.
    QVERIFY(::findInRange(document, initial.left(1), 0, 100, {}) >= 0);
    QObject* snapshot = snapshotChild(document);
    QVERIFY(snapshot);
    QCOMPARE(snapshot->property("builds").toInt(), 1);

    const QStringList words = edit.split(u' ');
    const QString op = words.at(0);
    QTextCursor cursor(&document);
    if (op == u"insert" || op == u"undo") {
        cursor.setPosition(words.at(1).toInt());
        cursor.insertText(edit.section(u' ', 2));
        if (op == u"undo")
            document.undo();
    } else if (op == u"remove") {
        cursor.setPosition(words.at(1).toInt());
        cursor.setPosition(words.at(1).toInt() + words.at(2).toInt(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else if (op == u"replace") {
        cursor.setPosition(words.at(1).toInt());
        cursor.setPosition(words.at(1).toInt() + words.at(2).toInt(), QTextCursor::KeepAnchor);
        cursor.insertText(words.at(3));
    } else if (op == u"break") {
        cursor.setPosition(words.at(1).toInt());
        cursor.insertBlock();
    } else if (op == u"paste") {
        cursor.setPosition(words.at(1).toInt());
        cursor.insertText(QString(words.at(2).toInt(), u'x'));
    } else if (op == u"set") {
        document.setPlainText(words.at(1));
    } else if (op == u"clear") {
        document.clear();
    } else if (op == u"table") {
        cursor.setPosition(words.at(1).toInt());
        cursor.insertTable(2, 2);
    } else if (op == u"bold") {
        cursor.setPosition(words.at(1).toInt());
        cursor.setPosition(words.at(1).toInt() + words.at(2).toInt(), QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.mergeCharFormat(bold);
    } else {
        QFAIL("unknown edit");
    }

    QCOMPARE(::findInRange(document, needle, 0, document.characterCount(), {}), expected);
    QCOMPARE(documentSearchText(document), document.toRawText());
    QCOMPARE(snapshot->property("builds").toInt(), rebuilt ? 2 : 1);
}

void TestDocumentSearch::unsignalledEditsAreSeen()
{
    // Without a layout QTextDocument does not signal its changes; the search
    // must still see a same-length replacement.
    QTextDocument document;
    document.setPlainText(QStringLiteral("hello world"));
    QCOMPARE(::findInRange(document, QStringLiteral("world"), 0, 100, {}), 6);
    QTextCursor cursor(&document);
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("there"));
    QCOMPARE(::findInRange(document, QStringLiteral("world"), 0, 100, {}), -1);
    QCOMPARE(::findInRange(document, QStringLiteral("there"), 0, 100, {}), 6);
}

void TestDocumentSearch::snapshotSurvivesManyEdits()
{
    // Typing and deleting at scattered places, with searches between them
    // moving the snapshot's gap around; the snapshot must stay the text.
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    QString initial;
    for (int i = 0; i < 200; ++i)
        initial += QStringLiteral("line %1 of the text\n").arg(i);
    document.setPlainText(initial);
    document.documentLayout();
    QCOMPARE(::findInRange(document, QStringLiteral("line"), 0, 10, {}), 0);

    QRandomGenerator random(20240601);
    QTextCursor cursor(&document);
    for (int step = 0; step < 600; ++step) {
        const int size = document.characterCount() - 1;
        const int at = int(random.bounded(size + 1));
        cursor.setPosition(at);
        switch (random.bounded(4)) {
        case 0:
            cursor.insertText(QStringLiteral("zq"));
            break;
        case 1:
            cursor.insertBlock();
            break;
        case 2:
            cursor.setPosition(std::min(size, at + int(random.bounded(30))), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            break;
        default:
            cursor.insertText(QString(int(random.bounded(1, 600)), u'w'));
            break;
        }
        const int probe = int(random.bounded(document.characterCount()));
        const QString raw = document.toRawText();
        const int expected = int(raw.indexOf(QStringLiteral("zq"), probe));
        QCOMPARE(::findInRange(document, QStringLiteral("zq"), probe, size + 100, SearchOption::MatchCase),
                 expected);
        if (step % 50 == 0)
            QCOMPARE(documentSearchText(document), raw);
    }
    QCOMPARE(documentSearchText(document), document.toRawText());
    // Every edit was patched in, none made the snapshot again.
    QCOMPARE(snapshotChild(document)->property("builds").toInt(), 1);
}

void TestDocumentSearch::snapshotSurvivesNewLayout()
{
    // A view installing its layout makes the document report all its text as
    // added; the snapshot prepared before must stay, and stay right.
    QTextDocument document;
    document.setPlainText(QStringLiteral("one two three"));
    prepareDocumentSearch(document);
    document.documentLayout();
    QTextCursor cursor(&document);
    cursor.setPosition(4);
    cursor.insertText(QStringLiteral("and "));
    QCOMPARE(::findInRange(document, QStringLiteral("and two"), 0, 100, {}), 4);
    QCOMPARE(documentSearchText(document), document.toRawText());
    QCOMPARE(snapshotChild(document)->property("builds").toInt(), 1);
}

void TestDocumentSearch::snapshotGoesWithDocument()
{
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(QStringLiteral("first document"));
    QVERIFY(!snapshotChild(*document));
    prepareDocumentSearch(*document);
    QPointer<QObject> snapshot = snapshotChild(*document);
    QVERIFY(snapshot);
    QCOMPARE(::findInRange(*document, QStringLiteral("document"), 0, 100, {}), 6);
    QCOMPARE(snapshot->property("builds").toInt(), 1);

    document.reset();
    QVERIFY(snapshot.isNull());

    // A new document, perhaps at the same address, gets its own snapshot.
    document = std::make_unique<QTextDocument>();
    document->setPlainText(QStringLiteral("a second document"));
    QCOMPARE(::findInRange(*document, QStringLiteral("document"), 0, 100, {}), 9);
    QCOMPARE(::findInRange(*document, QStringLiteral("first"), 0, 100, {}), -1);

    // Two documents searched in turn each keep their own.
    QTextDocument other;
    other.setPlainText(QStringLiteral("the other"));
    QCOMPARE(::findInRange(other, QStringLiteral("other"), 0, 100, {}), 4);
    QCOMPARE(::findInRange(*document, QStringLiteral("second"), 0, 100, {}), 2);
    QCOMPARE(::findInRange(other, QStringLiteral("second"), 0, 100, {}), -1);
}

void TestDocumentSearch::aDocumentAtADeadOnesAddressIsSearchedAfresh()
{
    // A run over a document has hits in hand when the document goes. A new
    // document in the same place, at the same revision, searched with the
    // same find text from where the run stood, must be searched itself.
    const QString needle = u"ab"_qs;
    std::optional<QTextDocument> document;
    document.emplace();
    document->setPlainText(u"ab-"_qs.repeated(100));
    const int end = document->characterCount() - 1;
    QCOMPARE(::findInRange(*document, needle, 0, end, {}), 0);
    QCOMPARE(::findInRange(*document, needle, 1, end - 1, {}), 3);
    QCOMPARE(::findInRange(*document, needle, 4, end - 4, {}), 6);
    const QTextDocument* const address = &*document;
    const int revision = document->revision();
    const QPointer<QObject> snapshot = snapshotChild(*document);
    QVERIFY(snapshot);
    document.reset();
    // Nothing the search keeps held the snapshot back.
    QVERIFY(snapshot.isNull());

    document.emplace();
    document->setPlainText(u"xy-"_qs.repeated(99) + u"ab-"_qs);
    QCOMPARE(&*document, address);
    QCOMPARE(document->revision(), revision);
    QCOMPARE(::findInRange(*document, needle, 7, end - 7, {}), 297);
}

void TestDocumentSearch::wordBoundariesAgreeWithQt()
{
    // Every 4-character string over characters of each word-break class (and a
    // few the quick path leaves to QTextBoundaryFinder): the boundaries must
    // be QTextBoundaryFinder's.
    const QString alphabet = u"aZé19_ !\"'.,;:\u2019\uFF0C\uFF1A中。\u0301א-"_qs;
    int mismatches = 0;
    QString sample(4, u' ');
    for (QChar a : alphabet)
        for (QChar b : alphabet)
            for (QChar c : alphabet)
                for (QChar d : alphabet) {
                    sample[0] = a, sample[1] = b, sample[2] = c, sample[3] = d;
                    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, sample);
                    for (int pos = 0; pos <= 4; ++pos) {
                        finder.setPosition(pos);
                        if (finder.isAtBoundary() != isWordBoundary(sample, pos) && ++mismatches < 10)
                            qWarning() << "boundary differs at" << pos << "in" << sample;
                    }
                }
    QCOMPARE(mismatches, 0);

    // And every pair of printable ASCII characters.
    QString pair(2, u' ');
    for (char16_t x = 0x20; x < 0x7F; ++x)
        for (char16_t y = 0x20; y < 0x7F; ++y) {
            pair[0] = QChar(x), pair[1] = QChar(y);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, pair);
            finder.setPosition(1);
            QVERIFY2(finder.isAtBoundary() == isWordBoundary(pair, 1), qPrintable(pair));
        }
}

void TestDocumentSearch::everyCharacterMatchesItsFold()
{
    // Ignoring case, every character of the basic plane finds its simple case
    // fold and is found by it; matching case, only where they are the same.
    int failures = 0;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c) || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC)
            continue;
        const char32_t folded = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
        const QString original = QChar(char16_t(c));
        const QString fold = QChar(char16_t(folded));
        // A first character that folds to neither, so the hit must be at 1.
        const QString other = QChar(c == u'#' || folded == u'#' ? u'%' : u'#');
        const bool ok = findInText(other + fold, original, 0, 2, {}) == 1
                && findInText(other + original, fold, 0, 2, {}) == 1
                && (findInText(fold, original, 0, 1, SearchOption::MatchCase) == 0) == (c == folded);
        if (!ok && ++failures < 10)
            qWarning() << "fold of" << Qt::hex << quint32(c) << "not matched";
    }
    QCOMPARE(failures, 0);
}

QTEST_MAIN(TestDocumentSearch)
#include "tst_documentsearch.moc"
