/*
 * Builds the document's font list from a font table group and hands it to the sink when the group
 * closes. A \f word opens an entry, the words after it set its family, charset, code page and
 * pitch, and text fills its name; a semicolon, the end of a group or the next \f then stores it.
 * These all go through finishEntry, which m_pending lets act once per entry. An alternative name
 * arrives in a nested group and is gathered into the same entry.
 */
#include <algorithm>

#include "rtf/codepages.h"
#include "rtf/destinations.h"
#include "rtf/sink.h"

namespace rtf {

namespace {
std::u16string trimmed(std::u16string s)
{
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    size_t b = 0;
    while (b < s.size() && blank(s[b]))
        ++b;
    size_t e = s.size();
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}
}  // namespace

void FontTableDestination::begin(Context& ctx)
{
    if (ctx.state->dest == DestKind::FontAlt) {
        m_entry.altName.clear();
        return;
    }
    m_pending = false;
}

void FontTableDestination::finishEntry(Context& ctx)
{
    if (!m_pending)
        return;
    m_pending = false;
    m_entry.name = trimmed(std::move(m_entry.name));
    m_entry.altName = trimmed(std::move(m_entry.altName));
    // Unlike the name, an alternative name is gathered with its semicolon, so one at the end is
    // taken off here.
    if (!m_entry.altName.empty() && m_entry.altName.back() == u';')
        m_entry.altName.pop_back();
    // A positive \cpg wins over the code page that \fcharset implies, whichever word came first.
    const int own = m_cpg > 0 ? m_cpg : m_charsetCodePage;
    ctx.tables->addFont(m_number, std::move(m_entry), own);
    m_entry = FontEntry{};
}

void FontTableDestination::end(Context& ctx)
{
    // The end of a nested alternative name leaves the entry open, as its semicolon may still
    // follow.
    if (ctx.state->dest == DestKind::FontAlt)
        return;
    finishEntry(ctx);
    ctx.tables->fontsChanged();
    ctx.sink->fontTable(ctx.tables->fonts);
}

void FontTableDestination::groupEnd(Context& ctx)
{
    // The end of a {\fN ...} entry group.
    if (ctx.state->dest == DestKind::FontTable)
        finishEntry(ctx);
}

void FontTableDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    (void)hasParam;
    if (ctx.state->dest != DestKind::FontTable)
        return;
    switch (cw.id) {
    case Word::F:
        finishEntry(ctx);
        m_pending = true;
        m_nameDone = false;
        m_number = param;
        m_charsetCodePage = 0;
        m_cpg = 0;
        m_entry = FontEntry{};
        // Entries need not have groups of their own, so the code page of the one before could
        // otherwise still apply.
        ctx.state->codePageOverride = 0;
        break;
    case Word::Fnil: m_entry.family = FontFamily::Nil; break;
    case Word::Froman: m_entry.family = FontFamily::Roman; break;
    case Word::Fswiss: m_entry.family = FontFamily::Swiss; break;
    case Word::Fmodern: m_entry.family = FontFamily::Modern; break;
    case Word::Fscript: m_entry.family = FontFamily::Script; break;
    case Word::Fdecor: m_entry.family = FontFamily::Decor; break;
    case Word::Ftech: m_entry.family = FontFamily::Tech; break;
    case Word::Fbidi: m_entry.family = FontFamily::Bidi; break;
    case Word::Fcharset:
        m_entry.charset = param;
        m_charsetCodePage = codePageForCharset(param);
        // The name that follows is written in the font's own code page.
        if (m_cpg <= 0)
            ctx.state->codePageOverride = m_charsetCodePage;
        break;
    case Word::Cpg:
        if (param > 0) {
            m_cpg = param;
            ctx.state->codePageOverride = param;
        }
        break;
    case Word::Fprq: m_entry.pitch = param; break;
    default: break;
    }
}

void FontTableDestination::text(Context& ctx, std::u16string_view text)
{
    if (ctx.state->dest == DestKind::FontAlt) {
        m_entry.altName.append(text);
        return;
    }
    // Text before the first \f, or after an entry's semicolon, belongs to no name.
    if (!m_pending || m_nameDone)
        return;
    const size_t semicolon = text.find(u';');
    if (semicolon == std::u16string_view::npos) {
        m_entry.name.append(text);
        return;
    }
    m_entry.name.append(text.substr(0, semicolon));
    m_nameDone = true;
    finishEntry(ctx);
}

}  // namespace rtf
