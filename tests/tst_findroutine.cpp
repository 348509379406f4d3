// FindDialog1Find on the real main window: where each run searches, what it
// selects, where the focus goes, and the exact miss message.

#include <QAbstractButton>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "Unit1.h"
#include "components/tapplication.h"
#include "messageboxwatcher.h"

namespace {

// The bytes are read as UTF-8, so the Chinese rows arrive whole. A break is one character, as "|"
// is, so offsets can be counted in the table's own spelling: the third word of "one|two|one"
// starts at 8.
QString documentOf(const char* text)
{
    // "|" stands for a paragraph break in the table below.
    return QString::fromUtf8(text).replace(u'|', u'\n');
}

}  // namespace

// The application object lives for the whole run, while init() and cleanup() give each data row a
// form of its own, so no selection, options or focus pass from one row to the next.
class TestFindRoutine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneRun_data();
    void oneRun();
    void repeatedRunsStep_data();
    void repeatedRunsStep();
    void hitTakesFocusAndIsScrolledIntoView_data();
    void hitTakesFocusAndIsScrolledIntoView();
    void missLeavesViewAlone();
    void otherOptionsAreIgnored();

private:
    void setUp(const QString& text, int selStart, int selLength);
    TFindOptions options(bool down, bool matchCase, bool wholeWord) const;

    // Declared before m_form and so destroyed after it, since members go in reverse order.
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TForm1> m_form;
};

void TestFindRoutine::initTestCase()
{
    m_application = std::make_unique<TApplication>();
}

