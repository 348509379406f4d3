/*
 * Collects style sheet entries into the document's tables and then reports their names to the
 * sink. The first control word or non-blank text opens an entry; a semicolon, the end of a group
 * or the end of the destination closes it. Formatting words go into one shared list, where each
 * entry keeps only its begin and end index.
 */
#include <algorithm>

#include "rtf/destinations.h"
#include "rtf/sink.h"

namespace rtf {

void StyleSheetDestination::begin(Context& ctx)
{
    (void)ctx;
    m_open = false;
}

void StyleSheetDestination::open(Context& ctx)
{
    if (m_open)
        return;
    m_style = StyleDef{};
    m_style.wordsBegin = static_cast<uint32_t>(ctx.tables->styleWords.size());
    m_open = true;
}

void StyleSheetDestination::finishEntry(Context& ctx)
{
    // A semicolon may already have closed the entry, so the group end that follows must do
    // nothing.
    if (!m_open)
        return;
    m_open = false;
    m_style.wordsEnd = static_cast<uint32_t>(ctx.tables->styleWords.size());
    auto& name = m_style.name;
    while (!name.empty() && (name.back() == u' ' || name.back() == u';'))
        name.pop_back();
    size_t lead = 0;
    while (lead < name.size() && name[lead] == u' ')
        ++lead;
    name.erase(0, lead);
    const int32_t number = m_style.number;
    // A later entry with the same number replaces the earlier one.
    ctx.tables->styles.insert_or_assign(number, std::move(m_style));
}

void StyleSheetDestination::end(Context& ctx)
{
    // An entry still open must reach the table before styles are resolved.
    finishEntry(ctx);
    DocumentTables& tables = *ctx.tables;
    tables.resolveStyles();
    std::vector<int32_t> numbers;
    numbers.reserve(tables.styles.size());
    for (const auto& entry : tables.styles)
        numbers.push_back(entry.first);
    // The sink gets names in ascending number order, whatever order the table iterates in.
    std::sort(numbers.begin(), numbers.end());
    for (int32_t n : numbers)
        ctx.sink->styleName(n, tables.styles[n].name);
}

void StyleSheetDestination::groupEnd(Context& ctx)
{
    finishEntry(ctx);
}

void StyleSheetDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    open(ctx);
    switch (cw.id) {
    case Word::S:
    case Word::Ds:
    case Word::Ts:
        m_style.number = param;
        m_style.character = false;
        return;
    case Word::Cs:
        m_style.number = param;
        m_style.character = true;
        return;
    case Word::Sbasedon:
        // 222 is how writers say "based on nothing".
        m_style.basedOn = param == 222 ? -1 : param;
        return;
    default:
        break;
    }
    if (isCharFormatWord(cw.id) || isParaFormatWord(cw.id))
        ctx.tables->styleWords.push_back(StoredWord{cw.id, hasParam, param});
}

void StyleSheetDestination::text(Context& ctx, std::u16string_view text)
{
    if (!m_open) {
        // Blanks between entries start no entry.
        if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' ' || c == u'\t'; }))
            return;
        open(ctx);
    }
    const size_t semicolon = text.find(u';');
    if (semicolon == std::u16string_view::npos) {
        m_style.name.append(text);
        return;
    }
    // Text after the semicolon is dropped: "Title;x" gives the name "Title".
    m_style.name.append(text.substr(0, semicolon));
    finishEntry(ctx);
}

}  // namespace rtf
