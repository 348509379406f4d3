/*
 * Serves a text document's metafile pictures by name, doing the costly work on first request and
 * remembering the result. A request passes through successive stages: the picture's own failure
 * flag, the cache of renderings, the set of failed contents, the cache of SVG, and last the
 * converter. Pictures with identical bytes and kind share one content key, so they share SVG and
 * failures too. Pictures have to be added before their names are asked for.
 */
#include "document/metafilepictures.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPointer>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

#include "document/metafilebounds.h"
#include "document/metafileconverter.h"
#include "document/svgpicture.h"

namespace {

const char* const PicturesProperty = "rtfsearchMetafilePictures";

// The shown size in device pixels, at most MaxRenderedPixels.
QSize renderedSize(QSizeF shown, qreal pixelRatio)
{
    qreal width = std::max<qreal>(1, shown.width() * pixelRatio);
    qreal height = std::max<qreal>(1, shown.height() * pixelRatio);
    const qreal pixels = width * height;
    // Both sides shrink by the square root of the excess, which keeps the proportions: at four
    // times the limit the scale is 0.5, and half of each side is a quarter of the pixels.
    if (pixels > qreal(metafilebounds::MaxRenderedPixels)) {
        const qreal scale = std::sqrt(qreal(metafilebounds::MaxRenderedPixels) / pixels);
        width *= scale;
        height *= scale;
    }
    return {std::max(1, int(width)), std::max(1, int(height))};
}

}  // namespace

MetafilePictures::MetafilePictures(QTextDocument* document, QImage placeholder)
    : QObject(document), m_placeholder(std::move(placeholder))
{
    m_renderings.setMaxCost(metafilebounds::MaxRenderCacheBytes);
    m_svg.setMaxCost(metafilebounds::MaxSvgCacheBytes);
    // Stored as a plain QObject pointer because of() reads the property back as that type; an
    // unset property yields null there.
    document->setProperty(PicturesProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // The layout asks for a picture's image only to paint it, and the
    // provider's answer is not kept by the document: the caches here decide
    // what stays in memory.
    document->setResourceProvider([pictures = QPointer<MetafilePictures>(this)](const QUrl& name) -> QVariant {
        // The provider is held by the document, whose child this object is, so the guarded pointer
        // covers calls after the child is gone.
        if (!pictures)
            return {};
        const QImage image = pictures->image(name.toString());
        return image.isNull() ? QVariant() : QVariant(image);
    });
}

MetafilePictures* MetafilePictures::of(const QTextDocument& document)
{
    return static_cast<MetafilePictures*>(document.property(PicturesProperty).value<QObject*>());
}

void MetafilePictures::add(const QString& name, MetafileKind kind, QByteArray bytes, QSizeF shownSize)
{
    Picture& picture = m_pictures[name];
    picture.kind = kind;
    picture.bytes = std::move(bytes);
    picture.shownSize = shownSize;
}

QImage MetafilePictures::image(const QString& name)
{
    const auto found = m_pictures.find(name);
    if (found == m_pictures.end())
        return {};
    Picture& picture = *found;
    if (picture.failed)
        return m_placeholder;
    // The kind's letter keeps equal bytes declared as WMF and as EMF apart, since they convert
    // differently.
    if (picture.contentKey.isEmpty())
        picture.contentKey = QCryptographicHash::hash(picture.bytes, QCryptographicHash::Sha256)
                             + char(picture.kind == MetafileKind::Wmf ? 'w' : 'e');
    const qreal pixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QSize pixels = renderedSize(picture.shownSize, pixelRatio);
    const QString renderingKey = QStringLiteral("%1 %2x%3")
                                     .arg(QString::fromLatin1(picture.contentKey.toHex()))
                                     .arg(pixels.width())
                                     .arg(pixels.height());
    if (const QImage* rendering = m_renderings.object(renderingKey))
        return *rendering;
    QImage rendering;
    if (!m_failed.contains(picture.contentKey)) {
        const QByteArray* cachedSvg = m_svg.object(picture.contentKey);
        QByteArray svg = cachedSvg ? *cachedSvg : QByteArray();
        // The timeout count is shared by all the document's pictures, which bounds the total wait;
        // once it is used up, only SVG already cached is still drawn.
        if (!cachedSvg && m_timeouts < metafilebounds::MaxTimedOutConversions) {
            const MetafileConversion conversion = convertMetafile(picture.kind, picture.bytes);
            m_timeouts += conversion.timedOut ? 1 : 0;
            svg = conversion.svg;
            if (!svg.isEmpty())
                m_svg.insert(picture.contentKey, new QByteArray(svg), svg.size());
        }
        rendering = svgPicture(svg, pixels);
    }
    if (rendering.isNull()) {
        m_failed.insert(picture.contentKey);
        picture.failed = true;
        return m_placeholder;
    }
    rendering.setDevicePixelRatio(pixelRatio);
    // QCache owns the copy and may delete it at once if it exceeds the maximum cost, so the local
    // image is returned.
    m_renderings.insert(renderingKey, new QImage(rendering), rendering.sizeInBytes());
    return rendering;
}
