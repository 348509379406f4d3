/*
 * Each override tests its event's arguments against fixed bounds and against state kept from
 * earlier events: the size of the last font table, how many links are open, whether a note is
 * open, and a high surrogate still waiting for its other half. The reader drives it by sending
 * events; checkEnd then takes the reader's result and looks for anything left open. Every broken
 * rule ends in fail, which either records it and lets the run go on or aborts. The counters and
 * the text prefix stay readable afterwards, so a caller can look at what a run produced.
 */
#pragma once
// A sink that checks what the reader promises its sinks, whatever the input:
// text without paragraph breaks and with valid UTF-16, sizes and lengths
// within the reader's bounds, font indexes into the table sent, links that
// open before they close, notes that close, do not nest and hold no cells,
// rows or ends of links opened outside them, pictures no larger than the
// input they came from.
// The first broken promise is kept; with abortOnViolation it also aborts at
// once, so that the fuzzer reports the stack of the event that broke it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "rtf/bounds.h"
#include "rtf/reader.h"
#include "rtf/sink.h"

namespace rtf {

// Nothing resets the state between inputs, so each run of the reader needs an object of its own.
class CheckingSink final : public Sink {
public:
    // inputSize is the yardstick for picture data and for error and warning offsets, so it must be
    // the size of the very input the reader is given.
    CheckingSink(size_t inputSize, bool abortOnViolation)
        : m_inputSize(inputSize), m_abort(abortOnViolation) {}

    // Empty as long as no check has failed.
    const std::string& violation() const { return m_violation; }
    size_t textUnits() const { return m_textUnits; }
    // The start of the text, with '\n' for each paragraph or row end and '\t' for each cell end;
    // pictures, links and notes put no mark of their own in it.
    const std::u16string& textPrefix() const { return m_prefix; }
    size_t paragraphs() const { return m_paragraphs; }
    size_t cells() const { return m_cells; }
    size_t rows() const { return m_rows; }
    size_t pictures() const { return m_pictures; }
    size_t notes() const { return m_notes; }

    // Checks what must hold once the reader has returned.
    void checkEnd(const Result& result)
    {
        // A high surrogate still waiting here can no longer get its low half.
        endOfText();
        if (m_linkDepth != 0)
            fail("a link left open at the end of the input");
        if (m_inNote)
            fail("a note left open at the end of the input");
        // An offset equal to the size passes: it points just past the last byte.
        if (result.errorOffset > m_inputSize)
            fail("an error offset beyond the input");
        for (const Diagnostic& d : result.warnings) {
            if (d.offset > m_inputSize)
                fail("a warning offset beyond the input");
        }
        if (result.warnings.size() > bounds::WarningsPerKind * 6)
            fail("more warnings than the reader keeps");
    }

    void fontTable(std::span<const FontEntry> fonts) override
    {
        endOfText();
        // Replaces the earlier count, so font indexes are judged by the latest table. Before the
        // first table the count is 0 and no index from 0 up passes.
        m_fontCount = fonts.size();
        for (const FontEntry& font : fonts) {
            checkUtf16(font.name, "a font name");
            checkUtf16(font.altName, "a font's alternative name");
        }
    }

    void colorTable(std::span<const Color> colors) override
    {
        endOfText();
        for (const Color& color : colors)
            checkColor(color, "a colour table entry");
    }

    void styleName(int32_t, std::u16string_view name) override
    {
        checkUtf16(name, "a style name");
    }

    void text(std::u16string_view text, const CharFormat& format) override
    {
        checkCharFormat(format);
        for (char16_t c : text) {
            if (c == u'\n' || c == u'\r' || c == 0x2029)
                fail("a paragraph break inside text");
            // The flag outlives the call, so a pair may be split: 0xD83D ending one text and
            // 0xDE00 starting the next pass together.
            if (m_pendingHigh) {
                if (!isLow(c))
                    fail("a high surrogate without its low surrogate");
                m_pendingHigh = false;
            } else if (isLow(c)) {
                fail("a low surrogate without its high surrogate");
            } else if (isHigh(c)) {
                m_pendingHigh = true;
            }
        }
        m_textUnits += text.size();
        // The size test comes first so that the subtraction cannot wrap. With 4090 units held, a
        // text of ten adds only its first six.
        if (m_prefix.size() < PrefixUnits)
            m_prefix.append(text.substr(0, PrefixUnits - m_prefix.size()));
    }

