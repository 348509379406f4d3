#include "document/plaintextwriter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/appendinroom.h"
#include "document/insertedtext.h"
#include "document/notemarks.h"
#include "document/paragraphpieces.h"
#include "document/tablelayoutplan.h"
#include "textmodel/enginelimits.h"

PlainTextWriter::PlainTextWriter(TextOutput& out)
    : m_out(out), m_lines(out.form() == TextOutput::Form::Lines)
{
}

// Not decoded: the text shows no picture, only its place, which a search
// cannot run across.
QTextImageFormat PlainTextWriter::picture(const rtf::Picture&)
{
    return QTextImageFormat();
}

// --- The main flow ------------------------------------------------------

void PlainTextWriter::writeLines(QStringView text)
{
    if (!text.isEmpty())
        m_out.lines(text);
}

void PlainTextWriter::flowText(QStringView text)
{
    if (m_lines) {
        if (!text.isEmpty())
            m_out.flowLines(text, m_lineBreak);
        return;
    }
    splitAsInserted(text, [this](QStringView piece) { m_paragraph += piece; },
                    [this] { flowParagraphBreak(); });
}

namespace {

// m_line keeps its room table after table, for each cell's few words.
void appendToLine(QString& line, QStringView text)
{
    if (!appendInRoom(line, text))
        line.append(text);
}

void appendToLine(QString& line, char16_t c)
{
    appendToLine(line, QStringView(&c, 1));
}

// Copies a short text to the line's end in the one pass that shows it
// holds no character a line writes otherwise; false, the line unchanged,
// where it may hold one. Every such character lies below U+000E or from
// U+2028 on (insertedtext.h): a cell's few Latin words are copied here,
// eight at a time, and a tab or CJK text goes the long way.
bool appendPlainToLine(QString& line, QStringView text)
{
    constexpr qsizetype Short = 256;
    const qsizetype n = text.size();
    if (n > Short)
        return false;
    QString::DataPointer& d = line.data_ptr();
    if (d.needsDetach() || d.freeSpaceAtEnd() <= n) {
        line.reserve(2 * (line.size() + Short));
        if (d.needsDetach() || d.freeSpaceAtEnd() <= n)
            return false;
    }
    const char16_t* from = text.utf16();
    char16_t* const to = d.data() + d.size;
    qsizetype i = 0;
#if defined(__SSE2__)
    // c - 0x0E below 0x2028 - 0x0E, unsigned, as a signed compare of both
    // sides moved down by 0x8000.
    const __m128i first = _mm_set1_epi16(0x0E);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i bound = _mm_set1_epi16(static_cast<short>((0x2028 - 0x0E) ^ 0x8000));
    // The last eight end where the text does, over units already copied.
    for (; n >= 8 && i < n; i = std::min(i + 8, n)) {
        const qsizetype at = std::min(i, n - 8);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        const __m128i plain = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, first), flip), bound);
        if (_mm_movemask_epi8(plain) != 0xFFFF) {
            to[0] = 0;   // the line's end, which the copy began to overwrite
            return false;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = from[i];
        if (c < 0x0E || c >= 0x2028) {
            to[0] = 0;
            return false;
        }
        to[i] = c;
    }
    to[n] = 0;
    d.size += n;
    return true;
}

// Whether no cut can fall in a paragraph, which writeParagraphPieces then
// writes run by run as it stands: a unit weighs at most MostUnitWeight,
// and a run its start (paragraphlimit.h). Nearly every cell's paragraph
// is that short, and each was measured letter by letter. For a paragraph
// in no list, which leaves none of its runs out.
bool fitsWhole(const Paragraph& paragraph)
{
    constexpr qsizetype MostCharacters = LongestParagraph / (MostUnitWeight + RunCharacters);
    qsizetype characters = 0;
    for (const Run& run : paragraph.runs) {
        // A picture weighs one, less than a run of one character.
        characters += std::max<qsizetype>(1, run.text.size());
        if (characters >= MostCharacters)
            return false;
    }
    return true;
}

