#pragma once
// The document's pictures: drawn from its image resources at the size their
// format asks for, and measured the same way for the height estimate.

#include <QObject>
#include <QImage>
#include <QSizeF>
#include <QTextObjectInterface>

class QTextDocument;
class QTextImageFormat;

// The image a picture's name refers to: the document's resource, decoded once
// if it was left as bytes; a null image if there is none.
QImage imageResource(QTextDocument* document, const QString& name);

// The size a picture is drawn at, in whole pixels: its format's width and
// height, one of them scaled by the image's aspect ratio when only the other
// is given, else the image's own size (16 × 16 for a missing image).
QSizeF imageSize(QTextDocument* document, const QTextImageFormat& format);

class ImageHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    // A missing image shows as a dashed frame of its size.
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;
};
