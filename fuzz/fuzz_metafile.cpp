// A metafile through the viewer's whole path when a picture is first shown:
// converted by the helper rtfsearch-metafile under its limits, the SVG
// checked and rendered. The libraries in the helper are not instrumented and
// are known to hang and to allocate without bound on hostile input (a DIB
// in a WMF kept libwmf busy for over a minute); what is checked here is that
// the viewer's side stays within its bounds whatever the helper does. An
// EMF is known by its header's signature; anything else goes in as a WMF.

#include <QByteArray>
#include <QGuiApplication>
#include <QXmlStreamReader>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/metafilebounds.h"
#include "document/metafileconverter.h"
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

bool wellFormed(const QByteArray& svg)
{
    QXmlStreamReader xml(svg);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The helper is found beside the application, and Qt's SVG renderer
    // lays out text.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    if (metafileHelperPath().isEmpty())
        failed("rtfsearch-metafile is not built beside the fuzz folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MetafileKind kind = looksLikeEmf(data, size) ? MetafileKind::Emf : MetafileKind::Wmf;
    const MetafileConversion conversion =
        convertMetafile(kind, QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (size_t(conversion.svg.size()) > metafilebounds::MaxSvgBytes)
        failed("SVG beyond its bound");
    if (conversion.svg.isEmpty())
        return 0;
    // The helper escapes text on its way into libwmf's SVG, so what it
    // writes stays XML whatever the metafile's text holds.
    if (kind == MetafileKind::Wmf && !wellFormed(conversion.svg))
        failed("the helper's SVG of a WMF is not well-formed");
    svgPicture(conversion.svg, QSize(64, 48));
    return 0;
}
