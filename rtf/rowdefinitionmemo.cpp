#include "rtf/rowdefinitionmemo.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace rtf {

namespace {

// A byte that, right after a control word, would make it another word: a
// longer name or parameter, or its delimiting space.
bool continuesWord(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
}

bool isLetter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Whether the bytes before `at` are \irow or \irowband and a parameter's
// sign or digits, if any: the word whose parameter goes on at `at`.
bool inRowIndex(const uint8_t* bytes, size_t at)
{
    size_t name = at;
    while (name > 0 && (isDigit(bytes[name - 1]) || bytes[name - 1] == '-'))
        --name;
    size_t first = name;
    while (first > 0 && isLetter(bytes[first - 1]))
        --first;
    if (first == 0 || bytes[first - 1] != '\\')
        return false;
    const size_t length = name - first;
    return (length == 4 && std::memcmp(bytes + first, "irow", 4) == 0)
           || (length == 8 && std::memcmp(bytes + first, "irowband", 8) == 0);
}

// How many bytes a and b have in common from their start, at most n: eight
// compared at a step, as memcmp would, since most of a definition is.
size_t commonPrefix(const uint8_t* a, const uint8_t* b, size_t n)
{
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        // The first byte in memory is the lowest of the number.
        static_assert(std::endian::native == std::endian::little);
        if (x != y)
            return k + size_t(std::countr_zero(x ^ y) / 8);
    }
    while (k < n && a[k] == b[k])
        ++k;
    return k;
}

// Whether `here` repeats the definition `then`, taking \irow and \irowband
// of any parameter as the same: Word numbers every row's definition with
// them, and they change nothing the reader keeps. Gives the length of the
// repeat in `here`, which a number of more or fewer digits changes.
bool repeatsDefinition(const uint8_t* here, size_t left, const uint8_t* then, size_t thenLength, size_t& hereLength)
{
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        const size_t same = commonPrefix(here + i, then + j, std::min(left - i, thenLength - j));
        i += same;
        j += same;
        if (j == thenLength)
            break;
        // Both sides went the same way up to here, so one word's name is
        // behind both; only its parameter may differ, and only to its end.
        if (!inRowIndex(then, j) || isLetter(then[j]) || (i < left && isLetter(here[i])))
            return false;
        const size_t i0 = i;
        const size_t j0 = j;
        while (i < left && (isDigit(here[i]) || here[i] == '-'))
            ++i;
        while (j < thenLength && (isDigit(then[j]) || then[j] == '-'))
            ++j;
        if (i == i0 && j == j0)
            return false;
    }
    hereLength = i;
    return true;
}

}  // namespace

const RowDefinitionMemo::Definition* RowDefinitionMemo::recall(std::span<const uint8_t> input, size_t start,
                                                               int32_t level, const FontsAndColors& colors,
                                                               size_t& length)
{
    if (start > input.size())
        return nullptr;
    const uint8_t* const bytes = input.data() + start;
    const size_t left = input.size() - start;
    for (size_t position = 0; position < Kept; ++position) {
        Definition& d = m_definitions[m_order[position]];
        if (d.length == 0 || d.level != level || start == d.start)
            continue;
        const uint8_t* const then = input.data() + d.start;
        if (left >= d.length && std::memcmp(bytes, then, d.length) == 0) {
            length = d.length;
        } else {
            // Only a definition that numbers its row can repeat in other bytes.
            if (d.numbered < 0)
                d.numbered = std::string_view(reinterpret_cast<const char*>(then), d.length).find("\\irow")
                             != std::string_view::npos;
            if (!d.numbered || !repeatsDefinition(bytes, left, then, d.length, length))
                continue;
        }
        // Its last word ended at a byte that could not go on with it, or at
        // its space; what follows here must end it as well.
        if (bytes[length - 1] != ' ' && left > length && continuesWord(bytes[length]))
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
    d.numbered = -1;
    d.shadings.clear();
    return d;
}

}  // namespace rtf
