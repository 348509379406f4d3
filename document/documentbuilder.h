#pragma once
// The reader's sink: decides what the document holds and hands each finished
// piece to a writer. Runs of equal format are joined and share one
// QTextCharFormat; table content is collected a row at a time, because a
// paragraph only says at its end whether it sat in a table, and a nested
// table only finds its cell when the outer row ends. An outer table goes to
// the writer once a paragraph outside it, a section break or the end shows
// it is over: rows on either side of one are never one table. Notes leave
// their mark in the text and are kept until the body is done.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <array>
#include <vector>

#include "document/documentparts.h"
#include "document/eastasiantext.h"
#include "rtf/sink.h"

class DocumentWriter;

class DocumentBuilder final : public rtf::Sink {
public:
    explicit DocumentBuilder(DocumentWriter& writer);
    // Frees memory and nothing else: what finish() was not called for is
    // never written.
    ~DocumentBuilder() override = default;

    // Hands over what a truncated or unbalanced file left open, then ends
    // the writer; call once after the reader returns.
    void finish();

    void fontTable(std::span<const rtf::FontEntry> fonts) override;
    void documentDefaults(const rtf::DocumentDefaults& defaults) override;
    void text(std::u16string_view text, const rtf::CharFormat& format) override;
    void asciiText(std::u16string_view text, const rtf::CharFormat& format) override;
    void asciiBytes(std::string_view text, const rtf::CharFormat& format) override;
    void paragraphEnd(const rtf::ParaFormat& format) override;
    void cellEnd(const rtf::ParaFormat& format) override;
    void rowEnd(const rtf::RowFormat& row) override;
    void sectionEnd() override;
    void picture(const rtf::Picture& picture, const rtf::CharFormat& format) override;
    void linkStart(std::u16string_view target) override;
    void linkEnd() override;
    void noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& format) override;
    void noteEnd() override;

