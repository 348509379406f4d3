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

bool StreamedRows::add(const Row& row)
{
    // The grid reads a row's left edge, how many cells it has and the right
    // edges of those the format defines; rows without merges have no more.
    const size_t cells = row.cells.size();
    const size_t defined = std::min(row.format.cells.size(), std::max<size_t>(1, cells));
    m_key.clear();
    const auto put = [this](const auto& value) { m_key.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
    put(cells);
    put(defined);
    put(row.format.leftTwips);
    for (size_t c = 0; c < defined; ++c)
        put(row.format.cells[c].rightTwips);
    // Most tables repeat one shape: the key in hand finds it without making one.
    if (const auto known = m_shapes.find(m_key); known != m_shapes.end()) {
        ++m_counts[known->second];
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
    m_shapes.emplace(m_key, m_rows.size());
    m_rows.push_back(std::move(written));
    m_counts.push_back(1);
    return true;
}

void StreamedRows::clear()
{
    m_rows.clear();
    m_counts.clear();
    m_shapes.clear();
}
