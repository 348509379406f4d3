// What of the metafile helper's SVG may reach Qt's SVG renderer: the
// shapes the converters write pass; anything that reaches outside the
// document, multiplies work or memory, or is not what they write, does not.

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <QtTest>

#include "document/metafilebounds.h"
#include "document/svgsafety.h"

namespace {

// Wraps the body in a well-formed prolog and root. The xlink prefix is bound here, so a body may
// use xlink:href; cases about the prolog or the root itself must spell out their whole document
// instead.
QByteArray svg(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"100\">"
        + body + "</svg>";
}

QByteArray pngOf(QSize size)
{
    // A complete PNG written by Qt's own encoder, unlike the header-only one from pngDeclaring.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that ends each PNG chunk, computed bit by bit from the low end, without a table.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        // Through quint8, since a negative char would otherwise widen with its upper 24 bits set
        // and spoil the sum.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    // With the low bit set, 0 - 1 wraps to 0xFFFFFFFF and lets the whole polynomial through in the
    // loop above; with it clear the mask is 0. The final inversion is part of the checksum.
    return ~crc;
}

// Lays out length, type, data and CRC. The argument must start with the four type letters.
QByteArray pngChunk(const QByteArray& typeAndData)
{
    char field[4];
    QByteArray chunk;
    // The length leaves out the type, so "IEND" alone gives 0, while the CRC below covers type and
    // data but not the length.
    qToBigEndian<quint32>(quint32(typeAndData.size() - 4), field);
    chunk.append(field, 4);
    chunk.append(typeAndData);
    qToBigEndian(crc32(typeAndData), field);
    chunk.append(field, 4);
    return chunk;
}

// A PNG whose header declares the size, with a few bytes of pixels behind
// it: what a reader learns before it allocates.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray header("IHDR");
    char field[4];
    qToBigEndian(width, field);
    header.append(field, 4);
    qToBigEndian(height, field);
    header.append(field, 4);
    // The explicit count keeps the zero bytes, at which a plain C string would end. With width and
    // height this makes the 13 bytes an IHDR holds.
    header.append("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk(header) + pngChunk(QByteArray("IDAT\x78\x9c\x03\x00", 8))
        + pngChunk("IEND");
}

QByteArray image(const QByteArray& mime, const QByteArray& data, const QByteArray& attributes = {})
{
    // The MIME type is written as given, whatever the data is, so a case can label other bytes as
    // a PNG.
    return "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" " + attributes + " xlink:href=\"data:" + mime
        + ";base64," + data.toBase64() + "\"/>";
}

QByteArray nested(int depth)
{
    // The root counts as a level too: inside svg(), nested(63) is 64 elements deep.
    return QByteArray("<g>").repeated(depth) + QByteArray("</g>").repeated(depth);
}

}  // namespace

// Runs the check once per row of the data function, each row a whole document and the verdict
// expected for it.
class TestSvgSafety : public QObject
{
    Q_OBJECT

private slots:
    void svgIsSafeToRender_data();
    void svgIsSafeToRender();
};

