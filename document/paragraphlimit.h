#pragma once
// Where a paragraph that would grow past its limit (textmodel/enginelimits.h)
// is cut. A paragraph is measured as Qt's layout costs it: a character each,
// and RunCharacters more wherever Qt starts a new item, at a change of
// script, of direction or of format, and for a character of no script;
// and NewGlyphCharacters more for each character of a large set (ideographs,
// Hangul syllables, Yi) the paragraph has not used before.

#include <QStringView>


#include "textmodel/enginelimits.h"

// What the paragraph being written holds so far, in characters' worth.
class ParagraphFill {
public:
    ParagraphFill() = default;
    // Copies only the marks' words in use.
    ParagraphFill(const ParagraphFill& other) { *this = other; }
    ParagraphFill& operator=(const ParagraphFill& other);
    qsizetype weight() const { return m_weight; }
    // The text that follows is a run of another format.
    void startRun()
    {
        if (m_weight > 0)
            m_weight += RunCharacters;
        m_script = NoScript;
    }
    // A character that is no text's: a picture, a line separator.
    void addMark() { ++m_weight; }
    // An empty paragraph again; what was kept for the characters used stays allocated.
    void clear();

    // The characters of the large sets of the Basic Multilingual Plane.
    static constexpr int GlyphBits = 40'436;

private:
    friend qsizetype fittingPrefix(QStringView text, ParagraphFill& fill);
    static constexpr int NoScript = -1;
    static constexpr int DigitsAfterRightToLeft = -2;
    qsizetype m_weight = 0;
    int m_script = NoScript;   // of the last letter, or digits after right-to-left letters
    bool m_rightToLeft = false; // the last letter's direction
    // A bit for each character of the large sets of the Basic Multilingual
    // Plane (document/paragraphlimit.cpp) the paragraph holds; only the
    // first m_glyphWords words are in use, zeroed as they come into use, so
    // that a paragraph of Latin text never touches them.
    void useGlyphWords(int words);
    int m_glyphWords = 0;
    quint64 m_glyphsUsed[(GlyphBits + 63) / 64];
};

// How much of text still fits the paragraph that fill describes: all of it,
// or up to just after the last space that fits, or, with no space in the
// last stretch, exactly what fits. Never between the halves of a surrogate
// pair. All of it: fill then holds text too. Less than text.size() means:
// end the paragraph after that much (and clear fill), and go on with the
// rest in a new one.
qsizetype fittingPrefix(QStringView text, ParagraphFill& fill);

// Whether text has a unit of the large sets' range (FirstGlyphSetUnit on),
// the only ones that can weigh a glyph new to the paragraph.
bool holdsGlyphSetUnits(QStringView text);
