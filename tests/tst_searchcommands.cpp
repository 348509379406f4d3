// The three search commands on the real main window: the quick searches of
// "Go to Next" and "Go to Previous", and the find window that "Find and Go"
// opens, driven with clicks and keys.

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "Unit1.h"
#include "components/tapplication.h"
#include "messageboxwatcher.h"

namespace {

// One step of a scenario: a click on a button, and what it leads to.
enum class Command { Next, Previous };

}  // namespace

// The data tables below carry QList<Command> columns, which QTest keeps by meta-type. The macro
// specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Command)

class TestSearchCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void quickSearches_data();
    void quickSearches();
    void findWindowControls();
    void findWindowReturnAndEscape();
    void findWhatHoldsWhatIsSearched_data();
    void findWhatHoldsWhatIsSearched();
    void returnOnCancelCloses();
    void findAndGoWhileOpenRaisesTheSameWindow();
    void findNextUsesTheDirectionTheWindowShows();
    void windowChoicesStayForQuickSearches();
    void openingShowsTheLastQuickSearch_data();
    void openingShowsTheLastQuickSearch();
    void windowMovesOffTheHitItCovers();

private:
    // Gives whatever Window() returns after the click, which may be null, so callers check it
    // before they use the controls.
    QDialog* openFindWindow();
    // Looks a control up by type and object name. Window() is dereferenced unchecked, so a test
    // opens the window first. A missing control ends the whole run through qFatal, because QVERIFY
    // returns without a value and cannot be used in a function that returns one.
    template <typename T>
    T* findControl(const char* name) const
    {
        T* c = m_form->FindDialog1->Window()->findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qFatal("the find window has no %s", name);
        return c;
    }
    void click(Command command);

    // Declared before m_form so that it is destroyed after it. It is made once for the run, while
    // the form is made anew for each test function and data row.
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TForm1> m_form;
};

void TestSearchCommands::initTestCase()
{
    // QTEST_MAIN has already built the QApplication when this slot runs.
    m_application = std::make_unique<TApplication>();
}

