// Files the desktop hands to the window: named on the command line, or
// dragged from a file manager onto the view or the rest of the window. Each
// opens as "Load RTF File" opens a file once its dialog has a name; dropped
// text that is not a file still goes into the view.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "Unit1.h"
#include "components/tapplication.h"
#include "messageboxwatcher.h"

namespace {

enum class Target { View, SearchBox, Window };

struct DropResult {
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// What a window system delivers for one drag and drop: enter, move, drop,
// all at one point. In the view they arrive at its viewport, as Qt sends
// them, and in the quick-search box at the box; elsewhere they go to the
// window, which is where Qt hands a drop over a control that takes none.
DropResult dragAndDrop(TForm1* form, Target target, const QMimeData& data, Qt::DropActions offered,
                       Qt::DropAction proposed)
{
    QWidget* receiver = form;
    QPoint at;
    if (target == Target::View) {
        receiver = form->RichEdit1->viewport();
        at = QPoint(20, 8);
    } else if (target == Target::SearchBox) {
        receiver = form->Edit1;
        at = form->Edit1->rect().center();
    } else {
        at = form->Button1->mapTo(form, form->Button1->rect().center());
    }
    DropResult result;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    QApplication::sendEvent(receiver, &enter);
    result.enterAccepted = enter.isAccepted();
    if (!result.enterAccepted)
        return result;
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(enter.dropAction());
    QApplication::sendEvent(receiver, &move);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(move.dropAction());
    QApplication::sendEvent(receiver, &drop);
    result.dropAccepted = drop.isAccepted();
    result.action = drop.dropAction();
    return result;
}

// The widget Qt gives a drop at point to: the first one under it, or above
// that, that takes drops.
QWidget* dropTarget(QWidget* window, QPoint point)
{
    QWidget* w = window->childAt(point);
    while (w && !w->acceptDrops() && !w->isWindow())
        w = w->parentWidget();
    return w ? w : window;
}

}  // namespace

class TestOpenFromDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileNamedAtStartOpensOnceShown_data();
    void fileNamedAtStartOpensOnceShown();
    void droppedFileOpens_data();
    void droppedFileOpens();
    void dropOnAButtonReachesTheWindow();
    void droppedTextGoesWhereQtPutsIt();
    void droppedFileThatCannotBeReadIsReported();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TForm1> m_form;
    QTemporaryDir m_dir;
};

void TestOpenFromDesktop::initTestCase()
{
    m_application = std::make_unique<TApplication>();
    QVERIFY(m_dir.isValid());
    const QList<std::pair<QString, QByteArray>> files{
        {"letter.rtf", "{\\rtf1\\ansi Dear {\\b reader},\\par the end\\par}"},
        {"notes.txt", "plain notes, not RTF"},
    };
    for (const auto& [name, bytes] : files) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
}

void TestOpenFromDesktop::init()
{
    m_form = std::make_unique<TForm1>();
}

void TestOpenFromDesktop::cleanup()
{
    m_form.reset();
}

void TestOpenFromDesktop::fileNamedAtStartOpensOnceShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("letter.rtf → its text") << "letter.rtf" << "Dear reader,\nthe end" << "";
    QTest::newRow("notes.txt → as plain text") << "notes.txt" << "plain notes, not RTF" << "";
    QTest::newRow("missing.rtf → error box, RichEdit1 stays")
        << "missing.rtf" << "RichEdit1" << "Cannot open file \"%1\". No such file or directory.";
}

// As the entry routine does it: the name is handed over before the window
// shows, and the file opens from the event loop once it does.
void TestOpenFromDesktop::fileNamedAtStartOpensOnceShown()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, error);
    MessageBoxWatcher watcher;
    m_form->OpenFile(path(name));
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));
    m_form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    if (error.isEmpty()) {
        QTRY_COMPARE(m_form->RichEdit1->toPlainText().trimmed(), text);
        QCOMPARE(watcher.boxes.size(), 0);
    } else {
        QTRY_COMPARE(watcher.boxes.size(), 1);
        const MessageBoxWatcher::Box box = watcher.boxes.first();
        QCOMPARE(box.text, error.arg(path(name)));
        QCOMPARE(box.title, m_application->Title);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(m_form->RichEdit1->toPlainText(), text);
    }
    // Opened once: nothing more is pending.
    QTest::qWait(50);
    QCOMPARE(watcher.boxes.size(), error.isEmpty() ? 0 : 1);
}

