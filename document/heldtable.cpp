#include "document/heldtable.h"

#include <QStringView>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Where the rows alternate their cells' looks (a bold first column), the
// look wanted is one of the last few.
constexpr size_t LooksSearched = 8;

Table copyOf(const Table& table);

Cell copyOf(const Cell& cell)
{
    Cell copy;
    copy.items.reserve(cell.items.size());
    for (const CellItem& item : cell.items)
        copy.items.push_back(
            CellItem{item.paragraph, item.table ? std::make_unique<Table>(copyOf(*item.table)) : nullptr});
    return copy;
}

Table copyOf(const Table& table)
{
    Table copy;
    copy.rows.reserve(table.rows.size());
    for (const Row& row : table.rows) {
        Row& kept = copy.rows.emplace_back();
        kept.format = row.format;
        kept.cells.reserve(row.cells.size());
        for (const Cell& cell : row.cells)
            kept.cells.push_back(copyOf(cell));
    }
    return copy;
}

}  // namespace

void HeldTable::add(const Row& row)
{
    if (m_formats.empty() || m_formats.back() != row.format)
        m_formats.push_back(row.format);
    m_gridRows.push_back({&m_formats.back(), row.cells.size()});
    for (const Cell& cell : row.cells) {
        if (addAlone(cell))
            continue;
        m_cells.push_back({uint32_t(m_text.size()), FullCell | uint32_t(m_fullCells.size())});
        m_fullCells.push_back(copyOf(cell));
    }
    m_rowEnds.push_back(m_cells.size());
}

bool HeldTable::addAlone(const Cell& cell)
{
    if (cell.items.size() != 1)
        return false;
    const CellItem& item = cell.items.front();
    const Paragraph& paragraph = item.paragraph;
    if (item.table || paragraph.list.id != 0 || paragraph.list.texts || paragraph.runs.size() > 1)
        return false;
    QStringView text;
    if (!paragraph.runs.empty()) {
        if (paragraph.runs.front().listText)
            return false;
        text = paragraph.runs.front().text;
    }
    const bool wide = !QtPrivate::isLatin1(text);
    const size_t bytes = size_t(text.size()) * (wide ? sizeof(char16_t) : 1);
    if (m_text.size() + bytes > std::numeric_limits<uint32_t>::max())
        return false;
    const uint32_t look = lookFor(paragraph);
    if (look > LookMask)
        return false;
    const size_t at = m_text.size();
    m_text.resize(at + bytes);
    char* out = m_text.data() + at;
    if (wide) {
        std::memcpy(out, text.utf16(), bytes);
    } else {
        for (const QChar c : text)
            *out++ = char(c.unicode());
    }
    m_cells.push_back({uint32_t(m_text.size()), look | (wide ? WideText : 0)});
    return true;
}

uint32_t HeldTable::lookFor(const Paragraph& paragraph)
{
    const bool hasRun = !paragraph.runs.empty();
    const auto same = [&](const Look& look) {
        return look.hasRun == hasRun && look.format == paragraph.format && look.mark == paragraph.mark
            && (!hasRun || look.runFormat == paragraph.runs.front().format);
    };
    if (!m_looks.empty() && same(m_looks[m_lastLook]))
        return m_lastLook;
    const size_t from = m_looks.size() - std::min(m_looks.size(), LooksSearched);
    for (size_t i = m_looks.size(); i > from; --i) {
        if (same(m_looks[i - 1])) {
            m_lastLook = uint32_t(i - 1);
            return m_lastLook;
        }
    }
    if (m_looks.size() > LookMask)
        return LookMask + 1;
    m_looks.push_back({paragraph.format, paragraph.mark, hasRun ? paragraph.runs.front().format : QTextCharFormat(),
                       hasRun});
    m_lastLook = uint32_t(m_looks.size() - 1);
    return m_lastLook;
}

const Cell& HeldTable::cell(size_t r, size_t c, Scratch& scratch) const
{
    const size_t i = cellBegin(r) + c;
    const HeldCell& held = m_cells[i];
    if (held.kind & FullCell)
        return m_fullCells[held.kind & ~FullCell];
    const uint32_t lookIndex = held.kind & LookMask;
    const Look& look = m_looks[lookIndex];
    Cell& made = scratch.cell;
    if (scratch.look != lookIndex) {
        made.items.resize(1);
        CellItem& item = made.items.front();
        item.table.reset();
        Paragraph& paragraph = item.paragraph;
        paragraph.format = look.format;
        paragraph.mark = look.mark;
        paragraph.list = ListMembership{};
        paragraph.runs.resize(look.hasRun ? 1 : 0);
        if (look.hasRun) {
            paragraph.runs.front().format = look.runFormat;
            paragraph.runs.front().listText = false;
        }
        scratch.look = lookIndex;
    }
    if (!look.hasRun)
        return made;
    Run& run = made.items.front().paragraph.runs.front();
    const size_t start = i == 0 ? 0 : m_cells[i - 1].textEnd;
    const size_t bytes = held.textEnd - start;
    const char* from = m_text.data() + start;
    if (held.kind & WideText) {
        run.text.resize(qsizetype(bytes / sizeof(char16_t)));
        std::memcpy(run.text.data(), from, bytes);
    } else {
        run.text.resize(qsizetype(bytes));
        QChar* out = run.text.data();
        for (size_t k = 0; k < bytes; ++k)
            out[k] = QChar(uchar(from[k]));
    }
    return made;
}

const QTextBlockFormat* HeldTable::firstParagraphFormat(size_t r, size_t c) const
{
    const HeldCell& held = m_cells[cellBegin(r) + c];
    if (!(held.kind & FullCell))
        return &m_looks[held.kind & LookMask].format;
    const Cell& cell = m_fullCells[held.kind & ~FullCell];
    if (cell.items.empty() || cell.items.front().table)
        return nullptr;
    return &cell.items.front().paragraph.format;
}

void HeldTable::clear()
{
    m_lastLook = 0;
    // A document of many short tables reuses one table's storage for the
    // next; a long table's goes back at once.
    constexpr size_t KeptCells = 4096;
    if (m_cells.capacity() <= KeptCells && m_text.capacity() <= KeptCells * 64) {
        m_gridRows.clear();
        m_formats.clear();
        m_rowEnds.clear();
        m_cells.clear();
        m_text.clear();
        m_looks.clear();
        m_fullCells.clear();
        return;
    }
    m_gridRows = {};
    m_formats = {};
    m_rowEnds = {};
    m_cells = {};
    m_text = {};
    m_looks = {};
    m_fullCells = std::vector<Cell>();
}