// A picture's run is its object mark alone: a text run is known as one
// without asking its format.
bool isPicture(const Run& run)
{
    return run.text.size() == 1 && run.text.front() == QChar::ObjectReplacementCharacter && run.format.isImageFormat();
}

// A note's mark prints as its text between brackets, once for its run:
// the document holds it as a fragment of its own.
QString printedMark(const Run& run, QStringView piece)
{
    if (piece.data() != run.text.constData())
        return QString();
    return u'[' + run.format.stringProperty(NoteMarkProperty) + u']';
}

// Whether a cut may fall in the paragraph: what it weighs (paragraphlimit.h)
// is at most a run's start for each run and MostUnitWeight for each unit,
// and only units of the large sets weigh more than
// MostUnitWeightBelowGlyphSets. Most paragraphs are far below the limit
// even so, and need not be weighed character by character.
bool mayReachLimit(const Paragraph& paragraph)
{
    qsizetype most = 0;
    qsizetype mostBelowGlyphSets = 0;
    for (const Run& run : paragraph.runs) {
        if (run.format.isImageFormat()) {
            ++most;
            ++mostBelowGlyphSets;
            continue;
        }
        most += RunCharacters + run.text.size() * MostUnitWeight;
        mostBelowGlyphSets += RunCharacters + run.text.size() * MostUnitWeightBelowGlyphSets;
    }
    if (most < LongestParagraph)
        return false;
    if (mostBelowGlyphSets >= LongestParagraph)
        return true;
    return std::any_of(paragraph.runs.begin(), paragraph.runs.end(), [](const Run& run) {
        return !run.format.isImageFormat() && holdsGlyphSetUnits(run.text);
    });
}

}  // namespace

void PlainTextWriter::flowRun(const Run& run, QStringView piece)
{
    if (m_lines && run.format.hasProperty(NoteMarkProperty))
        writeLines(printedMark(run, piece));
    else
        flowText(piece);
}

void PlainTextWriter::flowPicture()
{
    if (!m_lines)
        m_paragraph += QChar::ObjectReplacementCharacter;
}

void PlainTextWriter::flowLineBreak()
{
    if (m_lines)
        writeLines(u"\n");
    else
        m_paragraph += QChar::LineSeparator;
}

void PlainTextWriter::flowParagraphBreak()
{
    if (m_lines) {
        writeLines(u"\n");
        return;
    }
    m_out.paragraph(m_paragraph);
    m_paragraph.clear();
}

ListItemPlacement PlainTextWriter::placeListItem(const Paragraph& paragraph)
{
    ListItemPlacement placement = m_listNumbering.place(paragraph);
    if (placement.kind == ListItemPlacement::Kind::Drawn && placement.startsList)
        m_markers.add(placement.format);
    return placement;
}

void PlainTextWriter::paragraphPart(const std::vector<Run>& runs, QStringView runText, bool listText, bool runEnds)
{
    if (m_parts.isEmpty() && !m_kept.empty())
        releaseKept();
    for (const Run& run : runs)
        m_parts.add(run);
    if (!runText.isEmpty() || runEnds)
        m_parts.addText(runText, listText, runEnds);
}

// A cell's long paragraph stays where its parts are: brought back into
// memory, a cell of 200 MB took rtf2text to 879 MiB. The cell holds a run
// that stands for it, of one character, which the builder treats as the
// text runs it stands for: of no format, not a list's text.
std::vector<Run> PlainTextWriter::takeParagraphParts()
{
    const KeptRun& kept = m_kept.emplace_back(KeptRun{QString(QChar::ObjectReplacementCharacter), m_parts.keep()});
    return {Run{kept.standIn, QTextCharFormat(), false}};
}