void TestSearchCommands::init()
{
    // QTest calls init() before each test function and each data row, so every scenario starts
    // from a new form with the initial options and an empty find text.
    m_form = std::make_unique<TForm1>();
    m_form->show();
    // Several tests check keyboard focus and the active window, which mean nothing until the main
    // window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestSearchCommands::cleanup()
{
    // Runs after a failed check as well, so one row's form never reaches the next.
    m_form.reset();
}

QDialog* TestSearchCommands::openFindWindow()
{
    // mouseClick delivers its events before it returns, so the click has been handled by the time
    // Window() is asked for.
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    QDialog* window = m_form->FindDialog1->Window();
    // The result of the wait is dropped on purpose: a window that is not shown fails in the
    // caller's own visibility check.
    if (window)
        (void)QTest::qWaitForWindowExposed(window);
    return window;
}

void TestSearchCommands::click(Command command)
{
    QTest::mouseClick(command == Command::Next ? m_form->btn_Next : m_form->Button4, Qt::LeftButton);
}

void TestSearchCommands::quickSearches_data()
{
    QTest::addColumn<QString>("document");    // empty: the view as it starts
    QTest::addColumn<QString>("quickText");   // "<start-up>": Edit1 as it starts
    QTest::addColumn<QList<Command>>("clicks");
    QTest::addColumn<QList<int>>("hits");      // selection start after each click, -1 a miss
    QTest::addColumn<QString>("lastMiss");     // the last miss message, if any

    // The first 255 units are all x and the y's begin just past the limit. If any y were searched
    // for, the document of 300 x's in the row below would give a miss instead of a hit at 0.
    const QString longText = QString(255, u'x') + QString(45, u'y');
    using C = Command;
    // "Rich" takes offsets 0 to 3, so "Edit1" begins at 4.
    QTest::newRow("start-up, Go to Next: \"Edit1\" in \"Rich[Edit1]\" → 4")
        << QString() << "<start-up>" << QList<C>{C::Next} << QList<int>{4} << QString();
    QTest::newRow("start-up, Go to Previous: caret at 0 → 找不到Edit1字串!")
        << QString() << "<start-up>" << QList<C>{C::Previous} << QList<int>{-1} << "找不到Edit1字串!";
    QTest::newRow("300 characters are searched cut to 255 → a hit of 255")
        << QString(300, u'x') << longText << QList<C>{C::Next} << QList<int>{0} << QString();
    QTest::newRow("300 characters, a miss shows the 255 searched")
        << QStringLiteral("none here") << longText << QList<C>{C::Next} << QList<int>{-1}
        << QStringLiteral("找不到") + QString(255, u'x') + QStringLiteral("字串!");
    // An empty search text has to count as a miss with its own message, not as a hit of length 0.
    QTest::newRow("empty box, Next → 找不到字串!")
        << QStringLiteral("text") << "" << QList<C>{C::Next} << QList<int>{-1} << "找不到字串!";
    QTest::newRow("empty box, Previous → 找不到字串!")
        << QStringLiteral("text") << "" << QList<C>{C::Previous} << QList<int>{-1} << "找不到字串!";
    // Each search goes on from the current hit, and the fourth click does not wrap round to 0.
    QTest::newRow("Next ×4 over [ab] ab ab → 0 3 6 miss")
        << QStringLiteral("ab ab ab") << "ab" << QList<C>{C::Next, C::Next, C::Next, C::Next}
        << QList<int>{0, 3, 6, -1} << "找不到ab字串!";
    // Previous starts before the selected hit: from the hit at 6 it finds 3 and then 0, never the
    // selected one again.
    QTest::newRow("Next ×3 then Previous ×3 → 0 3 6 3 0 miss")
        << QStringLiteral("ab ab ab") << "ab"
        << QList<C>{C::Next, C::Next, C::Next, C::Previous, C::Previous, C::Previous}
        << QList<int>{0, 3, 6, 3, 0, -1} << "找不到ab字串!";
    QTest::newRow("alternating between neighbours: 0 3 | 6 3 6 3")
        << QStringLiteral("ab ab ab ab") << "ab"
        << QList<C>{C::Next, C::Next, C::Next, C::Previous, C::Next, C::Previous}
        << QList<int>{0, 3, 6, 3, 6, 3} << QString();
    // Offsets count UTF-16 units: 學 is 0, the first 中文 begins at 1, 、 is 3, 說 is 4 and the second
    // 中文 begins at 5.
    QTest::newRow("Chinese: 中文 in 學中文、說中文 → 1 5 1")
        << QStringLiteral("學中文、說中文") << "中文" << QList<C>{C::Next, C::Next, C::Previous}
        << QList<int>{1, 5, 1} << QString();
}

void TestSearchCommands::quickSearches()
{
    QFETCH(QString, document);
    QFETCH(QString, quickText);
    QFETCH(QList<Command>, clicks);
    QFETCH(QList<int>, hits);
    QFETCH(QString, lastMiss);

    // setText and setPlainText are skipped for the start-up rows, which test the contents the form
    // itself begins with.
    if (!document.isEmpty())
        m_form->RichEdit1->setPlainText(document);
    if (quickText != "<start-up>")
        m_form->Edit1->setText(quickText);
    // A plain cut at 255 is enough for the expected text, since no row here has a surrogate pair
    // at the limit.
    const QString searched = m_form->Edit1->text().left(255);

    // Has to exist before the first click, because a miss is recognized by a new entry in its
    // texts.
    MessageBoxWatcher watcher;
    QList<int> seen;
    for (Command c : clicks) {
        const qsizetype before = watcher.texts().size();
        click(c);
        // A miss is told by the message count having grown during the click, not by the selection,
        // which could still be that of an earlier hit.
        seen << (watcher.texts().size() > before ? -1 : m_form->RichEdit1->SelStart());
        // Checked after a miss too: the find text and the direction are taken over whether or not
        // anything is found.
        QCOMPARE(m_form->FindDialog1->FindText(), searched);
        QCOMPARE(m_form->FindDialog1->Options.Contains(frDown), c == Command::Next);
        if (seen.last() >= 0) {
            QCOMPARE(m_form->RichEdit1->SelLength(), int(searched.size()));
            QVERIFY(m_form->RichEdit1->hasFocus());
        }
    }
    QCOMPARE(seen, hits);
    QCOMPARE(watcher.texts().isEmpty() ? QString() : watcher.texts().last(), lastMiss);
    // The quick searches never touch the other options.
    TFindOptions others = m_form->FindDialog1->Options;
    // The last click decides frDown, so it is removed from the copy. The rest must be empty, which
    // means a quick search does not set frFindNext either.
    others >> frDown;
    QCOMPARE(others, TFindOptions{});
}

void TestSearchCommands::findWindowControls()
{
    QDialog* window = openFindWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // Other tests click the main window's buttons while this one is open, which a modal window
    // would block.
    QVERIFY(!window->isModal());
    QCOMPARE(window->parentWidget(), m_form.get());
    // A dialog's frame: a title and a close button, nothing to minimize or
    // maximize it with.
    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(window->windowType(), Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

    QStringList labels;
    // The ampersands that mark shortcut letters are removed, here and below, so the checks are on
    // the words alone.
    for (QLabel* l : window->findChildren<QLabel*>())
        labels << l->text().remove(u'&');
    QVERIFY(labels.contains("Find what:"));
    QCOMPARE(findControl<QCheckBox>("wholeWord")->text().remove(u'&'), QStringLiteral("Match whole word only"));
    QCOMPARE(findControl<QCheckBox>("matchCase")->text().remove(u'&'), QStringLiteral("Match case"));
    QCOMPARE(window->findChild<QWidget*>("direction")->property("title").toString(), QStringLiteral("Direction"));
    QCOMPARE(findControl<QRadioButton>("up")->text().remove(u'&'), QStringLiteral("Up"));
    QCOMPARE(findControl<QRadioButton>("down")->text().remove(u'&'), QStringLiteral("Down"));
    auto* findNext = findControl<QPushButton>("findNext");
    QCOMPARE(findNext->text().remove(u'&'), QStringLiteral("Find Next"));
    QCOMPARE(findControl<QPushButton>("cancel")->text(), QStringLiteral("Cancel"));
    // Being the default button is what lets Return in the text field start a search.
    QVERIFY(findNext->isDefault());

    // The initial state {frDown} and the empty find text.
    auto* field = findControl<QLineEdit>("findWhat");
    QCOMPARE(field->text(), QString());
    QVERIFY(findControl<QRadioButton>("down")->isChecked());
    QVERIFY(!findControl<QCheckBox>("matchCase")->isChecked());
    QVERIFY(!findControl<QCheckBox>("wholeWord")->isChecked());
    QVERIFY(!findNext->isEnabled());

    QTest::keyClicks(field, QStringLiteral("a"));
    QVERIFY(findNext->isEnabled());
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(!findNext->isEnabled());

    // Find Next rebuilds the whole option set and raises OnFind with the
    // component as its sender.
    TObject* sender = nullptr;
    int finds = 0;
    // The assignment replaces the handler that was there, so the clicks below are counted and no
    // longer search the view.
    m_form->FindDialog1->OnFind = [&](TObject* s) {
        sender = s;
        ++finds;
    };
    // Seeded with two options the window has no control for. They must be gone after Find Next,
    // which shows that the set is built from the controls and not added to.
    m_form->FindDialog1->Options = {frDown, frReplace, frShowHelp};
    QTest::keyClicks(field, QStringLiteral("Word"));
    QTest::mouseClick(findControl<QRadioButton>("up"), Qt::LeftButton);
    QTest::mouseClick(findControl<QCheckBox>("matchCase"), Qt::LeftButton);
    QTest::mouseClick(findNext, Qt::LeftButton);
    QCOMPARE(finds, 1);
    QCOMPARE(sender, m_form->FindDialog1);
    // frMatchCase comes from the box, frDown is absent because Up was chosen, and frFindNext marks
    // the command itself.
    QCOMPARE(m_form->FindDialog1->Options, (TFindOptions{frMatchCase, frFindNext}));
    QCOMPARE(m_form->FindDialog1->FindText(), QStringLiteral("Word"));
    QVERIFY(window->isVisible());

    // A text longer than 255 is cut, never inside a surrogate pair.
    field->setText(QString(254, u'x') + QStringLiteral("😀tail"));
    // The emoji takes units 255 and 256 of the text, so a cut at 255 would keep only its first
    // half. The cut therefore falls before it, at 254.
    QTest::mouseClick(findNext, Qt::LeftButton);
    QCOMPARE(m_form->FindDialog1->FindText(), QString(254, u'x'));

    // Closing keeps the find state, whatever the field shows.
    field->setText(QStringLiteral("not searched"));
    QTest::mouseClick(findControl<QPushButton>("cancel"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QCOMPARE(m_form->FindDialog1->FindText(), QString(254, u'x'));
    QCOMPARE(m_form->FindDialog1->Options, (TFindOptions{frMatchCase, frFindNext}));
}

void TestSearchCommands::findWindowReturnAndEscape()
{
    m_form->RichEdit1->setPlainText(QStringLiteral("one two one"));
    QDialog* window = openFindWindow();
    QVERIFY(window);
    auto* field = findControl<QLineEdit>("findWhat");
    // Activation by the window system can come late, so the focus is waited for rather than
    // checked once.
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("one"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(m_form->RichEdit1->SelStart(), 0);
    QCOMPARE(m_form->RichEdit1->SelLength(), 3);
    QVERIFY(window->isVisible());
    // The key is sent to the field itself, wherever the focus went after the first hit. The search
    // goes on from that hit at 0 to the second "one" at 8.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(m_form->RichEdit1->SelStart(), 8);

    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QCOMPARE(m_form->FindDialog1->FindText(), QStringLiteral("one"));
}

void TestSearchCommands::findWhatHoldsWhatIsSearched_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("typed");        // else pasted
    QTest::addColumn<QString>("held");

    const QString x255(255, u'x');
    QTest::newRow("300 typed → the first 255") << QString(300, u'x') << true << x255;
    // The y's lie wholly beyond the limit, so a single one in the field would show that the wrong
    // part was kept.
    QTest::newRow("300 pasted → the first 255") << x255 + QString(45, u'y') << false << x255;
    QTest::newRow("255 pasted → all of it") << x255 << false << x255;
    QTest::newRow("a pair across the limit, pasted → 254, no half pair")
        << QString(254, u'x') + QStringLiteral("😀tail") << false << QString(254, u'x');
}

void TestSearchCommands::findWhatHoldsWhatIsSearched()
{
    QFETCH(QString, input);
    QFETCH(bool, typed);
    QFETCH(QString, held);
    QDialog* window = openFindWindow();
    QVERIFY(window);
    auto* field = findControl<QLineEdit>("findWhat");
    QTRY_VERIFY(field->hasFocus());
    // keyClicks sends one key at a time, so the limit is met at the 256th key. insert() brings the
    // whole text in one step, as a paste does, and has to be cut at once.
    if (typed)
        QTest::keyClicks(field, input);
    else
        field->insert(input);
    QCOMPARE(field->text(), held);
    // What Find Next searches is what the field shows.
    int finds = 0;
    m_form->FindDialog1->OnFind = [&](TObject*) { ++finds; };
    QTest::mouseClick(findControl<QPushButton>("findNext"), Qt::LeftButton);
    QCOMPARE(finds, 1);
    QCOMPARE(m_form->FindDialog1->FindText(), held);
}

void TestSearchCommands::returnOnCancelCloses()
{
    m_form->RichEdit1->setPlainText(QStringLiteral("one two one"));
    QDialog* window = openFindWindow();
    QVERIFY(window);
    auto* field = findControl<QLineEdit>("findWhat");
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("one"));
    int finds = 0;
    m_form->FindDialog1->OnFind = [&](TObject*) { ++finds; };
    auto* cancel = findControl<QPushButton>("cancel");
    // Return must press the focused button. If it went to the default button instead, Find Next
    // would run and finds would be 1.
    cancel->setFocus(Qt::TabFocusReason);
    QVERIFY(cancel->hasFocus());
    QTest::keyClick(cancel, Qt::Key_Return);
    QVERIFY(!window->isVisible());
    QCOMPARE(finds, 0);
    QCOMPARE(m_form->RichEdit1->SelLength(), 0);
    // Opened again, Return in the field finds as before.
    window = openFindWindow();
    field = findControl<QLineEdit>("findWhat");
    QTRY_VERIFY(field->hasFocus());
    // Nothing has been searched yet, so the find text is still empty and what is typed becomes the
    // whole text of the field.
    QTest::keyClicks(field, QStringLiteral("one"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(finds, 1);
    QVERIFY(window->isVisible());
}

void TestSearchCommands::findAndGoWhileOpenRaisesTheSameWindow()
{
    QDialog* first = openFindWindow();
    QVERIFY(first);
    // Set but never searched, so the find state stays empty. Refilling the field from that state
    // on the second opening would lose this text.
    findControl<QLineEdit>("findWhat")->setText(QStringLiteral("typed"));
    // The focus goes back to the main window, then Find and Go again.
    m_form->activateWindow();
    m_form->RichEdit1->setFocus();
    // Without this wait the find window might still be the active one, and the later check that it
    // comes to the front would pass without proving anything.
    QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
    QDialog* second = openFindWindow();
    QCOMPARE(second, first);
    QVERIFY(second->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), second);
    QVERIFY(findControl<QLineEdit>("findWhat")->hasFocus());
    // Brought to the front as it was, not reset from the find state.
    QCOMPARE(findControl<QLineEdit>("findWhat")->text(), QStringLiteral("typed"));
    int windows = 0;
    // Hidden windows are left out, so the count is of find windows the user would see.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FindWindow" && w->isVisible())
            ++windows;
    QCOMPARE(windows, 1);
}

void TestSearchCommands::findNextUsesTheDirectionTheWindowShows()
{
    m_form->RichEdit1->setPlainText(QStringLiteral("ab ab ab ab"));
    m_form->Edit1->setText(QStringLiteral("ab"));
    QDialog* window = openFindWindow();
    QVERIFY(window);
    QVERIFY(findControl<QRadioButton>("down")->isChecked());
    findControl<QLineEdit>("findWhat")->setText(QStringLiteral("ab"));

    MessageBoxWatcher watcher;
    click(Command::Next);
    click(Command::Next);
    click(Command::Next);
    QCOMPARE(m_form->RichEdit1->SelStart(), 6);
    click(Command::Previous);
    QCOMPARE(m_form->RichEdit1->SelStart(), 3);
    // The quick search changed the options but not the open window, so the two now disagree about
    // the direction, which the next step needs.
    QVERIFY(!m_form->FindDialog1->Options.Contains(frDown));
    // The open window still shows Down, as it did.
    QVERIFY(findControl<QRadioButton>("down")->isChecked());

    auto* findNext = findControl<QPushButton>("findNext");
    QTest::mouseClick(findNext, Qt::LeftButton);
    // From the hit at 3, Down leads to 6. Had the direction come from the options, the search
    // would have gone up to 0.
    QCOMPARE(m_form->RichEdit1->SelStart(), 6);
    QVERIFY(m_form->FindDialog1->Options.Contains(frDown));
    // Again at once, although the hit took the focus to the view.
    QTest::mouseClick(findNext, Qt::LeftButton);
    QCOMPARE(m_form->RichEdit1->SelStart(), 9);
    QTRY_VERIFY(m_form->RichEdit1->hasFocus());
    QVERIFY(window->isVisible());
    QVERIFY(watcher.texts().isEmpty());
}

void TestSearchCommands::windowChoicesStayForQuickSearches()
{
    // The words begin at 0, 4, 16, 20 and 24.
    m_form->RichEdit1->setPlainText(QStringLiteral("Cat concatenate cat CAT cat"));
    QDialog* window = openFindWindow();
    QVERIFY(window);
    QTest::mouseClick(findControl<QCheckBox>("matchCase"), Qt::LeftButton);
    QTest::mouseClick(findControl<QCheckBox>("wholeWord"), Qt::LeftButton);
    findControl<QLineEdit>("findWhat")->setText(QStringLiteral("Cat"));
    // Find Next stores match case, whole word and frFindNext in the options. Cancel leaves them
    // there for the quick searches that follow.
    QTest::mouseClick(findControl<QPushButton>("findNext"), Qt::LeftButton);
    QCOMPARE(m_form->RichEdit1->SelStart(), 0);
    QTest::mouseClick(findControl<QPushButton>("cancel"), Qt::LeftButton);

    MessageBoxWatcher watcher;
    m_form->Edit1->setText(QStringLiteral("cat"));
    click(Command::Next);
    QCOMPARE(m_form->RichEdit1->SelStart(), 16);   // not "Cat" at 0, not inside "concatenate"
    click(Command::Next);
    QCOMPARE(m_form->RichEdit1->SelStart(), 24);   // not "CAT"
    click(Command::Previous);
    QCOMPARE(m_form->RichEdit1->SelStart(), 16);
    // From 16 upwards there is only the "cat" inside "concatenate" and "Cat" in another case, so
    // this is a miss.
    click(Command::Previous);
    QCOMPARE(watcher.texts(), QStringList{"找不到cat字串!"});
    // Each quick search changes frDown alone: the last Previous removed it, and the window's three
    // other options are still there.
    QCOMPARE(m_form->FindDialog1->Options, (TFindOptions{frMatchCase, frWholeWord, frFindNext}));
}

void TestSearchCommands::openingShowsTheLastQuickSearch_data()
{
    QTest::addColumn<QList<Command>>("clicks");
    QTest::addColumn<bool>("down");
    // The last click alone decides the direction shown, whatever came before it.
    QTest::newRow("Next → Down") << QList<Command>{Command::Next} << true;
    QTest::newRow("Previous → Up") << QList<Command>{Command::Previous} << false;
    QTest::newRow("Next, Previous → Up") << QList<Command>{Command::Next, Command::Previous} << false;
    QTest::newRow("Previous, Next → Down") << QList<Command>{Command::Previous, Command::Next} << true;
}

void TestSearchCommands::openingShowsTheLastQuickSearch()
{
    QFETCH(QList<Command>, clicks);
    QFETCH(bool, down);

    // Opened once and closed, so the second opening is the one that matters.
    QVERIFY(openFindWindow());
    QTest::mouseClick(findControl<QPushButton>("cancel"), Qt::LeftButton);

    m_form->RichEdit1->setPlainText(QStringLiteral("quick quick quick"));
    m_form->Edit1->setText(QStringLiteral("quick"));
    // Each Previous in these rows is a miss, from the caret at 0 or from the hit at 0, and its
    // direction must still show in the window.
    MessageBoxWatcher watcher;
    for (Command c : clicks)
        click(c);

    QDialog* window = openFindWindow();
    QVERIFY(window && window->isVisible());
    auto* field = findControl<QLineEdit>("findWhat");
    QCOMPARE(field->text(), QStringLiteral("quick"));
    // The whole text is selected, so that typing replaces it.
    QTRY_COMPARE(field->selectedText(), QStringLiteral("quick"));
    QCOMPARE(findControl<QRadioButton>("down")->isChecked(), down);
    QCOMPARE(findControl<QRadioButton>("up")->isChecked(), !down);
    QVERIFY(!findControl<QCheckBox>("matchCase")->isChecked());
    QVERIFY(!findControl<QCheckBox>("wholeWord")->isChecked());
    QVERIFY(findControl<QPushButton>("findNext")->isEnabled());
}

void TestSearchCommands::windowMovesOffTheHitItCovers()
{
    QStringList lines;
    // The needle stands in the seventh of twelve lines, with text above and below it.
    for (int i = 0; i < 12; ++i)
        lines << (i == 6 ? QStringLiteral("some text with the needle in it") : QStringLiteral("filler line"));
    m_form->RichEdit1->setPlainText(lines.join(u'\n'));
    QDialog* window = openFindWindow();
    QVERIFY(window);

    // Where the hit will be drawn, on the screen.
    TRichEdit* view = m_form->RichEdit1;
    // A cursor of its own on the same document, so measuring does not move the view's selection,
    // from which the search starts.
    QTextCursor probe(view->document());
    const int at = int(view->toPlainText().indexOf(QStringLiteral("needle")));
    probe.setPosition(at);
    const QRect start = view->cursorRect(probe);
    probe.setPosition(at + 6);
    // Joins the caret rectangles before and after the six letters of "needle", which gives the box
    // of the word as long as it stands on one line.
    const QRect local = start.united(view->cursorRect(probe));
    // cursorRect works in viewport coordinates, while window frames are measured on the screen.
    const QRect hit(view->viewport()->mapToGlobal(local.topLeft()), local.size());

    QRect frame = window->frameGeometry();
    // Centred on the hit, so the window is sure to cover it. Both frameGeometry() and move() count
    // the window's frame, so no offset creeps in.
    frame.moveCenter(hit.center());
    window->move(frame.topLeft());
    // The move may take effect late, and without an overlap the check after the search would pass
    // for nothing.
    QTRY_VERIFY(window->frameGeometry().intersects(hit));

    findControl<QLineEdit>("findWhat")->setText(QStringLiteral("needle"));
    QTest::mouseClick(findControl<QPushButton>("findNext"), Qt::LeftButton);
    QCOMPARE(view->SelStart(), at);

    const QRect moved = window->frameGeometry();
    QVERIFY2(!moved.intersects(hit), "the find window still covers the hit");
    // Moving partly off the screen does not count as making room.
    QVERIFY(window->screen()->availableGeometry().contains(moved));
    QVERIFY(window->isVisible());

    // A hit it does not cover leaves it where it is.
    m_form->RichEdit1->setSelStart(0);
    QTest::mouseClick(findControl<QPushButton>("findNext"), Qt::LeftButton);
    // The same hit is found again with the window already clear of it, so the frame must not have
    // changed at all.
    QCOMPARE(window->frameGeometry(), moved);
}

QTEST_MAIN(TestSearchCommands)
#include "tst_searchcommands.moc"