void TestFindRoutine::init()
{
    m_form = std::make_unique<TForm1>();
    m_form->show();
    // A widget holds keyboard focus only in the active window; without this wait the hasFocus()
    // checks further down could time out.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestFindRoutine::cleanup()
{
    m_form.reset();
}

void TestFindRoutine::setUp(const QString& text, int selStart, int selLength)
{
    // The text comes first, as the positions refer to it. Reading the selection back makes sure a
    // row starts where its table says; a failure there returns from setUp() alone, not from the
    // test that called it.
    m_form->RichEdit1->setPlainText(text);
    m_form->RichEdit1->setSelStart(selStart);
    m_form->RichEdit1->setSelLength(selLength);
    QCOMPARE(m_form->RichEdit1->SelStart(), selStart);
    QCOMPARE(m_form->RichEdit1->SelLength(), selLength);
}

TFindOptions TestFindRoutine::options(bool down, bool matchCase, bool wholeWord) const
{
    // Up has no flag of its own: it is the set without frDown.
    TFindOptions o;
    if (down)
        o << frDown;
    if (matchCase)
        o << frMatchCase;
    if (wholeWord)
        o << frWholeWord;
    return o;
}

void TestFindRoutine::oneRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("findText");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");   // -1: a miss

    // Down.
    QTest::newRow("down: abc xyz abc^ (caret after both) → 0") << documentOf("abc xyz abc") << 11 << 0 << "abc"
                                                              << true << false << false << 0;
    // With nothing selected a downward run starts at the top of the document, not at the caret:
    // the hit at 0 wins over the one at 8, which comes next after the caret.
    QTest::newRow("down: abc xy^z abc → 0, not 10") << documentOf("abc xyz abc") << 6 << 0 << "abc" << true
                                                     << false << false << 0;
    QTest::newRow("down: [abc] xyz abc → 8") << documentOf("abc xyz abc") << 0 << 3 << "abc" << true << false
                                            << false << 8;
    // The search goes on from the end of the selection. From 2 it finds [2,4); from one past the
    // old hit's start it would find the overlapping [1,3).
    QTest::newRow("down: aa[aa] selected [0,2) → 2") << documentOf("aaaa") << 0 << 2 << "aa" << true << false
                                                     << false << 2;
    // From 3 a single a is left, and the hit at 2 overlaps the selection, so it doesn't count. The
    // hit at 0 shows that the run doesn't wrap round either.
    QTest::newRow("down: a[aa]a selected [1,3) → miss") << documentOf("aaaa") << 1 << 2 << "aa" << true
                                                        << false << false << -1;
    QTest::newRow("down: abc [abc] → miss") << documentOf("abc abc") << 4 << 3 << "abc" << true << false
                                           << false << -1;
    QTest::newRow("down: ABC abc, no case → 0") << documentOf("ABC abc") << 0 << 0 << "abc" << true << false
                                               << false << 0;
    QTest::newRow("down: ABC abc, match case → 4") << documentOf("ABC abc") << 0 << 0 << "abc" << true
                                                  << true << false << 4;
    QTest::newRow("down: concatenate cat, whole word → 12") << documentOf("concatenate cat") << 0 << 0 << "cat"
                                                           << true << false << true << 12;
    QTest::newRow("down: concatenate, inside words → 3") << documentOf("concatenate") << 0 << 0 << "cat"
                                                        << true << false << false << 3;
    QTest::newRow("down: one|two|[one]|one → 12") << documentOf("one|two|one|one") << 8 << 3 << "one" << true
                                                  << false << false << 12;
    QTest::newRow("down: 我們學中文。[中文] → miss") << documentOf("我們學中文。中文") << 6 << 2 << "中文"
                                                    << true << false << false << -1;
    QTest::newRow("down: empty text → miss") << documentOf("abc") << 0 << 0 << "" << true << false << false
                                            << -1;

    // Up.
    QTest::newRow("up: abc abc [abc] → 4") << documentOf("abc abc abc") << 8 << 3 << "abc" << false << false
                                          << false << 4;
    QTest::newRow("up: x x x [y] → 4, the last, not the first") << documentOf("x x x y") << 6 << 1 << "x"
                                                                << false << false << false << 4;
    // Unlike a downward run, an upward one respects a bare caret: it looks in the text before 6
    // and takes the last x there, at 4.
    QTest::newRow("up: x x x ^y (caret, no selection) → 4") << documentOf("x x x y") << 6 << 0 << "x" << false
                                                           << false << false << 4;
    QTest::newRow("up: ^abc abc (caret at 0) → miss") << documentOf("abc abc") << 0 << 0 << "abc" << false
                                                     << false << false << -1;
    QTest::newRow("up: [abc] abc → miss, the selected hit is not found again")
        << documentOf("abc abc") << 0 << 3 << "abc" << false << false << false << -1;
    QTest::newRow("up: aaaa^ (caret at 4) → 2") << documentOf("aaaa") << 4 << 0 << "aa" << false << false
                                               << false << 2;
    // The first abc is [0,3) and reaches past the caret at 2, so it is out.
    QTest::newRow("up: ab^c abc → miss, a hit must end before the selection")
        << documentOf("abc abc") << 2 << 0 << "abc" << false << false << false << -1;
    QTest::newRow("up: abc ABC [x], match case → 0") << documentOf("abc ABC x") << 8 << 1 << "abc" << false
                                                    << true << false << 0;
    QTest::newRow("up: cat concatenate [x], whole word → 0") << documentOf("cat concatenate x") << 16 << 1
                                                            << "cat" << false << false << true << 0;
    QTest::newRow("up: one|two|one^ → 0 across paragraphs") << documentOf("one|two|one") << 8 << 0 << "one"
                                                           << false << false << false << 0;
    QTest::newRow("up: empty text → miss") << documentOf("abc") << 3 << 0 << "" << false << false << false
                                          << -1;
}

