#pragma once
// What the reader learns about a document, in reading order, with RTF's
// vocabulary already resolved: fonts by index into the table sent before,
// colours as RGB, lengths in twips, sizes in half points. A sink knows nothing
// of RTF syntax; the reader knows nothing of what the sink builds.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rtf/runbuffer.h"

namespace rtf {

// 0xRRGGBB, or automatic (the writer left the colour to the reader).
struct Color {
    static constexpr uint32_t Automatic = 0xFF000000u;
    uint32_t rgb = Automatic;
    bool isAutomatic() const { return rgb == Automatic; }
    bool operator==(const Color&) const = default;
};

enum class FontFamily : uint8_t { Nil, Roman, Swiss, Modern, Script, Decor, Tech, Bidi };

struct FontEntry {
    std::u16string name;       // decoded in the font's own code page
    std::u16string altName;    // from \falt, if any
    FontFamily family = FontFamily::Nil;
    int charset = 0;           // \fcharsetN as written
    int codePage = 0;          // the code page text in this font is decoded with
    int pitch = 0;             // \fprqN
};

enum class Underline : uint8_t { None, Single, Dotted, Dashed, Double, Words, Wave, Thick };
enum class VerticalAlign : uint8_t { Baseline, Superscript, Subscript };

// The classes of characters RTF gives formatting of their own ("associated"
// properties). Which class a character is in is for the sink to tell from
// the character; the writer's mark says where the words after it go.
enum class CharClass : uint8_t {
    Unmarked,     // the writer named no class, or \ltrch: left-to-right text's
    Low,          // \loch: ASCII
    High,         // \hich: the rest of a single-byte code page
    Double,       // \dbch: East-Asian characters
    RightToLeft,  // \rtlch, until \ltrch: right-to-left and other complex-script text
};

// What the writer gave one class of characters besides the run's own
// formatting: \af, \afs, \ab, \ai, \aul after \loch, \hich, \dbch or
// \rtlch. What it left unset, the class takes from the run.
struct AssociatedFormat {
    enum Given : uint8_t { GivenBold = 1, GivenItalic = 2, GivenUnderline = 4 };
    static constexpr int32_t UndefinedFont = -2;   // a number the font table lacks: none known
    int32_t font = -1;                 // index into the font table; -1: the run's
    int32_t halfPoints = 0;            // 0: the run's
    uint8_t given = 0;                 // which of the three below were given
    bool bold = false;
    bool italic = false;
    Underline underline = Underline::None;
    bool operator==(const AssociatedFormat&) const = default;
};

struct CharFormat {
    int32_t font = -1;               // index into the font table; -1: the document default
    int32_t halfPoints = 24;         // \fsN; always > 0
    bool bold = false;
    bool italic = false;
    Underline underline = Underline::None;
    bool strike = false;
    bool doubleStrike = false;
    bool caps = false;
    bool smallCaps = false;
    bool outline = false;
    bool shadow = false;
    VerticalAlign vertical = VerticalAlign::Baseline;
    // The Windows language id of \langN where it is Chinese, Japanese or
    // Korean; 0 for any other language or none. (Here and not with its twin
    // below so that no padding falls between the members.)
    uint16_t language = 0;
    int32_t raiseHalfPoints = 0;     // \upN (positive) / \dnN (negative)
    int32_t spacingTwips = 0;        // \expndtw (or \expnd converted to twips)
    Color foreground;                // \cf
    Color background;                // \cb, \highlight, \chcbpat
    int32_t charStyle = -1;          // \csN, for sinks that keep style names
    // Text of \listtext / \pntext: the number or bullet the writer rendered for
    // the paragraph's list. A sink that numbers lists itself may drop it.
    bool listText = false;
    // The class the writer named last, and what it gave the Low, High,
    // Double and RightToLeft classes (in that order) besides the formatting
    // above.
    CharClass charClass = CharClass::Unmarked;
    uint16_t eastAsianLanguage = 0;  // the same for \langfeN
    std::array<AssociatedFormat, 4> associated{};

