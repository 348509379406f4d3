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

void StreamedRows::add(const Row& row)
{
    // The grid reads a row's left edge, how many cells it has and the right
    // edges of those the format defines; rows without merges have no more.
    WrittenRow written;
    written.cells = row.cells.size();
    written.format.leftTwips = row.format.leftTwips;
    const size_t defined = std::min(row.format.cells.size(), std::max<size_t>(1, written.cells));
    std::string shape;
    shape.reserve(sizeof(int32_t) * (defined + 1) + 2 * sizeof(size_t));
    const auto put = [&shape](const auto& value) {
        shape.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    put(written.cells);
    put(defined);
    put(written.format.leftTwips);
    written.format.cells.resize(defined);
    for (size_t c = 0; c < defined; ++c) {
        written.format.cells[c].rightTwips = row.format.cells[c].rightTwips;
        put(written.format.cells[c].rightTwips);
    }
    const auto [at, isNew] = m_shapes.try_emplace(std::move(shape), m_rows.size());
    if (isNew) {
        m_rows.push_back(std::move(written));
        m_counts.push_back(0);
    }
    ++m_counts[at->second];
}

void StreamedRows::clear()
{
    m_rows.clear();
    m_counts.clear();
    m_shapes.clear();
}