void TestFindRoutine::oneRun()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, findText);
    QFETCH(bool, down);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);

    setUp(text, selStart, selLength);
    m_form->FindDialog1->setFindText(findText);
    m_form->FindDialog1->Options = options(down, matchCase, wholeWord);

    // Made before the call, because the box of a miss opens while FindDialog1Find() runs.
    MessageBoxWatcher watcher;
    m_form->FindDialog1Find(nullptr);

    if (found >= 0) {
        QCOMPARE(watcher.boxes.size(), 0);
        QCOMPARE(m_form->RichEdit1->SelStart(), found);
        QCOMPARE(m_form->RichEdit1->SelLength(), int(findText.size()));
        // The expected text is cut from the document, not taken from findText: a search for abc
        // without case may select ABC. selectedText() gives a paragraph break as U+2029, so a row
        // whose hit spans one would not compare equal to the '\n' in text.
        QCOMPARE(m_form->RichEdit1->textCursor().selectedText(), findText.size() ? text.mid(found, findText.size())
                                                                              : QString());
    } else {
        QCOMPARE(watcher.boxes.size(), 1);
        const MessageBoxWatcher::Box box = watcher.boxes.first();
        QCOMPARE(box.text, QStringLiteral("找不到") + findText + QStringLiteral("字串!"));
        QCOMPARE(box.title, Application->Title);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(m_form->RichEdit1->SelStart(), selStart);
        QCOMPARE(m_form->RichEdit1->SelLength(), selLength);
    }
    // The find state is read, never written, by the routine.
    QCOMPARE(m_form->FindDialog1->FindText(), findText);
    QCOMPARE(m_form->FindDialog1->Options, options(down, matchCase, wholeWord));
}

void TestFindRoutine::repeatedRunsStep_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QList<int>>("hits");   // -1 ends with a miss

    QTest::newRow("down from ^: [ab] ab|ab ab → 0 3 6 9 miss")
        << documentOf("ab ab|ab ab") << 0 << true << QList<int>{0, 3, 6, 9, -1};
    QTest::newRow("down from the middle: ab ab^ ab → 0 first, then 3 6")
        << documentOf("ab ab ab") << 5 << true << QList<int>{0, 3, 6, -1};
    QTest::newRow("up from the end: ab ab|ab ab^ → 9 6 3 0 miss")
        << documentOf("ab ab|ab ab") << 11 << false << QList<int>{9, 6, 3, 0, -1};
    // The hits are [3,5), then [1,3), which must end by 3. Before 1 a single a is left, so the
    // third run misses.
    QTest::newRow("up over overlapping: aaaaa^ aa → 3 1 miss")
        << documentOf("aaaaa") << 5 << false << QList<int>{3, 1, -1};
    QTest::newRow("down over overlapping: ^aaaaa aa → 0 2 miss")
        << documentOf("aaaaa") << 0 << true << QList<int>{0, 2, -1};
}

void TestFindRoutine::repeatedRunsStep()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(bool, down);
    QFETCH(QList<int>, hits);

    const QString needle = text.contains(u'b') ? QStringLiteral("ab") : QStringLiteral("aa");
    setUp(text, caret, 0);
    m_form->FindDialog1->setFindText(needle);
    m_form->FindDialog1->Options = options(down, false, false);

    QList<int> seen;
    MessageBoxWatcher watcher;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        // The watcher gathers the boxes of all runs, and a miss keeps the old selection, so
        // SelStart() alone would report the last hit again. A grown count is what marks the run as
        // a miss.
        const qsizetype boxesBefore = watcher.boxes.size();
        m_form->FindDialog1Find(nullptr);
        seen << (watcher.boxes.size() > boxesBefore ? -1 : m_form->RichEdit1->SelStart());
    }
    QCOMPARE(seen, hits);
}

void TestFindRoutine::hitTakesFocusAndIsScrolledIntoView_data()
{
    QTest::addColumn<bool>("down");
    QTest::newRow("down: needle at the end of 400 lines") << true;
    QTest::newRow("up: needle at the start, caret at the end") << false;
}

