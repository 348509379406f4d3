#pragma once
// The fonts and colours of a document under the numbers its formatting words
// refer to them by (\fN, \cfN, \cbN, ...): all that applying a formatting
// word needs of the tables a document defines.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtf/sink.h"

namespace rtf {

class FontsAndColors {
public:
    std::vector<FontEntry> fonts;
    std::vector<Color> colors;

    // Where font `number` is in fonts; -1 for a number the font table never
    // defined.
    int32_t fontIndex(int32_t number) const
    {
        auto it = m_fontByNumber.find(number);
        return it == m_fontByNumber.end() ? -1 : it->second;
    }
    // Colour `index` of the colour table; the automatic colour for an index
    // the table does not have.
    Color color(int32_t index) const
    {
        if (index >= 0 && static_cast<size_t>(index) < colors.size())
            return colors[static_cast<size_t>(index)];
        return Color{};
    }

protected:
    void addFont(int32_t number, FontEntry entry)
    {
        m_fontByNumber[number] = static_cast<int32_t>(fonts.size());
        fonts.push_back(std::move(entry));
    }

private:
    std::unordered_map<int32_t, int32_t> m_fontByNumber;
};

}  // namespace rtf
