/*
 * Applies the control words and text of the document body to the current group's state and passes
 * the results to the emitter. Formatting words only change that state; text, paragraph ends and
 * cell ends then go out with the formatting in force at that moment. A table row is described
 * ahead of its use: cell words collect in m_cell, \cellx moves that cell into the emitter's row
 * definition, and \trowd starts both afresh. Control words enter through word(), which handles the
 * frequent ones itself and leaves the rest to rowWord() and structureWord(). The chosen cell side,
 * the row level and a pending page break live in the object, not in the group state, so closing a
 * group does not undo them.
 */
#include <algorithm>

#include "rtf/bounds.h"
#include "rtf/destinations.h"
#include "rtf/emitter.h"
#include "rtf/formatting.h"

namespace rtf {

// Builds the format a paragraph ends with. It uses up a pending page break, so it must be called
// once per paragraph ended and not merely to look at the format.
ParaFormat BodyDestination::paragraphFormat(Context& ctx, const ParaState& para)
{
    ParaFormat format = para.format;
    format.list = ctx.tables->resolveList(para);
    // A break before a note's paragraph is the body's next one's.
    if (m_pageBreakNext && !ctx.state->inNote) {
        format.pageBreakBefore = true;
        m_pageBreakNext = false;
    }
    return format;
}

// Hidden text is dropped here. The text of a list marker goes out with a marked copy of the
// character format, so the group's own format stays unmarked.
void BodyDestination::text(Context& ctx, std::u16string_view text)
{
    const GroupState& s = *ctx.state;
    if (s.hidden)
        return;
    if (s.listText) {
        CharFormat format = s.chars;
        format.listText = true;
        ctx.out->text(text, format, s.para.format.tableLevel);
        return;
    }
    ctx.out->text(text, s.chars, s.para.format.tableLevel);
}

// The usual case hands the buffer itself to the emitter; hidden and list text go through text() as
// a view. The call needs this-> because the parameter hides the method's name.
void BodyDestination::takeText(Context& ctx, UnitBuffer& text)
{
    const GroupState& s = *ctx.state;
    if (s.hidden || s.listText) {
        this->text(ctx, text);
        return;
    }
    ctx.out->takeText(text, s.chars, s.para.format.tableLevel);
}

// The counterpart of takeText() for plain ASCII. Only the rare cases pay for widening the bytes to
// UTF-16, which text() expects.
void BodyDestination::takeAscii(Context& ctx, ByteBuffer& text)
{
    const GroupState& s = *ctx.state;
    if (s.hidden || s.listText) [[unlikely]] {
        UnitBuffer units;
        units.appendAscii(text.view());
        this->text(ctx, units);
        return;
    }
    ctx.out->takeAscii(text, s.chars, s.para.format.tableLevel);
}

// Applies a paragraph style by overwriting the group's paragraph and character formatting. For an
// unknown number or a character style, only the number is recorded.
void BodyDestination::applyStyle(Context& ctx, int32_t number)
{
    GroupState& s = *ctx.state;
    const StyleDef* style = ctx.tables->style(number);
    if (!style || style->character) {
        s.para.format.style = number;
        return;
    }
    // The style is the base; the words after \s refine it. Table membership
    // and list membership written on the paragraph itself stay.
    const int32_t tableLevel = s.para.format.tableLevel;
    // Saved because the assignment below replaces the whole paragraph state, list membership
    // included.
    const int32_t listOverride = s.para.listOverride;
    const int32_t listLevel = s.para.listLevel;
    s.para = style->para;
    // The deeper level wins: a paragraph already at level 2 stays there under a style of level 0.
    s.para.format.tableLevel = std::max(tableLevel, style->para.format.tableLevel);
    // A style without a list of its own leaves the paragraph in its list. One with a list replaces
    // override and level together, since a level means nothing apart from its list.
    if (style->para.listOverride == 0) {
        s.para.listOverride = listOverride;
        s.para.listLevel = listLevel;
    }
    s.chars = style->chars;
}

// Replays the style's recorded words onto the current character format, so properties the style
// does not mention keep their values.
void BodyDestination::applyCharStyle(Context& ctx, int32_t number)
{
    GroupState& s = *ctx.state;
    const StyleDef* style = ctx.tables->style(number);
    if (style && style->character) {
        // A character style adds to the text's formatting instead of replacing it.
        const auto& words = ctx.tables->styleWords;
        // The style owns the range from wordsBegin up to wordsEnd in the shared word list; the
        // second bound keeps the loop inside the list. \plain is skipped because it would reset
        // the formatting the style is meant to add to.
        for (uint32_t w = style->wordsBegin; w < style->wordsEnd && w < words.size(); ++w)
            if (isCharFormatWord(words[w].id) && words[w].id != Word::Plain)
                applyCharWord(*ctx.tables, s.chars, words[w].id, words[w].hasParam, words[w].param);
    }
    // Recorded even when the number names no character style.
    s.chars.charStyle = number;
}

// Handles the words that describe a row and its cells. They all work on the definition at
// m_rowLevel, which is fixed at \trowd, so a later change of the paragraph's table level does not
// redirect them.
void BodyDestination::rowWord(Context& ctx, Word word, int32_t param)
{
    GroupState& s = *ctx.state;
    switch (word) {
    case Word::Trowd: {
        m_rowLevel = rowLevelFor(s);
        RowFormat& row = ctx.out->rowDefinition(m_rowLevel);
        row.cells.clear();
        row.level = m_rowLevel;
        row.alignment = Alignment::Left;
        row.leftTwips = 0;
        row.gapTwips = 0;
        row.heightTwips = 0;
        row.header = false;
        // Cell properties left over without a closing \cellx must not reach the new row's first
        // cell.
        m_cell = CellDef{};
        m_side = Side::None;
        break;
    }
    // \cellx closes a cell: the properties collected since the previous \cellx or \trowd are that
    // cell's, and param is its right edge.
    case Word::Cellx: {
        RowFormat& row = ctx.out->rowDefinition(m_rowLevel);
        if (row.cells.size() < bounds::MaxCellsPerRow) {
            m_cell.rightTwips = bounds::clampTwips(param);
            row.cells.push_back(m_cell);
        }
        // Reset even when the row is full and the cell was ignored, or its merges and borders
        // would pass to the next one.
        m_cell = CellDef{};
        m_side = Side::None;
        break;
    }
    case Word::Clcbpat: m_cell.shading = ctx.tables->color(param); break;
    case Word::Trql: ctx.out->rowDefinition(m_rowLevel).alignment = Alignment::Left; break;
    case Word::Trqc: ctx.out->rowDefinition(m_rowLevel).alignment = Alignment::Center; break;
    case Word::Trqr: ctx.out->rowDefinition(m_rowLevel).alignment = Alignment::Right; break;
    case Word::Trleft: ctx.out->rowDefinition(m_rowLevel).leftTwips = bounds::clampTwips(param); break;
    case Word::Trgaph: ctx.out->rowDefinition(m_rowLevel).gapTwips = bounds::clampTwips(param); break;
    case Word::Trrh: ctx.out->rowDefinition(m_rowLevel).heightTwips = bounds::clampTwips(param); break;
    case Word::Trhdr: ctx.out->rowDefinition(m_rowLevel).header = true; break;
    default: break;
    }
}

// Turns the line on the chosen side of the cell being described on or off. The side stays chosen,
// so a later \brdrnone can still remove a line that \brdrs drew.
void BodyDestination::cellSideLine(bool drawn)
{
    switch (m_side) {
    case Side::Top: m_cell.borderTop = drawn; break;
    case Side::Left: m_cell.borderLeft = drawn; break;
    case Side::Bottom: m_cell.borderBottom = drawn; break;
    case Side::Right: m_cell.borderRight = drawn; break;
    case Side::None: break;
    }
}

// Updates the document's note numbering and sends the whole set of defaults to the sink after each
// change. The numbering style comes from the word's own defaultParam, not from the file; only the
// start number is read from param, clamped to between 0 and MaxNoteStart.
void BodyDestination::noteNumbering(Context& ctx, const ControlWord& cw, int32_t param)
{
    DocumentDefaults& defaults = ctx.tables->defaults;
    const int32_t start = std::clamp(param, 0, bounds::MaxNoteStart);
    switch (cw.id) {
    case Word::FootnoteNumbering: defaults.footnotes.style = static_cast<ListStyle>(cw.defaultParam); break;
    case Word::EndnoteNumbering: defaults.endnotes.style = static_cast<ListStyle>(cw.defaultParam); break;
    case Word::Ftnstart: defaults.footnotes.startAt = start; break;
    case Word::Aftnstart: defaults.endnotes.startAt = start; break;
    default: return;
    }
    ctx.sink->documentDefaults(defaults);
}

void BodyDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    GroupState& s = *ctx.state;
    const Word id = cw.id;
    // One switch for the words a table row repeats for every cell, and the
    // ranges after it for the rest. Each case calls last, if at all, so that
    // the commonest pay for no saved registers.
    switch (id) {
    // A line kind may belong to a cell or a paragraph. In "\clbrdrt\brdrs\brdrw10" the first word
    // picks the top side and clears borderSides, \brdrs then draws the cell's top line, and
    // \brdrw10 changes nothing because no paragraph side is chosen.
    case Word::Brdrs:
    case Word::Brdrdb:
    case Word::Brdrth:
    case Word::Brdrdot:
    case Word::Brdrdash:
    case Word::Brdrnone:
        cellSideLine(id != Word::Brdrnone);
        [[fallthrough]];
    case Word::Brdrw:
    case Word::Brdrcf:
    case Word::Brsp:
        // Without a paragraph's side chosen, a line's kind, width or colour
        // is a cell's or row's.
        if (s.para.borderSides != 0)
            applyParaWord(*ctx.tables, s.para, id, hasParam, param);
        return;
    case Word::Brdrt:
    case Word::Brdrl:
    case Word::Brdrb:
    case Word::Brdrr:
    case Word::Box:
        m_side = Side::None;   // the border words after it are the paragraph's, not a cell's
        applyParaWord(*ctx.tables, s.para, id, hasParam, param);
        return;
    case Word::Pard:
        ctx.tables->pn.active = false;
        applyParaWord(*ctx.tables, s.para, id, hasParam, param);
        return;
    case Word::Intbl:
        // Only raises the level: a paragraph already nested at level 2 must not fall back to 1.
        if (s.para.format.tableLevel < 1)
            s.para.format.tableLevel = 1;
        return;
    case Word::V:
        // \v alone or with a nonzero parameter hides text, \v0 shows it again.
        s.hidden = !hasParam || param != 0;
        return;
    case Word::Plain:
        // Hiding is kept in the group state and not in the character format, so \plain has to
        // clear it separately.
        s.hidden = false;
        applyCharWord(*ctx.tables, s.chars, id, hasParam, param);
        return;
    // A side is drawn once a line's kind follows its word: "\clbrdrt\brdrw10"
    // alone, "\clbrdrt\brdrnone" and "\clbrdrt\brdrtbl" draw nothing. The
    // line words after a cell's or row's border word are not the paragraph's.
    case Word::Clbrdrt:
        s.para.borderSides = 0;
        m_side = Side::Top;
        return;
    case Word::Clbrdrl:
        s.para.borderSides = 0;
        m_side = Side::Left;
        return;
    case Word::Clbrdrb:
        s.para.borderSides = 0;
        m_side = Side::Bottom;
        return;
    case Word::Clbrdrr:
        s.para.borderSides = 0;
        m_side = Side::Right;
        return;
    case Word::BorderOther:
        s.para.borderSides = 0;
        m_side = Side::None;
        return;
    case Word::Brdrtbl:
        cellSideLine(false);
        return;
    // Merge and alignment words only mark the pending cell; they take effect when \cellx stores
    // it.
    case Word::Clmgf: m_cell.mergeFirst = true; return;
    case Word::Clmrg: m_cell.mergeContinue = true; return;
    case Word::Clvmgf: m_cell.verticalMerge = CellVerticalMerge::First; return;
    case Word::Clvmrg: m_cell.verticalMerge = CellVerticalMerge::Continue; return;
    case Word::Clvertalt: m_cell.verticalAlign = CellAlignment::Top; return;
    case Word::Clvertalc: m_cell.verticalAlign = CellAlignment::Center; return;
    case Word::Clvertalb: m_cell.verticalAlign = CellAlignment::Bottom; return;
    case Word::Trowd:
    case Word::Cellx:
    case Word::Clcbpat:
    case Word::Trql:
    case Word::Trqc:
    case Word::Trqr:
    case Word::Trleft:
    case Word::Trgaph:
    case Word::Trrh:
    case Word::Trhdr:
        rowWord(ctx, id, param);
        return;
    default:
        break;
    }
    if (isCharFormatWord(id))
        applyCharWord(*ctx.tables, s.chars, id, hasParam, param);
    else if (isParaFormatWord(id))
        applyParaWord(*ctx.tables, s.para, id, hasParam, param);
    else
        structureWord(ctx, cw, param);
}

