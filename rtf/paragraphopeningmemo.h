#pragma once
// Files of tables open every cell's paragraph with the same words, mostly
// "\pard\intbl\f0\fs20 ", and a document has few such openings: the last few
// are remembered with what they left, so that one repeated byte for byte is
// taken as a whole instead of read word by word.
//
// An opening starts at a body's \pard and runs on while its words act on
// the group's own formats alone: the character and paragraph formatting
// words but the border ones (those choose sides of a cell as well), and
// words the reader does not know. After \pard the paragraph's format is the
// same whatever it was; the characters' format depends on what it was
// before, and on the fonts and colours its words name. What an opening
// leaves is taken only where all three are as they were when it was read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "rtf/controlwords.h"
#include "rtf/fontsandcolors.h"
#include "rtf/groupstate.h"

namespace rtf {

class ParagraphOpeningMemo {
public:
    struct Opening {
        size_t start = 0;    // where its \pard starts in the input
        size_t length = 0;   // 0: nothing remembered
        CharFormat charsBefore;
        bool hiddenBefore = false;
        ParaState para;
        CharFormat chars;
        bool hidden = false;
        size_t fontsDefined = 0;                          // the fonts the table had then
        std::vector<std::pair<int32_t, int32_t>> fonts;   // each \f or \af's number and the font it gave
        std::vector<std::pair<int32_t, Color>> colors;    // each colour word's number and the colour it gave
    };

    // Whether the word may be part of a remembered opening: the formatting
    // words from \plain to \ilvl, \v and \pard among them.
    static bool repeats(const ControlWord* word) { return !word || word->id <= Word::Ilvl; }
    static bool namesFont(Word id) { return id == Word::F || id == Word::Af; }
    static bool namesColor(Word id)
    {
        return id == Word::Cf || id == Word::Cb || id == Word::Highlight || id == Word::Chcbpat || id == Word::Cbpat;
    }

    // The opening that the bytes at start repeat, read in a group whose
    // characters' format is that of s and with the fonts and colours it
    // named still the same; nullptr if there is none.
    const Opening* recall(std::span<const uint8_t> input, size_t start, const GroupState& s,
                          const FontsAndColors& tables);

    // The opening to fill in, read from start on in a group as s is, in place
    // of the one recalled longest ago. Its length is set last, once it is
    // whole.
    Opening& record(size_t start, const GroupState& s, const FontsAndColors& tables);

    // Room for the openings of a table's columns, which may differ, and of
    // the body's paragraphs between tables.
    static constexpr size_t Kept = 8;

private:
    void moveToFront(size_t position);

    std::array<Opening, Kept> m_openings;
    std::array<uint8_t, Kept> m_order{0, 1, 2, 3, 4, 5, 6, 7};
};

}  // namespace rtf
