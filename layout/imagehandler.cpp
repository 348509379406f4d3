#include "layout/imagehandler.h"

#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>

QImage imageResource(QTextDocument* document, const QString& name)
{
    if (!document)
        return {};
    const QUrl url(name);
    const QVariant data = document->resource(QTextDocument::ImageResource, url);
    if (data.userType() == QMetaType::QImage)
        return data.value<QImage>();
    if (data.userType() == QMetaType::QPixmap)
        return data.value<QPixmap>().toImage();
    if (data.userType() == QMetaType::QByteArray) {
        // Decode once and keep the image, as Qt's own image handler does.
        QImage image = QImage::fromData(data.toByteArray());
        if (!image.isNull())
            document->addResource(QTextDocument::ImageResource, url, image);
        return image;
    }
    return {};
}

QSizeF imageSize(QTextDocument* document, const QTextImageFormat& format)
{
    const QImage image = imageResource(document, format.name());
    const QSizeF natural = image.isNull() ? QSizeF(16, 16) : QSizeF(image.size()) / image.devicePixelRatio();
    const bool hasWidth = format.hasProperty(QTextFormat::ImageWidth);
    const bool hasHeight = format.hasProperty(QTextFormat::ImageHeight);
    if (hasWidth && hasHeight)
        return {format.width(), format.height()};
    if (hasWidth)
        return {format.width(), natural.width() > 0 ? natural.height() * format.width() / natural.width() : format.width()};
    if (hasHeight)
        return {natural.height() > 0 ? natural.width() * format.height() / natural.height() : format.height(), format.height()};
    return natural;
}

QSizeF ImageHandler::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    return imageSize(document, format.toImageFormat());
}

void ImageHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                              const QTextFormat& format)
{
    const QImage image = imageResource(document, format.toImageFormat().name());
    if (image.isNull()) {
        painter->save();
        painter->setPen(QPen(Qt::gray, 1, Qt::DashLine));
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(rect, image);
    painter->restore();
}
