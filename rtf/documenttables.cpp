/*
 * Turns the numbers a document body uses for fonts, styles and lists into ready values. Font code
 * pages and style formats are worked out once and kept in the tables. The font results go stale
 * when ansiCodePage or deffNumber changes, until fontsChanged() runs again. A style is resolved on
 * first lookup or with the whole sheet. List details are computed anew for each paragraph, from
 * the override tables or from pn.
 */
#include "rtf/documenttables.h"

#include <algorithm>

#include "rtf/bounds.h"
#include "rtf/formatting.h"

namespace rtf {

void DocumentTables::addFont(int32_t number, FontEntry entry, int ownCodePage)
{
    // fontsChanged() reads a font's own code page at the font's index, so the two lists must grow
    // in step.
    FontsAndColors::addFont(number, std::move(entry));
    m_fontOwnCodePages.push_back(ownCodePage);
}

void DocumentTables::fontsChanged()
{
    m_fontCodePages.resize(fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        const int own = m_fontOwnCodePages[i];
        // 0 stands for the document's code page: with ansiCodePage 1252, own pages 0 and 1251
        // resolve to 1252 and 1251.
        m_fontCodePages[i] = own ? own : ansiCodePage;
        fonts[i].codePage = m_fontCodePages[i];
    }
    m_deffIndex = fontIndex(deffNumber);
    m_defaultCodePage = m_deffIndex >= 0 ? m_fontCodePages[static_cast<size_t>(m_deffIndex)] : ansiCodePage;
}

const StyleDef* DocumentTables::style(int32_t number)
{
    auto it = styles.find(number);
    if (it == styles.end())
        return nullptr;
    if (!it->second.resolved)
        resolveStyle(number);
    return &it->second;
}

void DocumentTables::resolveStyles()
{
    // In number order, so that where a \sbasedon cycle is cut does not
    // depend on the map's order.
    std::vector<int32_t> numbers;
    numbers.reserve(styles.size());
    for (const auto& entry : styles)
        numbers.push_back(entry.first);
    // With styles 1 and 2 based on each other, starting at 1 resolves 2 from the defaults and then
    // 1 on top of it; starting at 2 would do the reverse.
    std::sort(numbers.begin(), numbers.end());
    for (int32_t number : numbers)
        if (!styles[number].resolved)
            resolveStyle(number);
}

void DocumentTables::resolveStyle(int32_t number)
{
    // The chain from the style up its \sbasedon links, stopping at a style
    // already resolved, one that is not defined, or one seen before (a cycle).
    std::vector<StyleDef*> chain;
    int32_t current = number;
    const StyleDef* base = nullptr;
    while (chain.size() < bounds::MaxStyleChain) {
        auto it = styles.find(current);
        if (it == styles.end())
            break;
        StyleDef* def = &it->second;
        if (def->resolved) {
            base = def;
            break;
        }
        if (std::find(chain.begin(), chain.end(), def) != chain.end())
            break;
        chain.push_back(def);
        if (def->basedOn < 0 || def->basedOn == def->number)
            break;
        current = def->basedOn;
    }
    // Runs from the farthest base down, so each style starts from the finished formats of the one
    // it is based on. If the walk found no resolved base, the first one starts from the defaults.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        StyleDef* def = *it;
        CharFormat chars = base ? base->chars : CharFormat{};
        ParaState para = base ? base->para : ParaState{};
        for (uint32_t w = def->wordsBegin; w < def->wordsEnd && w < styleWords.size(); ++w) {
            const StoredWord& sw = styleWords[w];
            if (isCharFormatWord(sw.id))
                applyCharWord(*this, chars, sw.id, sw.hasParam, sw.param);
            else if (isParaFormatWord(sw.id))
                applyParaWord(*this, para, sw.id, sw.hasParam, sw.param);
        }
        if (def->character) {
            chars.charStyle = def->number;
        } else {
            // A paragraph style may be based on a character style, whose charStyle must not carry
            // over.
            para.format.style = def->number;
            chars.charStyle = -1;
        }
        def->chars = chars;
        def->para = para;
        def->resolved = true;
        base = def;
    }
}

ListInfo DocumentTables::resolveList(const ParaState& para) const
{
    ListInfo info;
    // An override number decides alone: if it or its list is undefined, the default ListInfo comes
    // back and pn is not consulted.
    if (para.listOverride > 0) {
        auto o = overrides.find(para.listOverride);
        if (o == overrides.end())
            return info;
        auto l = lists.find(o->second.listId);
        if (l == lists.end() || l->second.levels.empty())
            return info;
        // A level past the list's last uses the last: level 5 of a one-level list gives index 0.
        // The empty check above keeps size() - 1 from wrapping.
        const size_t index = std::min<size_t>(static_cast<size_t>(std::clamp(para.listLevel, 0, bounds::MaxListLevel)),
                                              l->second.levels.size() - 1);
        const ListLevelDef& level = l->second.levels[index];
        // The identity is the override's number, so two overrides of one list stay distinct.
        info.listId = para.listOverride;
        info.level = static_cast<int32_t>(index);
        info.style = level.style;
        info.startAt = level.startAt;
        if (index < o->second.startAt.size() && o->second.startAt[index] != ListOverrideDef::NoStart)
            info.startAt = o->second.startAt[index];
        info.prefix = level.prefix;
        info.suffix = level.suffix;
        info.indentTwips = level.indentTwips;
        info.font = level.font;
        return info;
    }
    if (pn.active) {
        // The old numbering has no list identity: all numbered paragraphs of
        // one level form one sequence, bullets another.
        info.listId = pn.bullet ? 0x7FFE0000 : 0x7FFF0000 + pn.level;
        info.level = pn.level;
        info.style = pn.bullet ? ListStyle::Bullet : pn.style;
        info.startAt = pn.startAt;
        info.prefix = pn.before;
        info.suffix = pn.after;
        info.indentTwips = pn.indentTwips;
    }
    return info;
}

std::u16string_view DocumentTables::keep(std::u16string_view s)
{
    // A deque does not move its strings when it grows at the end, so earlier views stay valid.
    m_pool.emplace_back(s);
    return m_pool.back();
}

}  // namespace rtf
