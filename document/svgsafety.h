#pragma once
// Whether an SVG document from the metafile helper may be handed to Qt's SVG
// renderer. The helper's output is not trusted: the libraries behind it copy
// text from the metafile into the SVG, and a helper taken over by a hostile
// metafile could write anything. What passes is well-formed XML within
// metafilebounds, made only of the elements the two converters write, with
// no DTD or processing instruction, with references only inside the
// document (a <use> only of a bitmap, so nothing is drawn many times over),
// and with bitmaps only as embedded PNG or JPEG of a bounded size.

#include <QByteArrayView>

bool svgIsSafeToRender(QByteArrayView svg);
