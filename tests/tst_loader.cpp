// Opening and reading files: the exact error texts, and how a file that is
// not RTF becomes text.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>
#include <thread>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/loader.h"
#include "document/paragraphlimit.h"
#include "document/plaintextexport.h"

// Runs loadDocument() on small fixture files and checks the document, the paragraph lengths or the
// exact error text that comes back. QtTest calls init() first, so that each test and each data row
// works in an empty temporary directory; write() puts the fixture there and its path goes to the
// loader. The progress callback in LoadOptions is the lever for the cancel and out-of-memory
// tests, since it runs inside the load and can return false or throw. The address space test
// starts a separate program instead, because its limit would otherwise bind the test process too.
class TestLoader : public QObject {
    Q_OBJECT
private slots:
    void init();
    // QtTest pairs a slot with its table by name: openErrors_data() fills the rows, then
    // openErrors() runs once per row. Renaming one of the two without the other leaves QFETCH with
    // no data.
    void openErrors_data();
    void openErrors();
    void lockedByAnotherWriter();
    void plainText_data();
    void plainText();
    void rtfIsRead();
    void longLinesAreContinued_data();
    void longLinesAreContinued();
    void longRtfParagraphContinuesInItsLook();
    void tooLongFileIsRefusedUnread();
    void cancelStopsTheLoad();
    void documentMovesToTheRequestedThread();
    void refusedUnderAnAddressSpaceLimit_data();
    void refusedUnderAnAddressSpaceLimit();
    void runningOutOfMemoryUnwinds_data();
    void runningOutOfMemoryUnwinds();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // Replaced by init() before each test and row; destroying the old QTemporaryDir deletes its
    // files, so a path from write() is good for one run only.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLoader::init()
{
    // A fresh directory for each row lets openErrors() reuse the name x.rtf for a directory, a
    // FIFO and a file without one getting in the way of the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Ends the whole run with qFatal() on failure, because QVERIFY returns without a value and so does
// not fit a function that returns a path. The QFile is closed when it goes out of scope, so the
// bytes are on file before the caller loads the path.
QString TestLoader::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // A short write counts as a failure too; otherwise a truncated fixture could look like a
    // loader error.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

void TestLoader::openErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    // The reasons are the system's errno texts in English, compared word for word.
    QTest::newRow("missing file") << "missing" << "No such file or directory";
    QTest::newRow("a directory") << "directory" << "Is a directory";
    QTest::newRow("a FIFO without a writer, no hang") << "fifo" << "Illegal seek";
    QTest::newRow("a character device") << "device" << "No such device";
    QTest::newRow("no read permission") << "unreadable" << "Permission denied";
}

void TestLoader::openErrors()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    // The "missing" row matches none of the branches below, so its path stays without a file.
    QString path = m_dir->filePath(QStringLiteral("x.rtf"));
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("x.rtf")));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // The one row whose path lies outside the temporary directory, as a device node already
        // exists there and creating one takes privileges.
        path = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("unreadable")) {
        // Root bypasses the permission bits, so the load would succeed and the row would fail for
        // no fault of the loader.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        write(QStringLiteral("x.rtf"), "{\\rtf1 x}");
        // Leaves the owner the write bit alone. The file has to be written before this step.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    try {
        loadDocument(path);
        QFAIL("the load should fail");
    } catch (const LoadError& error) {
        // Passing both values in one arg() call fills them in a single pass, so a percent sign and
        // digit inside the path is not taken for a placeholder.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    }
}

void TestLoader::lockedByAnotherWriter()
{
    const QString path = write(QStringLiteral("locked.rtf"), "{\\rtf1 text}");
    // flock locks taken through different open files exclude each other even
    // within one process, as they would between two programs.
    const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR);
    QVERIFY(writer >= 0);
    // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test.
    QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);
    // The descriptor holds the lock, so both paths close it before a macro that may leave the
    // function. The last load below depends on that close.
    try {
        loadDocument(path);
        ::close(writer);
        QFAIL("a file locked by a writer should not open");
    } catch (const LoadError& error) {
        ::close(writer);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot open file \"%1\". Resource temporarily unavailable").arg(path));
    }
    // Once the writer lets go, the file opens.
    QCOMPARE(loadDocument(path)->toPlainText(), QStringLiteral("text"));
}

