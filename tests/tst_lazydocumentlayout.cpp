/*
 * Checks a document layout that starts from estimated heights and lays out blocks and table rows
 * exactly when they are asked for or shown. Helpers build a document, install the layout in it and
 * hand it to a QTextEdit or TRichEdit; the tests then scroll, type, hit-test or grab the viewport.
 * Results are held against Qt's own layout of the same text, against counted pixels, or against
 * statistics(), whose exactItems tells how much was really laid out. Background layout is mostly
 * switched off, since it would raise that count on its own. Documents are declared before their
 * views, so the view is destroyed first.
 */
#include "components/trichedit.h"
#include "layout/lazydocumentlayout.h"
#include "textmodel/enginelimits.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QThread>

#include <cmath>
#include <limits>

#include <memory>

namespace {

// Ends in a space, so that repeated copies join at a word boundary and don't form one longer word
// across the seam.
const QString Words = QStringLiteral(
    "Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore "
    "et dolore magna aliqua Ut enim ad minim veniam quis nostrud exercitation ullamco laboris nisi ");
// 47 characters without a space, so lines have to be broken between characters and not at words.
const QString Chinese = QStringLiteral("於門後一東用此中他見了時在以一也想科會們上和是子求道回也再我家我利這是中長到不然說它黃而在國的");
const QString ImageName = QStringLiteral("red-square");

// The number in front makes paragraphs tell apart, and the text is cut to exactly the length asked
// for: paragraph 12 at length 10 is "P12 Lorem ". A length below the prefix cuts into the number.
QString paragraphText(int n, int length)
{
    QString text = QStringLiteral("P%1 ").arg(n);
    while (text.size() < length)
        text += Words;
    text.truncate(length);
    return text;
}

struct Fixture
{
    std::unique_ptr<QTextDocument> doc;
    int tableBlock = -1; // block number of a paragraph just before the table
    int imageBlock = -1; // block holding the picture
    // Belongs to doc and is valid only as long as that is; it moves along with the fixture, as the
    // document itself stays where it is on the heap.
    QTextTable* table = nullptr;
};

// Paragraphs of about `length` characters, every seventh with a bold run,
// every eleventh with margins, a table (with a merged cell and a nested
// table) and a picture two thirds down, a few Chinese paragraphs.
Fixture makeDocument(int paragraphs, int length)
{
    Fixture f;
    f.doc = std::make_unique<QTextDocument>();
    f.doc->setUndoRedoEnabled(false);
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The picture is registered under its name in the document itself, so that drawing it needs no
    // file.
    f.doc->addResource(QTextDocument::ImageResource, QUrl(ImageName), red);

    QTextCursor c(f.doc.get());
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextBlockFormat spaced;
    spaced.setTopMargin(6);
    spaced.setBottomMargin(4);
    spaced.setLeftMargin(20);
    // Integer arithmetic: 3,000 paragraphs put the table after paragraph 2,000. Block numbers
    // equal paragraph numbers up to there and run ahead of them afterwards, because the cells add
    // blocks of their own.
    const int special = paragraphs * 2 / 3;
    for (int i = 0; i < paragraphs; ++i) {
        if (i > 0)
            c.insertBlock(i % 11 == 0 ? spaced : QTextBlockFormat(), plain);
        if (i % 7 == 0) {
            c.insertText(QStringLiteral("Bold start "), bold);
            // "Bold start " is 11 characters, so the paragraph still has the requested length in
            // total.
            c.insertText(paragraphText(i, length - 11), plain);
        } else if (i % 97 == 5) {
            // About half the requested length, in whole copies of the text: for 200 it is 200 / 47
            // / 2 = 2 copies or 94 characters, and for 300 it is 3 copies. The lower limit of 1
            // keeps short lengths from giving an empty paragraph.
            c.insertText(Chinese.repeated(std::max(1, length / int(Chinese.size()) / 2)), plain);
        } else {
            c.insertText(paragraphText(i, length), plain);
        }
        if (i == special) {
            f.tableBlock = c.block().blockNumber();
            QTextTableFormat tf;
            tf.setBorder(1);
            tf.setCellPadding(3);
            QTextTable* table = c.insertTable(3, 3, tf);
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col)
                    table->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("cell %1,%2 text").arg(r).arg(col));
            table->mergeCells(0, 0, 1, 2);
            // The end of the cell's text, so cell (2,2) holds its own text, then the nested table,
            // then the empty paragraph that follows a table. hitTestRoundTrip() counts back from
            // that paragraph to reach the nested cell.
            QTextCursor inner = table->cellAt(2, 2).lastCursorPosition();
            QTextTable* nested = inner.insertTable(2, 2);
            nested->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("nested"));
            QTextCursor inCell = table->cellAt(1, 1).lastCursorPosition();
            QTextImageFormat image;
            image.setName(ImageName);
            image.setWidth(40);
            image.setHeight(30);
            inCell.insertImage(image);
            f.table = table;
            // insertTable() left the cursor inside the table. One past the table's last position
            // is the paragraph after it; without this step the remaining paragraphs would go into
            // a cell.
            c.setPosition(table->lastPosition() + 1);
            c.insertText(QStringLiteral("After the table "));
            QTextImageFormat picture;
            picture.setName(ImageName);
            picture.setWidth(40);
            picture.setHeight(30);
            c.insertImage(picture);
            f.imageBlock = c.block().blockNumber();
        }
    }
    return f;
}

struct View
{
    std::unique_ptr<QTextEdit> edit;
    // Owned by the document, which takes the layout over in setDocumentLayout(). The pointer is
    // kept for the calls that QAbstractTextDocumentLayout doesn't have, such as statistics().
    LazyDocumentLayout* layout = nullptr;
};

// Background work is switched on or off before the layout is installed, so that no slice runs
// unasked, and the view gets the document once the layout is in place. The size is that of
// RichEdit1 in the main window. A window that is not exposed in time gives a warning here and
// leaves the failing to the test's own checks.
View showDocument(QTextDocument* doc, bool background = false)
{
    View v;
    auto* layout = new LazyDocumentLayout(doc);
    layout->setBackgroundLayoutEnabled(background);
    doc->setDocumentLayout(layout);
    v.layout = layout;
    v.edit = std::make_unique<QTextEdit>();
    v.edit->setDocument(doc);
    v.edit->resize(833, 437);
    v.edit->show();
    if (!QTest::qWaitForWindowExposed(v.edit.get()))
        qWarning("window not exposed");
    return v;
}

// Pixels of the image that differ clearly from the given background colour.
int inkPixels(const QImage& image, const QRect& rect, QColor background)
{
    int ink = 0;
    // Rectangles come from the layout and may reach beyond the picture; cut to it, a rectangle
    // wholly outside counts 0 pixels and reads none out of range.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up, so faint edge smoothing is left
            // out: on white, a grey of 240 differs by 45 and is ignored, while one of 230 differs
            // by 75 and counts.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 60)
                ++ink;
        }
    return ink;
}

int redPixels(const QImage& image, const QRect& rect)
{
    int red = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Strict enough to leave out black text and its smoothed edges. A whole picture is 40
            // × 30 = 1,200 such pixels, and callers ask for more than half.
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                ++red;
        }
    return red;
}

// The program's own view of the document, with the lazy layout.
std::unique_ptr<TRichEdit> showInRichEdit(QTextDocument& doc)
{
    // The layout goes into the document before the view takes it, as in showDocument(), but the
    // view is a TRichEdit, for tests that need its own handling of keys and scrolling.
    auto* layout = new LazyDocumentLayout(&doc);
    layout->setBackgroundLayoutEnabled(false);
    doc.setDocumentLayout(layout);
    auto edit = std::make_unique<TRichEdit>();
    edit->setDocument(&doc);
    edit->resize(833, 437);
    edit->show();
    if (!QTest::qWaitForWindowExposed(edit.get()))
        qWarning("window not exposed");
    edit->setFocus();
    return edit;
}

// Whether the caret is in sight, with some of the text around it drawn.
bool caretShown(TRichEdit& edit)
{
    // Painting lays out what is exposed, which may move the text and the scroll bar. The caret is
    // read after that and after the pending events, so that it is where a user would see it.
    edit.viewport()->repaint();
    QCoreApplication::processEvents();
    const QRect caret = edit.cursorRect();
    if (!edit.viewport()->rect().intersects(caret)) {
        qWarning("caret at %d,%d outside the viewport", caret.x(), caret.y());
        return false;
    }
    const QImage shot = edit.viewport()->grab().toImage();
    // A strip as high as the caret and as wide as the viewport. A caret that stands in the right
    // place over text that was not painted fails here.
    const QRect line(0, caret.top(), shot.width(), caret.height());
    if (inkPixels(shot, line, edit.palette().color(QPalette::Base)) < 20) {
        qWarning("no text drawn beside the caret at %d,%d", caret.x(), caret.y());
        return false;
    }
    return true;
}

// Layout rectangles count from the top of the document and a grabbed picture from the top of the
// viewport, so the scroll positions are subtracted. Fractions are rounded outwards so that no
// partly covered pixel is lost. The result holds only until the view scrolls again or a layout
// above moves the text.
QRect toViewport(const QTextEdit& edit, const QRectF& documentRect)
{
    return documentRect.translated(-edit.horizontalScrollBar()->value(), -edit.verticalScrollBar()->value())
        .toAlignedRect();
}

} // namespace

