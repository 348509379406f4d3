// Paragraph borders from the file to the screen: the document carries them
// as block properties, and drawParagraphBorders paints them where Qt's own
// layout puts the paragraphs.

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include "document/loader.h"
#include "layout/paragraphborders.h"
#include "textmodel/paragraphborders.h"

using namespace Qt::StringLiterals;

namespace {

// The first entry of the colour table is empty, before the first semicolon, and stands for the
// automatic colour. So \brdrcf1 is red and \brdrcf2 is blue in all the tests here.
std::unique_ptr<QTextDocument> load(const QByteArray& body)
{
    return documentFromBytes("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}" + body + "}");
}

// The document painted by Qt's layout, with the borders over it.
QImage render(QTextDocument& document)
{
    // The width comes first, because the height read on the next line depends on how the text
    // wraps. The 20 extra pixels keep a line below the last paragraph inside the image.
    document.setTextWidth(400);
    QImage image(400, int(document.size().height()) + 20, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, which could otherwise pass for a border's colour.
    image.fill(Qt::white);
    QPainter painter(&image);
    document.drawContents(&painter);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // boundingRect is relative to the block's own layout; moving it by the layout's position
        // gives the document coordinates the painter works in.
        const QRectF lines = block.layout()->boundingRect().translated(block.layout()->position());
        drawParagraphBorders(&painter, block, lines);
    }
    // Painting has to be finished before the image is handed out.
    painter.end();
    return image;
}

// The rows of the image where at least `share` of the pixels between x0 and x1 are `color`.
QList<int> rowsOf(const QImage& image, QColor color, int x0, int x1, qreal share = 0.9)
{
    // Pixels must match exactly, so blended edges do not count. With x0 = 10 and x1 = 390, a share
    // of 0.9 asks for 342 of 380 pixels: a horizontal line passes, while a row that merely crosses
    // a box's sides does not.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int hits = 0;
        for (int x = x0; x < x1; ++x)
            hits += image.pixelColor(x, y) == color;
        if (hits >= share * (x1 - x0))
            rows << y;
    }
    return rows;
}

}  // namespace

class TestParagraphBorders : public QObject {
    Q_OBJECT
private slots:
    void documentCarriesBorders_data();
    void documentCarriesBorders();
    void ruleUnderHeading();
    void boxAroundParagraphs();
    void roomForTheLines_data();
    void roomForTheLines();
    void boxClearsTheParagraphAbove();
};

void TestParagraphBorders::documentCarriesBorders_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("line");
    // In pixels, where 15 twips make one (1440 twips to the inch at 96 pixels). \brdrw30 is 2,
    // \brdrw45 is 3, and rows that give no width expect 1.
    QTest::addColumn<qreal>("width");
    // An invalid QColor stands for a border that follows the text colour.
    QTest::addColumn<QColor>("color");

    const int top = int(ParagraphBorderSide::Top), bottom = int(ParagraphBorderSide::Bottom);
    QTest::newRow("\\brdrb\\brdrs\\brdrw30\\brdrcf1 → 2 px red, under")
        << QByteArray("\\brdrb\\brdrs\\brdrw30\\brdrcf1") << bottom << int(ParagraphBorderLine::Single) << 2.0
        << QColor(Qt::red);
    QTest::newRow("\\brdrt\\brdrdb → double, the thinnest, text colour")
        << QByteArray("\\brdrt\\brdrdb") << top << int(ParagraphBorderLine::Double) << 1.0 << QColor();
    // \box sets all four sides at once; checking the right one shows that the words after it reach
    // the last side as well.
    QTest::newRow("\\box\\brdrth\\brdrw15 → thick on the right too")
        << QByteArray("\\box\\brdrth\\brdrw15") << int(ParagraphBorderSide::Right) << int(ParagraphBorderLine::Thick)
        << 1.0 << QColor();
    QTest::newRow("\\brdrl\\brdrdot\\brdrcf2 → dotted blue left")
        << QByteArray("\\brdrl\\brdrdot\\brdrcf2") << int(ParagraphBorderSide::Left) << int(ParagraphBorderLine::Dotted)
        << 1.0 << QColor(Qt::blue);
    QTest::newRow("\\brdrr\\brdrdash\\brdrw45 → dashed 3 px right")
        << QByteArray("\\brdrr\\brdrdash\\brdrw45") << int(ParagraphBorderSide::Right) << int(ParagraphBorderLine::Dashed)
        << 3.0 << QColor();
}

void TestParagraphBorders::documentCarriesBorders()
{
    QFETCH(QByteArray, words);
    QFETCH(int, side);
    QFETCH(int, line);
    QFETCH(qreal, width);
    QFETCH(QColor, color);

    const auto document = load("\\pard" + words + " Heading\\par\\pard Body\\par");
    const QTextBlockFormat heading = document->firstBlock().blockFormat();
    const ParagraphBorder border = paragraphBorder(heading, ParagraphBorderSide(side));
    QCOMPARE(int(border.line), line);
    QCOMPARE(border.width, width);
    QCOMPARE(border.color, color);
    // \pard resets the paragraph, so the heading's border must not carry over to the body.
    QVERIFY(!hasParagraphBorders(document->firstBlock().next().blockFormat()));
}