void TestOpenFromDesktop::droppedFileOpens_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<Qt::DropAction>("proposed");
    QTest::addColumn<Qt::DropActions>("offered");
    QTest::addColumn<Qt::DropAction>("taken");
    QTest::addColumn<QString>("text");
    const QString letter = "Dear reader,\nthe end";
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QTest::newRow("letter.rtf on the view → its text")
        << Target::View << QStringList{"letter.rtf"} << Qt::CopyAction << all << Qt::CopyAction << letter;
    QTest::newRow("letter.rtf on the window → its text")
        << Target::Window << QStringList{"letter.rtf"} << Qt::CopyAction << all << Qt::CopyAction << letter;
    QTest::newRow("letter.rtf on the quick-search box → its text")
        << Target::SearchBox << QStringList{"letter.rtf"} << Qt::CopyAction << all << Qt::CopyAction << letter;
    QTest::newRow("notes.txt, letter.rtf → the first: notes")
        << Target::View << QStringList{"notes.txt", "letter.rtf"} << Qt::CopyAction << all << Qt::CopyAction
        << "plain notes, not RTF";
    QTest::newRow("https://… then letter.rtf → the first local file")
        << Target::View << QStringList{"https://example.org/a.rtf", "letter.rtf"} << Qt::CopyAction << all
        << Qt::CopyAction << letter;
    QTest::newRow("proposed as a move → taken as a copy, the file stays")
        << Target::Window << QStringList{"letter.rtf"} << Qt::MoveAction << all << Qt::CopyAction << letter;
    QTest::newRow("offered only as move or link → taken as a link")
        << Target::View << QStringList{"letter.rtf"} << Qt::MoveAction << Qt::DropActions(Qt::MoveAction | Qt::LinkAction)
        << Qt::LinkAction << letter;
}

void TestOpenFromDesktop::droppedFileOpens()
{
    QFETCH(Target, target);
    QFETCH(QStringList, urls);
    QFETCH(Qt::DropAction, proposed);
    QFETCH(Qt::DropActions, offered);
    QFETCH(Qt::DropAction, taken);
    QFETCH(QString, text);
    m_form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->RichEdit1->setSelStart(4);
    m_form->RichEdit1->setSelLength(3);

    // As a file manager offers files: their URLs, and their names as text.
    QMimeData data;
    QList<QUrl> list;
    for (const QString& u : urls)
        list << (u.contains(u':') ? QUrl(u) : QUrl::fromLocalFile(path(u)));
    data.setUrls(list);
    data.setText(path(urls.last()));

    MessageBoxWatcher watcher;
    const DropResult result = dragAndDrop(m_form.get(), target, data, offered, proposed);
    QVERIFY(result.enterAccepted);
    QVERIFY(result.dropAccepted);
    QCOMPARE(result.action, taken);
    // The drop has ended before the file opens.
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));
    QTRY_COMPARE(m_form->RichEdit1->toPlainText().trimmed(), text);
    QCOMPARE(m_form->RichEdit1->SelStart(), 0);
    QCOMPARE(m_form->RichEdit1->SelLength(), 0);
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("Edit1"));
    QCOMPARE(watcher.boxes.size(), 0);
    QVERIFY(QFile::exists(path("letter.rtf")));
}

void TestOpenFromDesktop::dropOnAButtonReachesTheWindow()
{
    m_form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    for (QWidget* control : {static_cast<QWidget*>(m_form->Button1), static_cast<QWidget*>(m_form->Button4)}) {
        const QPoint at = control->mapTo(m_form.get(), control->rect().center());
        QCOMPARE(dropTarget(m_form.get(), at), m_form.get());
    }
    const QPoint inView = m_form->RichEdit1->mapTo(m_form.get(), m_form->RichEdit1->rect().center());
    QCOMPARE(dropTarget(m_form.get(), inView), m_form->RichEdit1->viewport());
}

void TestOpenFromDesktop::droppedTextGoesWhereQtPutsIt()
{
    m_form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QMimeData data;
    data.setText(QStringLiteral("dropped words "));
    MessageBoxWatcher watcher;

    // Outside the controls, the window takes no text.
    const DropResult onWindow = dragAndDrop(m_form.get(), Target::Window, data, Qt::CopyAction, Qt::CopyAction);
    QVERIFY(!onWindow.enterAccepted);
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));

    const DropResult onView = dragAndDrop(m_form.get(), Target::View, data, Qt::CopyAction, Qt::CopyAction);
    QVERIFY(onView.enterAccepted);
    QVERIFY(onView.dropAccepted);
    const QString shown = m_form->RichEdit1->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("dropped words ")), qPrintable(shown));
    QCOMPARE(QString(shown).remove(QStringLiteral("dropped words ")), QStringLiteral("RichEdit1"));

    const DropResult onBox = dragAndDrop(m_form.get(), Target::SearchBox, data, Qt::CopyAction, Qt::CopyAction);
    QVERIFY(onBox.dropAccepted);
    QVERIFY2(m_form->Edit1->text().contains(QStringLiteral("dropped words ")), qPrintable(m_form->Edit1->text()));

    // Nothing was opened on the side.
    QTest::qWait(50);
    QCOMPARE(m_form->RichEdit1->toPlainText(), shown);
    QCOMPARE(watcher.boxes.size(), 0);
}

void TestOpenFromDesktop::droppedFileThatCannotBeReadIsReported()
{
    m_form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path("gone.rtf"))});
    MessageBoxWatcher watcher;
    const DropResult result = dragAndDrop(m_form.get(), Target::View, data, Qt::CopyAction, Qt::CopyAction);
    QVERIFY(result.dropAccepted);
    QTRY_COMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.first().text,
             QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(path("gone.rtf")));
    QCOMPARE(watcher.boxes.first().icon, QMessageBox::Critical);
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));
}

QTEST_MAIN(TestOpenFromDesktop)
#include "tst_openfromdesktop.moc"