// Has no members: each test builds its own document, layout and view, so tests don't depend on one
// another or on their order.
class TestLazyDocumentLayout : public QObject
{
    Q_OBJECT

private slots:
    void smallDocumentLooksAsQtDrawsIt_data();
    void smallDocumentLooksAsQtDrawsIt();
    void overlongWordWrapsAnywhere();
    void wordsBrokenLineByLine_data();
    void wordsBrokenLineByLine();
    void selectionScrollsIntoView_data();
    void selectionScrollsIntoView();
    void scrollBarToEndShowsEnd();
    void hitTestRoundTrip_data();
    void hitTestRoundTrip();
    void typingEditsAndKeepsLayout();
    void typingInTableCell();
    void paintsText();
    void tableAndImageRender();
    void listMarkersShow();
    void estimateCloseToQtLayout_data();
    void estimateCloseToQtLayout();
    void tableEstimateCloseToQtLayout();
    void exactHeightMatchesQtLayout();
    void backgroundLayoutKeepsViewStill();
    void pageWidthChangeReestimates();
    void noWrapWidensDocument();
    void tableWiderThanPageWidensDocument();
    void installedInWorkerThread();
    void drawContentsWithoutRectUsesPainterClip();
    void scrollingKeepsShownTextStill_data();
    void scrollingKeepsShownTextStill();
    void longTableLaysOutWhatIsShown_data();
    void longTableLaysOutWhatIsShown();
    void hitInLongTableScrollsIntoView_data();
    void hitInLongTableScrollsIntoView();
    void coordinatesStayInsideInt_data();
    void coordinatesStayInsideInt();
    void documentPastScrollRangeShowsAllOfIt_data();
    void documentPastScrollRangeShowsAllOfIt();
    void endGrowingAfterScrollKeepsCaretInSight_data();
    void endGrowingAfterScrollKeepsCaretInSight();
    void tabStopsHandedToQt_data();
    void tabStopsHandedToQt();
    void ctrlEndShowsEndWhoseHeightCrossesTheView_data();
    void ctrlEndShowsEndWhoseHeightCrossesTheView();
    void ctrlEndKeepsCaretInSight_data();
    void ctrlEndKeepsCaretInSight();
};

namespace {

// Small documents of the kinds a file gives, to be drawn as Qt's own layout
// draws them.
void fillSmallDocument(QTextDocument& doc, const QString& kind)
{
    // The caller runs this twice with the same kind, once for Qt's layout and once for the lazy
    // one, so nothing in it may vary from call to call.
    QTextCursor c(&doc);
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    doc.addResource(QTextDocument::ImageResource, QUrl(ImageName), red);
    auto paragraph = [&](qreal top, qreal bottom, qreal indent) {
        QTextBlockFormat format;
        format.setTopMargin(top);
        format.setBottomMargin(bottom);
        format.setTextIndent(indent);
        // Starts a new block each time and does not use the current one, so a document's first
        // block, or the one after a table, stays empty in front of these paragraphs.
        c.insertBlock(format);
        c.insertText(Words.repeated(2));
    };
    auto table = [&](QTextTableFormat format, bool cellBorders) {
        QTextTable* t = c.insertTable(4, 3, format);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 3; ++col) {
                QTextTableCell cell = t->cellAt(r, col);
                if (cellBorders) {
                    QTextTableCellFormat cf = cell.format().toTableCellFormat();
                    cf.setTopBorder(1);
                    cf.setTopBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    cf.setBottomBorder(2);
                    cf.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    cf.setVerticalAlignment(col == 2 ? QTextCharFormat::AlignBottom : QTextCharFormat::AlignMiddle);
                    cf.setLeftPadding(4);
                    cell.setFormat(cf);
                }
                // Lengths vary from cell to cell so that rows have cells of different height: cell
                // (3,1) has index 10, and 10 + 170 % 120 gives 60 characters.
                cell.firstCursorPosition().insertText(Words.left(10 + (r * 3 + col) * 17 % 120));
            }
        // Merged after filling, so the spanning cells hold the text of both cells they cover. One
        // spans two columns in the first row, the other two rows in the last column.
        t->mergeCells(0, 0, 1, 2);
        t->mergeCells(1, 2, 2, 1);
        // The nested table gets the same format as the outer one, so border, spacing and any
        // fixed, percentage or aligned widths are also exercised inside a cell.
        t->cellAt(3, 1).lastCursorPosition().insertTable(2, 2, format)->cellAt(1, 1).firstCursorPosition().insertText(
            QStringLiteral("nested"));
        QTextImageFormat image;
        image.setName(ImageName);
        image.setWidth(40);
        image.setHeight(30);
        t->cellAt(2, 0).lastCursorPosition().insertImage(image);
        c.setPosition(t->lastPosition() + 1);
    };
    if (kind == "margins") {
        // Tops grow from 0 to 12.5 while bottoms go 0, 3.3, 6.6 and round again, so that either
        // neighbour's margin can be the larger where two meet. The first-line indent alternates
        // between -3 and 12.5, covering the negative case too.
        for (int i = 0; i < 6; ++i)
            paragraph(i * 2.5, 3.3 * (i % 3), i % 2 ? 12.5 : -3);
    } else if (kind == "lists") {
        QTextListFormat numbered;
        numbered.setStyle(QTextListFormat::ListDecimal);
        c.insertText(Words);
        c.createList(numbered);
        for (int i = 0; i < 3; ++i) {
            // Without a format of its own the new block takes over the current one's, list
            // membership included, so these three become items 2 to 4.
            c.insertBlock();
            c.insertText(Words.left(40));
        }
        // A block format started from nothing, and therefore not part of the numbered list; the
        // paragraph becomes the single item of the bulleted list made below.
        QTextBlockFormat fixed;
        fixed.setLineHeight(22, QTextBlockFormat::FixedHeight);
        fixed.setIndent(1);
        c.insertBlock(fixed);
        c.insertText(Words.repeated(2));
        QTextListFormat bullets;
        bullets.setStyle(QTextListFormat::ListDisc);
        c.createList(bullets);
    } else if (kind == "separate borders") {
        QTextTableFormat format;
        format.setBorder(2);
        format.setCellSpacing(4);
        format.setCellPadding(2);
        format.setAlignment(Qt::AlignHCenter);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 80));
        paragraph(4, 6, 0);
        table(format, false);
        // The separator forces a second line inside the paragraph after the table, so the text
        // stands one line lower without a new block.
        c.insertText(QString(QChar::LineSeparator) + QStringLiteral("after the table"));
    } else if (kind == "collapsed borders") {
        QTextTableFormat format;
        format.setBorderCollapse(true);
        format.setBorder(1);
        format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 120),
                                          QTextLength(QTextLength::PercentageLength, 30), QTextLength()});
        format.setAlignment(Qt::AlignRight);
        table(format, true);
        paragraph(0, 0, 0);
    }
}

// Draws through the layout alone, with no view that could scroll or add a caret. The clip covers
// the whole picture, so a layout that works on demand has to lay out and paint everything, and
// both documents get the same colours.
QImage drawnBy(QTextDocument& doc, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), size);
    context.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&painter, context);
    return image;
}

} // namespace

void TestLazyDocumentLayout::smallDocumentLooksAsQtDrawsIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("width");
    QTest::newRow("paragraph margins collapse, text indents, 500 px") << "margins" << 500;
    QTest::newRow("numbered and bulleted lists, fixed line height, 300 px") << "lists" << 300;
    QTest::newRow("table of separate borders, spans, nested table, picture, 500 px") << "separate borders" << 500;
    QTest::newRow("table of collapsed cell borders, fixed and % columns, 833 px") << "collapsed borders" << 833;
    QTest::newRow("table of collapsed cell borders too wide for 200 px") << "collapsed borders" << 200;
}

void TestLazyDocumentLayout::smallDocumentLooksAsQtDrawsIt()
{
    // Every document gets the lazy layout: a small one must look exactly as
    // Qt's own layout draws it.
    QFETCH(QString, kind);
    QFETCH(int, width);
    QTextDocument qt;
    fillSmallDocument(qt, kind);
    QTextDocument doc;
    fillSmallDocument(doc, kind);
    // Even a document this small has to qualify; otherwise the test would compare Qt's layout with
    // itself.
    QVERIFY(wantsLazyLayout(doc));
    installLazyLayout(doc);
    qt.setTextWidth(width);
    doc.setTextWidth(width);
    const QSizeF size = qt.documentLayout()->documentSize();
    // One more pixel than the truncated height, so that a fractional last line is not cut off.
    const QImage theirs = drawnBy(qt, QSize(width, int(size.height()) + 1));
    const QImage ours = drawnBy(doc, theirs.size());
    // Compared after drawing on purpose: the paint has laid everything out by now, so the size is
    // exact and no longer an estimate.
    QCOMPARE(doc.documentLayout()->documentSize(), size);
    // Counts pixels that differ at all, with no tolerance, as both pictures come from the same
    // fonts on the same machine.
    int differing = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            differing += ours.pixel(x, y) != theirs.pixel(x, y);
    QCOMPARE(differing, 0);
}

