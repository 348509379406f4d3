#pragma once
// The reader's sink that builds a detached QTextDocument: undo off, one edit
// block, formats shared between equal runs. Table content is collected a row
// at a time, because a paragraph only says at its end whether it sat in a
// table, and a nested table only finds its cell when the outer row ends.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTableCellFormat>
#include <map>
#include <memory>
#include <vector>

#include "rtf/sink.h"

class QTextDocument;
class QTextList;

class DocumentBuilder final : public rtf::Sink {
public:
    explicit DocumentBuilder(QTextDocument& document);
    ~DocumentBuilder() override;

    // Flushes what a truncated or unbalanced file left open and closes the
    // edit block; call once after the reader returns.
    void finish();

    void fontTable(std::span<const rtf::FontEntry> fonts) override;
    void documentDefaults(const rtf::DocumentDefaults& defaults) override;
    void text(std::u16string_view text, const rtf::CharFormat& format) override;
    void paragraphEnd(const rtf::ParaFormat& format) override;
    void cellEnd(const rtf::ParaFormat& format) override;
    void rowEnd(const rtf::RowFormat& row) override;
    void picture(const rtf::Picture& picture, const rtf::CharFormat& format) override;
    void linkStart(std::u16string_view target) override;
    void linkEnd() override;

    struct Run {
        QString text;
        QTextCharFormat format;   // an image format for a picture
        bool listText = false;    // the number or bullet the writer rendered
    };
    struct ListMembership {
        int32_t id = 0;           // 0: not in a list
        int32_t level = 0;
        rtf::ListStyle style = rtf::ListStyle::None;
        int32_t startAt = 1;
        QString prefix;
        QString suffix;
    };
    struct Paragraph {
        std::vector<Run> runs;
        QTextBlockFormat format;
        ListMembership list;
        QTextCharFormat mark;     // the paragraph mark's: sizes an empty line, styles a list marker
    };
    struct Table;
    struct Item {                 // a cell holds paragraphs and nested tables
        Paragraph paragraph;
        std::unique_ptr<Table> table;
    };
    struct Cell {
        std::vector<Item> items;
    };
    struct Row {
        std::vector<Cell> cells;
        rtf::RowFormat format;
    };
    struct Table {
        std::vector<Row> rows;
    };

private:
    struct Level {                // one open table nesting level
        std::vector<Cell> cells;  // of the row in progress
        Cell current;
        Table nested;             // finished rows, for levels below the outermost
    };

    const QTextCharFormat& charFormatFor(const rtf::CharFormat& format);
    void flushRun();
    Paragraph takeParagraph(const rtf::ParaFormat& format);
    int clampLevel(int level) const;
    void closeLevelsDeeperThan(int level);
    void appendOuterRow(Row row);
    void closeOuterTable();
    Level& level(int level);

    void writeFlowParagraph(const Paragraph& paragraph);
    void appendLine(const QString& text, const QTextCharFormat& format);
    void flushLines();
    void writeParagraph(QTextCursor& cursor, const Paragraph& paragraph, bool reuseBlock);
    const QTextBlockFormat& blockFormatInCell(const QTextBlockFormat& format);
    void attachToList(QTextCursor& cursor, const Paragraph& paragraph);
    void continueParagraph(QTextCursor& cursor, const Paragraph& paragraph);
    void writeCellItems(QTextCursor& cursor, const std::vector<Item>& items);
    // Leaves `at` after the table; true if the block there is still empty.
    bool writeTable(QTextCursor& at, const Table& table);
    QTextTableCellFormat cellFormatFor(const rtf::CellDef& cell, int32_t gapTwips);

    QTextDocument& m_document;
    QTextCursor m_flow;           // stays at the end of the main flow
    bool m_flowBlockEmpty = true; // the block at m_flow holds nothing yet
    // The block at m_flow: the format its paragraphs were written with, the
    // characters it holds, and how many paragraphs in a row had that format.
    QTextBlockFormat m_flowFormat;
    qsizetype m_flowHeld = 0;
    int m_sameFormatRun = 0;
    // Lines of that block not yet inserted, all in one format.
    QString m_pendingLines;
    QTextCharFormat m_pendingFormat;
    Table m_outerTable;           // rows of the table the main flow is in, written when it ends
    std::vector<Level> m_levels;

    std::vector<QStringList> m_fontFamilies;
    QString m_link;
    bool m_inLink = false;

    // The run being gathered: text of equal format is joined before it reaches the paragraph.
    QString m_runText;
    rtf::CharFormat m_runSource;
    QTextCharFormat m_runFormat;
    std::vector<Run> m_runs;

    // Equal source formats share one QTextCharFormat, so Qt hashes each only once.
    rtf::CharFormat m_lastSource;
    QTextCharFormat m_lastFormat;
    bool m_haveLast = false;
    QHash<QByteArray, QTextCharFormat> m_formatCache;
    rtf::ParaFormat m_lastParaSource;
    QTextBlockFormat m_lastBlockFormat;
    bool m_haveLastPara = false;

    // The open numbering sequences by list and level, with the items each has.
    struct OpenList {
        QTextList* list = nullptr;
        int items = 0;
    };
    // By list, then level: an item closes the deeper levels of its list.
    QHash<int32_t, std::map<int32_t, OpenList>> m_lists;
    QHash<quint64, QTextTableCellFormat> m_cellFormats;
    // The gap a uniform table's cells leave left and right of their text,
    // given to the cells' paragraphs as margins while that table is written.
    qreal m_cellGap = 0;
    QTextBlockFormat m_gapSource;
    qreal m_gapFor = -1;
    QTextBlockFormat m_gapFormat;

    int m_pictureCount = 0;
    bool m_finished = false;
};