    // The format characters of class c show in: the run's, with what the
    // writer gave that class in place of it. The result carries no class.
    CharFormat forClass(CharClass c) const
    {
        CharFormat out = *this;
        out.charClass = CharClass::Unmarked;
        out.associated = {};
        if (c == CharClass::Unmarked)
            return out;
        const AssociatedFormat& a = associated[static_cast<size_t>(c) - 1];
        if (a.font >= 0)
            out.font = a.font;
        else if (a.font == AssociatedFormat::UndefinedFont)
            out.font = -1;   // no font known: the sink's own choice
        if (a.halfPoints > 0)
            out.halfPoints = a.halfPoints;
        if (a.given & AssociatedFormat::GivenBold)
            out.bold = a.bold;
        if (a.given & AssociatedFormat::GivenItalic)
            out.italic = a.italic;
        if (a.given & AssociatedFormat::GivenUnderline)
            out.underline = a.underline;
        return out;
    }
    bool hasAssociated() const { return associated != std::array<AssociatedFormat, 4>{}; }
    bool operator==(const CharFormat&) const = default;
    // Two formats are equal exactly when their bytes are: a run's format is
    // compared with the text's at every text, and one memcmp is the
    // quickest way to tell.
    static bool same(const CharFormat& a, const CharFormat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
// Every byte of a format is a member's, none padding, as same() needs.
static_assert(std::has_unique_object_representations_v<CharFormat>);

enum class Alignment : uint8_t { Left, Center, Right, Justify, Distribute };
enum class TabKind : uint8_t { Left, Center, Right, Decimal, Bar };
enum class TabLeader : uint8_t { None, Dot, Hyphen, Underline, Thick, Equal };

struct TabStop {
    int32_t positionTwips = 0;
    TabKind kind = TabKind::Left;
    TabLeader leader = TabLeader::None;
    bool operator==(const TabStop&) const = default;
};

enum class ListStyle : uint8_t {
    None, Bullet, Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman
};

// The numbering a paragraph belongs to, resolved from \ls/\ilvl through the
// list and override tables, or from the old \pn words.
struct ListInfo {
    int32_t listId = 0;              // 0: not in a list; otherwise identifies one numbering sequence
    int32_t level = 0;               // 0-based
    ListStyle style = ListStyle::None;
    int32_t startAt = 1;
    // Both views are valid during the call that carries them only.
    std::u16string_view prefix;      // text before the number, from the level text; a bullet level's bullet
    std::u16string_view suffix;      // text after it (commonly "." or ")")
    int32_t indentTwips = 0;
    int32_t font = -1;               // the level's own font (\f in \listlevel), which draws a bullet; -1: none
    bool operator==(const ListInfo&) const = default;
};

enum class BorderLine : uint8_t { None, Single, Double, Thick, Dotted, Dashed };
enum BorderSide : uint8_t { BorderTop, BorderLeft, BorderBottom, BorderRight };

// One side of a paragraph's border: \brdrt, \brdrl, \brdrb, \brdrr (or
// all four by \box), then the line's kind, \brdrw, \brdrcf and \brsp.
struct Border {
    BorderLine line = BorderLine::None;
    int32_t widthTwips = 0;           // \brdrw; 0: the thinnest line
    Color color;                      // \brdrcf; automatic: the text colour
    int32_t spaceTwips = 0;           // \brsp: between the text and the line
    bool operator==(const Border&) const = default;
};

struct ParaFormat {
    static constexpr size_t MaxTabs = 32;

    Alignment alignment = Alignment::Left;
    int32_t leftIndentTwips = 0;      // \li
    int32_t rightIndentTwips = 0;     // \ri
    int32_t firstIndentTwips = 0;     // \fi, may be negative
    int32_t spaceBeforeTwips = 0;     // \sb
    int32_t spaceAfterTwips = 0;      // \sa
    int32_t lineSpacing = 0;          // \sl: 0 auto; >0 at least; <0 exactly (twips)
    bool lineMultiple = false;        // \slmult1: lineSpacing is in 240ths of a line
    bool pageBreakBefore = false;     // \pagebb, or the paragraph follows \page
    bool rightToLeft = false;         // \rtlpar
    bool keepTogether = false;        // \keep
    bool keepWithNext = false;        // \keepn
    Color shading;                    // \cbpat
    std::array<Border, 4> borders{};  // by BorderSide
    int32_t style = -1;               // \sN
    int32_t tableLevel = 0;           // 0 outside tables; \intbl gives 1, \itapN gives N
    uint8_t tabCount = 0;
    std::array<TabStop, MaxTabs> tabs{};
    ListInfo list;
    bool operator==(const ParaFormat&) const = default;
};

enum class CellVerticalMerge : uint8_t { None, First, Continue };
enum class CellAlignment : uint8_t { Top, Center, Bottom };

struct CellDef {
    int32_t rightTwips = 0;           // \cellxN, the cell's right edge from the row's left
    bool mergeFirst = false;          // \clmgf
    bool mergeContinue = false;       // \clmrg
    CellVerticalMerge verticalMerge = CellVerticalMerge::None;
    CellAlignment verticalAlign = CellAlignment::Top;
    Color shading;                    // \clcbpat
    bool borderLeft = false, borderTop = false, borderRight = false, borderBottom = false;
    bool operator==(const CellDef&) const = default;
};

struct RowFormat {
    int32_t level = 1;                // nesting depth, 1 for an outer table
    Alignment alignment = Alignment::Left; // \trql, \trqc, \trqr
    int32_t leftTwips = 0;            // \trleft
    int32_t gapTwips = 0;             // \trgaph
    int32_t heightTwips = 0;          // \trrh: 0 auto; >0 at least; <0 exactly
    bool header = false;              // \trhdr
    std::vector<CellDef> cells;       // as defined; may hold more or fewer than the row's \cell marks
    bool operator==(const RowFormat&) const = default;
};

enum class PictureKind : uint8_t { Png, Jpeg, Emf, Wmf, MacPict, Dib, Bitmap, Unknown };

struct Picture {
    PictureKind kind = PictureKind::Unknown;
    std::span<const uint8_t> data;    // decoded bytes (valid during the call only)
    int32_t widthPixels = 0;          // \picw
    int32_t heightPixels = 0;         // \pich
    int32_t goalWidthTwips = 0;       // \picwgoal, 0 if absent
    int32_t goalHeightTwips = 0;      // \pichgoal
    int32_t scaleXPercent = 100;      // \picscalex
    int32_t scaleYPercent = 100;
};

enum class NoteKind : uint8_t { Footnote, Endnote };

// How one kind of note numbers its automatic marks.
struct NoteNumbering {
    ListStyle style = ListStyle::Decimal;
    int32_t startAt = 1;
    bool operator==(const NoteNumbering&) const = default;
};

// What the document header sets for the whole document.
struct DocumentDefaults {
    int32_t defaultTabTwips = 720;    // \deftab: the distance between default tab stops
    NoteNumbering footnotes;          // \ftnnar, \ftnnrlc, ..., \ftnstart
    // \aftnnar, ..., \aftnstart; Word leaves the words out for its default, i, ii, iii.
    NoteNumbering endnotes{ListStyle::LowerRoman, 1};
};

class Sink {
public:
    virtual ~Sink() = default;

    // Sent once the font / colour table is complete, before the body text that
    // uses it; may be sent again if a file has more than one.
    virtual void fontTable(std::span<const FontEntry> fonts) { (void)fonts; }
    virtual void colorTable(std::span<const Color> colors) { (void)colors; }
    // Sent when the header changes a document default, before the text it applies to.
    virtual void documentDefaults(const DocumentDefaults& defaults) { (void)defaults; }
    // The name of paragraph / character style N, for sinks that keep them.
    virtual void styleName(int32_t style, std::u16string_view name) { (void)style; (void)name; }

    // Body text, UTF-16, never containing a paragraph break. Tabs are U+0009,
    // \line is U+2028 (a line break inside the paragraph).
    virtual void text(std::u16string_view text, const CharFormat& format) = 0;
    // The same, for units the caller has no more use for: a sink that keeps
    // text past the call may take them by swapping storage instead of copying
    // them. text is left empty, its room perhaps another's.
    virtual void takeText(UnitBuffer& text, const CharFormat& format)
    {
        if (text.knownAscii())
            asciiText(text.view(), format);
        else
            this->text(text.view(), format);
        text.clear();
    }
    // Body text as text() takes it, every unit of it below 0x80: a sink may
    // pass over what such text cannot hold (East-Asian or right-to-left
    // characters, surrogates, marks beyond ASCII).
    virtual void asciiText(std::u16string_view text, const CharFormat& format) { this->text(text, format); }
    // The same text, one byte a unit, as the reader found it in the file: a
    // sink that keeps bytes, or widens them where it stores them, spares a
    // pass over the text.
    virtual void asciiBytes(std::string_view text, const CharFormat& format)
    {
        UnitBuffer units;
        units.appendAscii(text);
        asciiText(units.view(), format);
    }
    // Ends the current paragraph; format is the paragraph's own.
    virtual void paragraphEnd(const ParaFormat& format) = 0;
    // \cell / \nestcell: ends the current cell at the given nesting level. The
    // cell's last paragraph is ended by this call, not by a paragraphEnd.
    virtual void cellEnd(const ParaFormat& format) { paragraphEnd(format); }
    // \row / \nestrow: ends the row of the given nesting level.
    virtual void rowEnd(const RowFormat& row) { (void)row; }
    // \sect: a section break, which no table continues past. Rows the file
    // left open have been ended before it.
    virtual void sectionEnd() {}
    virtual void picture(const Picture& picture, const CharFormat& format) { (void)picture; (void)format; }
    // A HYPERLINK field's result lies between these two calls.
    virtual void linkStart(std::u16string_view target) { (void)target; }
    virtual void linkEnd() {}
    // A footnote or endnote anchored here: its reference mark stands at this
    // point of the text. mark is empty for a note numbered automatically
    // (\chftn), otherwise the file's own mark; format is the mark's. The
    // note's own paragraphs (text, paragraph ends, pictures, links) come
    // next, up to noteEnd, and are never part of the paragraph the note is
    // anchored in: that one goes on after noteEnd. No cell or row end comes
    // inside a note, and notes do not nest.
    virtual void noteStart(NoteKind kind, std::u16string_view mark, const CharFormat& format)
    {
        (void)kind; (void)mark; (void)format;
    }
    virtual void noteEnd() {}
};

}  // namespace rtf