void TestLazyDocumentLayout::overlongWordWrapsAnywhere()
{
    // A paragraph made of one long word is wrapped anywhere; prose keeps
    // wrapping at words.
    const QString word(60'000, QLatin1Char('x'));
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(paragraphText(0, 40'000));
    c.insertBlock();
    c.insertText(word);
    auto* layout = new LazyDocumentLayout(&doc);
    layout->setBackgroundLayoutEnabled(false);
    doc.setDocumentLayout(layout);
    // A height of -1 means one endless page, so that just the width of 700 matters.
    doc.setPageSize(QSizeF(700, -1));
    const QTextBlock prose = doc.firstBlock();
    const QTextBlock longWord = prose.next();
    // Asking for a block's rectangle lays that block out exactly. The wrap mode is chosen on the
    // way, so it can't be read from the block's layout before this.
    layout->blockBoundingRect(prose);
    layout->blockBoundingRect(longWord);
    QCOMPARE(prose.layout()->textOption().wrapMode(), doc.defaultTextOption().wrapMode());
    QCOMPARE(longWord.layout()->textOption().wrapMode(), QTextOption::WrapAnywhere);
    QVERIFY(longWord.layout()->lineCount() > 100);
    // The word is broken, not left to overflow the page.
    QVERIFY(longWord.layout()->lineAt(0).naturalTextWidth() <= 700);
}

void TestLazyDocumentLayout::wordsBrokenLineByLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("anywhere");
    QTest::addColumn<int>("runLength");   // bold and plain in turn; 0: one run
    QTest::newRow("20,000 × W at 200 pt in 400 px: a glyph a line → anywhere")
        << QString(20'000, QLatin1Char('W')) << 200.0 << 400 << true << 0;
    // 100 words of 40 equal letters, a to z in turn, each followed by a space: 4,100 characters in
    // which a break chance comes often, unlike in the single-word cases.
    QString words;
    for (int i = 0; i < 100; ++i)
        words += QString(40, QChar(u'a' + i % 26)) + QLatin1Char(' ');
    QTest::newRow("100 words of 40 letters in 120 px → at words, as Qt") << words << 12.0 << 120 << false << 0;
    QTest::newRow("a word of 6,000 letters, bold every other two, in 400 px → anywhere")
        << QString(6'000, QLatin1Char('a')) << 12.0 << 400 << true << 2;
    QTest::newRow("the same word in one run → at words, as Qt")
        << QString(6'000, QLatin1Char('a')) << 12.0 << 400 << false << 0;
}

void TestLazyDocumentLayout::wordsBrokenLineByLine()
{
    // A paragraph too short to look unbreakable, whose lines hold a glyph
    // each, would have Qt's breaker scan the rest of its word for every
    // line; it goes on wrapping anywhere. Words broken at a narrow column
    // wrap as Qt wraps them.
    QFETCH(QString, text);
    QFETCH(qreal, pointSize);
    QFETCH(int, width);
    QFETCH(bool, anywhere);
    QFETCH(int, runLength);
    QTextCharFormat format;
    format.setFontPointSize(pointSize);
    QTextCharFormat bold = format;
    bold.setFontWeight(QFont::Bold);
    QTextDocument qt;
    QTextDocument doc;
    // Both documents get the same text and runs. The one with Qt's layout is consulted just for
    // the rows that expect wrapping at words.
    for (QTextDocument* d : {&qt, &doc}) {
        QTextCursor cursor(d);
        if (runLength == 0) {
            cursor.insertText(text, format);
            continue;
        }
        // For a run length of 2, characters 0 and 1 are plain, 2 and 3 bold, 4 and 5 plain again,
        // which cuts the 6,000 letters into 3,000 runs without giving the word a place to break.
        for (qsizetype at = 0; at < text.size(); at += runLength)
            cursor.insertText(text.mid(at, runLength), (at / runLength) % 2 ? bold : format);
    }
    auto* layout = new LazyDocumentLayout(&doc);
    layout->setBackgroundLayoutEnabled(false);
    doc.setDocumentLayout(layout);
    doc.setPageSize(QSizeF(width, -1));
    layout->blockBoundingRect(doc.firstBlock());
    const QTextLayout* lines = doc.firstBlock().layout();
    QCOMPARE(lines->textOption().wrapMode() == QTextOption::WrapAnywhere, anywhere);
    // The lines must cover the text without gap or overlap: each starts where the one before
    // ended, none is empty, and the lengths add up to the whole text. A switch of wrap mode half
    // way through a paragraph could break this.
    int covered = 0;
    for (int l = 0; l < lines->lineCount(); ++l) {
        QCOMPARE(lines->lineAt(l).textStart(), covered);
        QVERIFY(lines->lineAt(l).textLength() > 0);
        covered += lines->lineAt(l).textLength();
    }
    QCOMPARE(covered, text.size());
    // The line count is compared where lines break at words, as Qt's default does. Where breaking
    // went over to anywhere, Qt's count is not the measure.
    if (!anywhere) {
        qt.setPageSize(QSizeF(width, -1));
        qt.documentLayout()->blockBoundingRect(qt.firstBlock());
        QCOMPARE(lines->lineCount(), qt.firstBlock().layout()->lineCount());
    }
}

void TestLazyDocumentLayout::selectionScrollsIntoView_data()
{
    QTest::addColumn<double>("where");
    QTest::addColumn<bool>("inTable");
    QTest::newRow("block near the end") << 0.995 << false;
    QTest::newRow("block in the middle") << 0.5 << false;
    QTest::newRow("second block") << 0.0001 << false;
    QTest::newRow("cell of the table") << 0.0 << true;
}

void TestLazyDocumentLayout::selectionScrollsIntoView()
{
    QFETCH(double, where);
    QFETCH(bool, inTable);
    Fixture f = makeDocument(10000, 200);
    QVERIFY(f.doc->characterCount() > 1'900'000);
    View v = showDocument(f.doc.get());
    QTextEdit& edit = *v.edit;
    // Showing the document may lay out less than a tenth of it, or the later check that scrolling
    // was cheap would have nothing to say.
    QVERIFY(v.layout->statistics().exactItems < v.layout->statistics().items / 10);

    QTextCursor cursor(f.doc.get());
    // The cell case replaces the cursor altogether: it selects the first four characters of cell
    // (2,0), two thirds down the document, so the scroll target lies inside a frame and not in a
    // top-level paragraph.
    if (inTable) {
        cursor = f.table->cellAt(2, 0).firstCursorPosition();
        cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 4);
    } else {
        const QTextBlock block = f.doc->findBlockByNumber(int(where * f.doc->blockCount()) + 1);
        // Selects characters 50 to 55. Even the Chinese paragraphs have 94 characters here, so the
        // range stays within one block.
        cursor.setPosition(block.position() + 50);
        cursor.setPosition(block.position() + 56, QTextCursor::KeepAnchor);
    }
    const QString selected = cursor.selectedText();
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    QCoreApplication::processEvents();

    QCOMPARE(edit.textCursor().selectedText(), selected);
    // Read after the events have run: laying out the target can correct estimates above it and so
    // move both the text and the scroll bar.
    const QRect cursorRect = edit.cursorRect();
    QVERIFY2(edit.viewport()->rect().contains(cursorRect),
             qPrintable(QStringLiteral("cursor %1,%2 viewport height %3")
                            .arg(cursorRect.x())
                            .arg(cursorRect.y())
                            .arg(edit.viewport()->height())));
    const QScrollBar* bar = edit.verticalScrollBar();
    // The bar's position has to agree with the place in the document, not just the caret be in
    // sight: a target at 99.5 % must leave the bar in the last twentieth.
    if (where > 0.9) {
        QVERIFY2(bar->value() > bar->maximum() * 0.95,
                 qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
    }
    // Only what was needed got laid out.
    QVERIFY(v.layout->statistics().exactItems < v.layout->statistics().items / 10);

    // The paint shows the selection's highlight where the cursor is.
    const QImage shot = edit.viewport()->grab().toImage();
    const QColor highlight = edit.palette().color(QPalette::Highlight);
    int highlighted = 0;
    // The whole width of the caret's line is searched for the exact highlight colour. Pixels of
    // the letters on it don't match and aren't counted, so the limit is well below the area of six
    // selected characters.
    const QRect line(0, cursorRect.top(), shot.width(), cursorRect.height());
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == highlight)
                ++highlighted;
    QVERIFY2(highlighted > 20, qPrintable(QString::number(highlighted)));
}

void TestLazyDocumentLayout::scrollBarToEndShowsEnd()
{
    Fixture f = makeDocument(10000, 200);
    QTextCursor end(f.doc.get());
    // The marker is appended before the layout exists, so this is plain building and no edit that
    // the layout has to follow.
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral(" THE END"));
    View v = showDocument(f.doc.get());
    QTextEdit& edit = *v.edit;
    QScrollBar* bar = edit.verticalScrollBar();
    bar->setValue(bar->maximum());
    // The grab paints the end for the first time, which replaces estimates there by exact heights.
    // The document may grow or shrink with that, and the bar has to be at its new maximum
    // afterwards.
    const QImage shot = edit.viewport()->grab().toImage();
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());

    const QTextBlock last = f.doc->lastBlock();
    const QRect lastRect = toViewport(edit, v.layout->blockBoundingRect(last));
    // The last block must start inside the view and end no lower than its edge. One pixel is
    // allowed for because toViewport() rounds outwards.
    QVERIFY2(edit.viewport()->rect().contains(lastRect.topLeft()) && lastRect.bottom() <= edit.viewport()->height() + 1,
             qPrintable(QStringLiteral("last block at %1..%2, viewport %3")
                            .arg(lastRect.top())
                            .arg(lastRect.bottom())
                            .arg(edit.viewport()->height())));
    QVERIFY(inkPixels(shot, lastRect, edit.palette().color(QPalette::Base)) > 50);
}

void TestLazyDocumentLayout::hitTestRoundTrip_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("first block") << "first";
    QTest::newRow("block in the middle") << "middle";
    QTest::newRow("last block") << "last";
    QTest::newRow("block with the picture") << "image";
    QTest::newRow("block with margins (11th)") << "margins";
    QTest::newRow("Chinese block") << "chinese";
    QTest::newRow("cell of the table") << "cell";
    QTest::newRow("cell of the nested table") << "nested";
}

void TestLazyDocumentLayout::hitTestRoundTrip()
{
    QFETCH(QString, which);
    Fixture f = makeDocument(3000, 300);
    View v = showDocument(f.doc.get());
    // Paragraph 97 × 20 + 5 = 1,945 lies before the table at 2,000, so its block number is its
    // paragraph number, and 1,945 is no multiple of 7, which would have made it a bold one. The
    // margin search starts at 2,200, past the table. One position before the end of cell (2,2)
    // falls into the nested table, as just an empty paragraph follows that.
    QTextBlock block;
    if (which == "first")
        block = f.doc->firstBlock();
    else if (which == "middle")
        block = f.doc->findBlockByNumber(f.doc->blockCount() / 2);
    else if (which == "last")
        block = f.doc->lastBlock();
    else if (which == "image")
        block = f.doc->findBlockByNumber(f.imageBlock);
    else if (which == "margins")
        for (block = f.doc->findBlockByNumber(2200); block.blockFormat().topMargin() == 0; block = block.next()) {}
    else if (which == "chinese")
        block = f.doc->findBlockByNumber(97 * 20 + 5);
    else if (which == "cell")
        block = f.table->cellAt(1, 0).firstCursorPosition().block();
    else
        block = f.doc->findBlock(f.table->cellAt(2, 2).lastCursorPosition().position() - 1);
    QVERIFY(block.isValid());
    if (which == "margins")
        QCOMPARE(block.blockFormat().topMargin(), 6.0);
    if (which == "chinese")
        QVERIFY(block.text().startsWith(Chinese.left(5)));

    const QRectF rect = v.layout->blockBoundingRect(block);
    QVERIFY(rect.isValid());
    QVERIFY(rect.height() > 5);
    // Goes there and back: the block gives a rectangle, and a fuzzy hit at its centre, which takes
    // the nearest text when it meets none, must lead to the same block.
    const int hit = v.layout->hitTest(rect.center(), Qt::FuzzyHit);
    QVERIFY(hit >= 0);
    QCOMPARE(f.doc->findBlock(hit).blockNumber(), block.blockNumber());
    // A block further down lies further down.
    const QTextBlock next = block.next();
    // Left out for cells, since the block after a cell's may be its neighbour in the same row, at
    // the same height. The half pixel allows for rounding.
    if (next.isValid() && which != "cell" && which != "nested")
        QVERIFY(v.layout->blockBoundingRect(next).top() >= rect.bottom() - 0.5);
}

void TestLazyDocumentLayout::typingEditsAndKeepsLayout()
{
    Fixture f = makeDocument(10000, 200);
    View v = showDocument(f.doc.get());
    QTextEdit& edit = *v.edit;
    const int blocks = f.doc->blockCount();
    // Far from what the first paint laid out, so the edit happens at a place whose surroundings
    // were estimates until the scroll.
    const QTextBlock target = f.doc->findBlockByNumber(blocks - 20);
    const int number = target.blockNumber();
    QTextCursor cursor(target);
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    // Kept to prove that an edit changes the layout's items one by one: the new paragraph must add
    // exactly one, and joining it again must take exactly one away.
    const auto itemsBefore = v.layout->statistics().items;

    QTest::keyClicks(edit.viewport(), QStringLiteral(" typed words"));
    QTest::keyClick(edit.viewport(), Qt::Key_Return);
    QTest::keyClicks(edit.viewport(), QStringLiteral("new paragraph"));

    QVERIFY(f.doc->findBlockByNumber(number).text().endsWith(QStringLiteral(" typed words")));
    const QTextBlock added = f.doc->findBlockByNumber(number + 1);
    QCOMPARE(added.text(), QStringLiteral("new paragraph"));
    QCOMPARE(f.doc->blockCount(), blocks + 1);
    QCOMPARE(v.layout->statistics().items, itemsBefore + 1);

    const QRectF above = v.layout->blockBoundingRect(f.doc->findBlockByNumber(number));
    const QRectF rect = v.layout->blockBoundingRect(added);
    // The new paragraph has to lie below the one it was split from, which fails if the old block's
    // rectangle is kept from before the edit.
    QVERIFY(rect.top() >= above.bottom() - 0.5);
    QCOMPARE(f.doc->findBlock(v.layout->hitTest(rect.center(), Qt::FuzzyHit)).blockNumber(), number + 1);
    QVERIFY(edit.viewport()->rect().contains(edit.cursorRect()));

    // Backspace over the paragraph break joins the paragraphs again.
    for (int i = 0; i < int(QStringLiteral("new paragraph").size()) + 1; ++i)
        QTest::keyClick(edit.viewport(), Qt::Key_Backspace);
    // 13 letters and the paragraph break make 14 presses. Afterwards the number of blocks and of
    // items must be back where they were.
    QCOMPARE(f.doc->blockCount(), blocks);
    QCOMPARE(v.layout->statistics().items, itemsBefore);
    const QImage shot = edit.viewport()->grab().toImage();
    QVERIFY(inkPixels(shot, toViewport(edit, v.layout->blockBoundingRect(f.doc->findBlockByNumber(number))),
                      edit.palette().color(QPalette::Base))
            > 50);
}

void TestLazyDocumentLayout::typingInTableCell()
{
    Fixture f = makeDocument(600, 200);
    View v = showDocument(f.doc.get());
    QTextEdit& edit = *v.edit;
    edit.setTextCursor(f.table->cellAt(1, 0).lastCursorPosition());
    edit.ensureCursorVisible();
    // Taken before typing: the table has to grow downwards from an unchanged top while one of its
    // cells wraps to more lines.
    const QRectF before = v.layout->frameBoundingRect(f.table);
    QTest::keyClicks(edit.viewport(), Words.repeated(3) + QStringLiteral("so that it has to wrap"));
    QVERIFY(f.table->cellAt(1, 0).firstCursorPosition().block().text().endsWith(QStringLiteral("has to wrap")));
    const QRectF after = v.layout->frameBoundingRect(f.table);
    QCOMPARE(after.top(), before.top());
    QVERIFY(after.height() > before.height() + 30);
    const QTextBlock cellBlock = f.table->cellAt(1, 0).firstCursorPosition().block();
    QVERIFY(v.layout->blockBoundingRect(cellBlock).height() > 50);
    // The lines are read from the block's own layout, which shows that the cell was wrapped again
    // at its column's width and not just given more height.
    QVERIFY(cellBlock.layout()->lineCount() > 3);
    QVERIFY(edit.viewport()->rect().contains(edit.cursorRect()));
    const QImage shot = edit.viewport()->grab().toImage();
    QVERIFY(inkPixels(shot, toViewport(edit, after), edit.palette().color(QPalette::Base)) > 100);
}

void TestLazyDocumentLayout::paintsText()
{
    Fixture f = makeDocument(3000, 200);
    View v = showDocument(f.doc.get());
    const QImage shot = v.edit->viewport()->grab().toImage();
    const QColor base = v.edit->palette().color(QPalette::Base);
    const QRect first = toViewport(*v.edit, v.layout->blockBoundingRect(f.doc->firstBlock()));
    QVERIFY(first.height() > 5);
    QVERIFY(inkPixels(shot, first, base) > 100);
    // The document margin stays blank.
    QCOMPARE(inkPixels(shot, QRect(0, 0, shot.width(), 3), base), 0);
    QVERIFY(inkPixels(shot, shot.rect(), base) > 1000);
}

void TestLazyDocumentLayout::listMarkersShow()
{
    Fixture f = makeDocument(3000, 200);
    QTextCursor c(f.doc.get());
    QTextBlockFormat indented;
    indented.setLeftMargin(60);
    c.setBlockFormat(indented);
    View v = showDocument(f.doc.get());
    const QColor base = v.edit->palette().color(QPalette::Base);
    // Grabs the view and counts what is drawn left of the first paragraph's text. Run before and
    // after the paragraph becomes a list item, it measures the marker alone.
    auto marginInk = [&] {
        const QImage shot = v.edit->viewport()->grab().toImage();
        const QRect first = toViewport(*v.edit, v.layout->blockBoundingRect(f.doc->firstBlock()));
        // The document margin and the block's 60 pixels of indent, left of its text.
        const int textLeft = int(f.doc->documentMargin()) + 60;
        // Stops 2 pixels short of the text, so that a letter's smoothed edge is not taken for a
        // marker, and is 16 pixels high to cover the first line.
        return inkPixels(shot, QRect(0, first.top(), textLeft - 2, 16), base);
    };
    QCOMPARE(marginInk(), 0);
    // Made a list item, the paragraph shows its number in that margin.
    QTextListFormat numbered;
    numbered.setStyle(QTextListFormat::ListDecimal);
    // The default list indent would shift the text further right; with 0 it stays at the margin
    // that marginInk() measures against.
    numbered.setIndent(0);
    // The list is made while the view is showing, so the layout has to take up the change of
    // format and have the place painted again.
    c.createList(numbered);
    QVERIFY(marginInk() > 5);
}

void TestLazyDocumentLayout::tableAndImageRender()
{
    Fixture f = makeDocument(3000, 200);
    View v = showDocument(f.doc.get());
    QTextEdit& edit = *v.edit;
    QTextCursor cursor = f.table->cellAt(0, 0).firstCursorPosition();
    edit.setTextCursor(cursor);
    // Scrolls to 5 pixels above the table. Getting the table's rectangle lays it out, which is
    // also what gives the bar a sensible target.
    edit.verticalScrollBar()->setValue(int(v.layout->frameBoundingRect(f.table).top()) - 5);
    QCoreApplication::processEvents();

    // Asked for again after scrolling, because what was laid out on the way may have moved the
    // table.
    const QRect tableRect = toViewport(edit, v.layout->frameBoundingRect(f.table));
    QVERIFY(tableRect.height() > 40);
    QVERIFY(tableRect.intersects(edit.viewport()->rect()));
    const QImage shot = edit.viewport()->grab().toImage();
    QVERIFY(inkPixels(shot, tableRect, edit.palette().color(QPalette::Base)) > 200);
    // The picture in cell (1,1) and the one after the table are both drawn.
    const QRect cellRect = toViewport(edit, v.layout->blockBoundingRect(f.table->cellAt(1, 1).firstCursorPosition().block()));
    // More than half of the picture's 1,200 pixels must be red inside the cell, with 2 pixels of
    // slack around the block for rounding.
    QVERIFY2(redPixels(shot, cellRect.adjusted(-2, -2, 2, 2)) > 40 * 30 / 2, qPrintable(QString::number(redPixels(shot, cellRect))));
    const QRect imageBlock = toViewport(edit, v.layout->blockBoundingRect(f.doc->findBlockByNumber(f.imageBlock)));
    QVERIFY(imageBlock.height() >= 30);
    QVERIFY(redPixels(shot, imageBlock) > 40 * 30 / 2);
    // The nested table's cell text is there too.
    const QRect nestedRect = toViewport(edit, v.layout->frameBoundingRect(f.table->cellAt(2, 2).firstCursorPosition().currentTable()));
    QVERIFY(nestedRect.isValid());
    QVERIFY(tableRect.contains(nestedRect));
    // A click into a cell lands in that cell.
    const QRectF cell10 = v.layout->blockBoundingRect(f.table->cellAt(1, 0).firstCursorPosition().block());
    const int hit = v.layout->hitTest(cell10.center(), Qt::FuzzyHit);
    QCOMPARE(f.table->cellAt(hit).row(), 1);
    QCOMPARE(f.table->cellAt(hit).column(), 0);
}

void TestLazyDocumentLayout::estimateCloseToQtLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("paragraphs");
    QTest::newRow("400 × Latin 300 chars") << Words.repeated(2).left(300) << 400;
    QTest::newRow("400 × Latin 40 chars") << Words.left(40) << 400;
    QTest::newRow("400 × Chinese 120 chars") << Chinese.repeated(3).left(120) << 400;
}

