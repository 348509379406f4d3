#pragma once
// Writes the builder's pieces into a detached QTextDocument: undo off, one
// edit block, formats shared between equal cells. The ways around what Qt's
// text engine cannot afford (textmodel/enginelimits.h) are decided by units
// the text writer shares: long runs of look-alike paragraphs written as lines
// of one (flowlines.h), overlong paragraphs continued in another
// (paragraphpieces.h), long lists handed over to fresh ones
// (listnumbering.h), rows too wide for a table kept as text after it
// (tablelayoutplan.h).

#include <QHash>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTableCellFormat>
#include <optional>
#include <span>
#include <vector>

#include "document/documentwriter.h"
#include "document/flowlines.h"
#include "document/heldtable.h"
#include "document/listnumbering.h"

class QTextDocument;
class QTextTable;
class TableRows;
struct GridPlace;
struct TableLayoutPlan;

class TextDocumentWriter final : public DocumentWriter {
public:
    explicit TextDocumentWriter(QTextDocument& document);
    // What finish() did not write stays out: a failed load leaves its
    // document half-built, and the loader drops it.
    ~TextDocumentWriter() override = default;

    void setTabStopDistance(qreal pixels) override;
    QTextImageFormat picture(const rtf::Picture& picture) override;
    void paragraph(const Paragraph& paragraph) override;
    // An outer table's rows are kept from their end to the table's in a
    // form of their own (heldtable.h): the builder's costs many times more.
    bool takesTableRows() const override { return true; }
    size_t tableRows(Table& rows) override;
    void table(const Table& table) override;
    void note(const Note& note) override;
    void finish() override;

private:
    void appendLine(const QString& text, const QTextCharFormat& format);
    void writeNoteSeparator();
    void flushLines();
    // blockHas: the format a reused block is known to hold already.
    void writeParagraph(QTextCursor& cursor, const Paragraph& paragraph, bool reuseBlock,
                        const QTextBlockFormat* blockHas = nullptr);
    void continueParagraph(QTextCursor& cursor, const Paragraph& paragraph);
    const QTextBlockFormat& blockFormatInCell(const QTextBlockFormat& format);
    void attachToList(QTextCursor& cursor, const Paragraph& paragraph);
    void writeCellItems(QTextCursor& cursor, const std::vector<CellItem>& items, const QTextBlockFormat* firstBlockHas);
    // Leaves `at` after the table; true if the block there is still empty.
    bool writeTable(QTextCursor& at, const Table& table);
    bool writeTable(QTextCursor& at, TableRows& rows);
    struct PresetCells {
        QTextBlockFormat format;   // what the cells' blocks were given
        QTextBlockFormat fresh;    // what Qt gave them
    };
    std::optional<PresetCells> presetCellBlocks(QTextTable& qtable, const TableRows& rows, bool uniform);
    void fillCells(QTextTable& qtable, TableRows& rows, const TableLayoutPlan& plan, bool uniform);
    void setRowHeight(QTextTable& qtable, int row, TableRows& rows, std::span<const GridPlace> placed);
    QTextTableCellFormat cellFormatFor(const rtf::CellDef& cell, int32_t gapTwips);

    QTextDocument& m_document;
    QTextCursor m_flow;           // stays at the end of the main flow
    FlowLines m_flowLines;
    // Lines of the block at m_flow not yet inserted, all in one format.
    QString m_pendingLines;
    QTextCharFormat m_pendingFormat;

    ListNumbering m_listNumbering;
    std::vector<int> m_drawnLists;   // object indexes, by the numbers the list numbering gives them

    HeldTable m_heldRows;   // of the outer table being read
    QHash<quint64, QTextTableCellFormat> m_cellFormats;
    // The gap a uniform table's cells leave left and right of their text,
    // given to the cells' paragraphs as margins while that table is written.
    qreal m_cellGap = 0;
    QTextBlockFormat m_gapSource;
    qreal m_gapFor = -1;
    QTextBlockFormat m_gapFormat;

    int m_pictureCount = 0;
    bool m_notesBegun = false;
};
