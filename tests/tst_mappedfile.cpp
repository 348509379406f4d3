// A mapped file reads as the file, lets go of what was read, and survives a
// writer that ignores the lock: a file cut short under the mapping reads as
// zeros where it is gone instead of killing the program, and a file changed
// while it was read says so.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <numeric>
#include <vector>
#include <unistd.h>

#include "document/loader.h"
#include "document/mappedfile.h"

namespace {

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestMappedFile : public QObject {
    Q_OBJECT
private slots:
    void readsAsTheFile_data();
    void readsAsTheFile();
    void smallFilesOneAfterAnotherReadAsThemselves_data();
    void smallFilesOneAfterAnotherReadAsThemselves();
    void cutShortReadsAsZeros();
    void changedWhileReadIsTold();
    void refusedAsTheLoaderRefuses();
};

void TestMappedFile::readsAsTheFile_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte, read") << 1;
    QTest::newRow("1 MB, read") << (1 << 20);
    QTest::newRow("1 MB and a byte, mapped") << (1 << 20) + 1;
    QTest::newRow("9 MB, mapped, let go in steps") << (9 << 20) + 3;
}

void TestMappedFile::readsAsTheFile()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    const QByteArray bytes = pattern(size);
    QVERIFY(writeFile(path, bytes));

    MappedFile file(path);
    QCOMPARE(file.bytes().size(), size_t(size));
    // Pages let go of are read from the file again should they be touched.
    for (size_t at = 0; at < file.bytes().size(); at += 1 << 20)
        file.readUpTo(at);
    file.readUpTo(file.bytes().size());
    QVERIFY(std::equal(file.bytes().begin(), file.bytes().end(), bytes.begin()));
    QVERIFY(file.unchanged());
}

void TestMappedFile::smallFilesOneAfterAnotherReadAsThemselves_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("100 KB, then 10 bytes, then 1 MB") << QList<int>{100 << 10, 10, 1 << 20} << false;
    QTest::newRow("10 bytes, then 100 KB, then 5 bytes") << QList<int>{10, 100 << 10, 5} << false;
    QTest::newRow("1 MB and 10 bytes open at once") << QList<int>{1 << 20, 10} << true;
}

// The bytes of a small file are read into a buffer the thread keeps for the
// next file: each file reads as itself, whatever was read before it.
void TestMappedFile::smallFilesOneAfterAnotherReadAsThemselves()
{
    QFETCH(QList<int>, sizes);
    QFETCH(bool, atOnce);
    QTemporaryDir dir;
    std::vector<std::unique_ptr<MappedFile>> open;
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = dir.filePath(QString::number(i));
        QByteArray bytes = pattern(sizes[i]);
        bytes[0] = char('0' + i);
        QVERIFY(writeFile(path, bytes));
        auto file = std::make_unique<MappedFile>(path);
        QCOMPARE(file->bytes().size(), size_t(bytes.size()));
        QVERIFY(std::equal(file->bytes().begin(), file->bytes().end(), bytes.begin()));
        if (atOnce)
            open.push_back(std::move(file));
    }
    for (int i = 0; i < int(open.size()); ++i)
        QCOMPARE(char(open[size_t(i)]->bytes()[0]), char('0' + i));
}

void TestMappedFile::cutShortReadsAsZeros()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    const qsizetype size = 3 << 20;   // large enough to be mapped
    QVERIFY(writeFile(path, pattern(size)));

    MappedFile file(path);
    QVERIFY(::truncate(QFile::encodeName(path).constData(), 4096) == 0);
    const std::span<const uchar> bytes = file.bytes();
    const unsigned sum = std::accumulate(bytes.begin() + 8192, bytes.end(), 0u);
    QCOMPARE(sum, 0u);
    QCOMPARE(bytes[0], uchar('a'));
    QVERIFY(!file.unchanged());
}

void TestMappedFile::changedWhileReadIsTold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(writeFile(path, pattern(100)));
    MappedFile file(path);
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::Append));
    QVERIFY(writer.write("more") == 4);
    writer.close();
    QVERIFY(!file.unchanged());
}

void TestMappedFile::refusedAsTheLoaderRefuses()
{
    QTemporaryDir dir;
    const auto message = [](const QString& path) {
        try {
            MappedFile file(path);
        } catch (const LoadError& error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    };
    QCOMPARE(message(dir.path()), QStringLiteral("Cannot open file \"%1\". Is a directory").arg(dir.path()));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    QCOMPARE(message(missing), QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
}

QTEST_GUILESS_MAIN(TestMappedFile)
#include "tst_mappedfile.moc"