void TestLazyDocumentLayout::estimateCloseToQtLayout()
{
    QFETCH(QString, text);
    QFETCH(int, paragraphs);
    QStringList lines;
    for (int i = 0; i < paragraphs; ++i)
        lines << text;
    const QString plain = lines.join(QLatin1Char('\n'));

    QTextDocument reference;
    reference.setPlainText(plain);
    // The same endless page, 800 wide, is set for both documents, so that the heights can be
    // compared at all.
    reference.setPageSize(QSizeF(800, -1));
    const qreal qtHeight = reference.documentLayout()->documentSize().height();

    QTextDocument doc;
    doc.setPlainText(plain);
    auto* layout = new LazyDocumentLayout(&doc);
    layout->setBackgroundLayoutEnabled(false);
    doc.setDocumentLayout(layout);
    doc.setPageSize(QSizeF(800, -1));
    // Nothing may have been laid out yet, or the height below would be partly exact and the test
    // would not measure the estimate.
    QCOMPARE(layout->statistics().exactItems, 0);
    const qreal estimated = layout->documentSize().height();
    // 0.8 is 1 / 1.25, so too low and too high are allowed by the same ratio: for 10,000 pixels by
    // Qt the estimate may lie between 8,000 and 12,500.
    QVERIFY2(estimated > qtHeight * 0.8 && estimated < qtHeight * 1.25,
             qPrintable(QStringLiteral("estimate %1, Qt %2").arg(estimated).arg(qtHeight)));
}

