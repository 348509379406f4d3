#pragma once
// East-Asian and right-to-left text in a run: which of its characters take
// the formatting RTF gives double-byte text (\dbch with \af, \ab, ...),
// which the right-to-left text's (\rtlch with \af, \afs, ...), which the
// low- or high-ANSI text's, and which region's glyph forms the text asks
// for. The writer's \loch / \hich / \dbch / \rtlch only say where the words
// after them go; a run of one format commonly mixes Latin and Chinese, or
// Latin and Arabic, so the characters themselves decide.

#include <cstdint>
#include <string_view>

#include "rtf/sink.h"

// What a character is for that choice. Neutral characters (spaces, general
// punctuation, combining marks) go with the character before them, as
// LibreOffice lays out its "weak" characters; like LibreOffice, ASCII
// digits and punctuation are Latin. Complex-script letters (Hebrew, Arabic,
// Indic, Thai, ...) take what \rtlch gave, as they take Word's and
// LibreOffice's complex-script font and size. Other characters (Armenian,
// Georgian, private use, ...) show in the run's own formatting.
enum class CharKind : uint8_t { Neutral, Low, High, Double, Complex, Other };

CharKind charKindBeyondAscii(char16_t c);

inline CharKind charKind(char16_t c)
{
    if (c < 0x80)
        return c > u' ' ? CharKind::Low : CharKind::Neutral;
    return charKindBeyondAscii(c);
}

// The first character at or after `from` that is East-Asian; text.size()
// if none is.
size_t findDouble(std::u16string_view text, size_t from = 0);

// Cuts a paragraph's text into stretches of one class, run after run. A
// paragraph's neutral characters go with the class before them; at its
// start, with the first class after them in the same text, or else with
// the class the writer marked the text with.
class CharClassSplitter {
public:
    void startParagraph() { m_previous = CharKind::Neutral; }

    // Calls take(part, charClass) for each stretch, in order; charClass is
    // Unmarked for text that shows in the run's own formatting.
    template <typename Take>
    void split(std::u16string_view text, rtf::CharClass mark, Take&& take);

    // For text taken whole, without split(): what the paragraph's next
    // neutral characters go with afterwards.
    void passed(std::u16string_view text);

    // Whether split() would give any of the text to the right-to-left
    // class: most runs of a document from Word name \rtlch formatting of
    // their own, and most hold no complex-script letter.
    bool givesRightToLeft(std::u16string_view text, rtf::CharClass mark) const;

private:
    static rtf::CharClass classOf(CharKind kind)
    {
        switch (kind) {
        case CharKind::Low: return rtf::CharClass::Low;
        case CharKind::High: return rtf::CharClass::High;
        case CharKind::Double: return rtf::CharClass::Double;
        case CharKind::Complex: return rtf::CharClass::RightToLeft;
        case CharKind::Neutral:
        case CharKind::Other: break;
        }
        return rtf::CharClass::Unmarked;
    }
    static CharKind kindOf(rtf::CharClass mark)
    {
        switch (mark) {
        case rtf::CharClass::Low: return CharKind::Low;
        case rtf::CharClass::High: return CharKind::High;
        case rtf::CharClass::Double: return CharKind::Double;
        case rtf::CharClass::RightToLeft: return CharKind::Complex;
        case rtf::CharClass::Unmarked: break;
        }
        return CharKind::Other;
    }

    CharKind m_previous = CharKind::Neutral;   // Neutral: none yet in this paragraph
};

template <typename Take>
void CharClassSplitter::split(std::u16string_view text, rtf::CharClass mark, Take&& take)
{
    CharKind current = m_previous;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const CharKind kind = charKind(text[i]);
        if (kind == CharKind::Neutral || kind == current)
            continue;
        if (current != CharKind::Neutral && i > start) {
            take(text.substr(start, i - start), classOf(current));
            start = i;
        }
        current = kind;
    }
    if (current == CharKind::Neutral)
        current = kindOf(mark);
    take(text.substr(start), classOf(current));
    m_previous = current;
}

// Whose glyph forms Han characters take: one region for a whole text keeps
// a line in one face.
enum class CjkRegion : uint8_t { None, SimplifiedChinese, TraditionalChinese, HongKong, Japanese, Korean };

// From a Windows language id; None for any other language.
CjkRegion cjkRegionOfLanguage(uint16_t lcid);
// From a Windows code page (a font's \fcharset or \cpg, or \ansicpg).
CjkRegion cjkRegionOfCodePage(int codePage);
// From the text's own letters: kana are Japanese, hangul Korean, bopomofo
// Traditional Chinese; None for Han characters alone.
CjkRegion cjkRegionOfText(std::u16string_view text);