const ParagraphParts::Kept* PlainTextWriter::keptOf(const Run& run) const
{
    for (const KeptRun& kept : m_kept)
        if (run.text.constData() == kept.standIn.constData())
            return &kept.kept;
    return nullptr;
}

bool PlainTextWriter::holdsKept(const Paragraph& paragraph) const
{
    return !m_kept.empty()
        && std::any_of(paragraph.runs.begin(), paragraph.runs.end(), [this](const Run& run) { return keptOf(run); });
}

// A run no one else holds stands in no cell: its paragraph is not read
// again, and once none is, the file is the next long paragraph's.
void PlainTextWriter::releaseKept()
{
    std::erase_if(m_kept, [](const KeptRun& kept) { return kept.standIn.isDetached(); });
    if (m_kept.empty())
        m_parts.releaseKept();
}

// As writeParagraphPieces, a kept paragraph's runs read from where they are
// kept through the same cuts; out.passOn(), where out has it, after each
// piece read.
template <class Out>
void PlainTextWriter::writePieces(const Paragraph& paragraph, Out& out)
{
    if (!holdsKept(paragraph)) {
        writeParagraphPieces(paragraph, out);
        return;
    }
    struct Stream final : ParagraphParts::Reader {
        ParagraphPieceStream<Out> pieces;
        Out& out;
        Run open;   // the run the last piece read leaves open
        bool isOpen = false;
        Stream(const Paragraph& paragraph, Out& o) : pieces(paragraph, o), out(o) {}
        void text(const Run& run, QStringView piece, bool ends) override
        {
            pieces.text(run, piece, ends);
            if constexpr (requires { out.passOn(); })
                out.passOn();
            isOpen = !ends;
            if (isOpen)
                open.listText = run.listText;
        }
        void picture(const Run& run) override { pieces.picture(run); }
    } stream(paragraph, out);
    for (const Run& run : paragraph.runs) {
        if (const ParagraphParts::Kept* kept = keptOf(run)) {
            m_parts.read(stream, *kept);
            // The run being read when the paragraph turned out a cell's ends with what was kept.
            if (stream.isOpen)
                stream.text(stream.open, QStringView(), true);
        } else {
            stream.pieces.run(run);
        }
    }
}

// Calls text(piece) with the list's text the file wrote, kept paragraphs' too.
template <class Text>
void PlainTextWriter::forEachListText(const Paragraph& paragraph, Text&& text)
{
    for (const Run& run : paragraph.runs) {
        if (const ParagraphParts::Kept* kept = keptOf(run)) {
            struct ListText final : ParagraphParts::Reader {
                Text& out;
                explicit ListText(Text& t) : out(t) {}
                void text(const Run& listRun, QStringView piece, bool) override
                {
                    if (listRun.listText)
                        out(piece);
                }
                void picture(const Run&) override {}
            } listText(text);
            m_parts.read(listText, *kept);
        } else if (run.listText) {
            text(QStringView(run.text));
        }
    }
}

void PlainTextWriter::paragraph(const Paragraph& paragraph)
{
    // A paragraph with parts aside is too long to be a line of the last one.
    const FlowLines::Place place = m_flowLines.place(paragraph, m_parts.length());
    if (place != FlowLines::Place::Line || !m_parts.isEmpty()) {
        writeFlowParagraph(paragraph, place == FlowLines::Place::NewBlock, &m_parts);
        return;
    }
    flowLineBreak();
    for (const Run& run : paragraph.runs) {
        if (run.format.isImageFormat())
            flowPicture();
        else
            flowRun(run, run.text);
    }
}

