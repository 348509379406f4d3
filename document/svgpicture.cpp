/*
 * Draws an SVG's bytes into a transparent image of the size asked for, and answers with a null
 * image when a check, the parsing or the allocation fails.
 */
#include "document/svgpicture.h"

#include <QPainter>
#include <QSvgRenderer>

#include "document/metafilebounds.h"
#include "document/svgsafety.h"

QImage svgPicture(QByteArrayView svg, QSize pixels)
{
    // The product is taken in 64 bits, as 50,000 by 50,000 pixels make 2,500,000,000, past a
    // 32-bit int.
    if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > metafilebounds::MaxRenderedPixels
        || !svgIsSafeToRender(svg))
        return {};
    QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), svg.size()));
    if (!renderer.isValid())
        return {};
    // What the metafile leaves unpainted shows the page beneath, as in Word.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.end();
    return image;
}
