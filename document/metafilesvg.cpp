#include "document/metafilesvg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/ipa.h>
#include <libwmf/svg.h>

namespace {

// libwmf's SVG device, written to memory, up to a bound.
struct WmfOutput
{
    std::string svg;
    size_t maxBytes = 0;
    bool full = false;
    void (*drawText)(wmfAPI*, wmfDrawText_t*) = nullptr;
};

int appendSvg(char* text, void* context)
{
    auto* out = static_cast<WmfOutput*>(context);
    const size_t n = std::strlen(text);
    if (out->full || out->svg.size() + n > out->maxBytes) {
        out->full = true;
        return EOF;
    }
    out->svg.append(text, n);
    return 0;
}

int restartSvg(void* context)
{
    static_cast<WmfOutput*>(context)->svg.clear();
    return 0;
}

// The player asks as it goes whether to go on.
int stopWhenFull(void* context, float)
{
    return static_cast<WmfOutput*>(context)->full ? 1 : 0;
}

// The bytes of an 8-bit Windows code page (1252, the common case) above
// 0x7F as Unicode; the rest of the range is Latin-1.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// libwmf's SVG device writes a text record's bytes into the document as
// they are, so "&", "<" or a byte above 0x7F in a caption make the whole
// drawing unreadable (and markup in one could add elements). The text is
// handed to it as XML character data instead.
std::string xmlText(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c < 0x20 && c != '\t') {
            out += ' ';   // not allowed in XML
        } else if (c < 0x80) {
            out += char(c);
        } else {
            const unsigned code = c < 0xA0 ? Cp1252High[c - 0x80] : c;
            out += "&#" + std::to_string(code) + ';';
        }
    }
    return out;
}

void drawEscapedText(wmfAPI* api, wmfDrawText_t* text)
{
    auto* out = static_cast<WmfOutput*>(api->user_data);
    if (!text->str) {
        out->drawText(api, text);
        return;
    }
    std::string escaped = xmlText(text->str);
    char* const original = text->str;
    text->str = escaped.data();
    out->drawText(api, text);
    text->str = original;
}

// libwmf places a bitmap by its x, y, width and height and then scales it
// once more from the bitmap's pixels to that size by a transform, so that a
// Paint picture Word kept as a metafile came out many times its size, its
// top left corner filling the frame. The transform goes; the box stays.
void placeBitmapsOnce(std::string& svg)
{
    const std::string_view image = "<image ";
    const std::string_view transform = "transform=\"";
    for (size_t at = svg.find(image); at != std::string::npos; at = svg.find(image, at + image.size())) {
        const size_t end = svg.find('>', at);
        const size_t href = svg.find("href=", at);
        const size_t from = svg.find(transform, at);
        if (from == std::string::npos || from > std::min(end, href))
            continue;
        const size_t close = svg.find('"', from + transform.size());
        if (close == std::string::npos || close > end)
            continue;
        size_t blank = from;
        while (blank > at && (svg[blank - 1] == ' ' || svg[blank - 1] == '\t' || svg[blank - 1] == '\n'))
            --blank;
        svg.replace(blank, close + 1 - blank, " ");
    }
}

// What libwmf writes, made what it means: its document opens with a DOCTYPE
// naming an external DTD (what is ours to read carries none), and it leaves
// a polyline's fill to SVG's default, black, where a metafile's polyline is
// a line. Text is escaped by then, so "<" is only ever markup.
void fixWmfSvg(std::string& svg)
{
    placeBitmapsOnce(svg);
    const size_t begin = svg.find("<!DOCTYPE");
    if (begin != std::string::npos) {
        const size_t end = svg.find('>', begin);
        if (end != std::string::npos)
            svg.erase(begin, end + 1 - begin);
    }
    const std::string_view polyline = "<polyline ";
    const std::string_view unfilled = "<polyline fill=\"none\" ";
    std::string fixed;
    fixed.reserve(svg.size() + svg.size() / 64);
    size_t from = 0;
    for (size_t at; (at = svg.find(polyline, from)) != std::string::npos; from = at + polyline.size()) {
        fixed.append(svg, from, at - from);
        fixed.append(unfilled);
    }
    fixed.append(svg, from, std::string::npos);
    svg = std::move(fixed);
}