void PlainTextWriter::writeFlowParagraph(const Paragraph& paragraph, bool newParagraph, ParagraphParts* parts)
{
    if (parts && parts->isEmpty())
        parts = nullptr;
    if (newParagraph)
        flowParagraphBreak();
    if (paragraph.list.id != 0) {
        const ListItemPlacement placement = placeListItem(paragraph);
        switch (placement.kind) {
        case ListItemPlacement::Kind::Drawn:
            if (m_lines)
                writeLines(m_markers.next(placement.list));
            break;
        case ListItemPlacement::Kind::NumberAsText:
        case ListItemPlacement::Kind::BulletAsText:
            flowText(QString(placement.marker + u'\t'));
            break;
        case ListItemPlacement::Kind::FileText:
            if (parts) {
                struct ListText final : ParagraphParts::Reader {
                    PlainTextWriter& writer;
                    explicit ListText(PlainTextWriter& w) : writer(w) {}
                    void text(const Run& run, QStringView piece, bool) override
                    {
                        if (run.listText)
                            writer.flowText(piece);
                    }
                    void picture(const Run&) override {}
                } listText(*this);
                parts->read(listText);
            }
            for (const Run& run : paragraph.runs)
                if (run.listText)
                    flowText(run.text);
            break;
        }
    }
    struct Pieces {
        PlainTextWriter& writer;
        void text(const Run& run, QStringView piece) { writer.flowRun(run, piece); }
        void picture(const Run&) { writer.flowPicture(); }
        void continueParagraph() { writer.flowParagraphBreak(); }
    } pieces{*this};
    if (!parts) {
        if (!holdsKept(paragraph) && !mayReachLimit(paragraph)) {
            for (const Run& run : paragraph.runs) {
                if (run.listText && paragraph.list.id != 0)
                    continue;
                if (run.format.isImageFormat())
                    flowPicture();
                else
                    flowRun(run, run.text);
            }
            return;
        }
        writePieces(paragraph, pieces);
        return;
    }
    struct Stream final : ParagraphParts::Reader {
        ParagraphPieceStream<Pieces> pieces;
        Stream(const Paragraph& paragraph, Pieces& out) : pieces(paragraph, out) {}
        void text(const Run& run, QStringView piece, bool ends) override { pieces.text(run, piece, ends); }
        void picture(const Run& run) override { pieces.picture(run); }
    } stream(paragraph, pieces);
    parts->read(stream);
    parts->clear();
    for (const Run& run : paragraph.runs)
        stream.pieces.run(run);
}

// The table follows the flow's last paragraph; its rows are lines of their
// own, and Qt keeps an empty paragraph after it.
void PlainTextWriter::beginTable()
{
    m_tableBegun = true;
    if (!m_lines) {
        m_out.paragraph(m_paragraph);
        m_paragraph.clear();
    }
}

void PlainTextWriter::writeTableRows(std::span<const Row> rows, const TableLayoutPlan& plan)
{
    if (m_lines) {
        m_line.truncate(0);
        m_line += u'\n';
        if (!writeTableLines(rows, plan)) {
            tableText(m_table, rows, plan);
            m_table.writeLines(m_line, u"\n", m_markers);
        }
        writeLines(m_line);
    } else if (!writeKeptTableParagraphs(rows, plan)) {
        tableText(m_table, rows, plan);
        m_table.forEachParagraph([this](QStringView paragraph) { m_out.paragraph(paragraph); });
    }
}

size_t PlainTextWriter::tableRows(Table& rows)
{
    if (m_holdingRows)
        return 0;
    size_t written = 0;
    for (const Row& row : rows.rows) {
        if (!StreamedRows::canGoAhead(row) || !m_streamedRows.add(row)) {
            m_holdingRows = true;
            break;
        }
        if (!m_tableBegun)
            beginTable();
        // A row that can go ahead merges nothing: what its plan holds
        // follows from its shape alone.
        const std::span<const Row> alone(&row, 1);
        if (m_streamedRows.lastShape() != m_plannedShape) {
            planTableLayout(alone, m_plan);
            m_plannedShape = m_streamedRows.lastShape();
        }
        writeTableRows(alone, m_plan);
        ++written;
    }
    return written;
}

