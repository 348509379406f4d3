// Renders what "Load RTF File" makes of a file to PNG pages at the view's
// width, laid out and drawn by the view's layout (paragraph borders
// included), to compare a document's look with another program's rendering.
//   rtf2png FILE OUT_PREFIX [WIDTH] [PAGE_HEIGHT]
// writes OUT_PREFIX-1.png, OUT_PREFIX-2.png, ...

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <cstdio>

#include "document/loader.h"
#include "layout/lazydocumentlayout.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: rtf2png FILE OUT_PREFIX [WIDTH] [PAGE_HEIGHT]\n", stderr);
        return 2;
    }
    const int width = args.size() > 3 ? args[3].toInt() : 833;
    const int pageHeight = args.size() > 4 ? args[4].toInt() : 1100;
    std::unique_ptr<QTextDocument> document;
    try {
        document = loadDocument(args[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    installLazyLayout(*document);
    document->setTextWidth(width);
    const qreal height = document->documentLayout()->documentSize().height();
    const int pages = std::max(1, int((height + pageHeight - 1) / pageHeight));
    for (int page = 0; page < std::min(pages, 20); ++page) {
        QImage image(width, pageHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, -page * pageHeight);
        document->drawContents(&painter, QRectF(0, page * pageHeight, width, pageHeight));
        painter.end();
        image.save(QStringLiteral("%1-%2.png").arg(args[2]).arg(page + 1));
    }
    std::printf("%d page(s)\n", pages);
    return 0;
}
