// Loading on a worker thread: the document arrives on the GUI thread, errors
// arrive as the loader raised them, and Cancel in the progress window stops
// the load without an error.

#include <QApplication>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "components/backgroundload.h"
#include "components/trichedit.h"
#include "document/loader.h"

class TestBackgroundLoad : public QObject {
    Q_OBJECT
private slots:
    void documentArrivesOnTheGuiThread();
    void errorsArriveUnchanged();
    void cancelInTheProgressWindowStops();
    void replacedLargeDocumentIsFreed();

private:
    QTemporaryDir m_dir;
};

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
    // Large enough that the load cannot end before the window shows.
    const QString path = m_dir.filePath(QStringLiteral("large.rtf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi ");
    const QByteArray paragraph = QByteArray("Some words of text in a paragraph, {\\b bold} and plain.\\par\n").repeated(1000);
    for (int i = 0; i < 800; ++i)
        file.write(paragraph);
    file.write("}");
    file.close();

    bool sawDialog = false;
    QString label;
    QTimer pressCancel;
    pressCancel.setInterval(10);
    connect(&pressCancel, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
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

    QWidget window;
    const auto document = loadInBackground(path, &window, 0);
    QVERIFY(sawDialog);
    QVERIFY2(label.contains(QStringLiteral("large.rtf")), qPrintable(label));
    QVERIFY(!document);
    QVERIFY(!QApplication::activeModalWidget());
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

QTEST_MAIN(TestBackgroundLoad)
#include "tst_backgroundload.moc"
