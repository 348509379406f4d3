#pragma once
// The destinations the reader knows, one class each.

#include <algorithm>
#include <string>
#include <vector>

#include "rtf/destination.h"
#include "rtf/documenttables.h"
#include "rtf/emitter.h"
#include "rtf/runbuffer.h"

namespace rtf {

// Unknown \* groups and text that is not part of the document.
class SkipDestination final : public Destination {};

// The document's text, paragraphs and tables.
class BodyDestination final : public Destination {
public:
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void text(Context& ctx, std::u16string_view text) override;
    // The same text, whose units the emitter may take: text is left with
    // other units or none, never to be read again.
    void takeText(Context& ctx, UnitBuffer& text);
    // The same for text every byte of which is below 0x80, a unit each.
    void takeAscii(Context& ctx, ByteBuffer& text);
    // Where the emitter lets ASCII text of the group be written into its
    // run, if anywhere (see Emitter::asciiRun).
    ByteBuffer* asciiRun(Context& ctx)
    {
        const GroupState& s = *ctx.state;
        return s.hidden || s.listText ? nullptr : ctx.out->asciiRun(s.chars, s.para.format.tableLevel);
    }

    // The paragraph format to send for the current paragraph, with its list
    // resolved and a pending \page applied.
    ParaFormat paragraphFormat(Context& ctx, const ParaState& para);

    enum class Side : uint8_t { None, Left, Top, Right, Bottom };
    // What a row's definition leaves besides the row itself: the level it
    // defines, the cell after its last \cellx and the side its next border
    // words are a cell's. Saved and put back for a definition repeated byte
    // for byte, which is then not read again.
    struct RowProgress {
        int32_t level = 1;
        CellDef cell;
        Side side = Side::None;
    };
    RowProgress rowProgress() const { return {m_rowLevel, m_cell, m_side}; }
    void restoreRowProgress(const RowProgress& progress)
    {
        m_rowLevel = progress.level;
        m_cell = progress.cell;
        m_side = progress.side;
    }
    // What a paragraph's opening read word by word left, put back where it
    // is repeated byte for byte: the words' own effects, \pard's on the old
    // numbering included.
    void restoreParagraphOpening(Context& ctx, const ParaState& para, const CharFormat& chars, bool hidden)
    {
        ctx.tables->pn.active = false;
        ctx.state->para = para;
        ctx.state->chars = chars;
        ctx.state->hidden = hidden;
    }
    // The level of the row a \trowd in this group starts.
    static int32_t rowLevelFor(const GroupState& s) { return s.nestTableProps ? std::max(2, s.para.format.tableLevel) : 1; }

private:
    void applyStyle(Context& ctx, int32_t number);
    void applyCharStyle(Context& ctx, int32_t number);
    // The words that are not formatting, kept out of word() so that the
    // formatting words, nine in ten of a body's, pay for none of their locals.
    [[gnu::noinline]] void structureWord(Context& ctx, const ControlWord& word, int32_t param);
    void rowWord(Context& ctx, Word word, int32_t param);
    void cellSideLine(bool drawn);   // the cell's side chosen last has a line, or none
    void noteNumbering(Context& ctx, const ControlWord& word, int32_t param);

    bool m_pageBreakNext = false;
    int32_t m_rowLevel = 1;
    CellDef m_cell;
    Side m_side = Side::None;
};

// \fldrslt: body text; a link's result is framed by linkStart / linkEnd.
class FieldResultDestination final : public Destination {
public:
    explicit FieldResultDestination(BodyDestination& body) : m_body(body) {}
    void begin(Context& ctx) override;
    void end(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override
    {
        m_body.word(ctx, word, hasParam, param);
    }
    void text(Context& ctx, std::u16string_view text) override { m_body.text(ctx, text); }

private:
    BodyDestination& m_body;
};

// \footnote: a footnote, or an endnote with \ftnalt, anchored where it
// stands. Its text is body text that the emitter keeps out of the paragraph
// around it.
class NoteDestination final : public Destination {
public:
    explicit NoteDestination(BodyDestination& body) : m_body(body) {}
    void begin(Context& ctx) override;
    void end(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void text(Context& ctx, std::u16string_view text) override;

private:
    BodyDestination& m_body;
    bool m_atStart = false;   // nothing but blanks read yet
};

// \fldinst: the field's instruction, e.g. HYPERLINK "url".
class FieldInstructionDestination final : public Destination {
public:
    void text(Context& ctx, std::u16string_view text) override;
    void end(Context& ctx) override;
};

// The link target of a HYPERLINK instruction, or nothing for other fields.
bool parseHyperlink(std::u16string_view instruction, std::u16string& target);

// \shp, \shpinst, \sp, \object, \upr: no text of their own; \sn collects a
// shape property's name so that the \sv of "pib" can show its picture.
class ContainerDestination final : public Destination {
public:
    void begin(Context& ctx) override;
    void text(Context& ctx, std::u16string_view text) override;
    const std::u16string& propertyName() const { return m_name; }

private:
    std::u16string m_name;
};

class FontTableDestination final : public Destination {
public:
    void begin(Context& ctx) override;
    void end(Context& ctx) override;
    void groupEnd(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void text(Context& ctx, std::u16string_view text) override;

private:
    void finishEntry(Context& ctx);
    bool m_pending = false;
    bool m_nameDone = false;
    int32_t m_number = 0;
    int m_charsetCodePage = 0;
    int m_cpg = 0;
    FontEntry m_entry;
};

class ColorTableDestination final : public Destination {
public:
    void begin(Context& ctx) override;
    void end(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void text(Context& ctx, std::u16string_view text) override;

private:
    uint32_t m_rgb = 0;
    bool m_any = false;
};

class StyleSheetDestination final : public Destination {
public:
    void begin(Context& ctx) override;
    void end(Context& ctx) override;
    void groupEnd(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void text(Context& ctx, std::u16string_view text) override;

private:
    void open(Context& ctx);
    void finishEntry(Context& ctx);
    bool m_open = false;
    StyleDef m_style;
};

// \listtable and \listoverridetable with their \list, \listlevel,
// \leveltext and \listoverride groups.
class ListTableDestination final : public Destination {
public:
    void begin(Context& ctx) override;
    void end(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void text(Context& ctx, std::u16string_view text) override;

private:
    ListDef m_list;
    int32_t m_listId = 0;
    ListLevelDef m_level;
    std::u16string m_levelText;
    int32_t m_overrideNumber = 0;
    ListOverrideDef m_override;
    bool m_levelRestarts = false;      // \listoverridestartat in this \lfolevel
    int32_t m_levelStart = ListOverrideDef::NoStart;
};

// The old paragraph numbering: \pn with \pntxtb / \pntxta.
class PnDestination final : public Destination {
public:
    void begin(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void text(Context& ctx, std::u16string_view text) override;
};

class PictureDestination final : public Destination {
public:
    void begin(Context& ctx) override;
    void end(Context& ctx) override;
    void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param) override;
    void rawText(Context& ctx, std::string_view bytes) override;
    void binary(Context& ctx, std::string_view bytes) override;

private:
    Picture m_picture;
    std::vector<uint8_t> m_data;
    int m_highNibble = -1;
};

}  // namespace rtf