void TestLoader::plainText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty file") << QByteArray() << QString();
    // LF and CRLF both come out as one line break: the CR of "two\r\n" leaves no character behind.
    QTest::newRow("ASCII lines") << QByteArray("one\ntwo\r\nthree") << "one\ntwo\nthree";
    QTest::newRow("UTF-8 without BOM") << QByteArray("caf\xC3\xA9 \xE4\xB8\xAD") << QString::fromUtf8("café 中");
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFok") << "ok";
    // The length 6 is given because the text contains NUL bytes, at which the constructor would
    // otherwise stop: two bytes of BOM, then two for each letter.
    QTest::newRow("UTF-16 LE with BOM") << QByteArray("\xFF\xFEo\0k\0", 6) << "ok";
    QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF\0o\0k", 6) << "ok";
    // The byte A4 can only continue a UTF-8 sequence, not start one, so the text fails as UTF-8.
    // As Big5, A4 A4 is the first character and A4 E5 the second.
    QTest::newRow("Big5 (not valid UTF-8)") << QByteArray("\xA4\xA4\xA4\xE5 ok") << QString::fromUtf8("中文 ok");
    // The first two bytes form a character; the third is a lead byte with nothing after it and
    // becomes one replacement character instead of vanishing.
    QTest::newRow("Big5 lead byte cut off at the end → U+FFFD") << QByteArray("\xA4\xA4\xA4") << QString::fromUtf8("中\uFFFD");
    QTest::newRow("not RTF: a slash before {\\rtf1") << QByteArray("/{\\rtf1 x}") << "/{\\rtf1 x}";
    QTest::newRow("NUL bytes are kept as text") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
}

void TestLoader::plainText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const auto document = loadDocument(write(QStringLiteral("plain.txt"), bytes));
    QCOMPARE(document->toPlainText(), text);
}

void TestLoader::rtfIsRead()
{
    const auto document = loadDocument(write(QStringLiteral("doc.rtf"), "{\\rtf1\\ansi {\\b Hello}\\par World\\par}"));
    QCOMPARE(documentLines(*document), QStringLiteral("Hello\nWorld"));
    // Building the document must not leave undo steps, or a user could undo the load itself.
    QVERIFY(!document->isUndoAvailable());
}

namespace {

// Lengths in UTF-16 units, one entry per paragraph. QTextBlock::length() counts the paragraph
// separator as well, hence the minus 1; line breaks inside a paragraph do count.
QList<int> paragraphLengths(const QTextDocument& document)
{
    QList<int> lengths;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        lengths << b.length() - 1;
    return lengths;
}

}  // namespace

void TestLoader::longLinesAreContinued_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("lengths");

    const int limit = int(LongestParagraph);
    QTest::newRow("a line of exactly the limit stays one")
        << QByteArray(limit, 'x') << QList<int>{limit};
    // These rows have no space to split at, so the cut falls exactly at the limit.
    QTest::newRow("one more character → a second paragraph")
        << QByteArray(limit + 1, 'x') << QList<int>{limit, 1};
    // "abc " repeated: the split comes after the last space that fits.
    QTest::newRow("words → split after a space")
        << QByteArray("abc ").repeated(limit / 4 + 1) << QList<int>{limit, 4};
    // The leading y shifts every space by one. With a limit of 8, "yabc abc " has spaces at
    // positions 5 and 9: the ninth does not fit, so the first paragraph takes 5 (8 - 3) and the
    // second the other 4.
    QByteArray offByOne = QByteArray("abc ").repeated(limit / 4);
    offByOne.prepend('y');
    QTest::newRow("the space just past the limit → the one before")
        << offByOne << QList<int>{limit - 3, 4};
    QByteArray pair(limit - 1, 'x');
    pair += "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units across the limit
    QTest::newRow("a surrogate pair at the limit stays whole")
        << pair << QList<int>{limit - 1, 2};
    // Four letters and four breaks make 8, with the CRLF counted as one break and the final one
    // kept.
    QTest::newRow("short lines are lines of one paragraph")
        << QByteArray("a\nb\r\nc\rd\n") << QList<int>{8};
    // A full paragraph ends at the next line break.
    const int target = int(FullParagraph);
    // A full paragraph uses up target + 1 breaks: target of them as its content and one more as
    // the break that ends it. The last paragraph takes what is left over.
    const int full = 300'000 / (target + 1);
    QList<int> flood(full, target);
    flood << 300'000 - full * (target + 1);
    QTest::newRow("a flood of line breaks keeps to few paragraphs") << QByteArray(300'000, '\n') << flood;
    QTest::newRow("a full paragraph ends at the CRLF after it")
        << QByteArray(limit, 'x') + "\r\n" + QByteArray(limit, 'y') << QList<int>{limit, limit};
    // The decoder hands a 5 MB line over in pieces: the count carries on.
    QList<int> pieces(52, limit);
    // The count of 52 is tied to LongestParagraph: 5,242,880 characters give 52 full paragraphs
    // and a shorter or full last one just while the limit is between 98,923 and 100,824.
    pieces << (5 << 20) - 52 * limit;
    QTest::newRow("a 5 MB line read in pieces") << QByteArray(5 << 20, 'z') << pieces;
}

