#pragma once
// Files of tables define every row again before it, mostly in the same bytes
// as the row before, and a document's tables are mostly of a few shapes: the
// last few definitions are remembered with what they left, so that one
// repeated byte for byte is taken as a whole instead of read word by word.
//
// Only a run of words whose whole effect is on the row being defined is
// remembered: the row's and cells' own words, the kinds, widths and colours
// of border lines while no paragraph side is chosen (none of these words
// chooses one), \ts, and words the reader does not know. What such a run
// leaves depends on its bytes, the level of its row and the colours its
// \clcbpat words name; a run that starts where the group has a paragraph
// side chosen is read word by word.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "rtf/controlwords.h"
#include "rtf/destinations.h"
#include "rtf/fontsandcolors.h"
#include "rtf/sink.h"

namespace rtf {

class RowDefinitionMemo {
public:
    struct Definition {
        size_t start = 0;    // where its \trowd starts in the input
        size_t length = 0;   // 0: nothing remembered
        int32_t level = 1;
        int8_t numbered = -1;   // whether it holds \irow or \irowband; -1 until asked
        BodyDestination::RowProgress progress;
        RowFormat row;
        std::vector<std::pair<int32_t, Color>> shadings;   // each \clcbpat's number and the colour it gave
    };

    // Whether the word may be part of a remembered definition.
    static bool repeats(const ControlWord* word)
    {
        if (!word)
            return true;
        const Word id = word->id;
        return (id >= Word::Cellx && id <= Word::Trhdr) || (id >= Word::Brdrs && id <= Word::Brsp) || id == Word::Ts
               || id == Word::Trowd;
    }

    // The definition of a row of this level that the bytes at start repeat,
    // with the colours its \clcbpat words gave still the same; nullptr if
    // there is none. The row numbers of \irow and \irowband may differ, so
    // `length` gives how many bytes here the repeat takes.
    const Definition* recall(std::span<const uint8_t> input, size_t start, int32_t level,
                             const FontsAndColors& colors, size_t& length);

    // The definition to fill in for a row of this level, read from start on,
    // in place of the one recalled longest ago. Its length is set last, once
    // it is whole.
    Definition& record(size_t start, int32_t level);

    // Room for a few shapes of rows, and for the outer rows that nested
    // ones alternate with: of tables_10MB's 13,037 definitions, of five
    // shapes, 12 are then read word by word, where with the last one alone
    // remembered 1,150 were.
    static constexpr size_t Kept = 8;

private:
    // Recalled last first: a row mostly repeats the one before.
    void moveToFront(size_t position);

    std::array<Definition, Kept> m_definitions;
    std::array<uint8_t, Kept> m_order{0, 1, 2, 3, 4, 5, 6, 7};
};

}  // namespace rtf