// Handles the words that end paragraphs, cells, rows and sections, along with styles and notes.
// Unknown words end up here and are ignored.
void BodyDestination::structureWord(Context& ctx, const ControlWord& cw, int32_t param)
{
    GroupState& s = *ctx.state;
    const Word id = cw.id;
    switch (id) {
    case Word::Par:
        ctx.out->paragraphEnd(paragraphFormat(ctx, s.para));
        break;
    case Word::Sect:
    case Word::Page:
    case Word::Column:
        // These end a paragraph that has content; right after \par they only
        // mark the break.
        if (ctx.out->paragraphHasContent())
            ctx.out->paragraphEnd(paragraphFormat(ctx, s.para));
        // Set only after the paragraph before \page has ended; any earlier, paragraphFormat()
        // would put the break on that paragraph instead of the next.
        if (id == Word::Page)
            m_pageBreakNext = true;
        if (id == Word::Sect)
            ctx.out->sectionEnd();
        break;
    case Word::Cell:
    case Word::Nestcell: {
        // A cell mark puts its paragraph in the table even without \intbl.
        const int32_t level = std::max(id == Word::Cell ? 1 : 2, s.para.format.tableLevel);
        // Written back to the group, so paragraphs after the mark stay at that level until a word
        // changes it. \cell gives at least 1 and \nestcell at least 2.
        s.para.format.tableLevel = level;
        // A cell's paragraph is mostly of no list and after no \page: its
        // format is then the group's own, which is sent without a copy.
        if (s.para.listOverride <= 0 && !ctx.tables->pn.active && !m_pageBreakNext)
            ctx.out->cellEnd(s.para.format, level);
        else
            ctx.out->cellEnd(paragraphFormat(ctx, s.para), level);
        break;
    }
    case Word::Row:
        ctx.out->rowEnd(1);
        break;
    // \row closes level 1 whatever the paragraph's level, while \nestrow closes the paragraph's
    // own level, but never one above the first nested level.
    case Word::Nestrow:
        ctx.out->rowEnd(std::max(2, s.para.format.tableLevel));
        break;
    case Word::S:
        applyStyle(ctx, param);
        break;
    case Word::Cs:
        applyCharStyle(ctx, param);
        break;
    case Word::Chftn:
        if (!s.hidden)
            ctx.out->referenceMark(s.chars);
        break;
    case Word::FootnoteNumbering:
    case Word::EndnoteNumbering:
    case Word::Ftnstart:
    case Word::Aftnstart:
        noteNumbering(ctx, cw, param);
        break;
    default:
        break;
    }
}

}  // namespace rtf
