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
    for (int32_t level = 0; level <= bounds::MaxTableLevel; ++level)
        m_rows[static_cast<size_t>(level)].level = std::max(level, 1);
}

void Emitter::flush()
{
    if (m_run.empty())
        return;
    if (m_runFormat.font < 0 && m_tables.defaultFontIndex() >= 0) {
        CharFormat resolved = m_runFormat;
        resolved.font = m_tables.defaultFontIndex();
        m_sink.text(m_run, resolved);
    } else {
        m_sink.text(m_run, m_runFormat);
    }
    m_run.clear();
}

void Emitter::closeRowsAbove(int32_t level)
{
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
    level = std::clamp(level, 1, bounds::MaxTableLevel);
    flush();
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
    m_openLevel = level - 1;
}

RowFormat& Emitter::rowDefinition(int32_t level)
{
    return m_rows[static_cast<size_t>(std::clamp(level, 1, bounds::MaxTableLevel))];
}

void Emitter::picture(const Picture& picture, const CharFormat& format, int32_t tableLevel)
{
    flush();
    if (m_openLevel > tableLevel)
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
    flush();
    m_sink.linkStart(target);
    ++m_openLinks;
}

void Emitter::linkEnd()
{
    if (m_openLinks == 0)
        return;
    flush();
    m_sink.linkEnd();
    --m_openLinks;
}

void Emitter::finish(const ParaFormat& current)
{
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

}  // namespace rtf
