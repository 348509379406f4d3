/*
 * Turns a picture into something the document can show under a name, and returns the image format
 * that refers to it. decodePicture hands metafile bytes undrawn to the document's
 * MetafilePictures, has readImage decode the other kinds, and falls back to one shared placeholder
 * when neither works. Metafiles and decoded images draw on a single byte budget, whose running
 * total is a property of the document and so lasts from call to call. displaySize works even
 * without a decoded image, so a failed picture still gets a size.
 */
#include "document/picturedecoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>

#include "document/metafilebounds.h"
#include "document/metafilepictures.h"

namespace {

// Names the dynamic property with the running total; before the first picture it is unset and
// reads as 0.
const char* const DecodedBytesProperty = "rtfsearchDecodedPictureBytes";

// Null means Qt is not asked, and the picture ends as the placeholder.
const char* qtFormatFor(rtf::PictureKind kind)
{
    switch (kind) {
    case rtf::PictureKind::Png: return "png";
    case rtf::PictureKind::Jpeg: return "jpeg";
    case rtf::PictureKind::Dib:
    case rtf::PictureKind::Bitmap: return "bmp";
    default: return nullptr;
    }
}

// Returns a null image for whatever cannot be decoded or would exceed a limit. bytesLeft is what
// remains of the document's budget.
QImage readImage(const rtf::Picture& picture, qint64 bytesLeft)
{
    const char* format = qtFormatFor(picture.kind);
    if (!format || picture.data.empty() || picture.data.size() > size_t(std::numeric_limits<int>::max()))
        return {};
    // fromRawData does not copy, so picture.data must stay unchanged while bytes is in use.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(picture.data.data()),
                                               qsizetype(picture.data.size()));
    if (picture.kind == rtf::PictureKind::Dib) {
        // A device-independent bitmap lacks the file header a BMP reader expects.
        if (bytes.size() < 40)
            return {};
        // The file header is 14 bytes: "BM", the file size at offset 2 and the offset of the
        // pixels at 10, both little-endian; the rest stays zero.
        QByteArray withHeader(14, '\0');
        withHeader[0] = 'B';
        withHeader[1] = 'M';
        const quint32 fileSize = quint32(14 + bytes.size());
        const quint32 headerSize = quint32(uchar(bytes[0]) | uchar(bytes[1]) << 8 | uchar(bytes[2]) << 16
                                           | quint32(uchar(bytes[3])) << 24);
        const quint16 bitCount = quint16(uchar(bytes[14]) | uchar(bytes[15]) << 8);
        const quint32 clrUsed = quint32(uchar(bytes[32]) | uchar(bytes[33]) << 8 | uchar(bytes[34]) << 16
                                        | quint32(uchar(bytes[35])) << 24);
        // With no colour count given, a depth of up to 8 bits implies a full palette. A 40-byte
        // header at 8 bits gives 256 colours, so the pixels start at 14 + 40 + 256 * 4 = 1078; at
        // 24 bits there is no palette and they start at 54. The caps keep damaged fields from
        // overflowing the sum.
        quint32 colors = clrUsed ? clrUsed : (bitCount <= 8 ? (1u << bitCount) : 0);
        colors = std::min<quint32>(colors, 256);
        const quint32 offset = 14 + std::min<quint32>(headerSize, 1024) + colors * 4;
        for (int i = 0; i < 4; ++i) {
            withHeader[2 + i] = char((fileSize >> (8 * i)) & 0xFF);
            withHeader[10 + i] = char((offset >> (8 * i)) & 0xFF);
        }
        bytes = withHeader + bytes;
        format = "bmp";
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    // The size is asked for before any pixels are decoded, so an oversized picture costs no large
    // allocation. The product is taken in 64 bits because two ints could overflow.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide
        || qint64(size.width()) * size.height() > MaxPicturePixels)
        return {};
    const QImage::Format decodedFormat = reader.imageFormat();
    // A one-pixel image serves to look up the depth of the format. An unknown format counts as 32
    // bits and less than 8 counts as 8: 1000 by 1000 pixels at 32 bits need 4,000,000 bytes.
    const int depth = decodedFormat == QImage::Format_Invalid ? 32 : QImage(1, 1, decodedFormat).depth();
    if (qint64(size.width()) * size.height() * std::max(depth, 8) / 8 > bytesLeft)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

bool isMetafile(rtf::PictureKind kind)
{
    return kind == rtf::PictureKind::Wmf || kind == rtf::PictureKind::Emf;
}

QImage placeholder()
{
    // Drawn small and stretched by the layout to the picture's size.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&image);
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    // An outline one pixel wide reaches one pixel beyond the given width, so 31 fills the 32
    // pixels.
    painter.drawRect(0, 0, 31, 31);
    return image;
}

}  // namespace