void TestLazyDocumentLayout::tableEstimateCloseToQtLayout()
{
    // Tables of three columns, one cell spanning two columns in every
    // table's first row and one spanning two rows, cells of varied length.
    auto fill = [](QTextDocument& doc) {
        // Builds the same 40 tables in whichever document it is given. Cell texts run from 20 to
        // 199 characters and shift with the table's number, so no two neighbouring tables have the
        // same row heights.
        QTextCursor c(&doc);
        for (int t = 0; t < 40; ++t) {
            c.insertText(QStringLiteral("Table %1").arg(t));
            QTextTableFormat format;
            format.setBorder(1);
            format.setCellPadding(2);
            QTextTable* table = c.insertTable(6, 3, format);
            for (int r = 0; r < 6; ++r)
                for (int col = 0; col < 3; ++col)
                    table->cellAt(r, col).firstCursorPosition().insertText(Words.left(20 + (r * 3 + col + t) * 17 % 180));
            table->mergeCells(0, 0, 1, 2);
            table->mergeCells(2, 2, 2, 1);
            c.setPosition(table->lastPosition() + 1);
        }
    };
    QTextDocument reference;
    fill(reference);
    reference.setPageSize(QSizeF(800, -1));
    const qreal qtHeight = reference.documentLayout()->documentSize().height();

    QTextDocument doc;
    fill(doc);
    auto* layout = new LazyDocumentLayout(&doc);
    layout->setBackgroundLayoutEnabled(false);
    doc.setDocumentLayout(layout);
    doc.setPageSize(QSizeF(800, -1));
    // Read before any table is asked for, so it rests on estimates. The loop at the end then lays
    // the tables out one after another and expects Qt's heights exactly.
    const qreal estimated = layout->documentSize().height();
    QVERIFY2(estimated > qtHeight * 0.8 && estimated < qtHeight * 1.25,
             qPrintable(QStringLiteral("estimate %1, Qt %2").arg(estimated).arg(qtHeight)));
    // Laid out, every table takes what Qt's layout gives it.
    int t = 0;
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        // Both documents came from the same fill, so their child frames stand in the same order
        // and can be paired by index.
        QTextFrame* other = reference.rootFrame()->childFrames().at(t++);
        QCOMPARE(layout->frameBoundingRect(frame).height(), reference.documentLayout()->frameBoundingRect(other).height());
    }
}

void TestLazyDocumentLayout::exactHeightMatchesQtLayout()
{
    // Once every block is laid out, the height is Qt's, for plain
    // paragraphs without collapsing margins.
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << paragraphText(i, 50 + (i * 37) % 400);
    const QString plain = lines.join(QLatin1Char('\n'));
    QTextDocument reference;
    reference.setPlainText(plain);
    reference.setPageSize(QSizeF(700, -1));
    const qreal qtHeight = reference.documentLayout()->documentSize().height();

    QTextDocument doc;
    doc.setPlainText(plain);
    auto* layout = new LazyDocumentLayout(&doc);
    layout->setBackgroundLayoutEnabled(false);
    doc.setDocumentLayout(layout);
    doc.setPageSize(QSizeF(700, -1));
    // Asks for each block once, which lays each of them out. What is left to compare is
    // arithmetic: the same heights in the same order must give the same total.
    for (QTextBlock b = doc.firstBlock(); b.isValid(); b = b.next())
        layout->blockBoundingRect(b);
    QCOMPARE(layout->statistics().exactItems, layout->statistics().items);
    QCOMPARE(layout->documentSize().height(), qtHeight);
    // The first, a middle and the last block: tops in the middle and at the end show that the
    // heights above add up, not just the total.
    for (int n : {0, 150, 299}) {
        const QRectF ours = layout->blockBoundingRect(doc.findBlockByNumber(n));
        const QRectF qts = reference.documentLayout()->blockBoundingRect(reference.findBlockByNumber(n));
        QCOMPARE(ours.top(), qts.top());
        QCOMPARE(ours.height(), qts.height());
    }
}

void TestLazyDocumentLayout::backgroundLayoutKeepsViewStill()
{
    Fixture f = makeDocument(2000, 200);
    View v = showDocument(f.doc.get(), false);
    QTextEdit& edit = *v.edit;
    QTextCursor cursor(f.doc->findBlockByNumber(1000));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    // Painting lays out what is in view before the caret's place is noted. Otherwise that first
    // paint, and not the background work, could be what moves it.
    edit.viewport()->grab();
    const QRect before = edit.cursorRect();
    QVERIFY(edit.viewport()->rect().contains(before));

    // Set up before the work is switched on, so that the signal can't be missed.
    QSignalSpy finished(v.layout, &LazyDocumentLayout::backgroundLayoutFinished);
    v.layout->setBackgroundLayoutEnabled(true);
    QVERIFY(finished.wait(60000));
    const auto stats = v.layout->statistics();
    QVERIFY(stats.finished);
    // More than one slice means that the work is given back to the event loop in between and
    // doesn't hold up the window until it is done.
    QVERIFY(stats.slices > 1);
    // All but at most the estimate just above the view are exact now...
    QVERIFY2(stats.exactItems >= stats.items - 1, qPrintable(QStringLiteral("%1 of %2").arg(stats.exactItems).arg(stats.items)));
    // ...and what the user looked at did not move.
    QCOMPARE(edit.cursorRect(), before);
}

void TestLazyDocumentLayout::pageWidthChangeReestimates()
{
    Fixture f = makeDocument(2000, 200);
    View v = showDocument(f.doc.get());
    const qreal wide = v.layout->documentSize().height();
    v.edit->resize(420, 437);
    QCoreApplication::processEvents();
    const qreal narrow = v.layout->documentSize().height();
    // At about half the width the text needs about twice the lines; 1.6 leaves room for
    // half-filled last lines and for the margins.
    QVERIFY2(narrow > wide * 1.6, qPrintable(QStringLiteral("%1 → %2").arg(wide).arg(narrow)));
    // A new width makes earlier line breaks invalid, and the new total must come from estimates
    // again and not from laying out some 2,000 paragraphs.
    QVERIFY(v.layout->statistics().exactItems < 100);
    QCOMPARE(v.layout->documentSize().width(), qreal(v.edit->viewport()->width()));
}

void TestLazyDocumentLayout::noWrapWidensDocument()
{
    Fixture f = makeDocument(600, 400);
    View v = showDocument(f.doc.get());
    const qreal wrapped = v.layout->documentSize().height();
    v.edit->setLineWrapMode(QTextEdit::NoWrap);
    v.edit->viewport()->grab();
    QCoreApplication::processEvents();
    // Paragraphs of 400 characters take several lines in the view but a single one without
    // wrapping, so the height has to fall clearly.
    QVERIFY2(v.layout->documentSize().height() < wrapped * 0.6,
             qPrintable(QStringLiteral("%1 → %2").arg(wrapped).arg(v.layout->documentSize().height())));
    QVERIFY(v.layout->documentSize().width() > 1500);
    // The bar's range comes from the document's width, so this shows that the view was told of the
    // new size and not just that the layout knows it.
    QVERIFY(v.edit->horizontalScrollBar()->maximum() > 500);
    // One holds a bold run and the other none, and both are longer than the view is wide. Equal
    // heights mean that both are on one line.
    QCOMPARE(v.layout->blockBoundingRect(f.doc->firstBlock()).height(),
             v.layout->blockBoundingRect(f.doc->firstBlock().next()).height());
}

// The paragraph after a table sits at the table's right edge, so that its
// caret can only be scrolled to when the document is as wide as the table,
// even when only that paragraph was asked about.
void TestLazyDocumentLayout::tableWiderThanPageWidensDocument()
{
    QTextDocument doc;
    doc.setPageSize(QSizeF(400, -1));
    QTextCursor c(&doc);
    c.insertText(QStringLiteral("before"));
    QTextTableFormat format;
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 900),
                                      QTextLength(QTextLength::FixedLength, 900)});
    c.insertTable(2, 2, format)->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("cell"));
    installLazyLayout(doc);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const QRectF after = layout->blockBoundingRect(doc.lastBlock());
    // Two columns of 900 pixels put the table's right edge beyond 1,800, and the paragraph after
    // it begins there.
    QVERIFY2(after.left() > 1800, qPrintable(QString::number(after.left())));
    QVERIFY2(layout->documentSize().width() > after.left(),
             qPrintable(QStringLiteral("%1 ≤ %2").arg(layout->documentSize().width()).arg(after.left())));
}