void TestLoader::longLinesAreContinued()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, lengths);
    const auto document = loadDocument(write(QStringLiteral("long.txt"), bytes));
    QCOMPARE(paragraphLengths(*document), lengths);
    // Nothing is lost or added but the breaks.
    QString expected = QString::fromUtf8(bytes);
    // CRLF has to be replaced first; replacing lone CRs first would turn each CRLF into two
    // breaks.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QCOMPARE(document->toPlainText().remove(u'\n'), expected.remove(u'\n'));
    // Each line break of the file is one position; splits add at most one
    // per paragraph after the first.
    const qsizetype fileBreaks = bytes.count('\n') - bytes.count("\r\n") + bytes.count('\r');
    const qsizetype shownBreaks = document->toPlainText().count(u'\n');
    // For limit + 1 characters without a break, the file has 0 breaks and 1 is shown, which two
    // paragraphs allow. Fewer shown than in the file would mean that a line break was lost.
    QVERIFY2(shownBreaks >= fileBreaks && shownBreaks <= fileBreaks + lengths.size() - 1,
             qPrintable(QStringLiteral("%1 breaks in the file, %2 shown").arg(fileBreaks).arg(shownBreaks)));
}

void TestLoader::longRtfParagraphContinuesInItsLook()
{
    // An indented list item with space before and after, longer than the
    // limit, in two formats: the continuation is no second item, has no
    // first-line indent, and no space comes between the parts.
    const int limit = int(LongestParagraph);
    QByteArray rtf = "{\\rtf1\\ansi"
                     "{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}}}"
                     "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}"
                     "\\pard\\ls1\\fi-360\\li720\\sb240\\sa240 ";
    rtf += QByteArray(limit - 10, 'a') + "{\\b " + QByteArray(20, 'b') + "}\\par}";
    const auto document = loadDocument(write(QStringLiteral("long.rtf"), rtf));
    // The bold run starts an item of its own, and weighs RunCharacters more.
    const int run = int(RunCharacters);
    // The text is limit + 10 characters long. The first part holds the limit - 10 a's and 10 - run
    // b's, as the bold run's extra weight fills the rest; the other 10 + run b's follow. This
    // holds while RunCharacters is at most 10.
    QCOMPARE(paragraphLengths(*document), (QList<int>{limit - run, 10 + run}));
    const QTextBlock first = document->firstBlock();
    const QTextBlock second = first.next();
    QVERIFY(first.textList());
    QVERIFY(!second.textList());
    // \sb and \sa are the same: the space before stays above the first
    // part, the space after moves below the last.
    QVERIFY(first.blockFormat().topMargin() > 0);
    QCOMPARE(first.blockFormat().bottomMargin(), 0.0);
    QCOMPARE(second.blockFormat().topMargin(), 0.0);
    // Comparing with the first part's top margin works because \sb and \sa are both 240 in the
    // fixture.
    QCOMPARE(second.blockFormat().bottomMargin(), first.blockFormat().topMargin());
    QCOMPARE(second.blockFormat().textIndent(), 0.0);
    QCOMPARE(second.blockFormat().leftMargin(), first.blockFormat().leftMargin());
    QVERIFY(second.begin().fragment().charFormat().fontWeight() == QFont::Bold);
    QCOMPARE(second.text(), QString(10 + run, u'b'));
}