void PlainTextWriter::table(const Table& table)
{
    if (table.rows.empty() && !m_tableBegun)
        return;
    if (!m_tableBegun)
        beginTable();
    planTableLayout(table, m_plan, m_streamedRows.written());
    m_plannedShape = NoShape;
    const TableLayoutPlan& plan = m_plan;
    if (!table.rows.empty())
        writeTableRows(table.rows, plan);
    if (m_lines) {
        writeLines(u"\n");
    } else {
        // The rows written ahead were a grid of their own; the empty cells the
        // whole table's grid fills them up with are paragraphs too.
        for (size_t i = 0; i < plan.fillersOfWritten.size(); ++i)
            for (size_t k = 0; k < size_t(plan.fillersOfWritten[i]) * m_streamedRows.count(i); ++k)
                m_out.paragraph(QStringView());
    }
    for (size_t i = 0; i < plan.overflow.size(); ++i)
        writeFlowParagraph(plan.overflow[i], i > 0);
    m_flowLines.tableWritten(plan.overflow.empty());
    m_streamedRows.clear();
    m_tableBegun = false;
    m_holdingRows = false;
}

// The document writer puts a rule before the notes, a paragraph holding only
// a picture, and each note paragraph after it; a note's paragraphs after its
// first, and the pieces of one cut at the paragraph limit, go on its line
// after a space.
void PlainTextWriter::note(const Note& note)
{
    if (!m_notesBegun) {
        m_notesBegun = true;
        if (m_lines) {
            writeLines(u"\n");
        } else {
            m_out.paragraph(m_paragraph);
            m_paragraph = QString(QChar::ObjectReplacementCharacter);
        }
    }
    struct Pieces {
        PlainTextWriter& writer;
        void text(const Run& run, QStringView piece) { writer.flowRun(run, piece); }
        void picture(const Run&) { writer.flowPicture(); }
        void continueParagraph()
        {
            if (writer.m_lines)
                writer.writeLines(u" ");
            else
                writer.flowParagraphBreak();
        }
    } pieces{*this};
    m_lineBreak = u' ';
    for (size_t i = 0; i < note.paragraphs.size(); ++i) {
        if (i == 0 || !m_lines)
            flowParagraphBreak();
        else
            writeLines(u" ");
        writeParagraphPieces(note.paragraphs[i], pieces);
    }
    m_lineBreak = u'\n';
    m_flowLines.notesWritten();
}

void PlainTextWriter::finish()
{
    if (!m_lines)
        m_out.paragraph(m_paragraph);
}

// --- Tables ---------------------------------------------------------------

namespace {

// What a table's lines gather of a kept cell before they go out.
constexpr qsizetype PassedOnLength = 1 << 20;

// Whether the table's cells are none merged and hold only paragraphs in no
// list: the text table would hold each cell's paragraphs as they are.
bool holdsOnlyPlainCells(std::span<const Row> rows, const TableLayoutPlan& plan)
{
    if (!plan.merges.empty())
        return false;
    for (int r = 0; r < int(rows.size()); ++r) {
        for (const GridPlace& place : plan.grid.row(r))
            if (place.span == 0)
                return false;
        for (const Cell& cell : rows[size_t(r)].cells)
            for (const CellItem& item : cell.items)
                if (item.table || item.paragraph.list.id != 0)
                    return false;
    }
    return true;
}

}  // namespace

