// Loading on a worker thread: the document arrives on the GUI thread, errors
// arrive as the loader raised them, Cancel in the progress window stops the
// load without an error, closing the window stops it and closes the window,
// and what the user does to the windows meanwhile is dropped. A large file
// shows its start first; a load that stops after that leaves the view's old
// document as it was.

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include "components/backgroundload.h"
#include "components/tapplication.h"
#include "components/trichedit.h"
#include "document/loader.h"

class TestBackgroundLoad : public QObject {
    Q_OBJECT
private slots:
    void documentArrivesOnTheGuiThread();
    void errorsArriveUnchanged();
    void cancelInTheProgressWindowStops();
    void closingTheWindowCancelsTheLoad_data();
    void closingTheWindowCancelsTheLoad();
    void inputDuringTheLoadIsDropped();
    void replacedLargeDocumentIsFreed();
    void largeFileShowsItsStartFirst_data();
    void largeFileShowsItsStartFirst();
    void stoppedAfterTheFirstPartKeepsTheOldDocument_data();
    void stoppedAfterTheFirstPartKeepsTheOldDocument();

private:
    QString writeLargeFile();
    QString writeLines(const QString& name, int lines);
    QTemporaryDir m_dir;
};

// Large enough that the load cannot end before the progress window shows.
QString TestBackgroundLoad::writeLargeFile()
{
    const QString path = m_dir.filePath(QStringLiteral("large.rtf"));
    if (QFileInfo::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("{\\rtf1\\ansi ");
    const QByteArray paragraph = QByteArray("Some words of text in a paragraph, {\\b bold} and plain.\\par\n").repeated(1000);
    for (int i = 0; i < 800; ++i)
        file.write(paragraph);
    file.write("}");
    return path;
}

// "Line <n> of the text.", one paragraph each.
QString TestBackgroundLoad::writeLines(const QString& name, int lines)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("{\\rtf1\\ansi ");
    for (int i = 0; i < lines; ++i)
        file.write(QByteArray("Line ") + QByteArray::number(i) + " of the {\\b text}.\\par\n");
    file.write("}");
    return path;
}