void TestLoader::tooLongFileIsRefusedUnread()
{
    const QString path = m_dir->filePath(QStringLiteral("sparse.rtf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Sparse: no disk space is used, and reading it would take seconds.
    QVERIFY(file.resize(MaxDocumentCharacters + 1));
    file.close();
    bool progressCalled = false;
    LoadOptions options;
    options.progress = [&](qint64, qint64) { progressCalled = true; return true; };
    try {
        loadDocument(path, options);
        QFAIL("an over-long file should be refused");
    } catch (const LoadError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Failed to Load Stream"));
    }
    // No progress call shows that the refusal came before reading began, from the size alone.
    QVERIFY(!progressCalled);
}

void TestLoader::cancelStopsTheLoad()
{
    QByteArray rtf("{\\rtf1\\ansi ");
    for (int i = 0; i < 200000; ++i)
        rtf += "Some words of text\\par ";
    rtf += "}";
    const QString path = write(QStringLiteral("big.rtf"), rtf);
    int calls = 0;
    LoadOptions options;
    options.progress = [&](qint64 done, qint64 total) {
        ++calls;
        // Returning false asks the load to stop. The threshold lies just past the middle, so the
        // load is well under way by then.
        return done < total / 2 + 1000;
    };
    QVERIFY_THROWS_EXCEPTION(LoadCancelled, loadDocument(path, options));
    // Rules out a LoadCancelled thrown without the callback having been asked.
    QVERIFY(calls > 0);
}

void TestLoader::documentMovesToTheRequestedThread()
{
    const QString path = write(QStringLiteral("t.rtf"), "{\\rtf1 x}");
    QThread* gui = QThread::currentThread();
    std::unique_ptr<QTextDocument> document;
    // A QObject belongs to the thread that creates it and can be pushed to another one only from
    // there, so the load has to do the move before the worker ends. An exception leaving this
    // lambda would terminate the program.
    std::thread worker([&] {
        LoadOptions options;
        options.documentThread = gui;
        document = loadDocument(path, options);
    });
    // The join also makes the worker's write to document visible here, so no lock is needed.
    worker.join();
    QVERIFY(document);
    QCOMPARE(document->thread(), gui);
}

void TestLoader::refusedUnderAnAddressSpaceLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refused");

    // rtf2text itself maps about 75 MiB; 256 MiB leaves it room for a small
    // file, and for a 64 MB one, which it prints as it reads without the
    // document that would not fit (its text alone doubles into 256 MiB), but
    // not for the bytes of a 1 GB one.
    QTest::newRow("a small RTF file loads under the limit") << "small" << false;
    QTest::newRow("64 MB of short RTF paragraphs → printed under the limit") << "rtf" << false;
    QTest::newRow("64 MB of plain text lines → printed under the limit") << "text" << false;
    QTest::newRow("a 1 GB file → refused unread") << "sparse" << true;
}

void TestLoader::refusedUnderAnAddressSpaceLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's shadow takes terabytes of address space: no address space limit leaves it room");
#endif
    QFETCH(QString, kind);
    QFETCH(bool, refused);

    const QString path = m_dir->filePath(QStringLiteral("limited"));
    const bool rtf = kind == QLatin1String("rtf");
    QByteArray line;
    qsizetype lines = 0;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("small")) {
            file.write("{\\rtf1\\ansi Hello\\par}");
        } else if (kind == QLatin1String("sparse")) {
            QVERIFY(file.resize(1LL << 30));
        } else {
            line = rtf ? "A short paragraph of ordinary words.\\par\n" : "A short line of ordinary words.\n";
            const QByteArray block = line.repeated((1 << 20) / line.size() + 1);
            // Lines per block times 64 blocks. The RTF line has 41 bytes, so a block is 25,575 + 1
            // lines, just over 1 MiB, and the file has 1,636,864 lines.
            lines = 64 * ((1 << 20) / line.size() + 1);
            if (rtf)
                file.write("{\\rtf1\\ansi ");
            for (int i = 0; i < 64; ++i)
                file.write(block);
            if (rtf)
                file.write("}");
        }
    }

    QProcess tool;
    constexpr rlim_t limit = 256 << 20;
    // The modifier runs in the child between fork and exec, so the limit applies to the tool and
    // not to this test. Only async-signal-safe calls belong here.
    tool.setChildProcessModifier([] {
        const struct rlimit lowered{limit, limit};
        ::setrlimit(RLIMIT_AS, &lowered);
    });
    tool.start(QStringLiteral(RTFSEARCH_RTF2TEXT), {path});
    QVERIFY(tool.waitForFinished(60'000));
    // Qt's own QStandardPaths warnings depend on the environment, so they are dropped before the
    // error lines are counted.
    const QStringList errors = QString::fromUtf8(tool.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts)
                                   .filter(QRegularExpression(QStringLiteral("^(?!QStandardPaths)")));
    // Separates a crash under the limit from an orderly exit, whose code is checked next.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    if (!refused) {
        QCOMPARE(tool.exitCode(), 0);
        const QByteArray out = tool.readAllStandardOutput();
        if (kind == QLatin1String("small")) {
            QCOMPARE(out, QByteArray("Hello\n"));
            return;
        }
        // The printed text is the fixture line without its ending: up to the backslash of \par for
        // RTF, up to the newline for plain text.
        const QByteArray text = line.first(line.indexOf(rtf ? '\\' : '\n'));
        QCOMPARE(out.count(text + '\n'), lines);
        return;
    }
    QCOMPARE(tool.exitCode(), 1);
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0], QStringLiteral("Failed to Load Stream."));
    const QRegularExpressionMatch reason = QRegularExpression(
        QStringLiteral("^The load needs about (\\d+) MiB; the process can get (\\d+) MiB \\(address space limit\\)\\.$"))
                                               .match(errors[1]);
    QVERIFY2(reason.hasMatch(), qPrintable(errors[1]));
    QVERIFY(reason.captured(1).toInt() > reason.captured(2).toInt());
    // What the process can get is below the 256 MiB limit, since the tool's own mappings already
    // use part of it.
    QVERIFY(reason.captured(2).toInt() < 256);
}