void TestLazyDocumentLayout::installedInWorkerThread()
{
    // The loader builds the document, and may install the layout, off the
    // GUI thread; the view gets both when they are done.
    Fixture f;
    // Taken here because currentThread() inside the worker's function would name the worker.
    QThread* gui = QThread::currentThread();
    std::unique_ptr<QThread> worker(QThread::create([&] {
        f = makeDocument(2000, 200);
        installLazyLayout(*f.doc);
        // A QObject can be pushed to another thread only from the one it lives in, so this has to
        // be the worker's last step. The layout goes along with its document, which the thread
        // check below confirms.
        f.doc->moveToThread(gui);
    }));
    worker->start();
    // The fixture is written by the worker and read here without a lock, so nothing may touch it
    // before the worker has ended.
    QVERIFY(worker->wait(60000));
    auto* layout = qobject_cast<LazyDocumentLayout*>(f.doc->documentLayout());
    QVERIFY(layout);
    QCOMPARE(layout->thread(), gui);
    // Background layout is not switched on here: installLazyLayout() leaves it on, and its work
    // must run in the GUI thread's event loop after the move.
    QSignalSpy finished(layout, &LazyDocumentLayout::backgroundLayoutFinished);
    QTextEdit edit;
    edit.setDocument(f.doc.get());
    edit.resize(833, 437);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTextCursor cursor(f.doc->lastBlock());
    // Selects the whole last paragraph, so the view is sent to the end while the background work
    // may still be changing heights above it.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    QVERIFY(edit.viewport()->rect().contains(edit.cursorRect()));
    QVERIFY(finished.wait(60000));
    QVERIFY(layout->statistics().exactItems >= layout->statistics().items - 1);
}

void TestLazyDocumentLayout::scrollingKeepsShownTextStill_data()
{
    QTest::addColumn<int>("direction");
    QTest::newRow("1 px up × 300 → text moves down 300") << -1;
    QTest::newRow("1 px down × 300 → text moves up 300") << 1;
}

void TestLazyDocumentLayout::scrollingKeepsShownTextStill()
{
    // Scrolling a pixel at a time into text not laid out yet: the text
    // already on screen moves by exactly the scrolled distance.
    QFETCH(int, direction);
    Fixture f = makeDocument(6000, 200);
    // Capital Ws are much wider than the average letter the estimate
    // assumes, so these paragraphs get more lines than estimated.
    for (int i = 0; i < 6000; i += 3)
        QTextCursor(f.doc->findBlockByNumber(i)).insertText(QStringLiteral("WWWW WWW ").repeated(40));
    View v = showDocument(f.doc.get());
    QTextEdit& edit = *v.edit;
    QScrollBar* bar = edit.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    // Picks the text in the middle of the view as a probe. Its caret rectangle can be asked for
    // without moving the view's own cursor, which could scroll.
    const int position = edit.cursorForPosition(edit.viewport()->rect().center()).position();
    QTextCursor probe(f.doc.get());
    probe.setPosition(position);
    const QRect start = edit.cursorRect(probe);
    // One pixel at a time, so that some exposed strip ends exactly where a
    // laid-out paragraph begins. The probe leaves the view on the way; its
    // position still says where the text is drawn.
    for (int step = 1; step <= 300; ++step) {
        bar->setValue(bar->value() + direction);
        QCoreApplication::processEvents();
        // The distance is measured from the start and not from the step before, so a drift of a
        // single pixel is not forgiven later. Scrolling up has direction -1: after 10 steps the
        // text must be 10 pixels lower.
        QCOMPARE(edit.cursorRect(probe).top(), start.top() - direction * step);
    }
    // Makes sure that the 300 pixels really ran into new paragraphs; without any newly laid out
    // there would have been no correction to test.
    QVERIFY(v.layout->statistics().exactItems > 3);
}

void TestLazyDocumentLayout::drawContentsWithoutRectUsesPainterClip()
{
    Fixture f = makeDocument(3000, 200);
    auto* layout = new LazyDocumentLayout(f.doc.get());
    layout->setBackgroundLayoutEnabled(false);
    f.doc->setDocumentLayout(layout);
    f.doc->setPageSize(QSizeF(600, -1));
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // drawContents() is called without a rectangle, so the clip set on the painter is what tells
    // the layout where to stop: the top 300 pixels, fewer than 50 of some 3,000 items.
    painter.setClipRect(QRect(0, 0, 600, 300));
    f.doc->drawContents(&painter);
    painter.end();
    QVERIFY(inkPixels(image, image.rect(), Qt::white) > 500);
    QVERIFY(layout->statistics().exactItems < 50);
}

namespace {

// A table of `rows` rows and `columns` columns, each cell holding
// `paragraphs` short paragraphs, cell (r, 1) a nested 2 × 2 table if asked;
// a paragraph before and after it.
std::unique_ptr<QTextDocument> longTable(int rows, int columns, int paragraphs, bool nested)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc.get());
    c.insertText(QStringLiteral("Before the table"));
    QTextTableFormat format;
    format.setBorderCollapse(true);
    format.setBorder(1);
    QTextTable* table = c.insertTable(rows, columns, format);
    for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < columns; ++col) {
            QTextCursor cell = table->cellAt(r, col).firstCursorPosition();
            for (int p = 0; p < paragraphs; ++p) {
                if (p > 0)
                    cell.insertBlock();
                // Paragraph p gets 20 × p further characters, so the four in a cell range from a
                // bare label to a label and 60 characters.
                cell.insertText(QStringLiteral("row %1 cell %2 %3").arg(r).arg(col).arg(Words.left(20 * p)));
            }
            // The cursor stands at the end of the cell's text, so the nested table follows it. Its
            // last cell carries the row number, which tells rows apart when a test looks for one.
            if (nested && col == 1)
                cell.insertTable(2, 2)->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("nested %1").arg(r));
        }
    }
    c.setPosition(table->lastPosition() + 1);
    c.insertText(QStringLiteral("After the table"));
    return doc;
}

int highlightedPixels(QTextEdit& edit)
{
    const QImage shot = edit.viewport()->grab().toImage();
    const QColor highlight = edit.palette().color(QPalette::Highlight);
    // 200 pixels to either side of the caret are enough for a selection of four characters next to
    // it, and a highlight elsewhere in the view isn't counted.
    const QRect line = edit.cursorRect().adjusted(-200, 0, 200, 0).intersected(shot.rect());
    int highlighted = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            highlighted += shot.pixelColor(x, y) == highlight;
    return highlighted;
}

} // namespace

void TestLazyDocumentLayout::longTableLaysOutWhatIsShown_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<bool>("nested");
    QTest::newRow("50,000 rows × 2 short cells") << 50'000 << 2 << 1 << false;
    QTest::newRow("2,000 rows × 3 cells of 4 paragraphs") << 2'000 << 3 << 4 << false;
    QTest::newRow("2,000 rows, a nested 2 × 2 table in each") << 2'000 << 2 << 1 << true;
}

void TestLazyDocumentLayout::longTableLaysOutWhatIsShown()
{
    // A row is laid out when it is shown: the first paint and a jump to the
    // end lay out a screenful each, whatever the length of the table.
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, paragraphs);
    QFETCH(bool, nested);
    auto doc = longTable(rows, columns, paragraphs, nested);
    View v = showDocument(doc.get());
    const auto first = v.layout->statistics();
    // At least one item per row: a table is not a single item, which is what allows its rows to be
    // laid out one at a time.
    QVERIFY2(first.items >= rows, qPrintable(QString::number(first.items)));
    // More than 5 shows that the visible rows were laid out, and fewer than 60 that the work
    // follows the height of the view and not the 2,000 or 50,000 rows.
    QVERIFY2(first.exactItems > 5 && first.exactItems < 60, qPrintable(QString::number(first.exactItems)));
    QVERIFY(inkPixels(v.edit->viewport()->grab().toImage(), v.edit->viewport()->rect(), v.edit->palette().color(QPalette::Base)) > 500);

    QTest::keyClick(v.edit->viewport(), Qt::Key_End, Qt::ControlModifier);
    const QImage shot = v.edit->viewport()->grab().toImage();
    QVERIFY(v.edit->viewport()->rect().contains(v.edit->cursorRect()));
    // The view shows the cursor, not quite the document's bottom margin.
    QScrollBar* bar = v.edit->verticalScrollBar();
    QVERIFY2(bar->value() > bar->maximum() - 10, qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
    // The jump may cost another screenful but not the rows passed over, so the limit is relative
    // to the count after the first paint.
    QVERIFY(v.layout->statistics().exactItems < first.exactItems + 60);
    // The last row is drawn just above the paragraph after the table.
    auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().constFirst());
    const QRect lastCell = toViewport(*v.edit, v.layout->blockBoundingRect(table->cellAt(rows - 1, 0).firstCursorPosition().block()));
    QVERIFY2(v.edit->viewport()->rect().contains(lastCell.center()), qPrintable(QStringLiteral("%1,%2").arg(lastCell.x()).arg(lastCell.y())));
    QVERIFY(inkPixels(shot, lastCell, v.edit->palette().color(QPalette::Base)) > 20);
}

void TestLazyDocumentLayout::hitInLongTableScrollsIntoView_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("inNested");
    QTest::newRow("row 29,990 of 30,000, second cell") << 30'000 << 29'990 << 1 << false;
    QTest::newRow("row 15,000 of 30,000, first cell") << 30'000 << 15'000 << 0 << false;
    QTest::newRow("nested table in row 1,500 of 2,000") << 2'000 << 1'500 << 1 << true;
}

