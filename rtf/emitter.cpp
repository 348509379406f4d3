/*
 * Turns the reader's stream of text, breaks, links and notes into ordered sink events. Text
 * collects in one run, and anything that must come after it flushes that run first. m_openLevel
 * and m_cellsOpen track which table rows still need an end, and m_hasContent tells whether a
 * paragraph or cell is pending. While a note is read, cell ends become paragraph ends and row ends
 * are dropped, so the row state around the note survives. finish() must come last, to close what
 * the input left open.
 */
#include "rtf/emitter.h"

#include <algorithm>

#include "rtf/bounds.h"
#include "rtf/documenttables.h"

namespace rtf {

Emitter::Emitter(Sink& sink, const DocumentTables& tables)
    : m_sink(sink),
      m_tables(tables),
      m_cellsOpen(bounds::MaxTableLevel + 1, 0),
      m_rows(bounds::MaxTableLevel + 1)
{
    // Slot 0 exists only so that a level can index the vectors directly; rowDefinition() clamps to
    // 1 and up.
    for (int32_t level = 0; level <= bounds::MaxTableLevel; ++level)
        m_rows[static_cast<size_t>(level)].level = std::max(level, 1);
}

void Emitter::flush()
{
    if (runEmpty())
        return;
    // The sink gets the default font's index in place of -1, if there is one. m_runFormat itself
    // stays as given, since later text is compared with it to decide whether the run continues.
    if (m_runFormat.font < 0 && m_tables.defaultFontIndex() >= 0) {
        CharFormat resolved = m_runFormat;
        resolved.font = m_tables.defaultFontIndex();
        send(resolved);
    } else {
        send(m_runFormat);
    }
}

void Emitter::send(const CharFormat& format)
{
    if (!m_bytes.empty()) {
        m_sink.asciiBytes(m_bytes.view(), format);
        m_bytes.clear();
        return;
    }
    // The run is done with: a sink that keeps it takes its units as they are.
    m_sink.takeText(m_run, format);
    // The sink may have swapped its own buffer in, so whatever is left there is dropped before the
    // next run.
    m_run.clear();
}

void Emitter::closeRowsAbove(int32_t level)
{
    // Inner rows end before the rows around them. A level without ended cells sends nothing: with
    // cells at levels 1 and 3 only, closing down to 0 sends row ends for 3, then 1.
    for (int32_t l = m_openLevel; l > level; --l) {
        if (m_cellsOpen[static_cast<size_t>(l)] > 0) {
            m_sink.rowEnd(m_rows[static_cast<size_t>(l)]);
            m_cellsOpen[static_cast<size_t>(l)] = 0;
        }
    }
    if (m_openLevel > level)
        m_openLevel = level;
}

void Emitter::paragraphEnd(const ParaFormat& format)
{
    if (m_inNote) {
        noteParagraphEnd(format);
        return;
    }
    m_referencePending = false;
    flush();
    // A paragraph outside the table (or at a shallower level) ends the rows
    // the file left open.
    if (m_openLevel > format.tableLevel)
        closeRowsAbove(format.tableLevel);
    m_sink.paragraphEnd(format);
    m_hasContent = false;
}

void Emitter::cellEnd(const ParaFormat& format, int32_t level)
{
    // A note's table is read as its paragraphs.
    if (m_inNote) {
        noteParagraphEnd(format);
        return;
    }
    m_referencePending = false;
    level = std::clamp(level, 1, bounds::MaxTableLevel);
    flush();
    // A nested row still open belongs inside this cell, so it has to end before the cell does.
    closeRowsAbove(level);
    if (format.tableLevel == level) {
        m_sink.cellEnd(format);
    } else {
        ParaFormat adjusted = format;
        adjusted.tableLevel = level;
        m_sink.cellEnd(adjusted);
    }
    ++m_cellsOpen[static_cast<size_t>(level)];
    m_openLevel = std::max(m_openLevel, level);
    m_hasContent = false;
}

void Emitter::rowEnd(int32_t level)
{
    if (m_inNote)
        return;
    m_referencePending = false;
    level = std::clamp(level, 1, bounds::MaxTableLevel);
    flush();
    closeRowsAbove(level);
    // Text after the row's last \cell still belongs to a cell of it.
    if (m_hasContent) {
        ParaFormat format;
        format.tableLevel = level;
        m_sink.cellEnd(format);
        ++m_cellsOpen[static_cast<size_t>(level)];
        m_hasContent = false;
    }
    if (m_cellsOpen[static_cast<size_t>(level)] > 0) {
        m_sink.rowEnd(m_rows[static_cast<size_t>(level)]);
        m_cellsOpen[static_cast<size_t>(level)] = 0;
    }
    // The end of a level 2 row leaves the level 1 row around it open.
    m_openLevel = level - 1;
}

RowFormat& Emitter::rowDefinition(int32_t level)
{
    return m_rows[static_cast<size_t>(std::clamp(level, 1, bounds::MaxTableLevel))];
}

void Emitter::picture(const Picture& picture, const CharFormat& format, int32_t tableLevel)
{
    if (m_noteStartPending)
        startNote();
    m_referencePending = false;
    flush();
    if (m_openLevel > tableLevel && !m_inNote)
        closeRowsAbove(tableLevel);
    if (format.font < 0 && m_tables.defaultFontIndex() >= 0) {
        CharFormat resolved = format;
        resolved.font = m_tables.defaultFontIndex();
        m_sink.picture(picture, resolved);
    } else {
        m_sink.picture(picture, format);
    }
    m_hasContent = true;
}

void Emitter::linkStart(std::u16string_view target)
{
    if (m_noteStartPending)
        startNote();
    flush();
    m_sink.linkStart(target);
    ++m_openLinks;
}

void Emitter::linkEnd()
{
    // Inside a note, only links opened in that note may be ended; an end without a start is
    // ignored.
    if (m_openLinks == (m_inNote ? m_linksBeforeNote : 0))
        return;
    flush();
    m_sink.linkEnd();
    --m_openLinks;
}

void Emitter::finish(const ParaFormat& current)
{
    // The note closes first, which makes its anchor paragraph current again. Links then end before
    // the paragraph or cell that holds them, and rows come last.
    if (m_inNote)
        noteEnd(current);
    flush();
    while (m_openLinks > 0)
        linkEnd();
    if (m_hasContent) {
        if (current.tableLevel > 0)
            cellEnd(current, current.tableLevel);
        else
            paragraphEnd(current);
    }
    closeRowsAbove(0);
}

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool raised(const CharFormat& format)
{
    return format.vertical == VerticalAlign::Superscript || format.raiseHalfPoints > 0;
}

}  // namespace

