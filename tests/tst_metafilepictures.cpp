// Metafile pictures from load to paint: a loaded document holds a metafile's
// bytes, and the helper converts it only when the picture is first painted,
// by the lazy layout as by Qt's own; the drawing fills the picture's size,
// and what the helper cannot draw (or breaks on) shows the placeholder.

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QtEndian>
#include <QtTest>

#include "document/loader.h"
#include "document/metafileconverter.h"
#include "layout/lazydocumentlayout.h"

namespace {

const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Page(255, 255, 255);
const QColor PlaceholderGrey(0xF0, 0xF0, 0xF0);

QByteArray metafile(const QString& name)
{
    QFile file(QStringLiteral(RTFSEARCH_TEST_DATA "/metafiles/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

struct Shown
{
    QByteArray bytes;
    QByteArray kindWord;   // \wmetafile8 or \emfblip
    QSize size;            // in pixels, 15 twips each
};

// A paragraph for each picture, holding nothing else.
QByteArray rtfShowing(const QList<Shown>& pictures)
{
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (const Shown& picture : pictures) {
        rtf += "{\\pict" + picture.kindWord + "\\picwgoal" + QByteArray::number(picture.size.width() * 15)
            + "\\pichgoal" + QByteArray::number(picture.size.height() * 15) + ' ' + picture.bytes.toHex() + "}\\par ";
    }
    return rtf + '}';
}

enum class Layout { Qt, Lazy };

std::unique_ptr<QTextDocument> load(const QByteArray& rtf, Layout layout)
{
    std::unique_ptr<QTextDocument> document = documentFromBytes(rtf);
    if (layout == Layout::Lazy)
        installLazyLayout(*document);
    document->setTextWidth(600);
    return document;
}

// Every block laid out, as the view's scrolling through the whole document
// would, without painting.
void layOutEverything(QTextDocument& document)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        layout->blockBoundingRect(block);
    layout->documentSize();
}

QImage paint(QTextDocument& document)
{
    const QSize size = document.documentLayout()->documentSize().toSize();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    document.drawContents(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// The colour at a point given as a fraction of the picture, which is the
// only content of its block and so starts at the block's top left.
QColor colorAt(const QImage& image, QTextDocument& document, int block, QSizeF shown, QPointF fraction)
{
    const QRectF rect = document.documentLayout()->blockBoundingRect(document.findBlockByNumber(block));
    const QPointF at = rect.topLeft() + QPointF(shown.width() * fraction.x(), shown.height() * fraction.y());
    return image.pixelColor(at.toPoint());
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

// A record claiming to be the given number of words long, with zero
// parameters of the given number of words.
QByteArray wmfRecord(quint16 function, quint32 claimedWords, int parameterWords)
{
    QByteArray record(6 + 2 * parameterWords, '\0');
    qToLittleEndian<quint32>(claimedWords, record.data());
    qToLittleEndian<quint16>(function, record.data() + 4);
    return record;
}

QByteArray emfRecord(quint32 type, std::initializer_list<qint32> values)
{
    QByteArray record(8, '\0');
    qToLittleEndian<quint32>(type, record.data());
    qToLittleEndian<quint32>(quint32(8 + 4 * values.size()), record.data() + 4);
    for (const qint32 v : values) {
        char bytes[4];
        qToLittleEndian<qint32>(v, bytes);
        record.append(bytes, 4);
    }
    return record;
}

}  // namespace

class TestMetafilePictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnAtItsSize_data();
    void drawnAtItsSize();
    void drawnInATableCell();
    void convertedWhenFirstPaintedOnly_data();
    void convertedWhenFirstPaintedOnly();
    void brokenOrHostileShowsThePlaceholder_data();
    void brokenOrHostileShowsThePlaceholder();
};

void TestMetafilePictures::initTestCase()
{
    QVERIFY2(!metafileHelperPath().isEmpty(), "rtfsearch-metafile is built beside the tests' folder");
}

void TestMetafilePictures::drawnAtItsSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("kindWord");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QPointF>("drawnAt");
    QTest::addColumn<QColor>("drawn");
    QTest::addColumn<QPointF>("pageAt");

    for (const auto& [layout, name] : {std::pair{Layout::Lazy, "lazy layout"}, std::pair{Layout::Qt, "Qt's layout"}}) {
        QTest::addRow("WMF [red|    ] → left red, right page (%s)", name)
            << "half-red.wmf" << QByteArray("\\wmetafile8") << int(layout) << QPointF(0.25, 0.5) << Red << QPointF(0.75, 0.5);
        QTest::addRow("WMF bitmap [red|    ] → left red, right page, placed once (%s)", name)
            << "half-red-bitmap.wmf" << QByteArray("\\wmetafile8") << int(layout) << QPointF(0.25, 0.5) << Red
            << QPointF(0.75, 0.5);
        QTest::addRow("EMF [blue/    ] → top blue, bottom page (%s)", name)
            << "half-blue.emf" << QByteArray("\\emfblip") << int(layout) << QPointF(0.5, 0.25) << Blue << QPointF(0.5, 0.75);
    }
}

// The drawing is stretched over the picture's goal size, not cropped to
// what it draws nor left at its own.
void TestMetafilePictures::drawnAtItsSize()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, kindWord);
    QFETCH(int, layout);
    QFETCH(QPointF, drawnAt);
    QFETCH(QColor, drawn);
    QFETCH(QPointF, pageAt);

    const QList<QSize> sizes{{200, 100}, {120, 240}};
    const QByteArray bytes = metafile(file);
    const auto document = load(rtfShowing({{bytes, kindWord, sizes[0]}, {bytes, kindWord, sizes[1]}}), Layout(layout));
    const QImage image = paint(*document);
    for (int block = 0; block < sizes.size(); ++block) {
        const QColor atDrawing = colorAt(image, *document, block, sizes[block], drawnAt);
        const QColor atPage = colorAt(image, *document, block, sizes[block], pageAt);
        QVERIFY2(near(atDrawing, drawn), qPrintable(atDrawing.name()));
        QVERIFY2(near(atPage, Page), qPrintable(atPage.name()));
    }
}

// The lazy layout draws a table from a private copy of it, which asks the
// document it was copied from for its pictures.
void TestMetafilePictures::drawnInATableCell()
{
    const QByteArray rtf = "{\\rtf1\\ansi \\trowd\\cellx4500 {\\pict\\wmetafile8\\picwgoal3000\\pichgoal1500 "
        + metafile(QStringLiteral("half-red.wmf")).toHex() + "}\\cell\\row}";
    const auto document = load(rtf, Layout::Lazy);
    const QImage image = paint(*document);
    int red = 0;
    int grey = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            red += near(image.pixelColor(x, y), Red) ? 1 : 0;
            grey += image.pixelColor(x, y) == PlaceholderGrey ? 1 : 0;
        }
    }
    // Not the whole left half: the lazy layout cuts a picture in a table
    // cell short, a PNG as much as a metafile.
    QVERIFY2(red > 5000, qPrintable(QString::number(red)));
    QCOMPARE(grey, 0);
}