void TestLoader::runningOutOfMemoryUnwinds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whileBuilding");

    QByteArray rtf("{\\rtf1\\ansi ");
    for (int i = 0; i < 100000; ++i)
        rtf += "Some {\\b words} of text\\par ";
    rtf += "}";
    QTest::newRow("RTF, while the file is read") << rtf << false;
    QTest::newRow("RTF, halfway through building") << rtf << true;
    QTest::newRow("plain text, while the file is read") << QByteArray("a line\n").repeated(1 << 20) << false;
}

void TestLoader::runningOutOfMemoryUnwinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whileBuilding);
    // An allocation failing deep inside the load, as one does when the
    // estimate was wrong: the half-built document goes, and the error is
    // the one the view gives for a stream it cannot take.
    const QString path = write(QStringLiteral("oom"), bytes);
    LoadOptions options;
    options.progress = [&](qint64 done, qint64 total) {
        // No memory really runs out: the callback throws from inside the load. It does so on its
        // first call for the reading rows, and past three quarters of the total for the building
        // row.
        if (!whileBuilding || done > total * 3 / 4)
            throw std::bad_alloc();
        return true;
    };
    try {
        loadDocument(path, options);
        QFAIL("the load should fail");
    } catch (const LoadError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Failed to Load Stream"));
        QVERIFY2(QString::fromStdString(error.detail()).startsWith(QStringLiteral("Ran out of memory while loading")),
                 error.detail().c_str());
    }
    // And the next load, with memory to spare, goes through.
    QVERIFY(loadDocument(path)->characterCount() > 1000);
}

// Supplies main() and the application object. The moc include below is needed because a Q_OBJECT
// class defined in a .cpp file has its generated code compiled with that file.
QTEST_MAIN(TestLoader)
#include "tst_loader.moc"