uint16_t read16(std::span<const uint8_t> bytes, size_t at)
{
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

uint32_t read32(std::span<const uint8_t> bytes, size_t at)
{
    return uint32_t(read16(bytes, at)) | uint32_t(read16(bytes, at + 2)) << 16;
}

bool isMappingRecord(uint16_t function)
{
    switch (function) {
    case 0x0103:   // SETMAPMODE
    case 0x020B:   // SETWINDOWORG
    case 0x020C:   // SETWINDOWEXT
    case 0x020D:   // SETVIEWPORTORG
    case 0x020E:   // SETVIEWPORTEXT
        return true;
    default:
        return false;
    }
}

// libwmf with its SVG device, or null.
wmfAPI* newSvgPlayer()
{
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    wmfAPI* api = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return nullptr;
    }
    return api;
}

// libwmf allocates a buffer for the largest record the header claims before
// it reads one (a 30-byte file asked for 3 GB); no record is larger than the
// file it is in.
void boundLargestRecord(std::vector<unsigned char>& wmf)
{
    const size_t header = wmf.size() >= 22 && read32(wmf, 0) == 0x9AC6CDD7 ? 22 : 0;   // placeable
    if (wmf.size() < header + 18)
        return;
    const uint32_t words = uint32_t(std::min<size_t>((wmf.size() - header) / 2, UINT32_MAX));
    if (read32(wmf, header + 12) <= words)
        return;
    for (int i = 0; i < 4; ++i)
        wmf[header + 12 + i] = uint8_t((words >> (8 * i)) & 0xFF);
}

// Word shows a metafile's window, the one it sets before it draws (after
// its comments), as the picture, while libwmf frames what the records
// draw, so that a drawing with a margin would come out stretched. The
// window's place in libwmf's coordinates is found by letting it scan a
// metafile of those first records and one rectangle over the window.
std::vector<unsigned char> windowProbe(std::span<const uint8_t> bytes)
{
    constexpr size_t HeaderBytes = 18;
    if (bytes.size() < HeaderBytes || read16(bytes, 2) != 9)
        return {};
    std::vector<unsigned char> probe(bytes.begin(), bytes.begin() + HeaderBytes);
    int16_t window[4] = {};   // origin y, x; extent height, width
    bool haveExtent = false;
    for (size_t at = HeaderBytes; at + 6 <= bytes.size();) {
        const uint32_t words = read32(bytes, at);
        const uint16_t function = read16(bytes, at + 4);
        if (words < 3 || words > (bytes.size() - at) / 2)
            break;
        // Word opens its metafiles with comments (the same drawing as EMF).
        if (function == 0x0626) {
            at += words * 2;
            continue;
        }
        if (!isMappingRecord(function))
            break;
        if ((function == 0x020B || function == 0x020C) && words >= 5) {
            const int base = function == 0x020B ? 0 : 2;
            window[base] = int16_t(read16(bytes, at + 6));
            window[base + 1] = int16_t(read16(bytes, at + 8));
            haveExtent = haveExtent || function == 0x020C;
        }
        probe.insert(probe.end(), bytes.begin() + at, bytes.begin() + at + words * 2);
        at += words * 2;
    }
    const int top = window[0];
    const int left = window[1];
    const int bottom = top + window[2];
    const int right = left + window[3];
    if (!haveExtent || window[2] == 0 || window[3] == 0 || bottom < INT16_MIN || bottom > INT16_MAX
        || right < INT16_MIN || right > INT16_MAX)
        return {};
    auto append16 = [&](int value) {
        probe.push_back(uint8_t(value & 0xFF));
        probe.push_back(uint8_t((value >> 8) & 0xFF));
    };
    for (int value : {7, 0, 0x041B, bottom, right, top, left, 3, 0, 0})
        append16(value);   // RECTANGLE bottom, right, top, left; then EOF
    const uint32_t probeWords = uint32_t(probe.size() / 2);
    for (int i = 0; i < 4; ++i)
        probe[6 + i] = uint8_t((probeWords >> (8 * i)) & 0xFF);
    boundLargestRecord(probe);
    return probe;
}