void TestMetafilePictures::convertedWhenFirstPaintedOnly_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("lazy layout") << int(Layout::Lazy);
    QTest::newRow("Qt's layout") << int(Layout::Qt);
}

// Loading and laying out start no helper; painting starts one per distinct
// metafile (the WMF shown twice, at two sizes, is converted once), and
// painting again starts none.
void TestMetafilePictures::convertedWhenFirstPaintedOnly()
{
    QFETCH(int, layout);
    const QByteArray wmf = metafile(QStringLiteral("half-red.wmf"));
    const QByteArray rtf = rtfShowing({{wmf, "\\wmetafile8", {200, 100}},
                                       {wmf, "\\wmetafile8", {100, 50}},
                                       {metafile(QStringLiteral("half-blue.emf")), "\\emfblip", {200, 100}}});
    const int before = metafileConversionsStarted();
    const auto document = load(rtf, Layout(layout));
    layOutEverything(*document);
    QCOMPARE(metafileConversionsStarted(), before);

    const QImage first = paint(*document);
    QCOMPARE(metafileConversionsStarted(), before + 2);
    QVERIFY(near(colorAt(first, *document, 1, QSizeF(100, 50), QPointF(0.25, 0.5)), Red));
    QVERIFY(near(colorAt(first, *document, 2, QSizeF(200, 100), QPointF(0.5, 0.25)), Blue));

    paint(*document);
    QCOMPARE(metafileConversionsStarted(), before + 2);
}