void TestFindRoutine::hitTakesFocusAndIsScrolledIntoView()
{
    QFETCH(bool, down);

    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("line %1 of filler text").arg(i);
    if (down)
        lines << QStringLiteral("the needle is here");
    else
        lines.prepend(QStringLiteral("the needle is here"));
    const QString text = lines.join(u'\n');
    // The upward run looks before the caret, so the caret has to stand behind the needle;
    // text.size() is the end of the document.
    const int caret = down ? 0 : int(text.size());
    setUp(text, caret, 0);
    // Leave the view at the opposite end from the hit.
    QScrollBar* bar = m_form->RichEdit1->verticalScrollBar();
    bar->setValue(down ? bar->minimum() : bar->maximum());
    // If the whole text fitted the view, the check for the caret's place at the end would prove
    // nothing.
    QVERIFY(bar->maximum() > 0);

    m_form->Edit1->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_form->Edit1->hasFocus());

    m_form->FindDialog1->setFindText(QStringLiteral("needle"));
    m_form->FindDialog1->Options = options(down, false, false);
    MessageBoxWatcher watcher;
    m_form->FindDialog1Find(nullptr);

    QCOMPARE(watcher.boxes.size(), 0);
    // The joined text counts a break as one character, as the document does, so its index is the
    // expected offset: 4 for the upward row, after "the ".
    QCOMPARE(m_form->RichEdit1->SelStart(), int(text.indexOf(QStringLiteral("needle"))));
    QCOMPARE(m_form->RichEdit1->SelLength(), 6);
    QTRY_VERIFY(m_form->RichEdit1->hasFocus());
    // cursorRect() is in viewport coordinates, hence the viewport's rect. contains() asks for the
    // whole caret, so a line half scrolled out fails.
    const QRect caretRect = m_form->RichEdit1->cursorRect();
    QVERIFY2(m_form->RichEdit1->viewport()->rect().contains(caretRect),
             qPrintable(QStringLiteral("caret at %1,%2 outside the viewport").arg(caretRect.x()).arg(caretRect.y())));
}

void TestFindRoutine::missLeavesViewAlone()
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("row %1").arg(i);
    // The first ten rows take 6 characters each with their break, so 40 is the digit of "row 6"
    // and the 3 characters run over the break into the next row.
    setUp(lines.join(u'\n'), 40, 3);
    QScrollBar* bar = m_form->RichEdit1->verticalScrollBar();
    // Halfway down, away from the selection near the top: a run that scrolled to the selection or
    // to either end would change the value.
    bar->setValue(bar->maximum() / 2);
    const int scroll = bar->value();
    m_form->Edit1->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_form->Edit1->hasFocus());

    m_form->FindDialog1->setFindText(QStringLiteral("absent"));
    m_form->FindDialog1->Options = options(true, false, false);
    MessageBoxWatcher watcher;
    m_form->FindDialog1Find(nullptr);

    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.first().text, QStringLiteral("找不到absent字串!"));
    QCOMPARE(m_form->RichEdit1->SelStart(), 40);
    QCOMPARE(m_form->RichEdit1->SelLength(), 3);
    QCOMPARE(bar->value(), scroll);
    // The window's focus stays in the box it was in.
    QCOMPARE(m_form->focusWidget(), m_form->Edit1);
}

void TestFindRoutine::otherOptionsAreIgnored()
{
    // Only frDown, frMatchCase and frWholeWord steer the search.
    setUp(documentOf("Cat concatenate cat"), 0, 0);
    m_form->FindDialog1->setFindText(QStringLiteral("cat"));
    // Of the three that count, frDown is set. The first hit, Cat at 0, shows that case is ignored;
    // the second, at 7 inside concatenate, shows that whole words are not asked for, or it would
    // be 16.
    m_form->FindDialog1->Options = {frDown,          frFindNext,         frHideMatchCase, frHideWholeWord,
                                    frHideUpDown,    frDisableMatchCase, frDisableUpDown, frDisableWholeWord,
                                    frReplace,       frReplaceAll,       frShowHelp};
    MessageBoxWatcher watcher;
    m_form->FindDialog1Find(nullptr);
    QCOMPARE(watcher.boxes.size(), 0);
    QCOMPARE(m_form->RichEdit1->SelStart(), 0);
    m_form->FindDialog1Find(nullptr);
    QCOMPARE(m_form->RichEdit1->SelStart(), 7);
}

// The form and its boxes are widgets, which need a QApplication; this macro creates one before the
// tests run.
QTEST_MAIN(TestFindRoutine)
#include "tst_findroutine.moc"