// A table whose cells are none merged and hold only paragraphs in no list
// goes to its lines straight from its rows, as TextTable::writeLines would
// write it: its cells' text table cost a copy of every cell's text. False,
// having written nothing, for any other table.
bool PlainTextWriter::writeTableLines(std::span<const Row> rows, const TableLayoutPlan& plan)
{
    if (!holdsOnlyPlainCells(rows, plan))
        return false;
    // A cell's paragraphs, and the pieces inserted breaks cut them into,
    // are written a space apart, and one that writes nothing takes its
    // space back.
    struct CellLine {
        QString& out;
        PlainTextWriter& writer;
        bool wroteSomething = false;
        qsizetype before = 0;
        qsizetype start = 0;
        void begin()
        {
            before = out.size();
            if (wroteSomething)
                appendToLine(out, u' ');
            start = out.size();
        }
        void end()
        {
            if (out.size() == start)
                out.truncate(before);
            else
                wroteSomething = true;
        }
        void text(const Run& run, QStringView piece)
        {
            if (run.format.hasProperty(NoteMarkProperty)) {
                appendAsLine(out, printedMark(run, piece));
                return;
            }
            // Most text holds no break, nor anything a line writes otherwise.
            if (appendPlainToLine(out, piece))
                return;
            if (!hasLineSpecial(piece)) {
                appendToLine(out, piece);
                return;
            }
            splitAsInserted(piece, [this](QStringView text) { appendAsLine(out, text); },
                            [this] {
                                end();
                                begin();
                            });
        }
        void picture(const Run&) {}
        void continueParagraph()
        {
            end();
            begin();
        }
        // A kept cell's text goes out as it is read, not gathered whole,
        // once its piece has text and so keeps its place.
        void passOn()
        {
            if (out.size() < PassedOnLength || out.size() == start)
                return;
            writer.writeLines(out);
            out.truncate(0);
            before = start = -1;
        }
    };
    for (int r = 0; r < int(rows.size()); ++r) {
        if (r > 0)
            appendToLine(m_line, u'\n');
        const Row& row = rows[size_t(r)];
        const size_t cells = std::min(row.cells.size(), plan.grid.row(r).size());
        for (size_t c = 0; c < cells; ++c) {
            if (c > 0)
                appendToLine(m_line, u'\t');
            CellLine line{m_line, *this};
            for (const CellItem& item : row.cells[c].items) {
                line.begin();
                if (holdsKept(item.paragraph) || !fitsWhole(item.paragraph)) {
                    writePieces(item.paragraph, line);
                } else {
                    for (const Run& run : item.paragraph.runs) {
                        if (isPicture(run))
                            line.picture(run);
                        else
                            line.text(run, run.text);
                    }
                }
                line.end();
            }
        }
    }
    return true;
}

// The paragraphs of a table of plain cells that holds a kept one, as the
// text table would hand them out, each cell's in the grid's order and an
// empty one for each place no cell covers: the kept cell is read as its
// paragraphs go out, not held in the table. False, having written nothing,
// for any other table.
bool PlainTextWriter::writeKeptTableParagraphs(std::span<const Row> rows, const TableLayoutPlan& plan)
{
    if (m_kept.empty())
        return false;
    bool holdsAnyKept = false;
    for (const Row& row : rows)
        for (const Cell& cell : row.cells)
            for (const CellItem& item : cell.items)
                holdsAnyKept = holdsAnyKept || holdsKept(item.paragraph);
    if (!holdsAnyKept || !holdsOnlyPlainCells(rows, plan))
        return false;
    struct CellParagraphs {
        TextOutput& out;
        QString& paragraph;
        void next()
        {
            out.paragraph(paragraph);
            paragraph.truncate(0);
        }
        void text(const Run&, QStringView piece)
        {
            splitAsInserted(piece, [this](QStringView text) { paragraph += text; }, [this] { next(); });
        }
        void picture(const Run&) { paragraph += QChar::ObjectReplacementCharacter; }
        void continueParagraph() { next(); }
    } out{m_out, m_line};
    m_line.truncate(0);
    for (int r = 0; r < int(rows.size()); ++r) {
        const Row& row = rows[size_t(r)];
        const std::span<const GridPlace> placed = plan.grid.row(r);
        const size_t cells = std::min(row.cells.size(), placed.size());
        size_t c = 0;
        for (int column = 0; column < plan.grid.columns(); ++column) {
            if (c < cells && placed[c].first == column) {
                const std::vector<CellItem>& items = row.cells[c].items;
                for (size_t i = 0; i < items.size(); ++i) {
                    if (i > 0)
                        out.next();
                    writePieces(items[i].paragraph, out);
                }
                ++c;
            }
            out.next();
        }
    }
    return true;
}