private:
    struct Level {                // one open table nesting level
        std::vector<Cell> cells;  // of the row in progress
        Cell current;
        Table nested;             // finished rows, for levels below the outermost
    };

    const QTextCharFormat& charFormatFor(const rtf::CharFormat& format, CjkRegion region);
    // Text: QStringView, or QLatin1String for ASCII bytes.
    template <class Text>
    void appendRun(Text text, const rtf::CharFormat& format, CjkRegion region);
    CjkRegion regionOf(std::u16string_view text, const rtf::CharFormat& format);
    void endRun();
    void pushRun();
    void pushJoined();
    void unjoin();
    void unjoinAll();
    void flushRun();
    void handOverParagraphPart();
    void takeBackParagraphParts();
    Paragraph takeParagraph(const rtf::ParaFormat& format);
    void takeParagraph(const rtf::ParaFormat& format, Paragraph& into);
    void takeCellParagraph(const rtf::ParaFormat& format, Cell& cell);
    void endCell(Level& open);
    void reuseRuns(Paragraph& written);
    int clampLevel(int level) const;
    void closeLevelsDeeperThan(int level);
    void closeLevels(int depth);
    void closeOuterTable();
    Level& level(int level);
    Level& openLevels(int level);
    void keepStorage(Table& written);
    void keepStorage(Row& written);
    void keepStorage(std::vector<Cell>& cells);
    void keepStorage(Cell& cell);
    void keepTexts(std::vector<Run>& runs);
    Cell spareCell();
    std::vector<Cell> spareCells();
    void takeSpareRow(Row& row);
    QString noteNumber(rtf::NoteKind kind);
    Run markRun(const QString& mark, QTextCharFormat format) const;
    void endNoteParagraph(const rtf::ParaFormat& format);
    void finishNote();

    DocumentWriter& m_writer;
    const bool m_characterFormats;  // the writer wants them
    // To a writer that takes no formats every text run looks alike: they are
    // one run, as far into a paragraph as no cut at its limit can fall.
    const bool m_joinsRuns;
    Table m_outerTable;           // rows of the table the main flow is in, handed over when it ends
    // A writer that takes rows as they end has those of m_outerTable it wants.
    std::shared_ptr<const ListTexts> m_lastListTexts;   // of the last list item
    const bool m_handsOverRows;
    bool m_rowsHandedOver = false;    // of the outer table being read
    std::vector<Level> m_levels;
    // What the rows of a written table held, emptied for the next table's:
    // without them every cell cost a vector of items and one of runs, and
    // every row one of cells and one of cell definitions.
    std::vector<Row> m_spareRows;                 // their cell definitions' and cell lists' storage
    std::vector<std::vector<Cell>> m_spareCellLists;
    std::vector<Cell> m_spareCells;
    std::vector<std::vector<Run>> m_spareRuns;
    std::vector<QString> m_spareTexts;            // emptied, keeping their room

    std::vector<rtf::FontEntry> m_fonts;
    std::vector<QStringList> m_fontFamilies;
    QString m_link;
    bool m_inLink = false;

    // The run being gathered: text of equal format is joined before it reaches the paragraph.
    QString m_runText;            // from m_runStart
    rtf::CharFormat m_runSource;
    CjkRegion m_runRegion = CjkRegion::None;   // None: not East-Asian text
    QTextCharFormat m_runFormat;
    // Joined runs: m_runText begins with the text of the paragraph's runs
    // ended before the one being gathered, of one listText, not yet in m_runs.
    qsizetype m_runStart = 0;
    bool m_joinedListText = false;
    // Where each run joined in m_runText ended, and, for the joined runs in
    // m_runs, their index, how many were joined and where each ended: a
    // paragraph that may reach its limit gets them back as runs of their own.
    std::vector<qsizetype> m_joinedEnds;
    std::vector<qsizetype> m_joinedRuns;
    qsizetype m_joinedAway = 0;   // runs m_runs holds fewer for the joins
    std::vector<Run> m_runs;
    qsizetype m_runsLength = 0;   // characters in m_runs
    // How many of the paragraph's units may be of the large sets
    // (paragraphlimit.h): at most those that are not the reader's ASCII.
    qsizetype m_glyphSetUnits = 0;
    // A writer that takes a long paragraph's parts has them past this many
    // characters: what it gets no one holds in memory.
    const bool m_handsOverParts;
    bool m_partsHandedOver = false;   // of the body paragraph being read
    bool m_runHandedOver = false;     // a piece of the run being gathered went with them
    // East-Asian text is cut from the rest and shown in one region's face:
    // the last one the document asked for where a text does not say.
    CharClassSplitter m_classes;
    CjkRegion m_lastRegion = CjkRegion::SimplifiedChinese;

    // Equal source formats share one QTextCharFormat, so Qt hashes each only once.
    rtf::CharFormat m_lastSource;
    CjkRegion m_lastSourceRegion = CjkRegion::None;
    QTextCharFormat m_lastFormat;
    bool m_haveLast = false;
    QHash<QByteArray, QTextCharFormat> m_formatCache;
    rtf::ParaFormat m_lastParaSource;
    QTextBlockFormat m_lastBlockFormat;
    bool m_haveLastPara = false;
    struct EarlierPara {          // a format before the last, and its block format
        rtf::ParaFormat source;
        QTextBlockFormat block;
    };
    std::array<EarlierPara, 3> m_earlierParas;
    size_t m_earlierParaCount = 0;
    size_t m_nextEarlierPara = 0;   // the one replaced next, once all are taken

    // The note being read keeps aside what of the body it interrupts: the
    // runs of the paragraph it is anchored in and the link around it.
    struct OpenNote {
        Note note;
        QTextCharFormat markFormat;   // the body mark's, before it is raised
        std::vector<Run> bodyRuns;
        qsizetype bodyRunsLength = 0;
        bool bodyRunsHoldMarks = false;
        QTextCharFormat bodyRunFormat;
        QString link;
        bool inLink = false;
        rtf::ParaFormat lastParaSource;
        QTextBlockFormat lastBlockFormat;
        bool haveLastPara = false;
    };
    bool m_inNote = false;
    OpenNote m_open;
    std::vector<Note> m_notes;    // finished, in the order of their marks
    bool m_runsHoldMarks = false; // m_runs has a note's mark
    int m_marks = 0;              // marks made, for NoteOrdinalProperty
    rtf::DocumentDefaults m_defaults;   // how each kind of note is numbered
    int m_numbered[2] = {0, 0};   // automatic marks given, by kind

    bool m_finished = false;
};
