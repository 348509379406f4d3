#pragma once
// An SVG drawing from the metafile helper as an image of the given size,
// the drawing stretched to fill it; null when the SVG is not safe to render
// (svgsafety.h) or Qt's SVG renderer cannot read it.

#include <QByteArrayView>
#include <QImage>
#include <QSize>

QImage svgPicture(QByteArrayView svg, QSize pixels);
