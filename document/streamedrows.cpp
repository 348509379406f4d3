#include "document/streamedrows.h"

#include "textmodel/enginelimits.h"

bool StreamedRows::canGoAhead(const Row& row)
{
    if (row.cells.size() > size_t(MaxColumns))
        return false;
    for (const rtf::CellDef& def : row.format.cells)
        if (def.mergeFirst || def.mergeContinue || def.verticalMerge != rtf::CellVerticalMerge::None)
            return false;
    for (const Cell& cell : row.cells)
        if (!cell.items.empty() && !cell.items.back().table && cell.items.back().paragraph.list.id != 0)
            return false;
    return true;
}

namespace {

// The grid reads a row's left edge, how many cells it has and the right
// edges of those the format defines; rows without merges have no more.
size_t definedCells(const Row& row)
{
    return std::min(row.format.cells.size(), std::max<size_t>(1, row.cells.size()));
}

bool sameShape(const Row& row, const WrittenRow& written)
{
    const size_t defined = definedCells(row);
    if (row.cells.size() != written.cells || row.format.leftTwips != written.format.leftTwips
        || defined != written.format.cells.size())
        return false;
    for (size_t c = 0; c < defined; ++c)
        if (row.format.cells[c].rightTwips != written.format.cells[c].rightTwips)
            return false;
    return true;
}

}  // namespace

bool StreamedRows::add(const Row& row)
{
    // Most rows have the shape of the row before them: no key is made for them.
    if (!m_rows.empty() && sameShape(row, m_rows[m_last])) {
        ++m_counts[m_last];
        return true;
    }
    const size_t cells = row.cells.size();
    const size_t defined = definedCells(row);
    m_key.clear();
    const auto put = [this](const auto& value) { m_key.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
    put(cells);
    put(defined);
    put(row.format.leftTwips);
    for (size_t c = 0; c < defined; ++c)
        put(row.format.cells[c].rightTwips);
    // Most tables repeat few shapes: the key in hand finds it without making one.
    if (const auto known = m_shapes.find(m_key); known != m_shapes.end()) {
        m_last = known->second;
        ++m_counts[m_last];
        return true;
    }
    if (m_rows.size() >= MostShapes)
        return false;
    WrittenRow written;
    written.cells = cells;
    written.format.leftTwips = row.format.leftTwips;
    written.format.cells.resize(defined);
    for (size_t c = 0; c < defined; ++c)
        written.format.cells[c].rightTwips = row.format.cells[c].rightTwips;
    m_last = m_rows.size();
    m_shapes.emplace(m_key, m_last);
    m_rows.push_back(std::move(written));
    m_counts.push_back(1);
    return true;
}

void StreamedRows::clear()
{
    m_rows.clear();
    m_counts.clear();
    m_shapes.clear();
    m_last = 0;
}