// The box libwmf gives the probe's rectangle, if it reads the probe.
bool windowBox(std::span<const uint8_t> bytes, wmfD_Rect& box)
{
    std::vector<unsigned char> probe = windowProbe(bytes);
    if (probe.empty())
        return false;
    wmfAPI* api = newSvgPlayer();
    if (!api)
        return false;
    const bool ok = wmf_mem_open(api, probe.data(), long(probe.size())) == wmf_E_None
        && wmf_scan(api, 0, &box) == wmf_E_None && box.BR.x > box.TL.x && box.BR.y > box.TL.y;
    wmf_api_destroy(api);
    return ok;
}

std::string wmfToSvg(std::span<const uint8_t> bytes, size_t maxBytes)
{
    wmfAPI* api = newSvgPlayer();
    if (!api)
        return {};
    WmfOutput out;
    out.maxBytes = maxBytes;
    api->user_data = &out;
    auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
    out.drawText = functions->draw_text;
    if (out.drawText)
        functions->draw_text = drawEscapedText;
    wmf_status_function(api, &out, stopWhenFull);

    std::vector<unsigned char> input(bytes.begin(), bytes.end());
    boundLargestRecord(input);
    wmfStream stream{&out, appendSvg, restartSvg};
    wmfD_Rect box{};
    bool ok = wmf_mem_open(api, input.data(), long(input.size())) == wmf_E_None
        && wmf_scan(api, 0, &box) == wmf_E_None;
    if (ok) {
        wmf_svg_t* device = WMF_SVG_GetData(api);
        device->out = &stream;
        device->Description = const_cast<char*>("");
        device->flags |= WMF_SVG_INLINE_IMAGES;
        unsigned int width = 0;
        unsigned int height = 0;
        wmfD_Rect window{};
        if (windowBox(bytes, window)) {
            // The SVG is stretched to the picture's size, so only the
            // window's proportions matter here.
            box = window;
            width = unsigned(std::clamp<double>(window.BR.x - window.TL.x, 1, 65535));
            height = unsigned(std::clamp<double>(window.BR.y - window.TL.y, 1, 65535));
        } else {
            ok = wmf_display_size(api, &width, &height, 96, 96) == wmf_E_None && width > 0 && height > 0;
        }
        device->bbox = box;
        device->width = width;
        device->height = height;
        ok = ok && wmf_play(api, 0, &box) == wmf_E_None && !out.full;
        device->out = nullptr;
    }
    wmf_api_destroy(api);
    if (!ok)
        return {};
    fixWmfSvg(out.svg);
    if (out.svg.size() > maxBytes)
        return {};
    return std::move(out.svg);
}

std::string emfToSvg(std::span<const uint8_t> bytes, size_t maxBytes)
{
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    std::vector<char> input(bytes.begin(), bytes.end());
    char* svg = nullptr;
    size_t length = 0;
    const int ok = emf2svg(input.data(), input.size(), &svg, &length, &options);
    std::string out;
    if (ok && svg && length > 0 && length <= maxBytes)
        out.assign(svg, length);
    std::free(svg);
    return out;
}

}  // namespace

std::string metafileToSvg(MetafileKind kind, std::span<const uint8_t> bytes, size_t maxBytes)
{
    if (bytes.empty())
        return {};
    return kind == MetafileKind::Wmf ? wmfToSvg(bytes, maxBytes) : emfToSvg(bytes, maxBytes);
}
