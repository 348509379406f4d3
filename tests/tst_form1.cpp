// The main window as laid out: every component's place, size, tab order,
// caption, font and settings, checked against the layout the window is
// designed with (written out here, not read from the program), and how the
// window behaves when resized and closed.

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QGlyphRun>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "Unit1.h"
#include "components/tapplication.h"
#include "messageboxwatcher.h"

namespace {

// Searches all descendants by object name, so a control nested in the client area inside the
// scroll area is found as well. The result is null when no widget carries the name; controls()
// checks for that, while resizingMovesNothing() uses the pointer directly and so depends on its
// list holding real names.
QWidget* control(TForm1* form, const QString& name)
{
    return form->findChild<QWidget*>(name);
}

}  // namespace

// One application object serves the whole run, but Qt Test calls init() and cleanup() around each
// test function and each data row, so a row starts with a newly built, shown and active form. Text
// typed, focus moved or sizes changed in one row don't reach the next.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void nonVisualComponents();
    void tabOrder();
    void initialFocusIsOnTheView();
    void richEditSettings();
    void richEditShowsTraditionalChinese();
    void selectionHiddenWhileUnfocused_data();
    void selectionHiddenWhileUnfocused();
    void editSelectsAllOnKeyboardFocusOnly();
    void resizingMovesNothing_data();
    void resizingMovesNothing();
    void closingWithFindDialogOpenEndsTheProgram();

private:
    // Declared before m_form because members are destroyed in reverse order: if a form is still
    // held at the end, it goes before the application object.
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TForm1> m_form;
};

void TestForm1::initTestCase()
{
    m_application = std::make_unique<TApplication>();
}

// Waits for activation, not just for the window to appear, because a widget has the keyboard focus
// only in the active window, and the focus and tab tests depend on it. If the wait fails, Qt Test
// doesn't run the test function that follows.
void TestForm1::init()
{
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

// Qt Test calls this after a failed check too, so a form left half way through a test is still
// destroyed before the next one is built.
void TestForm1::cleanup()
{
    m_form.reset();
}

void TestForm1::window()
{
    QCOMPARE(m_form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Form1"));
    // Left 128, top 145, outer size 870 x 640, the frame included.
    QTRY_COMPARE(m_form->frameGeometry(), QRect(128, 145, 870, 640));
    QVERIFY(m_form->isWindow());
    QCOMPARE(m_form->windowState(), Qt::WindowNoState);
    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(m_form->minimumSize().width() < 870 && m_form->maximumSize().width() > 870);
    // clBtnFace, and "MS Sans Serif" at 11 pixels in clWindowText.
    QCOMPARE(m_form->palette().color(QPalette::Window), m_form->palette().color(QPalette::Button));
    QCOMPARE(m_form->font().families().value(0), QStringLiteral("MS Sans Serif"));
    QCOMPARE(m_form->font().pixelSize(), 11);
    QVERIFY(!m_form->font().bold() && !m_form->font().italic() && !m_form->font().underline()
            && !m_form->font().strikeOut());
    // The rectangles expected in controls_data() are plain design pixels, so they can be compared
    // unscaled only at a factor of exactly 1.
    QCOMPARE(m_form->ScaleFactor(), 1.0);
    QCOMPARE(m_form->findChildren<QMenuBar*>().size(), 0);
    // Compares presence, not pictures: the form has to have an icon exactly when the application
    // has one, whichever of the two cases this build is.
    QCOMPARE(m_application->Icon.isNull(), m_form->windowIcon().isNull());
}

void TestForm1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // True where the font is set on the control itself, false where it is inherited from the form.
    // Of the six controls only RichEdit1 has one of its own.
    QTest::addColumn<bool>("ownFont");

    QTest::newRow("RichEdit1 20,68 833x437 \"RichEdit1\"")
        << "RichEdit1" << "TRichEdit" << QRect(20, 68, 833, 437) << "RichEdit1" << true;
    QTest::newRow("Button1 20,36 93x25 \"Load RTF File\"")
        << "Button1" << "TButton" << QRect(20, 36, 93, 25) << "Load RTF File" << false;
    QTest::newRow("Button2 156,36 75x25 \"Find and Go\"")
        << "Button2" << "TButton" << QRect(156, 36, 75, 25) << "Find and Go" << false;
    QTest::newRow("btn_Next 276,36 101x25 \"Go to Next\"")
        << "btn_Next" << "TButton" << QRect(276, 36, 101, 25) << "Go to Next" << false;
    QTest::newRow("Button4 420,36 101x25 \"Go to Previous\"")
        << "Button4" << "TButton" << QRect(420, 36, 101, 25) << "Go to Previous" << false;
    QTest::newRow("Edit1 564,36 121x21 \"Edit1\"")
        << "Edit1" << "TEdit" << QRect(564, 36, 121, 21) << "Edit1" << false;
}

// Checks one control against its row. Family, size and style are expected to be the same whether
// the font is inherited or not, so ownFont changes just the WA_SetFont check.
void TestForm1::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, ownFont);

    QWidget* w = control(m_form.get(), name);
    QVERIFY(w);
    // className() names the most derived class that carries Q_OBJECT. A control class without the
    // macro would report its Qt base here, for example QPushButton for TButton, and fail.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    // Relative to the window's client area.
    QCOMPARE(w->parentWidget(), m_form->ClientArea());
    QCOMPARE(w->geometry(), geometry);
    QVERIFY(w->isVisible());

    // Stays empty for a widget that is none of the three kinds below, which then fails the
    // comparison, since no expected text in the table is empty.
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        shown = e->text();
    else if (auto* r = qobject_cast<QTextEdit*>(w))
        shown = r->toPlainText();
    QCOMPARE(shown, text);

    QCOMPARE(w->testAttribute(Qt::WA_SetFont), ownFont);
    QCOMPARE(w->font().families().value(0), QStringLiteral("MS Sans Serif"));
    QCOMPARE(w->font().pixelSize(), 11);
    QVERIFY(!w->font().bold() && !w->font().italic() && !w->font().underline());
    QCOMPARE(w->palette().color(QPalette::WindowText), m_form->palette().color(QPalette::WindowText));

    // Neither default nor auto-default, so that Return pressed elsewhere in the window does not
    // click a button. richEditSettings() checks the same from the keyboard.
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
}

