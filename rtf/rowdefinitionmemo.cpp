#include "rtf/rowdefinitionmemo.h"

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
                                                               int32_t level, const FontsAndColors& colors) const
{
    const Definition& d = m_slots[slotOf(level)];
    if (d.length == 0 || d.level != level || start == d.start || start > input.size()
        || input.size() - start < d.length)
        return nullptr;
    const uint8_t* const bytes = input.data() + start;
    if (std::memcmp(bytes, input.data() + d.start, d.length) != 0)
        return nullptr;
    // Its last word ended at a byte that could not go on with it, or at its
    // space; what follows here must end it as well.
    if (bytes[d.length - 1] != ' ' && start + d.length < input.size() && continuesWord(bytes[d.length]))
        return nullptr;
    for (const auto& [index, color] : d.shadings)
        if (!(colors.color(index) == color))
            return nullptr;
    return &d;
}

RowDefinitionMemo::Definition& RowDefinitionMemo::record(size_t start, int32_t level)
{
    Definition& d = m_slots[slotOf(level)];
    d.start = start;
    d.length = 0;
    d.level = level;
    d.shadings.clear();
    return d;
}

}  // namespace rtf