void TestSvgSafety::svgIsSafeToRender_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("safe");

    const QByteArray png = pngOf({4, 4});
    const QByteArray shapes = "<g transform=\"translate(1,1)\"><path d=\"M 0,0 L 10,10 Z\" fill=\"#FF0000\"/>"
                              "<polygon points=\"0,0 5,5 0,5\" style=\"fill:white\"/><polyline fill=\"none\" points=\"0,0 1,1\"/>"
                              "<text x=\"1\" y=\"9\" font-family=\"Arial\">A &amp; B<![CDATA[ < C ]]></text></g>"
                              "<defs><clipPath id=\"c1\"><rect x=\"0\" y=\"0\" width=\"5\" height=\"5\"/></clipPath></defs>"
                              "<ellipse cx=\"5\" cy=\"5\" rx=\"2\" ry=\"2\" clip-path=\"url(#c1)\"/>";

    QTest::newRow("the converters' shapes → safe") << svg(shapes) << true;
    QTest::newRow("<image> of an embedded 4x4 PNG → safe") << svg(image("image/png", png)) << true;
    QTest::newRow("<use> of an embedded bitmap → safe")
        << svg("<defs><pattern id=\"p\">" + image("image/png", png, "id=\"bitmap\"")
               + "</pattern></defs><use xlink:href=\"#bitmap\"/>")
        << true;
    // The few IDAT bytes cannot fill 4000x4000 pixels, so this must pass on what the header
    // declares. The 5000x5000 row below bounds the limit from the other side.
    QTest::newRow("<image> of a PNG declaring 4000x4000 → safe") << svg(image("image/png", pngDeclaring(4000, 4000))) << true;
    QTest::newRow("64 nested groups → safe") << svg(nested(63)) << true;

    // Written out in full because a DOCTYPE must stand before the root element, where svg() has no
    // place for it.
    QTest::newRow("DOCTYPE declaring an entity → unsafe")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaa\">]>"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&a;&a;</text></svg>")
        << false;
    QTest::newRow("DOCTYPE naming an external DTD → unsafe")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 20001102//EN\" "
                      "\"http://www.w3.org/TR/2000/CR-SVG-20001102/DTD/svg-20001102.dtd\"><svg/>")
        << false;
    QTest::newRow("stylesheet processing instruction → unsafe")
        << QByteArray("<?xml version=\"1.0\"?><?xml-stylesheet href=\"/etc/passwd\"?><svg/>") << false;
    QTest::newRow("<script> → unsafe") << svg("<script>alert(1)</script>") << false;
    QTest::newRow("<style> → unsafe") << svg("<style>@import url(/tmp/x.css);</style>") << false;
    QTest::newRow("<image> of a file → unsafe") << svg("<image width=\"9\" height=\"9\" xlink:href=\"/etc/hostname\"/>") << false;
    // The label says PNG but the bytes are an SVG, so the verdict has to come from the data.
    QTest::newRow("<image> of an embedded SVG → unsafe") << svg(image("image/png", svg(nested(2)))) << false;
    QTest::newRow("<image> of a PNG declaring 20000x20000 → unsafe") << svg(image("image/png", pngDeclaring(20000, 20000))) << false;
    QTest::newRow("<image> of a PNG declaring 5000x5000 → unsafe") << svg(image("image/png", pngDeclaring(5000, 5000))) << false;
    // Two "base64," markers in one href: a check that looked only behind the first would find the
    // valid 4x4 PNG and miss the SVG behind the second.
    QTest::newRow("<image> whose last base64 part is another SVG → unsafe")
        << svg("<image width=\"9\" height=\"9\" xlink:href=\"data:image/png;base64," + png.toBase64()
               + " base64," + svg(nested(2)).toBase64() + "\"/>")
        << false;
    QTest::newRow("<use> of a group → unsafe") << svg("<g id=\"g\"><rect width=\"1\" height=\"1\"/></g><use xlink:href=\"#g\"/>") << false;
    // The id names both a group and a bitmap, so finding the bitmap is not enough to accept the
    // <use>. This row also covers href without the xlink prefix.
    QTest::newRow("<use> of a bitmap whose id a group shares → unsafe")
        << svg("<g id=\"b\"/>" + image("image/png", png, "id=\"b\"") + "<use href=\"#b\"/>") << false;
    QTest::newRow("<path> with a reference → unsafe")
        << svg("<path d=\"M0,0 L1,1\" xlink:href=\"#c1\"/>") << false;
    QTest::newRow("65 nested groups → unsafe") << svg(nested(64)) << false;
    // The root makes it one more than MaxSvgElements.
    QTest::newRow("more elements than allowed → unsafe")
        << svg(QByteArray("<path d=\"M0,0\"/>").repeated(metafilebounds::MaxSvgElements)) << false;
    // The text alone fills MaxSvgBytes; the markup around it goes over.
    QTest::newRow("larger than allowed → unsafe")
        << svg("<desc>" + QByteArray(qsizetype(metafilebounds::MaxSvgBytes), 'x') + "</desc>") << false;
    QTest::newRow("root <g> → unsafe") << QByteArray("<g xmlns=\"http://www.w3.org/2000/svg\"/>") << false;
    QTest::newRow("unclosed element → unsafe") << QByteArray("<svg><g></svg>") << false;
    QTest::newRow("text with a raw & → unsafe") << svg("<text>A & B</text>") << false;
    QTest::newRow("empty → unsafe") << QByteArray() << false;
}

void TestSvgSafety::svgIsSafeToRender()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, safe);
    // The :: is needed: inside the class the plain name finds the slot, which takes no arguments
    // and hides the function under test.
    QCOMPARE(::svgIsSafeToRender(document), safe);
}

QTEST_MAIN(TestSvgSafety)
#include "tst_svgsafety.moc"
