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
    // Whole pixels, as Qt's own image handler sizes pictures.
    const bool hasWidth = format.hasProperty(QTextFormat::ImageWidth);
    const bool hasHeight = format.hasProperty(QTextFormat::ImageHeight);
    const int width = qRound(format.width());
    const int height = qRound(format.height());
    QSizeF size(width, height);
    if (!hasWidth || !hasHeight) {
        const QImage image = imageResource(document, format.name());
        const QSizeF natural = image.isNull() ? QSizeF(16, 16) : image.deviceIndependentSize();
        if (!hasWidth)
            size.setWidth(!hasHeight || natural.height() <= 0 ? qRound(natural.width())
                                                               : qRound(height * (natural.width() / natural.height())));
        if (!hasHeight)
            size.setHeight(!hasWidth || natural.width() <= 0 ? qRound(natural.height())
                                                             : qRound(width * (natural.height() / natural.width())));
    }
    return size;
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
    // Unsmoothed, as Qt's own image handler draws it.
    painter->drawImage(rect, image, image.rect());
}