void TestLazyDocumentLayout::hitInLongTableScrollsIntoView()
{
    // A search hit inside a cell far down a long table is selected, scrolled
    // to and painted, and only rows near it are laid out on the way.
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, inNested);
    auto doc = longTable(rows, 2, 1, inNested);
    View v = showDocument(doc.get());
    auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().constFirst());
    QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
    if (inNested) {
        // The cell ends with the empty paragraph after the nested table, so one block back is the
        // nested table's last cell, the one with text in it. The two checks below confirm that the
        // cursor really arrived there.
        cursor = table->cellAt(row, column).lastCursorPosition();
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::StartOfBlock);
        QVERIFY(cursor.block().text().startsWith(QStringLiteral("nested")));
        QVERIFY(cursor.currentTable() != table);
    }
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 4);
    const QString selected = cursor.selectedText();
    v.edit->setTextCursor(cursor);
    v.edit->ensureCursorVisible();
    QCoreApplication::processEvents();
    QCOMPARE(v.edit->textCursor().selectedText(), selected);
    QVERIFY2(v.edit->viewport()->rect().contains(v.edit->cursorRect()),
             qPrintable(QStringLiteral("cursor at %1").arg(v.edit->cursorRect().y())));
    QVERIFY2(highlightedPixels(*v.edit) > 20, qPrintable(QString::number(highlightedPixels(*v.edit))));
    // Getting the position of a row far down must use the estimates of those above it; 200 leaves
    // room for the first paint, the jump and the rows around the target.
    QVERIFY2(v.layout->statistics().exactItems < 200, qPrintable(QString::number(v.layout->statistics().exactItems)));
    // A click on the hit lands in its cell.
    const int hit = v.layout->hitTest(v.layout->blockBoundingRect(cursor.block()).center(), Qt::FuzzyHit);
    QCOMPARE(doc->findBlock(hit).blockNumber(), cursor.block().blockNumber());
}

void TestLazyDocumentLayout::coordinatesStayInsideInt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("20,000 paragraphs of 200,000 px lines") << "lines";
    QTest::newRow("paragraphs with margins of 1e12 px") << "margins";
    QTest::newRow("table cells with paddings of 1e12 px") << "paddings";
    QTest::newRow("a table of fixed columns 1e12 px wide") << "columns";
}

void TestLazyDocumentLayout::coordinatesStayInsideInt()
{
    // Whatever the formats say, every coordinate the layout hands out is
    // finite and fits an int, and the view can still go to the end.
    QFETCH(QString, kind);
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    if (kind == "lines" || kind == "margins") {
        QTextBlockFormat format;
        if (kind == "lines")
            format.setLineHeight(200'000, QTextBlockFormat::FixedHeight);
        else
            format.setTopMargin(1e12), format.setBottomMargin(1e12);
        // The first block exists already and is formatted in place; the others get the format as
        // they are inserted.
        c.setBlockFormat(format);
        for (int i = 0; i < 20'000; ++i) {
            if (i > 0)
                c.insertBlock(format);
            c.insertText(QStringLiteral("paragraph %1").arg(i));
        }
    } else {
        // The table kinds put the huge values where widths and row heights are worked out: two
        // columns of 1e12 pixels, or 200 rows with that much padding above and below their text.
        QTextTableFormat format;
        if (kind == "columns")
            format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 1e12), QTextLength(QTextLength::FixedLength, 1e12)});
        else
            format.setCellPadding(1e12);
        QTextTable* table = c.insertTable(200, 2, format);
        for (int r = 0; r < 200; ++r)
            table->cellAt(r, 1).firstCursorPosition().insertText(QStringLiteral("row %1").arg(r));
        c.setPosition(table->lastPosition() + 1);
        c.insertText(QStringLiteral("the end"));
    }
    View v = showDocument(&doc);
    // Finiteness is tested first because infinity and NaN can come out of sums and differences of
    // huge values. The limit is 2,147,483,647 on either side of zero.
    auto insideInt = [](qreal value) { return std::isfinite(value) && std::abs(value) <= std::numeric_limits<int>::max(); };
    auto rectInsideInt = [&](const QRectF& r) {
        return insideInt(r.left()) && insideInt(r.top()) && insideInt(r.right()) && insideInt(r.bottom());
    };
    QTest::keyClick(v.edit->viewport(), Qt::Key_End, Qt::ControlModifier);
    QScrollBar* bar = v.edit->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Limiting the coordinates must not cut off the end: the key still has to bring the bar to
    // within 10 of its maximum.
    QVERIFY2(bar->value() > bar->maximum() - 10, qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
    const QSizeF size = v.layout->documentSize();
    QVERIFY2(insideInt(size.width()) && insideInt(size.height()),
             qPrintable(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height())));
    QVERIFY(rectInsideInt(v.layout->blockBoundingRect(doc.lastBlock())));
    QVERIFY(rectInsideInt(v.layout->frameBoundingRect(doc.rootFrame())));
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        QVERIFY(rectInsideInt(v.layout->frameBoundingRect(frame)));
    // A point one pixel above the bottom edge must still give a position in the text, so
    // hit-testing has to work with the limited coordinates too.
    QVERIFY(v.layout->hitTest(QPointF(10, size.height() - 1), Qt::FuzzyHit) >= 0);
}

void TestLazyDocumentLayout::documentPastScrollRangeShowsAllOfIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("200 paragraphs 2e7 px apart → 4e9 px") << "margins";
    QTest::newRow("20,000 lines of 200,000 px → 4e9 px") << "lines";
}

void TestLazyDocumentLayout::documentPastScrollRangeShowsAllOfIt()
{
    // Twice what an int can hold: the end, the middle and the start are all
    // reached and drawn, from the keyboard, a search's scroll and the
    // scroll bar, and the caret is where a click on it lands.
    QFETCH(QString, kind);
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QTextBlockFormat format;
    // Both kinds come to 4e9 pixels, 200 × 2e7 from margins and 20,000 × 200,000 from line
    // heights, against 2,147,483,647 for the largest int. The first has few items very far apart,
    // the second many items each much taller than the view.
    int paragraphs = 0;
    if (kind == "margins") {
        format.setTopMargin(2e7);
        paragraphs = 200;
    } else {
        format.setLineHeight(200'000, QTextBlockFormat::FixedHeight);
        paragraphs = 20'000;
    }
    QTextCursor c(&doc);
    c.setBlockFormat(format);
    for (int i = 0; i < paragraphs; ++i) {
        if (i > 0)
            c.insertBlock(format);
        c.insertText(QStringLiteral("paragraph %1 of many").arg(i));
    }
    std::unique_ptr<TRichEdit> edit = showInRichEdit(doc);
    auto insideInt = [](const QRectF& r) {
        return std::isfinite(r.top()) && std::isfinite(r.bottom()) && std::abs(r.top()) <= std::numeric_limits<int>::max()
            && std::abs(r.bottom()) <= std::numeric_limits<int>::max();
    };
    // Sends the caret's own place back through the hit test. A mismatch means that drawing and
    // clicking disagree about which part of the document is showing.
    auto atCaret = [&] { return edit->cursorForPosition(edit->cursorRect().center()).blockNumber(); };

    QTest::keyClick(edit.get(), Qt::Key_End, Qt::ControlModifier);
    // The count includes the separator that ends the last paragraph, so the last position a cursor
    // can take is one less.
    QCOMPARE(edit->textCursor().position(), doc.characterCount() - 1);
    QVERIFY(caretShown(*edit));
    QCOMPARE(atCaret(), paragraphs - 1);
    QVERIFY(insideInt(doc.documentLayout()->blockBoundingRect(doc.lastBlock())));
    QVERIFY(insideInt(doc.documentLayout()->frameBoundingRect(doc.rootFrame())));

    QTest::keyClick(edit.get(), Qt::Key_PageUp);
    // Just less than the last, not a particular number: how far a page goes depends on the view's
    // height and on the kind of document.
    QVERIFY(edit->textCursor().blockNumber() < paragraphs - 1);
    QVERIFY(caretShown(*edit));
    QTest::keyClick(edit.get(), Qt::Key_PageDown);
    QCOMPARE(edit->textCursor().blockNumber(), paragraphs - 1);
    QVERIFY(caretShown(*edit));

    for (int block : {paragraphs / 2, 0}) {
        // The way a search result is shown: start, length, then scroll. The 9 characters are the
        // word "paragraph" that each block begins with, and the middle comes before the start, so
        // the view has to jump twice.
        edit->setSelStart(doc.findBlockByNumber(block).position());
        edit->setSelLength(9);
        edit->ScrollCaret();
        QVERIFY2(caretShown(*edit), qPrintable(QStringLiteral("paragraph %1").arg(block)));
        QCOMPARE(atCaret(), block);
    }

    // The scroll bar pulled to its end again and again reaches the
    // document's, a window at a time.
    QScrollBar* bar = edit->verticalScrollBar();
    // Asks which paragraph lies at the bottom left corner of the view, so the test depends on what
    // is shown there and not on the bar's value.
    auto lastInSight = [&] {
        return edit->cursorForPosition(edit->viewport()->rect().bottomLeft()).blockNumber() == paragraphs - 1;
    };
    // Counted so that a bar which gets no further ends the loop after 40 pulls. More than one pull
    // must be needed, because the bar's range can't span 4e9 pixels at once.
    int pulls = 0;
    for (; pulls < 40 && !lastInSight(); ++pulls) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    QVERIFY2(lastInSight(), qPrintable(QStringLiteral("not at the end after %1 pulls").arg(pulls)));
    // The caret, left at the start, is found again from there.
    edit->ScrollCaret();
    QVERIFY(caretShown(*edit));
    QCOMPARE(atCaret(), 0);
    QVERIFY(pulls > 1);
}

void TestLazyDocumentLayout::endGrowingAfterScrollKeepsCaretInSight_data()
{
    QTest::addColumn<int>("growing");
    QTest::newRow("6,000 letters, 2 paragraphs of Ws → caret in sight") << 2;
    QTest::newRow("6,000 letters, 5 paragraphs of Ws → caret in sight") << 5;
}

void TestLazyDocumentLayout::endGrowingAfterScrollKeepsCaretInSight()
{
    // Capital Ws take more lines than estimated. Ctrl+End scrolls to the
    // estimated end; laying out what shows above the last paragraph makes
    // the end move down, and too little is left estimated above it to take
    // that back: the view follows the end.
    QFETCH(int, growing);
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    // One long paragraph that fills the view by itself, so that the growing paragraphs below it
    // are still estimates when the key is pressed.
    c.insertText(paragraphText(0, 6000));
    for (int i = 0; i < growing; ++i) {
        c.insertBlock();
        c.insertText(QStringLiteral("WWWW WWW ").repeated(60));
    }
    std::unique_ptr<TRichEdit> edit = showInRichEdit(doc);
    // The first screen is laid out before the key is pressed; what is estimated at that moment is
    // therefore just the part below it.
    edit->viewport()->repaint();
    QTest::keyClick(edit.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(edit->textCursor().position(), doc.characterCount() - 1);
    QVERIFY(caretShown(*edit));
}

void TestLazyDocumentLayout::tabStopsHandedToQt_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QList<qreal>>("stops");
    QTest::addColumn<QList<qreal>>("handed");
    QList<qreal> dense;
    // Stops at 1, 1.5, 2 and so on up to 1,500.5, in rising order, so that it is their number
    // alone that gets the list cut short.
    for (int i = 0; i < 3000; ++i)
        dense << 1 + i * 0.5;
    QList<qreal> firstOfDense;
    for (int i = 0; i < MostTabStops; ++i)
        firstOfDense << 1 + i * 0.5;
    QTest::newRow("10 tabs, stops at 50 100 150 → all") << 10 << QList<qreal>{50, 100, 150} << QList<qreal>{50, 100, 150};
    // Stops have to rise: 100 is kept, then 50, the second 100 and 0 don't lie beyond it and are
    // dropped, and 200 is kept.
    QTest::newRow("10 tabs, stops 100 50 100 0 200 → 100 200") << 10 << QList<qreal>{100, 50, 100, 0, 200}
                                                             << QList<qreal>{100, 200};
    // On 500 pixels 300 is within the line and 700 is the first stop past its end, which is still
    // handed over; 1,100 and 1,500 lie behind it and can't matter.
    QTest::newRow("10 tabs, stops at 300 700 1100 1500 on 500 px → 300 700") << 10 << QList<qreal>{300, 700, 1100, 1500}
                                                                           << QList<qreal>{300, 700};
    QTest::newRow("10 tabs, 3,000 stops half a pixel apart → the first 64") << 10 << dense << firstOfDense;
    // With this many tabs the paragraph gets no stops at all, even though three would be few
    // enough for a shorter text.
    QTest::newRow("5,000 tabs, stops at 50 100 150 → none") << 5'000 << QList<qreal>{50, 100, 150} << QList<qreal>{};
}

void TestLazyDocumentLayout::tabStopsHandedToQt()
{
    // Qt's line breaker walks the stop list for every tab, and measures the
    // rest of the paragraph for every tab that meets a stop: what it gets
    // is bounded, and the stops a line can reach stay as they were.
    QFETCH(int, tabs);
    QFETCH(QList<qreal>, stops);
    QFETCH(QList<qreal>, handed);
    QTextDocument doc;
    QTextBlockFormat format;
    QList<QTextOption::Tab> list;
    for (qreal stop : stops)
        list << QTextOption::Tab(stop, QTextOption::LeftTab);
    format.setTabPositions(list);
    QTextCursor c(&doc);
    c.setBlockFormat(format);
    c.insertText(QStringLiteral("ab\t").repeated(tabs));
    auto* layout = new LazyDocumentLayout(&doc);
    layout->setBackgroundLayoutEnabled(false);
    doc.setDocumentLayout(layout);
    // The document's margin comes off on both sides, so adding it twice leaves lines of exactly
    // 500 pixels, the width the rows reckon with.
    doc.setPageSize(QSizeF(500 + 2 * doc.documentMargin(), -1));
    layout->blockBoundingRect(doc.firstBlock());
    QList<qreal> got;
    // The stops are read from the block's own layout, which is where Qt's line breaker finds them,
    // not from the block format, which keeps the full list.
    for (const QTextOption::Tab& tab : doc.firstBlock().layout()->textOption().tabs())
        got << tab.position;
    QCOMPARE(got, handed);
}

void TestLazyDocumentLayout::ctrlEndShowsEndWhoseHeightCrossesTheView_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("table of short words in 40 px columns at the end: estimated past the view, laid out inside it")
        << "table";
    QTest::newRow("paragraph of 300 em dashes at the end: estimated inside the view, laid out past it") << "dashes";
}

