#pragma once
// Pictures from a file become document images. Formats Qt can read are
// decoded, within fixed limits; Windows and enhanced metafiles are kept as
// they are and drawn when first shown (metafilepictures.h); anything else,
// or anything broken, is shown as a plain box of the picture's size so the
// page keeps its shape.

#include <QString>
#include <QTextImageFormat>

#include "rtf/sink.h"
#include "textmodel/enginelimits.h"

class QTextDocument;


// Adds the image (or the placeholder) to the document's resources under name
// and returns the format that shows it.
QTextImageFormat decodePicture(const rtf::Picture& picture, const QString& name, QTextDocument& document);

// The size a picture is shown at, in pixels at 96 per inch, kept within sane bounds.
QSizeF displaySize(const rtf::Picture& picture, QSize decoded);