void TestForm1::nonVisualComponents()
{
    QCOMPARE(m_form->OpenDialog1->objectName(), QStringLiteral("OpenDialog1"));
    QCOMPARE(m_form->OpenDialog1->Filter, QStringLiteral("*.rtf|*.rtf"));
    QCOMPARE(m_form->FindDialog1->objectName(), QStringLiteral("FindDialog1"));
    QCOMPARE(m_form->FindDialog1->Options, TFindOptions{frDown});
    QCOMPARE(m_form->FindDialog1->FindText(), QString());
    // The dialog's window doesn't exist until the dialog is first opened.
    // closingWithFindDialogOpenEndsTheProgram() tests the pointer for the same reason before
    // asking whether it is visible.
    QVERIFY(!m_form->FindDialog1->Window());

    // Exactly the eight components, all owned by the form.
    QStringList names;
    // The search also returns Qt's own helpers, such as viewports and scroll bars; the cast leaves
    // just the objects that are TComponents too. Extra or missing components both make the list
    // differ.
    for (QObject* o : m_form->findChildren<QObject*>())
        if (dynamic_cast<TComponent*>(o))
            names << o->objectName();
    // Sorting makes the comparison independent of creation order. It goes by code unit, so
    // capitals come before small letters and btn_Next is last.
    names.sort();
    QCOMPARE(names, (QStringList{"Button1", "Button2", "Button4", "Edit1", "FindDialog1", "OpenDialog1",
                                 "RichEdit1", "btn_Next"}));
}

void TestForm1::tabOrder()
{
    // RichEdit1 stands at both ends: six Tab presses visit the other five controls and must come
    // round to the start again.
    const QStringList expected{"RichEdit1", "Button1", "Button2", "btn_Next", "Button4", "Edit1", "RichEdit1"};
    m_form->RichEdit1->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_form->RichEdit1->hasFocus());
    QStringList seen{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        // The key goes to whichever widget has the focus now, so the list follows the real chain,
        // and one wrong step shows up in all that come after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, expected);
    // Tab must move the focus out of the rich edit and not type a tab character into it, so its
    // text is unchanged after the round.
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));
}

void TestForm1::initialFocusIsOnTheView()
{
    // Retried, because the focus can arrive a little after the window becomes active.
    QTRY_COMPARE(QApplication::focusWidget(), m_form->RichEdit1);
}