    void paragraphEnd(const ParaFormat& format) override
    {
        endOfText();
        checkParaFormat(format);
        if (m_inNote && format.tableLevel != 0)
            fail("a note's paragraph in a table");
        ++m_paragraphs;
        if (m_prefix.size() < PrefixUnits)
            m_prefix.push_back(u'\n');
    }

    void cellEnd(const ParaFormat& format) override
    {
        endOfText();
        if (m_inNote)
            fail("a cell end inside a note");
        checkParaFormat(format);
        ++m_cells;
        if (m_prefix.size() < PrefixUnits)
            m_prefix.push_back(u'\t');
    }

    void rowEnd(const RowFormat& row) override
    {
        endOfText();
        if (m_inNote)
            fail("a row end inside a note");
        // A row is always in a table, so its level starts at 1, while a paragraph may have level
        // 0.
        if (row.level < 1 || row.level > bounds::MaxTableLevel)
            fail("a row level out of range");
        if (row.cells.size() > bounds::MaxCellsPerRow)
            fail("more cell definitions than a row may hold");
        checkTwips(row.leftTwips, "\\trleft");
        checkTwips(row.gapTwips, "\\trgaph");
        for (const CellDef& cell : row.cells) {
            checkTwips(cell.rightTwips, "\\cellx");
            checkColor(cell.shading, "a cell's shading");
        }
        ++m_rows;
        if (m_prefix.size() < PrefixUnits)
            m_prefix.push_back(u'\n');
    }

    void picture(const Picture& picture, const CharFormat& format) override
    {
        endOfText();
        checkCharFormat(format);
        if (picture.data.size() > m_inputSize)
            fail("picture data larger than the input");
        // Reading every byte lets AddressSanitizer see a span that points nowhere.
        uint8_t sum = 0;
        // The sum is never compared with anything; the loads themselves are the test.
        for (uint8_t b : picture.data)
            sum = uint8_t(sum + b);
        m_checksum ^= sum;
        for (int32_t extent : {picture.widthPixels, picture.heightPixels, picture.goalWidthTwips, picture.goalHeightTwips}) {
            if (extent < 0 || extent > bounds::MaxPictureExtent)
                fail("a picture extent out of range");
        }
        for (int32_t scale : {picture.scaleXPercent, picture.scaleYPercent}) {
            if (scale < 0 || scale > bounds::MaxScalePercent)
                fail("a picture scale out of range");
        }
        ++m_pictures;
    }

    void linkStart(std::u16string_view target) override
    {
        endOfText();
        checkUtf16(target, "a link target");
        ++m_linkDepth;
    }

    void linkEnd() override
    {
        endOfText();
        // The order matters: the depth is tested for 0 first, and only a valid end lowers it, so
        // it never goes negative. With one link open before a note and one opened inside it, the
        // depth is 2; the first end in the note takes it to 1, and a second fails because 1 is the
        // depth the note began with.
        if (m_linkDepth == 0)
            fail("a link end without its start");
        else if (m_inNote && m_linkDepth == m_linksOutsideNote)
            fail("a note ends a link that started outside it");
        else
            --m_linkDepth;
    }

    void noteStart(NoteKind kind, std::u16string_view mark, const CharFormat& format) override
    {
        endOfText();
        if (m_inNote)
            fail("a note inside a note");
        if (kind != NoteKind::Footnote && kind != NoteKind::Endnote)
            fail("a note of no kind");
        checkUtf16(mark, "a note's mark");
        checkCharFormat(format);
        m_inNote = true;
        // Remembers the depth at the note's start, which linkEnd and noteEnd compare against.
        m_linksOutsideNote = m_linkDepth;
        ++m_notes;
    }

    void noteEnd() override
    {
        endOfText();
        // linkEnd never lets the depth fall below the remembered one inside a note, so a
        // difference here means that a link opened in the note is still open.
        if (!m_inNote)
            fail("a note end without its start");
        else if (m_linkDepth != m_linksOutsideNote)
            fail("a link left open at the end of a note");
        m_inNote = false;
    }

private:
    static constexpr size_t PrefixUnits = 4096;

    static bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
    static bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

    // Without abort this returns, so callers must stay able to go on after a failure; later
    // failures do not replace the first message.
    void fail(const char* what)
    {
        if (m_violation.empty())
            m_violation = what;
        if (m_abort) {
            std::fprintf(stderr, "reader broke a sink invariant: %s\n", what);
            std::abort();
        }
    }

