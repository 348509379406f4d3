#include "rtf/rowdefinitionmemo.h"

#include <algorithm>
#include <cstring>

namespace rtf {

namespace {

// A byte that, right after a control word, would make it another word: a
// longer name or parameter, or its delimiting space.
bool continuesWord(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
}

}  // namespace

const RowDefinitionMemo::Definition* RowDefinitionMemo::recall(std::span<const uint8_t> input, size_t start,
                                                               int32_t level, const FontsAndColors& colors)
{
    if (start > input.size())
        return nullptr;
    const uint8_t* const bytes = input.data() + start;
    const size_t left = input.size() - start;
    for (size_t position = 0; position < Kept; ++position) {
        const Definition& d = m_definitions[m_order[position]];
        if (d.length == 0 || d.level != level || start == d.start || left < d.length
            || std::memcmp(bytes, input.data() + d.start, d.length) != 0)
            continue;
        // Its last word ended at a byte that could not go on with it, or at
        // its space; what follows here must end it as well.
        if (bytes[d.length - 1] != ' ' && left > d.length && continuesWord(bytes[d.length]))
            continue;
        if (!std::all_of(d.shadings.begin(), d.shadings.end(),
                         [&](const auto& shading) { return colors.color(shading.first) == shading.second; }))
            continue;
        moveToFront(position);
        return &d;
    }
    return nullptr;
}

void RowDefinitionMemo::moveToFront(size_t position)
{
    const uint8_t index = m_order[position];
    for (; position > 0; --position)
        m_order[position] = m_order[position - 1];
    m_order[0] = index;
}

RowDefinitionMemo::Definition& RowDefinitionMemo::record(size_t start, int32_t level)
{
    moveToFront(Kept - 1);
    Definition& d = m_definitions[m_order[0]];
    d.start = start;
    d.length = 0;
    d.level = level;
    d.shadings.clear();
    return d;
}

}  // namespace rtf