void TestForm1::richEditSettings()
{
    TRichEdit* view = m_form->RichEdit1;
    QVERIFY(!view->isReadOnly());
    QVERIFY(view->acceptRichText());
    QCOMPARE(view->lineWrapMode(), QTextEdit::WidgetWidth);
    QVERIFY(view->tabChangesFocus());
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(view->document()->blockCount(), 1);

    // Return inserts a paragraph and reaches no button.
    MessageBoxWatcher watcher;
    view->setFocus(Qt::OtherFocusReason);
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, QStringLiteral("x"));
    QCOMPARE(view->toPlainText(), QStringLiteral("RichEdit1\nx"));
    QCOMPARE(view->document()->blockCount(), 2);
    QVERIFY(watcher.texts().isEmpty());

    // Long lines wrap rather than scroll sideways.
    view->setPlainText(QString(12000, u'w').replace(QStringLiteral("wwwww"), QStringLiteral("wwww ")));
    // The text is now 2,400 words of four w's and a space, far more than fits the view. The events
    // let the layout and the scroll bars catch up before their visibility is read.
    QApplication::processEvents();
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    QVERIFY(view->document()->firstBlock().layout()->lineCount() > 1);
    // A scroll bar only when the text is longer than the view.
    QVERIFY(view->verticalScrollBar()->isVisible());
    view->setPlainText(QStringLiteral("short"));
    QApplication::processEvents();
    QVERIFY(!view->verticalScrollBar()->isVisible());
}

void TestForm1::richEditShowsTraditionalChinese()
{
    m_form->RichEdit1->setPlainText(QStringLiteral("找不到中文字串"));
    const QTextBlock block = m_form->RichEdit1->document()->firstBlock();
    // Asking for the block's rectangle makes the layout break it into lines. Without this call
    // lineCount() could still be 0, as nothing guarantees that a paint has happened.
    m_form->RichEdit1->document()->documentLayout()->blockBoundingRect(block);
    QTextLayout* layout = block.layout();
    QVERIFY(layout->lineCount() > 0);
    int glyphs = 0;
    // A line gives one glyph run per font used, so characters taken from a fallback font are
    // counted too. Glyph 0 is the font's missing-glyph box.
    for (int i = 0; i < layout->lineCount(); ++i)
        for (const QGlyphRun& run : layout->lineAt(i).glyphRuns())
            for (quint32 index : run.glyphIndexes()) {
                QVERIFY2(index != 0, "an ideograph is drawn as a missing glyph");
                ++glyphs;
            }
    // Seven characters, one glyph each: fewer would mean that some text was not drawn at all,
    // which the check on glyph 0 can't see.
    QCOMPARE(glyphs, 7);
}

void TestForm1::selectionHiddenWhileUnfocused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("RichEdit1") << "RichEdit1";
    QTest::newRow("Edit1") << "Edit1";
}

void TestForm1::selectionHiddenWhileUnfocused()
{
    QFETCH(QString, name);
    QWidget* w = control(m_form.get(), name);
    // The control that holds the focus while w is grabbed without it: the rich edit for Edit1, and
    // Edit1 for the rich edit.
    QWidget* other = name == "Edit1" ? static_cast<QWidget*>(m_form->RichEdit1) : m_form->Edit1;
    // Selects everything or nothing in either kind of control. For the rich edit a new cursor
    // starts at position 0 without a selection, so setting it as it is clears the old one.
    auto select = [w](bool all) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            all ? e->selectAll() : e->deselect();
        else if (auto* r = qobject_cast<QTextEdit*>(w)) {
            QTextCursor c(r->document());
            if (all)
                c.select(QTextCursor::Document);
            r->setTextCursor(c);
        }
    };

    // The focus moves away before the first grab, so that both pictures are taken unfocused and
    // can differ by nothing but the selection.
    other->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(other->hasFocus());
    select(false);
    const QImage unselected = w->grab().toImage();
    select(true);
    const QImage selectedUnfocused = w->grab().toImage();
    QVERIFY2(selectedUnfocused == unselected, "the selection shows while the control lacks the focus");

    // Back in focus, the same selection shows again.
    w->setFocus(Qt::PopupFocusReason);
    QTRY_VERIFY(w->hasFocus());
    select(true);
    QVERIFY2(w->grab().toImage() != unselected, "the selection stays hidden with the focus");
}

void TestForm1::editSelectsAllOnKeyboardFocusOnly()
{
    TEdit* edit = m_form->Edit1;
    // By the Tab key from the button before it.
    m_form->Button4->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_form->Button4->hasFocus());
    // Puts the caret at position 1 with nothing selected, so that the full selection found
    // afterwards can only come from the Tab key.
    edit->setSelection(1, 0);
    QTest::keyClick(m_form->Button4, Qt::Key_Tab);
    QVERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QStringLiteral("Edit1"));

    // By a click: the caret goes where the click lands.
    m_form->Button4->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_form->Button4->hasFocus());
    edit->deselect();
    // Clicks 4 pixels inside the right edge, x = 117 in the 121 pixel wide field, which is beyond
    // the five short characters. The caret therefore goes to the end, position 5.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
    QVERIFY(edit->hasFocus());
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->cursorPosition(), 5);
}