void Emitter::settleBefore(bool blank)
{
    if (m_noteStartPending)
        startNote();
    // Blanks between the \chftn and its note keep the reference waiting; other text drops it.
    if (m_referencePending && !blank)
        m_referencePending = false;
}

void Emitter::referenceMark(const CharFormat& format)
{
    if (m_inNote)
        return;
    m_referencePending = true;
    m_referenceFormat = format;
}

bool Emitter::takeOwnMark()
{
    if (runEmpty() || !raised(m_runFormat))
        return false;
    // The scan below reads m_run, so a run held as bytes is moved there first.
    widenBytes();
    size_t begin = m_run.size();
    // Steps back over at most 8 units to a blank or the run's start. A run "a *" gives the mark
    // "*" and keeps "a "; a nine-unit word stops the scan at 1 with a non-blank before it and is
    // refused.
    while (begin > 0 && !isBlank(m_run[begin - 1]) && m_run.size() - begin < kLongestOwnMark)
        --begin;
    // Longer superscript text is no mark but text the note follows.
    if (begin == m_run.size() || (begin > 0 && !isBlank(m_run[begin - 1])))
        return false;
    m_noteMark.assign(m_run.view().substr(begin));
    m_noteMarkFormat = m_runFormat;
    m_run.resize(begin);
    return true;
}

void Emitter::noteBegin(const CharFormat& format)
{
    if (m_inNote)
        return;
    m_noteMark.clear();
    if (m_referencePending)
        m_noteMarkFormat = m_referenceFormat;
    else if (!takeOwnMark())
        m_noteMarkFormat = format;
    m_referencePending = false;
    // Sends the text before the note, now without any mark cut from its end, while it still counts
    // as the body's.
    flush();
    m_inNote = true;
    m_noteStartPending = true;
    m_noteKind = NoteKind::Footnote;
    m_linksBeforeNote = m_openLinks;
    // From here on the flag speaks of the note's own paragraphs.
    m_hasContent = false;
}

void Emitter::noteKind(NoteKind kind)
{
    // Once noteStart has gone out, the kind can no longer change.
    if (m_noteStartPending)
        m_noteKind = kind;
}

void Emitter::startNote()
{
    m_noteStartPending = false;
    if (m_noteMarkFormat.font < 0)
        m_noteMarkFormat.font = m_tables.defaultFontIndex();
    m_sink.noteStart(m_noteKind, m_noteMark, m_noteMarkFormat);
}

void Emitter::noteParagraphEnd(const ParaFormat& format)
{
    if (m_noteStartPending)
        startNote();
    flush();
    if (format.tableLevel == 0) {
        m_sink.paragraphEnd(format);
    } else {
        // Paragraphs of a note go out as outside any table, whatever level the file gives them.
        ParaFormat outside = format;
        outside.tableLevel = 0;
        m_sink.paragraphEnd(outside);
    }
    m_hasContent = false;
}

void Emitter::noteEnd(const ParaFormat& current)
{
    if (!m_inNote)
        return;
    // A note without content still gets its noteStart, so that the noteEnd below has a partner.
    if (m_noteStartPending)
        startNote();
    flush();
    if (m_hasContent)
        noteParagraphEnd(current);
    // Closes the links opened inside the note and leaves those around it open.
    for (; m_openLinks > m_linksBeforeNote; --m_openLinks)
        m_sink.linkEnd();
    m_sink.noteEnd();
    m_inNote = false;
    m_noteMark.clear();
    // The paragraph the note is anchored in holds its mark.
    m_hasContent = true;
}

}  // namespace rtf
