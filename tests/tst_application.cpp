// The application object: the title rule, the error display's full stop,
// form scaling, the message dialog and how wide its title needs it, and the
// default error display reached through the one dispatch path.

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "components/tapplication.h"
#include "components/tbutton.h"
#include "components/tform.h"
#include "messageboxwatcher.h"

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void titleRule_data();
    void titleRule();
    void titleComesFromTheExecutable();
    void fullStop_data();
    void fullStop();
    void scaledFontHeight_data();
    void scaledFontHeight();
    void scaleFactor_data();
    void scaleFactor();
    void messageDialog();
    void messageBoxFitsItsTitle_data();
    void messageBoxFitsItsTitle();
    void errorDisplay_data();
    void errorDisplay();
    void eventsGoOnAfterAnError();

private:
    std::unique_ptr<TApplication> m_application;
};

void TestApplication::initTestCase()
{
    m_application = std::make_unique<TApplication>();
}

void TestApplication::titleRule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("/usr/bin/rtfsearch → rtfsearch") << "/usr/bin/rtfsearch" << "rtfsearch";
    QTest::newRow("Viewer.Tool.bin → Viewer") << "/opt/x/Viewer.Tool.bin" << "Viewer";
    QTest::newRow("rtfSEARCH → rtfsearch") << "/home/ann/rtfSEARCH" << "rtfsearch";
    QTest::newRow("RTFSEARCH.EXE → Rtfsearch") << "RTFSEARCH.EXE" << "Rtfsearch";
    QTest::newRow("1ABC → 1abc, the first kept whatever it is") << "/bin/1ABC" << "1abc";
    QTest::newRow("dots in folders do not count") << "/a.b/c.d/Prog" << "Prog";
    QTest::newRow(".hidden → empty") << "/tmp/.hidden" << "";
    QTest::newRow("ÄÖÜ.x → Äöü") << "/tmp/ÄÖÜ.x" << "Äöü";
    QTest::newRow("中文NAME → 中文name") << "/tmp/中文NAME" << "中文name";
    QTest::newRow("𝐀BC: a first character beyond U+FFFF is kept whole") << "/tmp/𝐀BC" << "𝐀bc";
    QTest::newRow("trailing dot: a. → a") << "/tmp/a." << "a";
}

void TestApplication::titleRule()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(titleFromPath(path), title);
}

void TestApplication::titleComesFromTheExecutable()
{
    QCOMPARE(m_application->Title, QStringLiteral("tst_application"));
    QCOMPARE(applicationTitle(), QStringLiteral("tst_application"));
}

void TestApplication::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ends in \".\": unchanged") << "Done." << "Done.";
    QTest::newRow("ends in \"!\": unchanged") << "Stop!" << "Stop!";
    QTest::newRow("ends in a letter: + \".\"") << "No such file or directory" << "No such file or directory.";
    QTest::newRow("ends in a digit: + \".\"") << "Error 42" << "Error 42.";
    QTest::newRow("ends in a space: unchanged") << "Trailing " << "Trailing ";
    QTest::newRow("ends in \",\" (before \".\"): unchanged") << "a," << "a,";
    QTest::newRow("ends in \"/\" (after \".\"): + \".\"") << "/tmp/" << "/tmp/.";
    QTest::newRow("ends in a Chinese character: + \".\"") << "無法開啟" << "無法開啟.";
    QTest::newRow("ends beyond U+FFFF: + \".\"") << "x😀" << "x😀.";
    QTest::newRow("empty: nothing appended") << "" << "";
}

void TestApplication::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(withFullStop(message), shown);
}

void TestApplication::scaledFontHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("screenPpi");
    QTest::addColumn<int>("scaled");
    QTest::newRow("-11 at 96 → -11") << -11 << 96 << -11;
    QTest::newRow("-11 at 120 → -14 (13.75 rounds away)") << -11 << 120 << -14;
    QTest::newRow("-11 at 144 → -17 (16.5 rounds away)") << -11 << 144 << -17;
    QTest::newRow("-11 at 192 → -22") << -11 << 192 << -22;
    QTest::newRow("-11 at 72 → -8") << -11 << 72 << -8;
    QTest::newRow("8 at 120 → 10") << 8 << 120 << 10;
}

void TestApplication::scaledFontHeight()
{
    QFETCH(int, height);
    QFETCH(int, screenPpi);
    QFETCH(int, scaled);
    QCOMPARE(::scaledFontHeight(height, screenPpi, 96), scaled);
}

void TestApplication::scaleFactor_data()
{
    QTest::addColumn<int>("screenPpi");
    QTest::addColumn<int>("measured");
    QTest::addColumn<double>("factor");
    QTest::newRow("96 ppi, text 13 → 1") << 96 << 13 << 1.0;
    QTest::newRow("96 ppi, text 14: the designed density is never scaled → 1") << 96 << 14 << 1.0;
    QTest::newRow("120 ppi, text 16 → 16/13") << 120 << 16 << 16.0 / 13;
    QTest::newRow("120 ppi, text 13 → 1") << 120 << 13 << 1.0;
    QTest::newRow("144 ppi, text 19 → 19/13") << 144 << 19 << 19.0 / 13;
    QTest::newRow("72 ppi, text 10 → 10/13") << 72 << 10 << 10.0 / 13;
}