void TestForm1::resizingMovesNothing_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("horizontalBar");
    QTest::addColumn<bool>("verticalBar");
    // RichEdit1 reaches furthest, to 20 + 833 = 853 across and 68 + 437 = 505 down. 400x300 is
    // short of both, 900x300 of the height alone and 500x600 of the width alone, which decides the
    // bars expected.
    QTest::newRow("400x300: narrower and lower than the controls") << QSize(400, 300) << true << true;
    QTest::newRow("900x300: lower only") << QSize(900, 300) << false << true;
    QTest::newRow("500x600: narrower only") << QSize(500, 600) << true << false;
    QTest::newRow("1200x900: larger") << QSize(1200, 900) << false << false;
}

void TestForm1::resizingMovesNothing()
{
    QFETCH(QSize, size);
    QFETCH(bool, horizontalBar);
    QFETCH(bool, verticalBar);

    // Geometry is relative to the client area, not the viewport, so the scrolling done further
    // down must not change these rectangles either.
    QList<QRect> before;
    const QStringList names{"RichEdit1", "Button1", "Button2", "btn_Next", "Button4", "Edit1"};
    for (const QString& n : names)
        before << control(m_form.get(), n)->geometry();

    m_form->resize(size);
    QTRY_COMPARE(m_form->size(), size);
    QApplication::processEvents();

    QCOMPARE(m_form->ScrollArea()->horizontalScrollBar()->isVisible(), horizontalBar);
    QCOMPARE(m_form->ScrollArea()->verticalScrollBar()->isVisible(), verticalBar);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(control(m_form.get(), names[i])->geometry(), before[i]);

    // Scrolled to the end, the last control's far corner is reachable.
    if (horizontalBar || verticalBar) {
        m_form->ScrollArea()->horizontalScrollBar()->setValue(m_form->ScrollArea()->horizontalScrollBar()->maximum());
        m_form->ScrollArea()->verticalScrollBar()->setValue(m_form->ScrollArea()->verticalScrollBar()->maximum());
        const QRect view = m_form->RichEdit1->geometry();
        // With both bars at their maximum, RichEdit1's last pixel is mapped from the client area
        // into the viewport. It lies outside if the scroll range stops short of the furthest
        // control.
        const QPoint corner = m_form->ClientArea()->mapTo(m_form->ScrollArea()->viewport(), view.bottomRight());
        QVERIFY(m_form->ScrollArea()->viewport()->rect().contains(corner));
    }

    m_form->showMaximized();
    QApplication::processEvents();
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(control(m_form.get(), names[i])->geometry(), before[i]);
}

// Makes a second form through the application, runs the event loop and closes that form from
// inside it. The form from init() is still shown beside it, so it is the closing of the main form,
// not of the last window, that has to end Run().
void TestForm1::closingWithFindDialogOpenEndsTheProgram()
{
    TForm1* mainForm = nullptr;
    m_application->CreateForm(mainForm);
    QVERIFY(mainForm);
    QCOMPARE(m_application->MainForm(), mainForm);

    MessageBoxWatcher watcher;
    bool dialogWasOpen = false;
    bool stoppedByWatchdog = false;
    // A zero timer fires once the event loop turns, so this body runs inside Run(), where close()
    // can end the loop. It doesn't run here, before the loop exists.
    QTimer::singleShot(0, mainForm, [&] {
        mainForm->RichEdit1->insertPlainText(QStringLiteral("typed, never saved"));
        QTest::mouseClick(mainForm->Button2, Qt::LeftButton);
        dialogWasOpen = mainForm->FindDialog1->Window() && mainForm->FindDialog1->Window()->isVisible();
        mainForm->close();
    });
    // Only so that a broken quit cannot hang the run.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&] {
        stoppedByWatchdog = true;
        QCoreApplication::quit();
    });
    watchdog.start(20000);

    const int status = m_application->Run();

    QVERIFY(!stoppedByWatchdog);
    QCOMPARE(status, 0);
    QVERIFY(dialogWasOpen);
    // The form and its dialog are read after Run() has returned, so closing has to hide them and
    // must not delete them.
    QVERIFY(!mainForm->FindDialog1->Window()->isVisible());
    QVERIFY(!mainForm->isVisible());
    // Text was inserted and not saved, and still no message box may have come up: closing asks
    // nothing.
    QVERIFY(watcher.texts().isEmpty());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
