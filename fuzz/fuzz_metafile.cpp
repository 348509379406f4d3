// The metafile conversion as the helper runs it (WMF or EMF to SVG, an EMF
// known by its header's signature), then the viewer's side of it: the SVG
// checked and rendered as a picture is.

#include <QByteArray>
#include <QGuiApplication>
#include <QXmlStreamReader>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/metafilebounds.h"
#include "document/metafilesvg.h"
#include "document/svgpicture.h"

namespace {

[[noreturn]] void failed(const char* what)
{
    std::fprintf(stderr, "metafile check failed: %s\n", what);
    std::abort();
}

bool looksLikeEmf(const uint8_t* data, size_t size)
{
    return size >= 44 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0
        && std::memcmp(data + 40, " EMF", 4) == 0;
}

bool wellFormed(const std::string& svg)
{
    QXmlStreamReader xml(QByteArray::fromRawData(svg.data(), qsizetype(svg.size())));
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's SVG renderer lays out text, which needs the application.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MetafileKind kind = looksLikeEmf(data, size) ? MetafileKind::Emf : MetafileKind::Wmf;
    const std::string svg = metafileToSvg(kind, {data, size}, metafilebounds::MaxSvgBytes);
    if (svg.size() > metafilebounds::MaxSvgBytes)
        failed("SVG beyond its bound");
    if (svg.empty())
        return 0;
    // Text is escaped on its way into libwmf's SVG, so what it writes stays
    // XML whatever the metafile's text holds.
    if (kind == MetafileKind::Wmf && !wellFormed(svg))
        failed("libwmf's SVG is not well-formed");
    svgPicture(QByteArrayView(svg.data(), qsizetype(svg.size())), QSize(64, 48));
    return 0;
}