// The goal size comes first, then the picture's own size, then the decoded one, then 32 pixels.
// Each side is settled separately, and only the last step ties them together.
QSizeF displaySize(const rtf::Picture& picture, QSize decoded)
{
    auto scaled = [](qint64 goalTwips, qreal fallbackPixels, qint64 percent) {
        // 15 twips make a pixel at 96 per inch: a goal of 2880 is 192 pixels, and 96 at 50
        // percent. A percentage of zero or less means no scaling.
        const qreal pixels = goalTwips > 0 ? qreal(goalTwips) / 15.0 : fallbackPixels;
        return std::max(1.0, percent > 0 ? pixels * qreal(percent) / 100.0 : pixels);
    };
    // A metafile's \picw and \pich are its extent in hundredths of a
    // millimetre, not pixels.
    const qreal unit = isMetafile(picture.kind) ? 96.0 / 2540.0 : 1.0;
    const qreal w = picture.widthPixels > 0 ? picture.widthPixels * unit : (decoded.isValid() ? decoded.width() : 32);
    const qreal h = picture.heightPixels > 0 ? picture.heightPixels * unit : (decoded.isValid() ? decoded.height() : 32);
    const qreal width = scaled(picture.goalWidthTwips, w, picture.scaleXPercent);
    const qreal height = scaled(picture.goalHeightTwips, h, picture.scaleYPercent);
    // One factor for both sides keeps the shape: a picture twice as wide as allowed is halved in
    // height too. It never enlarges.
    const qreal fit =
        std::min({1.0, qreal(WidestPictureTwips) / 15.0 / width, qreal(TallestPictureTwips) / 15.0 / height});
    return {std::max(1.0, width * fit), std::max(1.0, height * fit)};
}

QTextImageFormat decodePicture(const rtf::Picture& picture, const QString& name, QTextDocument& document)
{
    const qint64 decodedBytes = document.property(DecodedBytesProperty).toLongLong();
    if (isMetafile(picture.kind)) {
        // Kept as they are until shown; their bytes count as decoded.
        const qint64 bytes = qint64(picture.data.size());
        // A metafile that is empty, too large or over the budget falls through to readImage, which
        // has no Qt format for it and returns the null image that leads to the placeholder.
        if (bytes > 0 && size_t(bytes) <= metafilebounds::MaxMetafileBytes
            && decodedBytes + bytes <= MaxDocumentPictureBytes) {
            document.setProperty(DecodedBytesProperty, decodedBytes + bytes);
            MetafilePictures* pictures = MetafilePictures::of(document);
            if (!pictures)
                pictures = new MetafilePictures(&document, placeholder());
            const QSizeF size = displaySize(picture, {});
            // This QByteArray constructor copies, so the stored metafile does not depend on
            // picture.
            pictures->add(name, picture.kind == rtf::PictureKind::Wmf ? MetafileKind::Wmf : MetafileKind::Emf,
                          QByteArray(reinterpret_cast<const char*>(picture.data.data()), bytes), size);
            QTextImageFormat format;
            format.setName(name);
            format.setWidth(size.width());
            format.setHeight(size.height());
            return format;
        }
    }
    const QImage image = readImage(picture, MaxDocumentPictureBytes - decodedBytes);
    // The total grows by what the image really takes, row padding included, not by the estimate
    // readImage checked.
    if (!image.isNull())
        document.setProperty(DecodedBytesProperty, decodedBytes + image.sizeInBytes());
    const QSizeF size = displaySize(picture, image.size());
    QTextImageFormat format;
    if (image.isNull()) {
        // The fixed name lets all failed pictures share one resource; the caller's name is not
        // used for them.
        const QUrl placeholderName(QStringLiteral("rtfpicture:placeholder"));
        if (document.resource(QTextDocument::ImageResource, placeholderName).isNull())
            document.addResource(QTextDocument::ImageResource, placeholderName, placeholder());
        format.setName(placeholderName.toString());
    } else {
        document.addResource(QTextDocument::ImageResource, QUrl(name), image);
        format.setName(name);
    }
    format.setWidth(size.width());
    format.setHeight(size.height());
    return format;
}