// A short document whose estimated height lies on one side of the view's
// height and whose laid-out height on the other: the view's scroll bar comes
// or goes with the layout, and with it the page width.
void TestLazyDocumentLayout::ctrlEndShowsEndWhoseHeightCrossesTheView()
{
    QFETCH(QString, kind);
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    c.insertText(QStringLiteral("before"));
    if (kind == "table") {
        // Estimated as if each line left half a word free, Qt puts a word
        // on a line.
        QTextTableFormat format;
        format.setColumnWidthConstraints(QList<QTextLength>(4, QTextLength(QTextLength::FixedLength, 40)));
        QTextTable* table = c.insertTable(2, 4, format);
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 4; ++col)
                table->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("aaa bbb ccc ddd eee fff ggg hhh"));
        c.setPosition(table->lastPosition() + 1);
    } else {
        // Estimated at the width of its one letter, wrapped anywhere at a
        // dash's.
        QTextCharFormat large;
        large.setFontPointSize(36);
        c.insertBlock();
        c.insertText(QStringLiteral("i") + QString(300, QChar(0x2014)), large);
    }
    // Qt's own layout of the same text, and this layout's estimates of it
    // before anything is shown.
    std::unique_ptr<QTextDocument> reference(doc.clone());
    // Gives Qt's height for the text at a given width. It takes the width as a parameter because
    // the viewport gets narrower or wider as the scroll bar comes or goes.
    auto laidOutAt = [&](int width) {
        reference->setPageSize(QSizeF(width, -1));
        return reference->documentLayout()->documentSize().height();
    };
    std::unique_ptr<QTextDocument> unshown(doc.clone());
    // This copy is not shown or painted, so its height remains an estimate to compare with,
    // whereas showing doc replaces estimates there.
    installLazyLayout(*unshown);
    View v = showDocument(&doc);
    QTextEdit& edit = *v.edit;
    // The height inside the frame, taken from the widget and not from the viewport, so that it
    // doesn't depend on a horizontal scroll bar.
    const int viewHeight = edit.height() - 2 * edit.frameWidth();
    const qreal laidOut = laidOutAt(edit.viewport()->width());
    unshown->setPageSize(QSizeF(edit.viewport()->width(), -1));
    const qreal estimated = unshown->documentLayout()->documentSize().height();
    // Checks the case itself: estimate and real height must fall on opposite sides of the view's
    // height. If other fonts put both on the same side, this fails here and the rest doesn't pass
    // without testing anything.
    QVERIFY2((estimated > viewHeight) != (laidOut > viewHeight),
             qPrintable(QStringLiteral("estimated %1, laid out %2, view %3").arg(estimated).arg(laidOut).arg(viewHeight)));

    // The first paint replaces the estimates, so the scroll bar may appear or vanish here and
    // change the page width before the key is pressed.
    edit.viewport()->repaint();
    QCoreApplication::processEvents();
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
    edit.viewport()->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(edit.textCursor().position(), doc.characterCount() - 1);
    QVERIFY2(edit.viewport()->rect().intersects(edit.cursorRect()),
             qPrintable(QStringLiteral("caret at %1 of a viewport %2 high scrolled to %3 of %4, document %5 high")
                            .arg(edit.cursorRect().y())
                            .arg(edit.viewport()->height())
                            .arg(edit.verticalScrollBar()->value())
                            .arg(edit.verticalScrollBar()->maximum())
                            .arg(v.layout->documentSize().height())));
    // The width is read afresh, because the bar may have changed it since laidOut was computed.
    // The layout must have settled on the height that goes with the final width.
    QCOMPARE(v.layout->documentSize().height(), laidOutAt(edit.viewport()->width()));
}

void TestLazyDocumentLayout::ctrlEndKeepsCaretInSight_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("paragraph taller than the view, 4 paragraphs of Ws, last line at double height → caret in sight")
        << "leading";
    QTest::newRow("table 1,500 px wide on an 800 px page, empty paragraph indented 24 px at its corner → caret in sight") << "corner";
}

void TestLazyDocumentLayout::ctrlEndKeepsCaretInSight()
{
    QFETCH(QString, kind);
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    if (kind == "leading") {
        // Ctrl+End scrolls just far enough for the caret's line, short of
        // the end by the last line's leading; the text shown above, laid out
        // taller than estimated, must not push the end out of the view.
        c.insertText(paragraphText(0, 6000));
        for (int i = 0; i < 4; ++i) {
            c.insertBlock();
            c.insertText(QStringLiteral("WWWW WWW ").repeated(60));
        }
        QTextBlockFormat doubled;
        // Twice the normal line height, so that the last line has a large empty part besides its
        // text and the caret's line ends short of the document's end.
        doubled.setLineHeight(200, QTextBlockFormat::ProportionalHeight);
        c.insertBlock(doubled);
        c.insertText(QStringLiteral("end"));
    } else {
        // The empty paragraph after a table sits at the table's right edge,
        // its indent further right.
        c.insertText(QStringLiteral("before"));
        QTextTableFormat format;
        // Three columns of 500 pixels are wider than the view, which is 833 across, so the
        // paragraph after the table can be reached only by scrolling sideways.
        format.setColumnWidthConstraints(QList<QTextLength>(3, QTextLength(QTextLength::FixedLength, 500)));
        QTextTable* table = c.insertTable(2, 3, format);
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 3; ++col)
                table->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("cell %1 %2").arg(r).arg(col));
        QTextBlockFormat indented;
        indented.setLeftMargin(24);
        // The last block is the empty paragraph that follows the table. Its margin of 24 pixels
        // moves the caret further right than the table's own edge, so a document just as wide as
        // the table would leave it out of reach.
        QTextCursor(doc.lastBlock()).setBlockFormat(indented);
    }
    std::unique_ptr<TRichEdit> edit = showInRichEdit(doc);
    edit->viewport()->repaint();
    QTest::keyClick(edit.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(edit->textCursor().position(), doc.characterCount() - 1);
    QVERIFY(caretShown(*edit));
}

QTEST_MAIN(TestLazyDocumentLayout)
#include "tst_lazydocumentlayout.moc"