void PlainTextWriter::tableText(TextTable& text, std::span<const Row> rows, const TableLayoutPlan& plan)
{
    text.reset(int(rows.size()), plan.grid.columns());
    for (int r = 0; r < int(rows.size()); ++r) {
        const Row& row = rows[size_t(r)];
        const std::span<const GridPlace> placed = plan.grid.row(r);
        const size_t cells = std::min(row.cells.size(), placed.size());
        for (size_t c = 0; c < cells; ++c) {
            std::vector<TextItem>& into = text.cellAt(r, placed[c].first).items;
            if (placed[c].span != 0) {
                writeCellItems(into, row.cells[c].items);
                continue;
            }
            // A merged cell of no width: what it holds goes on in the cell it shares.
            for (const CellItem& item : row.cells[c].items) {
                if (item.table)
                    writeNestedTable(into, *item.table);
                else if (!item.paragraph.runs.empty())
                    writeCellParagraph(into, item.paragraph, false);
            }
        }
        for (const int column : plan.fillerColumns(r))
            text.cellAt(r, column).filler = true;
    }
    for (const CellMerge& merge : plan.merges)
        text.merge(merge.row, merge.column, merge.rows, merge.columns);
}

void PlainTextWriter::writeCellItems(std::vector<TextItem>& into, const std::vector<CellItem>& items)
{
    bool reuse = true;   // a new cell comes with one empty paragraph
    for (const CellItem& item : items) {
        if (item.table) {
            reuse = writeNestedTable(into, *item.table);
        } else {
            writeCellParagraph(into, item.paragraph, reuse);
            reuse = false;
        }
    }
}

void PlainTextWriter::writeCellParagraph(std::vector<TextItem>& into, const Paragraph& paragraph, bool reuseParagraph)
{
    if (!reuseParagraph)
        into.emplace_back();
    struct Pieces {
        std::vector<TextItem>& into;
        void append(QStringView text)
        {
            splitAsInserted(text, [this](QStringView piece) { into.back().block.text += piece; },
                            [this] { into.emplace_back(); });
        }
        bool lines;
        void text(const Run& run, QStringView piece)
        {
            if (lines && run.format.hasProperty(NoteMarkProperty))
                into.back().block.text += printedMark(run, piece);
            else
                append(piece);
        }
        void picture(const Run&) { into.back().block.text += QChar::ObjectReplacementCharacter; }
        void continueParagraph() { into.emplace_back(); }
    } pieces{into, m_lines};
    if (paragraph.list.id != 0) {
        const ListItemPlacement placement = placeListItem(paragraph);
        switch (placement.kind) {
        case ListItemPlacement::Kind::Drawn:
            into.back().block.list = placement.list;
            break;
        case ListItemPlacement::Kind::NumberAsText:
        case ListItemPlacement::Kind::BulletAsText:
            pieces.append(QString(placement.marker + u'\t'));
            break;
        case ListItemPlacement::Kind::FileText:
            forEachListText(paragraph, [&pieces](QStringView text) { pieces.append(text); });
            break;
        }
    }
    writePieces(paragraph, pieces);
}

bool PlainTextWriter::writeNestedTable(std::vector<TextItem>& into, const Table& table)
{
    if (table.rows.empty())
        return true;
    const TableLayoutPlan plan = planTableLayout(table);
    TextItem nested;
    nested.table = std::make_unique<TextTable>();
    tableText(*nested.table, table.rows, plan);
    into.push_back(std::move(nested));
    into.emplace_back();   // the paragraph Qt keeps after a table
    for (size_t i = 0; i < plan.overflow.size(); ++i)
        writeCellParagraph(into, plan.overflow[i], i == 0);
    return plan.overflow.empty();
}
