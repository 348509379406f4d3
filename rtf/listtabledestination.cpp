/*
 * Collects list definitions, list overrides and the \pn kind of numbering into ctx.tables. For
 * lists, begin resets the working copy for the group being opened, word and text fill it, and end
 * passes it outwards: level text into its level, a level into its list, and a finished list or
 * override into the tables under its number. This relies on inner groups ending before the ones
 * around them. The \pn words write straight to the one PnState in the tables, which a new \pn
 * group resets.
 */
#include <algorithm>

#include "rtf/bounds.h"
#include "rtf/destinations.h"

namespace rtf {

namespace {

// A number without a case of its own, 0 and negatives included, counts as decimal.
ListStyle styleForNumberFormat(int32_t nfc)
{
    switch (nfc) {
    case 1: return ListStyle::UpperRoman;
    case 2: return ListStyle::LowerRoman;
    case 3: return ListStyle::UpperAlpha;
    case 4: return ListStyle::LowerAlpha;
    case 23: return ListStyle::Bullet;
    case 255: return ListStyle::None;
    default: return ListStyle::Decimal;
    }
}

// \leveltext: its first character is the text's length, and characters 0..8
// stand for the numbers of levels 1..9. Text before the first number is the
// prefix, after the last the suffix; a bullet level has no number at all and
// its whole text (the bullet) is the prefix.
void splitLevelText(DocumentTables& tables, std::u16string_view text, ListLevelDef& level)
{
    if (text.empty())
        return;
    size_t length = text[0];
    text.remove_prefix(1);
    // The stated length may exceed what is there, as in a damaged file or when text() has capped a
    // long one.
    if (length > text.size())
        length = text.size();
    text = text.substr(0, length);
    // Semicolons at the end are dropped even when the stated length counts them.
    while (!text.empty() && text.back() == u';')
        text.remove_suffix(1);
    size_t first = std::u16string_view::npos;
    size_t last = std::u16string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] <= 8) {
            if (first == std::u16string_view::npos)
                first = i;
            last = i;
        }
    }
    if (first == std::u16string_view::npos) {
        level.prefix = tables.keep(text);
        level.suffix = {};
        return;
    }
    // For the characters "(", 0, ".", 1, ")" after a length of 5, first is 1 and last is 3: the
    // prefix is "(" and the suffix ")". The dot between the two numbers is kept in neither.
    level.prefix = tables.keep(text.substr(0, first));
    level.suffix = tables.keep(text.substr(last + 1));
}

}  // namespace

void ListTableDestination::begin(Context& ctx)
{
    switch (ctx.state->dest) {
    case DestKind::List:
        m_list = ListDef{};
        m_listId = 0;
        break;
    case DestKind::ListLevel:
        m_level = ListLevelDef{};
        break;
    case DestKind::LevelText:
        m_levelText.clear();
        break;
    case DestKind::ListOverride:
        m_override = ListOverrideDef{};
        m_overrideNumber = 0;
        break;
    case DestKind::ListOverrideLevel:
        m_levelRestarts = false;
        m_levelStart = ListOverrideDef::NoStart;
        break;
    default:
        break;
    }
}

void ListTableDestination::end(Context& ctx)
{
    DocumentTables& tables = *ctx.tables;
    switch (ctx.state->dest) {
    case DestKind::List:
        // A later list with the same id replaces the earlier one, and a list without \listid is
        // stored under 0.
        tables.lists.insert_or_assign(m_listId, std::move(m_list));
        m_list = ListDef{};
        break;
    case DestKind::ListLevel:
        // A level's number is its place in the list; once MaxListLevel + 1 levels are held,
        // further ones are dropped.
        if (m_list.levels.size() <= static_cast<size_t>(bounds::MaxListLevel))
            m_list.levels.push_back(m_level);
        break;
    case DestKind::LevelText:
        splitLevelText(tables, m_levelText, m_level);
        break;
    case DestKind::ListOverride:
        // An override names a list; it never names another override, so
        // resolving one takes one step and cannot loop.
        tables.overrides.insert_or_assign(m_overrideNumber, std::move(m_override));
        m_override = ListOverrideDef{};
        break;
    case DestKind::ListOverrideLevel:
        // Levels are numbered by their order in the override.
        if (m_override.startAt.size() <= static_cast<size_t>(bounds::MaxListLevel))
            m_override.startAt.push_back(m_levelRestarts ? m_levelStart : ListOverrideDef::NoStart);
        break;
    default:
        break;
    }
}

void ListTableDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    (void)hasParam;
    switch (ctx.state->dest) {
    case DestKind::List:
        if (cw.id == Word::Listid)
            m_listId = param;
        break;
    case DestKind::ListLevel:
        switch (cw.id) {
        case Word::Levelnfc:
        case Word::Levelnfcn: m_level.style = styleForNumberFormat(param); break;
        case Word::Levelstartat: m_level.startAt = param; break;
        case Word::Li: m_level.indentTwips = bounds::clampTwips(param); break;
        // Looked up at once: a number the font table has not defined by now stays -1 here even if
        // it is defined later.
        case Word::F: m_level.font = ctx.tables->fontIndex(param); break;
        default: break;
        }
        break;
    case DestKind::ListOverride:
        if (cw.id == Word::Listid)
            m_override.listId = param;
        else if (cw.id == Word::Ls)
            m_overrideNumber = param;
        break;
    case DestKind::ListOverrideLevel:
        if (cw.id == Word::Listoverridestartat)
            m_levelRestarts = true;
        else if (cw.id == Word::Levelstartat)
            m_levelStart = param;
        break;
    default:
        break;
    }
}

void ListTableDestination::text(Context& ctx, std::u16string_view text)
{
    // The size is checked before appending, so the text can pass 1024 but ends at 2047 at most:
    // 1023 held plus 1024 added.
    if (ctx.state->dest == DestKind::LevelText && m_levelText.size() < 1024)
        m_levelText.append(text.substr(0, 1024));
}

void PnDestination::begin(Context& ctx)
{
    PnState& pn = ctx.tables->pn;
    switch (ctx.state->dest) {
    case DestKind::Pn:
        pn = PnState{};
        pn.active = true;
        break;
    case DestKind::PnTextBefore: pn.before.clear(); break;
    case DestKind::PnTextAfter: pn.after.clear(); break;
    default: break;
    }
}

void PnDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    (void)hasParam;
    if (ctx.state->dest != DestKind::Pn)
        return;
    PnState& pn = ctx.tables->pn;
    switch (cw.id) {
    // Levels count from 1 in the file and from 0 here: \pnlvl1 gives 0, and \pnlvl0 is clamped to
    // 0 as well.
    case Word::Pnlvl: pn.level = std::clamp(param - 1, 0, bounds::MaxListLevel); pn.bullet = false; break;
    case Word::Pnlvlblt: pn.bullet = true; pn.level = 0; pn.style = ListStyle::Bullet; break;
    case Word::Pnlvlbody: pn.bullet = false; pn.level = 0; break;
    case Word::Pnlvlcont: pn.active = false; break;   // continues the text of a numbered paragraph, without a number
    case Word::Pndec:
    case Word::Pnord:
    case Word::Pncard: pn.style = ListStyle::Decimal; break;
    case Word::Pnucrm: pn.style = ListStyle::UpperRoman; break;
    case Word::Pnlcrm: pn.style = ListStyle::LowerRoman; break;
    case Word::Pnucltr: pn.style = ListStyle::UpperAlpha; break;
    case Word::Pnlcltr: pn.style = ListStyle::LowerAlpha; break;
    case Word::Pnstart: pn.startAt = param; break;
    case Word::Pnindent: pn.indentTwips = bounds::clampTwips(param); break;
    default: break;
    }
}

void PnDestination::text(Context& ctx, std::u16string_view text)
{
    PnState& pn = ctx.tables->pn;
    // Stays null for text directly inside \pn, which is dropped.
    std::u16string* target = nullptr;
    if (ctx.state->dest == DestKind::PnTextBefore)
        target = &pn.before;
    else if (ctx.state->dest == DestKind::PnTextAfter)
        target = &pn.after;
    // Checked before appending, as for level text: 63 held plus 64 added makes 127 the longest.
    if (target && target->size() < 64)
        target->append(text.substr(0, 64));
}

}  // namespace rtf
