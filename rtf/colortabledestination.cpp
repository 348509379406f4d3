#include <algorithm>

#include "rtf/destinations.h"
#include "rtf/sink.h"

namespace rtf {

void ColorTableDestination::begin(Context& ctx)
{
    ctx.tables->colors.clear();
    m_rgb = 0;
    m_any = false;
}

void ColorTableDestination::end(Context& ctx)
{
    ctx.sink->colorTable(ctx.tables->colors);
}

void ColorTableDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    (void)ctx;
    (void)hasParam;
    const uint32_t v = static_cast<uint32_t>(std::clamp(param, 0, 255));
    switch (cw.id) {
    case Word::Red: m_rgb = (m_rgb & 0x00FFFFu) | (v << 16); m_any = true; break;
    case Word::Green: m_rgb = (m_rgb & 0xFF00FFu) | (v << 8); m_any = true; break;
    case Word::Blue: m_rgb = (m_rgb & 0xFFFF00u) | v; m_any = true; break;
    default: break;
    }
}

void ColorTableDestination::text(Context& ctx, std::u16string_view text)
{
    for (char16_t c : text) {
        if (c != u';')
            continue;
        // An entry without colour words is the automatic colour.
        ctx.tables->colors.push_back(m_any ? Color{m_rgb} : Color{});
        m_rgb = 0;
        m_any = false;
    }
}

}  // namespace rtf