void TestParagraphBorders::ruleUnderHeading()
{
    const auto document =
        load("\\pard\\fs32\\brdrb\\brdrs\\brdrw30\\brsp20\\brdrcf1 Heading\\par\\pard\\fs24 Body text\\par");
    const QImage image = render(*document);
    const QTextBlock heading = document->firstBlock();
    const QRectF lines = heading.layout()->boundingRect().translated(heading.layout()->position());
    const QList<int> red = rowsOf(image, Qt::red, 10, 390);
    // 2 px of red across the width, just under the heading's text, nowhere else.
    QCOMPARE(red.size(), 2);
    // \brsp20 is 20 twips, about 1.3 px, so the line is allowed to start up to 4 px below the
    // text. The size check before this ensures that front has a row to return.
    QVERIFY2(red.front() >= lines.bottom() && red.front() <= lines.bottom() + 4, qPrintable(QString::number(red.front())));
}

void TestParagraphBorders::boxAroundParagraphs()
{
    // Two boxed paragraphs in one box, then one outside it.
    const auto document = load("\\pard\\box\\brdrs\\brdrw15\\brdrcf2 One\\par Two\\par\\pard Three\\par");
    const QImage image = render(*document);
    const QList<int> rules = rowsOf(image, Qt::blue, 10, 390);
    QCOMPARE(rules.size(), 2);   // a top and a bottom line, none between the two
    const QTextBlock two = document->firstBlock().next();
    const qreal twoBottom = two.layout()->position().y() + two.layout()->boundingRect().bottom();
    // The lower line has to lie under the second paragraph, so the box really spans both.
    QVERIFY(rules.back() >= twoBottom);
    // The side lines run down the box without a gap.
    int x = 0;
    // Halfway between top and bottom line, walks in from the left edge to the first blue pixel,
    // which is the left side line. If there is none, x ends at the image width of 400 and the next
    // check fails.
    while (x < image.width() && image.pixelColor(x, (rules.front() + rules.back()) / 2) != QColor(Qt::blue))
        ++x;
    QVERIFY(x < 20);
    // Tests that column in each row, including where one paragraph ends and the next begins.
    for (int y = rules.front(); y <= rules.back(); ++y)
        QCOMPARE(image.pixelColor(x, y), QColor(Qt::blue));
}

// The paragraph's spacing above and below, in pixels, with the lines it draws.
void TestParagraphBorders::roomForTheLines_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<qreal>("above");
    QTest::addColumn<qreal>("below");

    // 30 twips make a 2 px line and 60 twips 4 px of space, together the 6 px expected above.
    QTest::newRow("\\brdrt\\brdrs\\brdrw30\\brsp60 → 2 px line + 4 px space above")
        << QByteArray("\\brdrt\\brdrs\\brdrw30\\brsp60") << 6.0 << 0.0;
    // 150 twips before the paragraph are 10 px. A double line at 15 twips takes 3 px: two strokes
    // of 1 px and a gap of 1 px.
    QTest::newRow("\\sb150\\brdrb\\brdrdb\\brdrw15 → 10 px before, a double line's 3 px below")
        << QByteArray("\\sb150\\brdrb\\brdrdb\\brdrw15") << 10.0 << 3.0;
    QTest::newRow("\\brdrl\\brdrs\\brsp150 → the side stands in the margin: none")
        << QByteArray("\\brdrl\\brdrs\\brsp150") << 0.0 << 0.0;
    QTest::newRow("\\box\\brdrnone\\brsp300 → no line, no room") << QByteArray("\\box\\brdrnone\\brsp300") << 0.0 << 0.0;
}

void TestParagraphBorders::roomForTheLines()
{
    QFETCH(QByteArray, words);
    QFETCH(qreal, above);
    QFETCH(qreal, below);

    const auto document = load("\\pard" + words + " Text\\par");
    const QTextBlockFormat format = document->firstBlock().blockFormat();
    // The room is part of the block's margins, so Qt's layout moves the neighbouring paragraphs
    // without knowing about borders.
    QCOMPARE(format.topMargin(), above);
    QCOMPARE(format.bottomMargin(), below);
}

void TestParagraphBorders::boxClearsTheParagraphAbove()
{
    const auto document = load("\\pard\\fs32 Above\\par\\pard\\box\\brdrs\\brdrw30\\brsp60\\brdrcf1 Boxed\\par");
    const QImage image = render(*document);
    const QTextBlock first = document->firstBlock();
    // The bottom of the upper paragraph's text in document coordinates, comparable with image rows
    // because render paints at the origin without scaling.
    const qreal aboveBottom = first.layout()->position().y() + first.layout()->boundingRect().bottom();
    const QList<int> red = rowsOf(image, Qt::red, 10, 390);
    // Asked first because front must not be called on an empty list.
    QVERIFY(!red.isEmpty());
    QVERIFY2(red.front() >= aboveBottom, qPrintable(u"top line at %1, the text above ends at %2"_s.arg(red.front()).arg(aboveBottom)));
}

QTEST_MAIN(TestParagraphBorders)
#include "tst_paragraphborders.moc"