void TestMetafilePictures::brokenOrHostileShowsThePlaceholder_data()
{
    QTest::addColumn<QByteArray>("kindWord");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray wmf = metafile(QStringLiteral("half-red.wmf"));
    const QByteArray wmfHeader = wmf.first(18);
    QByteArray wmfClaimingAll = wmf;
    qToLittleEndian<quint32>(0xFFFFFFFF, wmfClaimingAll.data() + 6);    // size in words
    qToLittleEndian<quint16>(0xFFFF, wmfClaimingAll.data() + 10);       // objects
    qToLittleEndian<quint32>(0xFFFFFFFF, wmfClaimingAll.data() + 12);   // largest record
    const QByteArray emf = metafile(QStringLiteral("half-blue.emf"));
    const QByteArray emfHeader = emf.first(108);
    const QByteArray emfEnd = emf.last(20);

    QTest::newRow("WMF cut inside its header") << QByteArray("\\wmetafile8") << wmf.first(10);
    QTest::newRow("WMF cut inside its rectangle") << QByteArray("\\wmetafile8") << wmf.chopped(12);
    QTest::newRow("WMF claiming 2^32 words, 65535 objects") << QByteArray("\\wmetafile8") << wmfClaimingAll.first(60);
    QTest::newRow("WMF record of 2^31 words") << QByteArray("\\wmetafile8") << wmfHeader + wmfRecord(0x041B, 0x7FFFFFFF, 4);
    QTest::newRow("WMF of 4 million SAVEDC → out of memory")
        << QByteArray("\\wmetafile8") << wmfHeader + wmfRecord(0x001E, 3, 0).repeated(4'000'000);
    QTest::newRow("WMF of 30 bytes claiming a 3 GB record")
        << QByteArray("\\wmetafile8") << QByteArray::fromBase64("VAAJAAADOAAAAGVybWluYWwBAAkAAAM4AAAACAIz");
    // Found by fuzz_metafile: libwmf spent more than a minute on its bitmap.
    QTest::newRow("WMF whose bitmap keeps libwmf busy → out of processor time")
        << QByteArray("\\wmetafile8") << metafile(QStringLiteral("busy-bitmap.wmf"));
    QTest::newRow("EMF cut inside its header") << QByteArray("\\emfblip") << emf.first(60);
    QTest::newRow("EMF rectangle of 2^31 bytes") << QByteArray("\\emfblip")
                                                  << emfHeader + emfRecord(43, {0x7FFFFFF0, 0, 0, 10, 10}).first(16) + emfEnd;
    QTest::newRow("EMF of a million rectangles → out of processor time")
        << QByteArray("\\emfblip") << emfHeader + emfRecord(43, {0, 0, 10, 10}).repeated(1'000'000) + emfEnd;
}

// The helper is started, fails or is stopped at its limits, and the viewer
// carries on with the placeholder, without trying that picture again.
void TestMetafilePictures::brokenOrHostileShowsThePlaceholder()
{
    QFETCH(QByteArray, kindWord);
    QFETCH(QByteArray, bytes);

    const QSizeF shown(200, 100);
    const auto document = load(rtfShowing({{bytes, kindWord, shown.toSize()}}), Layout::Lazy);
    const int before = metafileConversionsStarted();
    const QImage image = paint(*document);
    QCOMPARE(metafileConversionsStarted(), before + 1);
    for (const QPointF at : {QPointF(0.25, 0.5), QPointF(0.5, 0.25), QPointF(0.75, 0.75)}) {
        const QColor color = colorAt(image, *document, 0, shown, at);
        QVERIFY2(color == PlaceholderGrey, qPrintable(color.name()));
    }
    paint(*document);
    QCOMPARE(metafileConversionsStarted(), before + 1);
}

QTEST_MAIN(TestMetafilePictures)
#include "tst_metafilepictures.moc"
