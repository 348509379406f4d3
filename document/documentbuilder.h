#pragma once
// The reader's sink: decides what the document holds and hands each finished
// piece to a writer. Runs of equal format are joined and share one
// QTextCharFormat; table content is collected a row at a time, because a
// paragraph only says at its end whether it sat in a table, and a nested
// table only finds its cell when the outer row ends. An outer table goes to
// the writer once a paragraph outside it (or the end) shows it is over.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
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
    void paragraphEnd(const rtf::ParaFormat& format) override;
    void cellEnd(const rtf::ParaFormat& format) override;
    void rowEnd(const rtf::RowFormat& row) override;
    void picture(const rtf::Picture& picture, const rtf::CharFormat& format) override;
    void linkStart(std::u16string_view target) override;
    void linkEnd() override;

private:
    struct Level {                // one open table nesting level
        std::vector<Cell> cells;  // of the row in progress
        Cell current;
        Table nested;             // finished rows, for levels below the outermost
    };

    const QTextCharFormat& charFormatFor(const rtf::CharFormat& format, CjkRegion region);
    void appendRun(std::u16string_view text, const rtf::CharFormat& format, CjkRegion region);
    CjkRegion regionOf(std::u16string_view text, const rtf::CharFormat& format);
    void flushRun();
    Paragraph takeParagraph(const rtf::ParaFormat& format);
    int clampLevel(int level) const;
    void closeLevelsDeeperThan(int level);
    void closeOuterTable();
    Level& level(int level);

    DocumentWriter& m_writer;
    Table m_outerTable;           // rows of the table the main flow is in, handed over when it ends
    std::vector<Level> m_levels;

    std::vector<rtf::FontEntry> m_fonts;
    std::vector<QStringList> m_fontFamilies;
    QString m_link;
    bool m_inLink = false;

    // The run being gathered: text of equal format is joined before it reaches the paragraph.
    QString m_runText;
    rtf::CharFormat m_runSource;
    CjkRegion m_runRegion = CjkRegion::None;   // None: not East-Asian text
    QTextCharFormat m_runFormat;
    std::vector<Run> m_runs;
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

    bool m_finished = false;
};
