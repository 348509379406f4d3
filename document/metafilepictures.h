#pragma once
// A document's metafile pictures, kept as their bytes and drawn only when
// shown: a load costs a copy of the bytes, nothing more. The document's
// resource provider hands out a picture's image when the layout first
// paints it; the metafile is then converted in a child process
// (metafileconverter.h), the SVG checked (svgsafety.h) and rendered at the
// size the picture is shown at. Renderings are cached by content and size,
// so a logo repeated on every page is drawn once. A picture that cannot be
// drawn shows the placeholder, and is not tried again.

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>

#include "document/metafilekind.h"

class QTextDocument;

class MetafilePictures : public QObject
{
public:
    // Owned by the document, and its resource provider from now on.
    MetafilePictures(QTextDocument* document, QImage placeholder);

    // The document's pictures, or null before the first was added.
    static MetafilePictures* of(const QTextDocument& document);

    void add(const QString& name, MetafileKind kind, QByteArray bytes, QSizeF shownSize);

    // The picture named so drawn at its shown size, the placeholder when it
    // cannot be drawn, null for a name that is none of these pictures.
    QImage image(const QString& name);

private:
    struct Picture
    {
        MetafileKind kind = MetafileKind::Wmf;
        QByteArray bytes;
        QSizeF shownSize;
        QByteArray contentKey;   // hashed when first shown
        bool failed = false;
    };

    QHash<QString, Picture> m_pictures;
    QCache<QString, QImage> m_renderings;
    QCache<QByteArray, QByteArray> m_svg;
    QSet<QByteArray> m_failed;
    int m_timeouts = 0;
    QImage m_placeholder;
};
