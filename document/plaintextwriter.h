#pragma once
// The text writer: writes the builder's pieces straight out as text, as
// plaintextexport would write the document the document writer makes of
// them, without ever building a QTextDocument. It follows the decisions both
// writers share (flowlines.h, paragraphpieces.h, listnumbering.h,
// tablelayoutplan.h) and does what Qt's document does to the text beyond
// them: the empty paragraph kept before a table that starts the document
// and after every table, the text merged cells take in (texttable.h),
// marks in the text that become paragraph breaks (insertedtext.h). The main
// flow goes out as it comes; a table's rows as they end, but for those a
// later row can still change (streamedrows.h), held to its end. Pictures
// are not decoded: the text shows none. A long paragraph's text is kept
// aside on disk until its end says where it goes (paragraphparts.h); one
// that ends a table cell stays there, the builder holding a run that stands
// for it, and is read again where its cell is written.

#include <QString>
#include <memory>
#include <span>
#include <vector>

#include "document/documentwriter.h"
#include "document/flowlines.h"
#include "document/listnumbering.h"
#include "document/paragraphparts.h"
#include "document/streamedrows.h"
#include "document/tablelayoutplan.h"
#include "document/textoutput.h"
#include "document/texttable.h"

class PlainTextWriter final : public DocumentWriter {
public:
    explicit PlainTextWriter(TextOutput& out);
    ~PlainTextWriter() override = default;

    bool wantsCharacterFormats() const override { return false; }
    void setTabStopDistance(qreal pixels) override { (void)pixels; }
    QTextImageFormat picture(const rtf::Picture& picture) override;
    void paragraph(const Paragraph& paragraph) override;
    bool takesParagraphParts() const override { return true; }
    void paragraphPart(const std::vector<Run>& runs, QStringView runText, bool listText, bool runEnds) override;
    std::vector<Run> takeParagraphParts() override;
    bool takesTableRows() const override { return true; }
    size_t tableRows(Table& rows) override;
    void table(const Table& table) override;
    void note(const Note& note) override;
    void finish() override;

private:
    // The main flow: its last paragraph is open for more text.
    void writeFlowParagraph(const Paragraph& paragraph, bool newParagraph, ParagraphParts* parts = nullptr);
    void flowText(QStringView text);
    void flowRun(const Run& run, QStringView piece);
    void flowPicture();
    void flowLineBreak();
    void flowParagraphBreak();
    void writeLines(QStringView text);

    // Paragraphs of table cells kept aside: each stands in its cell as one
    // run, known by its text's storage, which no other string shares.
    struct KeptRun {
        QString standIn;
        ParagraphParts::Kept kept;
    };
    const ParagraphParts::Kept* keptOf(const Run& run) const;
    bool holdsKept(const Paragraph& paragraph) const;
    void releaseKept();
    template <class Out>
    void writePieces(const Paragraph& paragraph, Out& out);
    template <class Text>
    void forEachListText(const Paragraph& paragraph, Text&& text);

    // Tables, as Qt holds them.
    bool writeTableLines(std::span<const Row> rows, const TableLayoutPlan& plan);
    bool writeKeptTableParagraphs(std::span<const Row> rows, const TableLayoutPlan& plan);
    void tableText(TextTable& into, std::span<const Row> rows, const TableLayoutPlan& plan);
    void writeCellItems(std::vector<TextItem>& into, const std::vector<CellItem>& items);
    void writeCellParagraph(std::vector<TextItem>& into, const Paragraph& paragraph, bool reuseParagraph);
    bool writeNestedTable(std::vector<TextItem>& into, const Table& table);
    ListItemPlacement placeListItem(const Paragraph& paragraph);
    void beginTable();
    void writeTableRows(std::span<const Row> rows, const TableLayoutPlan& plan);

    TextOutput& m_out;
    const bool m_lines;            // the output takes lines, not paragraphs
    FlowLines m_flowLines;
    ListNumbering m_listNumbering;
    DrawnListMarkers m_markers;
    ParagraphParts m_parts;        // of a long body paragraph, until its end places it
    std::vector<KeptRun> m_kept;   // cells' paragraphs in m_parts before it
    QString m_paragraph;           // paragraphs: the flow's last one, until it ends
    QString m_line;                // lines: the text of a table; paragraphs: a kept cell's paragraph
    QChar m_lineBreak = u'\n';      // lines: what a line separator prints as; a space in a note
    // An outer table's plan and text, made table after table in the same
    // storage: a row or a cell allocates nothing once they have grown.
    TableLayoutPlan m_plan;
    TextTable m_table;
    bool m_notesBegun = false;
    // The outer table being read: the rows written ahead of its end.
    StreamedRows m_streamedRows;
    // The shape m_plan was last made for, of a row alone: the next row of
    // that shape is written by the same plan.
    static constexpr size_t NoShape = size_t(-1);
    size_t m_plannedShape = NoShape;
    bool m_tableBegun = false;     // its first rows are written
    bool m_holdingRows = false;    // the rest waits for its end
};