namespace {

QProgressDialog* shownProgressWindow(const QWidget& window)
{
    auto* dialog = window.findChild<QProgressDialog*>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

}  // namespace

void TestBackgroundLoad::documentArrivesOnTheGuiThread()
{
    const QString path = m_dir.filePath(QStringLiteral("small.rtf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi Hello\\par}");
    file.close();

    QWidget window;
    const auto document = loadInBackground(path, &window);
    QVERIFY(document);
    QCOMPARE(document->thread(), QThread::currentThread());
    QCOMPARE(document->toPlainText(), QStringLiteral("Hello"));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestBackgroundLoad::errorsArriveUnchanged()
{
    const QString path = m_dir.filePath(QStringLiteral("missing.rtf"));
    QWidget window;
    try {
        loadInBackground(path, &window);
        QFAIL("a missing file should raise");
    } catch (const LoadError& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path));
    }
}

void TestBackgroundLoad::cancelInTheProgressWindowStops()
{
    const QString path = writeLargeFile();
    QWidget window;
    bool sawDialog = false;
    QString label;
    QTimer pressCancel;
    pressCancel.setInterval(10);
    connect(&pressCancel, &QTimer::timeout, this, [&] {
        QProgressDialog* dialog = shownProgressWindow(window);
        if (!dialog)
            return;
        sawDialog = true;
        label = dialog->labelText();
        const auto buttons = dialog->findChildren<QPushButton*>();
        QVERIFY(!buttons.isEmpty());
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        pressCancel.stop();
    });
    pressCancel.start();

    const auto document = loadInBackground(path, &window, 0);
    QVERIFY(sawDialog);
    QVERIFY2(label.contains(QStringLiteral("large.rtf")), qPrintable(label));
    QVERIFY(!document);
    QVERIFY(!window.findChild<QProgressDialog*>());
}

void TestBackgroundLoad::closingTheWindowCancelsTheLoad_data()
{
    QTest::addColumn<int>("progressDelayMs");
    QTest::addColumn<bool>("posted");

    QTest::newRow("close() in the first half second, before the progress window") << 500 << false;
    QTest::newRow("close() while the progress window shows") << 0 << false;
    QTest::newRow("a close event posted to the window, as the window system sends it") << 0 << true;
}

void TestBackgroundLoad::closingTheWindowCancelsTheLoad()
{
    QFETCH(int, progressDelayMs);
    QFETCH(bool, posted);
    const QString path = writeLargeFile();
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int closes = 0;
    QTimer closeSoon;
    closeSoon.setInterval(20);
    connect(&closeSoon, &QTimer::timeout, this, [&] {
        if (progressDelayMs == 0 && !shownProgressWindow(window))
            return;
        closeSoon.stop();
        ++closes;
        if (posted)
            QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
        else
            window.close();
    });
    closeSoon.start();

    const auto document = loadInBackground(path, &window, progressDelayMs);
    QCOMPARE(closes, 1);
    QVERIFY2(!document, "the load ran on to its end");
    // Closed once the load has let go.
    QTRY_VERIFY(!window.isVisible());
}

void TestBackgroundLoad::inputDuringTheLoadIsDropped()
{
    const QString path = writeLargeFile();
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Load"), &window);
    auto* edit = new QLineEdit(&window);
    edit->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
    edit->setFocus();
    bool gaveInput = false;
    QTimer::singleShot(50, this, [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(edit, QStringLiteral("typed"));
        gaveInput = true;
    });

    const auto document = loadInBackground(path, &window, 10'000);
    QVERIFY(document);
    QVERIFY(gaveInput);
    QCoreApplication::processEvents();
    QCOMPARE(clicks, 0);
    QCOMPARE(edit->text(), QString());
    // After the load the window takes input again.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

void TestBackgroundLoad::replacedLargeDocumentIsFreed()
{
    const QString path = m_dir.filePath(QStringLiteral("two-million.rtf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi ");
    file.write(QByteArray("A line of forty characters of text here.\\par\n").repeated(50000));
    file.write("}");
    file.close();

    TRichEdit view;
    view.LoadFromFile(path);
    QPointer<QTextDocument> first = view.document();
    QVERIFY(first->characterCount() > 1'000'000);
    view.LoadFromFile(path);
    QVERIFY(view.document() != first.data());
    QCOMPARE(view.document()->thread(), QThread::currentThread());
    // Freed on its own thread, a moment later.
    QTRY_VERIFY(first.isNull());
}

void TestBackgroundLoad::largeFileShowsItsStartFirst_data()
{
    QTest::addColumn<qint64>("fromFileBytes");
    QTest::addColumn<qint64>("mostBytes");
    // Of the file's size; 0: no first part shown.
    QTest::addColumn<qint64>("partOfFile");

    // The file is about 1.6 MB.
    QTest::newRow("1.6 MB file, from 1 MB, at most 32 KB → its first 32 KB, then the whole")
        << qint64(1 << 20) << qint64(32 << 10) << qint64(1);
    QTest::newRow("1.6 MB file, from 1 MB, at most 2 MB → a thirty-second of it, then the whole")
        << qint64(1 << 20) << qint64(2 << 20) << FirstPartOfFile;
    QTest::newRow("1.6 MB file, first part from 2 MB → only the whole")
        << FirstPartSizes().fromFileBytes << FirstPartSizes().bytes << qint64(0);
}

void TestBackgroundLoad::largeFileShowsItsStartFirst()
{
    QFETCH(qint64, fromFileBytes);
    QFETCH(qint64, mostBytes);
    QFETCH(qint64, partOfFile);
    constexpr int Lines = 50'000;
    const QString path = writeLines(QStringLiteral("lines.rtf"), Lines);
    QWidget window;
    int calls = 0;
    QString firstText;
    qsizetype firstLines = 0;
    const auto showFirstPart = [&](std::unique_ptr<QTextDocument> part) {
        ++calls;
        QCOMPARE(part->thread(), QThread::currentThread());
        firstText = part->toPlainText();
        firstLines = firstText.count(u'\n');
    };

    const auto document = loadInBackground(path, &window, ProgressDelayMs, {}, showFirstPart,
                                           FirstPartSizes{fromFileBytes, mostBytes});
    QVERIFY(document);
    const QString wholeText = document->toPlainText();
    QCOMPARE(wholeText.count(u'\n'), Lines - 1);
    QVERIFY(wholeText.endsWith(QStringLiteral("\nLine 49999 of the text.")));
    QCOMPARE(calls, partOfFile ? 1 : 0);
    if (!partOfFile)
        return;
    // Lines of 26 bytes, cut where the limit fell.
    const qint64 bytes = partOfFile == 1 ? mostBytes : QFileInfo(path).size() / partOfFile;
    const qint64 expected = bytes / 26;
    QVERIFY2(firstLines > expected * 8 / 10 && firstLines < expected * 12 / 10,
             qPrintable(QStringLiteral("%1 lines, about %2 expected").arg(firstLines).arg(expected)));
    QVERIFY(firstText.startsWith(QStringLiteral("Line 0 of the text.\nLine 1 of the text.\n")));
    QVERIFY(wholeText.startsWith(firstText));
}

void TestBackgroundLoad::stoppedAfterTheFirstPartKeepsTheOldDocument_data()
{
    QTest::addColumn<bool>("loadedBefore");

    QTest::newRow("the view's own empty document") << false;
    QTest::newRow("a loaded file, modified, a selection, scrolled half-way") << true;
}

// Closing the window while the first part shows cancels the load; the view
// is back on the very document it showed before, unchanged, where it was.
void TestBackgroundLoad::stoppedAfterTheFirstPartKeepsTheOldDocument()
{
    QFETCH(bool, loadedBefore);
    const QString largePath = writeLargeFile();
    QWidget window;
    auto* view = new TRichEdit(&window);
    view->resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int anchor = 0;
    int position = 0;
    if (loadedBefore) {
        view->LoadFromFile(writeLines(QStringLiteral("old.rtf"), 300));
        view->document()->setModified(true);
        QTextCursor caret(view->document());
        caret.setPosition(anchor = 40);
        caret.setPosition(position = 45, QTextCursor::KeepAnchor);
        view->setTextCursor(caret);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QVERIFY(view->verticalScrollBar()->value() > 0);
    }
    const QPointer<QTextDocument> old = view->document();
    const int scrolled = view->verticalScrollBar()->value();
    const QString oldText = view->document()->toPlainText();

    QPointer<QTextDocument> firstPart;
    QString firstText;
    // The view shows a new document: the first part.
    connect(view, &QTextEdit::textChanged, this, [&] {
        if (firstPart || view->document() == old)
            return;
        firstPart = view->document();
        firstText = firstPart->toPlainText().left(40);
        window.close();
    });
    bool aborted = false;
    try {
        view->LoadFromFile(largePath, FirstPartSizes{1 << 20, 64 << 10});
    } catch (const EAbort&) {
        aborted = true;
    }
    QVERIFY(aborted);
    QVERIFY(!firstText.isEmpty());
    QVERIFY2(firstText.startsWith(QStringLiteral("Some words of text")), qPrintable(firstText));
    QVERIFY(old);
    QCOMPARE(view->document(), old.data());
    QCOMPARE(old->isModified(), loadedBefore);
    QCOMPARE(old->toPlainText(), oldText);
    QCOMPARE(view->textCursor().anchor(), anchor);
    QCOMPARE(view->textCursor().position(), position);
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
    QTRY_VERIFY(firstPart.isNull());
}

QTEST_MAIN(TestBackgroundLoad)
#include "tst_backgroundload.moc"
