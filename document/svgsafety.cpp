/*
 * Decides whether an SVG may be rendered by reading it once, token by token, and refusing at the
 * first thing outside the permitted set. Limits on size, element count and nesting are checked as
 * the reader advances, and an image's embedded bytes are probed on the spot. The targets of use
 * elements are only collected on the way, then compared with the bitmaps' ids once the whole
 * document has been read.
 */
#include "document/svgsafety.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>
#include <QXmlStreamReader>

#include "document/metafilebounds.h"
#include "textmodel/enginelimits.h"

namespace {

// What libwmf and libemf2svg write, and nothing else.
bool knownElement(QStringView name)
{
    // Built once, on the first call. The match is exact and case-sensitive, and names arrive with
    // their prefix, so svg:path is refused although path is known.
    static const QSet<QString> known{
        QStringLiteral("svg"),      QStringLiteral("g"),        QStringLiteral("defs"),
        QStringLiteral("desc"),     QStringLiteral("clipPath"), QStringLiteral("pattern"),
        QStringLiteral("path"),     QStringLiteral("polygon"),  QStringLiteral("polyline"),
        QStringLiteral("line"),     QStringLiteral("rect"),     QStringLiteral("ellipse"),
        QStringLiteral("text"),     QStringLiteral("image"),    QStringLiteral("use"),
    };
    return known.contains(name.toString());
}

bool isReference(QStringView attribute)
{
    // With namespace processing off a prefix is just part of the name, and a document may choose
    // its own, so whatever ends in :href counts.
    return attribute == u"href" || attribute.endsWith(u":href");
}

// Qt's SVG renderer decodes what follows the last "base64," of an image's
// reference, whatever format the bytes turn out to be; the same bytes are
// looked at here.
bool smallEmbeddedBitmap(QStringView reference)
{
    if (!reference.startsWith(u"data:image/png") && !reference.startsWith(u"data:image/jpeg")
        && !reference.startsWith(u"data:image/jpg"))
        return false;
    const qsizetype at = reference.lastIndexOf(u"base64,");
    if (at < 0)
        return false;
    // The 7 skips "base64," itself: in "data:image/png;base64,AAAA" the match is at 15 and the
    // payload starts at 22.
    QByteArray bytes = QByteArray::fromBase64(reference.sliced(at + 7).toLatin1());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The reader was given no format, so it detects one from the bytes; the type named in the
    // reference proves nothing about them.
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        return false;
    // Comes from the image's header, before any pixels are decoded. The product below is taken in
    // 64 bits because two ints could overflow.
    const QSize size = reader.size();
    return size.isValid() && size.width() <= MaxPictureSide && size.height() <= MaxPictureSide
        && qint64(size.width()) * size.height() <= metafilebounds::MaxSvgBitmapPixels;
}

}  // namespace

bool svgIsSafeToRender(QByteArrayView svg)
{
    if (svg.isEmpty() || size_t(svg.size()) > metafilebounds::MaxSvgBytes)
        return false;
    // No copy is made: the reader works on the caller's bytes, which must stay in place until this
    // returns.
    QXmlStreamReader xml(QByteArray::fromRawData(svg.data(), svg.size()));
    // As Qt's SVG renderer reads it: names as written, prefixes and all.
    xml.setNamespaceProcessing(false);
    int elements = 0;
    int depth = 0;
    QSet<QString> ids;
    QSet<QString> bitmapIds;
    QList<QString> usedIds;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++elements > metafilebounds::MaxSvgElements || ++depth > metafilebounds::MaxSvgDepth)
                return false;
            const QStringView name = xml.qualifiedName();
            if (!knownElement(name) || (elements == 1 && name != u"svg"))
                return false;
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute& attribute : attributes) {
                const QStringView value = attribute.value();
                if (attribute.qualifiedName() == u"id") {
                    // One name, one element: a <use> cannot be pointed at a
                    // group that shares its bitmap's name.
                    if (ids.contains(value.toString()))
                        return false;
                    ids.insert(value.toString());
                    if (name == u"image")
                        bitmapIds.insert(value.toString());
                }
                if (!isReference(attribute.qualifiedName()))
                    continue;
                if (name == u"image") {
                    if (!smallEmbeddedBitmap(value))
                        return false;
                } else if (name == u"use" && value.startsWith(u'#')) {
                    // The bitmap may come later in the document, so its id cannot be looked up
                    // yet.
                    usedIds.append(value.sliced(1).toString());
                } else {
                    return false;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    if (xml.hasError() || elements == 0)
        return false;
    // An id that no element has, or that belongs to something other than an image, fails here.
    for (const QString& id : usedIds) {
        if (!bitmapIds.contains(id))
            return false;
    }
    return true;
}