    // A surrogate pair may be split between two text events in a row, but
    // nothing else may come between its halves.
    void endOfText()
    {
        // The flag is cleared before failing, so one lone surrogate is reported once.
        if (m_pendingHigh) {
            m_pendingHigh = false;
            fail("a high surrogate without its low surrogate");
        }
    }

    // Unlike text events, these strings must be whole in themselves: a high surrogate at the end
    // fails, since no later piece can complete it.
    void checkUtf16(std::u16string_view text, const char* what)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
                ++i;
            } else if (isHigh(text[i]) || isLow(text[i])) {
                fail(what);
                return;
            }
        }
    }

    void checkColor(const Color& color, const char* what)
    {
        // The rgb value is looked at only for colours that are not automatic, and must fit in 24
        // bits.
        if (!color.isAutomatic() && color.rgb > 0xFFFFFFu)
            fail(what);
    }

    void checkTwips(int32_t twips, const char* what)
    {
        // Both limits are themselves allowed, and negative values pass down to the lower one.
        if (twips < -bounds::MaxTwips || twips > bounds::MaxTwips)
            fail(what);
    }

    void checkCharFormat(const CharFormat& format)
    {
        if (format.halfPoints < bounds::MinHalfPoints || format.halfPoints > bounds::MaxHalfPoints)
            fail("a font size out of range");
        // -1 is accepted as no index into the table. The sign is tested before the cast, which
        // would turn a negative index into a huge one. With three fonts, 2 passes and 3 fails.
        if (format.font < -1 || (format.font >= 0 && size_t(format.font) >= m_fontCount))
            fail("a font index outside the font table");
        for (const AssociatedFormat& a : format.associated) {
            if (a.font < AssociatedFormat::UndefinedFont || (a.font >= 0 && size_t(a.font) >= m_fontCount))
                fail("an associated font index outside the font table");
            // A size of 0 is accepted here, unlike for the main font size above.
            if (a.halfPoints != 0 && (a.halfPoints < bounds::MinHalfPoints || a.halfPoints > bounds::MaxHalfPoints))
                fail("an associated font size out of range");
        }
        checkTwips(format.spacingTwips, "letter spacing");
        checkColor(format.foreground, "a text colour");
        checkColor(format.background, "a background colour");
    }

    void checkParaFormat(const ParaFormat& format)
    {
        checkTwips(format.leftIndentTwips, "\\li");
        checkTwips(format.rightIndentTwips, "\\ri");
        checkTwips(format.firstIndentTwips, "\\fi");
        checkTwips(format.spaceBeforeTwips, "\\sb");
        checkTwips(format.spaceAfterTwips, "\\sa");
        checkTwips(format.lineSpacing, "\\sl");
        checkTwips(format.list.indentTwips, "a list indent");
        checkColor(format.shading, "paragraph shading");
        if (format.tabCount > ParaFormat::MaxTabs)
            fail("more tab stops than a paragraph holds");
        // Bounded by MaxTabs as well, because after a failed count the check goes on and must not
        // read past the array.
        for (size_t i = 0; i < format.tabCount && i < ParaFormat::MaxTabs; ++i)
            checkTwips(format.tabs[i].positionTwips, "a tab stop");
        if (format.tableLevel < 0 || format.tableLevel > bounds::MaxTableLevel)
            fail("a table level out of range");
        if (format.list.level < 0 || format.list.level > bounds::MaxListLevel)
            fail("a list level out of range");
        checkUtf16(format.list.prefix, "a list number's prefix");
        checkUtf16(format.list.suffix, "a list number's suffix");
    }

    size_t m_inputSize;
    bool m_abort;
    std::string m_violation;
    size_t m_fontCount = 0;
    int m_linkDepth = 0;
    bool m_pendingHigh = false;
    size_t m_textUnits = 0;
    std::u16string m_prefix;
    size_t m_paragraphs = 0;
    size_t m_cells = 0;
    size_t m_rows = 0;
    size_t m_pictures = 0;
    size_t m_notes = 0;
    bool m_inNote = false;
    // Has a meaning only while m_inNote is set.
    int m_linksOutsideNote = 0;
    uint8_t m_checksum = 0;
};

}  // namespace rtf