void TestApplication::scaleFactor()
{
    QFETCH(int, screenPpi);
    QFETCH(int, measured);
    QFETCH(double, factor);
    QCOMPARE(formScaleFactor(screenPpi, 96, measured, 13), factor);
}

void TestApplication::messageDialog()
{
    MessageBoxWatcher watcher;
    ShowMessage(QStringLiteral("找不到abc字串!"));
    QCOMPARE(watcher.boxes.size(), 1);
    const MessageBoxWatcher::Box box = watcher.boxes.first();
    QCOMPARE(box.title, QStringLiteral("tst_application"));
    QCOMPARE(box.text, QStringLiteral("找不到abc字串!"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY2((box.centre - box.screenCentre).manhattanLength() <= 2, "the message is not centred on the screen");
}

void TestApplication::messageBoxFitsItsTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("critical");
    QTest::addColumn<bool>("textDecides");
    const QString longTitle = QStringLiteral("A title of many words, far longer than the text below it");
    QTest::newRow("rtfsearch over the miss 找不到Edit1字串!") << "rtfsearch" << "找不到Edit1字串!" << false << false;
    QTest::newRow("long title over \"x\"") << longTitle << "x" << false << false;
    QTest::newRow("error box: long title over \"No.\"") << longTitle << "No." << true << false;
    QTest::newRow("rtfsearch over a long text: as Qt makes it")
        << "rtfsearch" << "A message of many words that needs far more room than its short title does." << false
        << true;
}

void TestApplication::messageBoxFitsItsTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, critical);
    QFETCH(bool, textDecides);
    const QString oldTitle = m_application->Title;
    m_application->Title = title;
    MessageBoxWatcher watcher;
    if (critical)
        m_application->ShowException(text);
    else
        ShowMessage(text);
    // The same box as Qt alone sizes it, for comparison.
    QMessageBox plain(critical ? QMessageBox::Critical : QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    plain.setTextFormat(Qt::PlainText);
    plain.exec();
    m_application->Title = oldTitle;
    QCOMPARE(watcher.boxes.size(), 2);
    QCOMPARE(watcher.boxes.at(0).title, title);
    const QSize shown = watcher.boxes.at(0).size;
    const QSize byQt = watcher.boxes.at(1).size;

    // The window manager draws the title in the title font, beside the
    // frame's close button and margins: a line's height each at the least.
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int titleNeeds = metrics.horizontalAdvance(title) + 3 * metrics.height();
    QVERIFY2(shown.width() >= titleNeeds,
             qPrintable(QStringLiteral("%1 px wide, the title needs %2").arg(shown.width()).arg(titleNeeds)));
    QVERIFY(shown.width() >= byQt.width());
    QCOMPARE(shown.height(), byQt.height());
    if (textDecides)
        QCOMPARE(shown, byQt);
}

void TestApplication::errorDisplay_data()
{
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QString>("shown");
    QTest::newRow("open error gets its full stop")
        << QByteArray("Cannot open file \"/tmp/x.rtf\". No such file or directory")
        << "Cannot open file \"/tmp/x.rtf\". No such file or directory.";
    QTest::newRow("ends in \".\": no second") << QByteArray("Failed.") << "Failed.";
    QTest::newRow("UTF-8 text: 無法開啟 → 無法開啟.") << QByteArray("無法開啟") << "無法開啟.";
    QTest::newRow("empty: empty") << QByteArray() << "";
}

void TestApplication::errorDisplay()
{
    QFETCH(QByteArray, what);
    QFETCH(QString, shown);

    MessageBoxWatcher watcher;
    bool after = false;
    Dispatch([&] {
        throw std::runtime_error(what.toStdString());
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(watcher.boxes.size(), 1);
    const MessageBoxWatcher::Box box = watcher.boxes.first();
    QCOMPARE(box.title, QStringLiteral("tst_application"));
    QCOMPARE(box.text, shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{"OK"});
}

void TestApplication::eventsGoOnAfterAnError()
{
    TButton failing;
    TButton working;
    int failed = 0;
    int worked = 0;
    TObject* sender = nullptr;
    failing.OnClick = [&](TObject*) {
        ++failed;
        throw std::runtime_error("Failed to Load Stream");
    };
    working.OnClick = [&](TObject* s) {
        ++worked;
        sender = s;
    };
    failing.show();
    working.show();

    MessageBoxWatcher watcher;
    QTest::mouseClick(&failing, Qt::LeftButton);
    QTest::mouseClick(&failing, Qt::LeftButton);
    QTest::mouseClick(&working, Qt::LeftButton);
    QCOMPARE(failed, 2);
    QCOMPARE(worked, 1);
    QCOMPARE(sender, &working);
    QCOMPARE(watcher.boxes.size(), 2);
    QCOMPARE(watcher.boxes.at(1).text, QStringLiteral("Failed to Load Stream."));

    // A quiet abort shows nothing; an exception of no known type still ends
    // only its handler.
    failing.OnClick = [](TObject*) { throw EAbort(); };
    QTest::mouseClick(&failing, Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 2);
    failing.OnClick = [](TObject*) { throw 42; };
    QTest::mouseClick(&failing, Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 3);
    QCOMPARE(watcher.boxes.at(2).icon, QMessageBox::Critical);
    QTest::mouseClick(&working, Qt::LeftButton);
    QCOMPARE(worked, 2);
}

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
