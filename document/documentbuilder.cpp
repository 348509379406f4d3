#include "document/documentbuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "document/appendinroom.h"
#include "document/documentwriter.h"
#include "document/formatmapping.h"
#include "document/notemarks.h"
#include "textmodel/enginelimits.h"
#include "textmodel/listmarker.h"

namespace {

QByteArray formatKey(const rtf::CharFormat& f, const QString& link)
{
    QByteArray key;
    key.reserve(64 + link.size() * 2);
    auto add = [&key](qint64 v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(f.font);
    add(f.halfPoints);
    add((f.bold << 0) | (f.italic << 1) | (f.strike << 2) | (f.doubleStrike << 3) | (f.caps << 4)
        | (f.smallCaps << 5) | (f.outline << 6) | (f.shadow << 7) | (int(f.underline) << 8)
        | (int(f.vertical) << 16));
    add(f.raiseHalfPoints);
    add(f.spacingTwips);
    add(f.foreground.rgb);
    add(f.background.rgb);
    key.append(reinterpret_cast<const char*>(link.constData()), link.size() * 2);
    return key;
}

// Whether two paragraph formats make the same block format. A table's
// cells nearly all repeat the format of the one before, and a format is
// large: those compare equal as bytes, but for the list's texts, which are
// views, and the tab slots past the stops set, which the block format never
// reads (a cell mostly sets none of its 32). Formats that differ mostly
// differ in a few fields looked at first. As values where only their padding
// may differ.
bool sameBlockSource(const rtf::ParaFormat& a, const rtf::ParaFormat& b)
{
    if (a.tableLevel != b.tableLevel || a.tabCount != b.tabCount || a.spaceAfterTwips != b.spaceAfterTwips
        || a.list.listId != b.list.listId)
        return false;
    static_assert(std::is_trivially_copyable_v<rtf::ParaFormat> && std::is_standard_layout_v<rtf::ParaFormat>
                  && std::is_standard_layout_v<rtf::ListInfo>);
    constexpr size_t tabsBegin = offsetof(rtf::ParaFormat, tabs);
    constexpr size_t listBegin = offsetof(rtf::ParaFormat, list);
    constexpr size_t textsBegin = listBegin + offsetof(rtf::ListInfo, prefix);
    constexpr size_t textsEnd = listBegin + offsetof(rtf::ListInfo, suffix) + sizeof(std::u16string_view);
    static_assert(tabsBegin + sizeof(rtf::ParaFormat::tabs) <= listBegin && offsetof(rtf::ListInfo, suffix) > offsetof(rtf::ListInfo, prefix));
    const size_t tabs = std::min<size_t>(a.tabCount, rtf::ParaFormat::MaxTabs);
    const auto* x = reinterpret_cast<const std::byte*>(&a);
    const auto* y = reinterpret_cast<const std::byte*>(&b);
    if (std::memcmp(x, y, tabsBegin + tabs * sizeof(rtf::TabStop)) == 0
        && std::memcmp(x + listBegin, y + listBegin, textsBegin - listBegin) == 0
        && std::memcmp(x + textsEnd, y + textsEnd, sizeof(rtf::ParaFormat) - textsEnd) == 0)
        return true;
    rtf::ParaFormat first = a;
    rtf::ParaFormat second = b;
    first.list.prefix = second.list.prefix = {};
    first.list.suffix = second.list.suffix = {};
    return first == second;
}

// How many emptied cells (and their paragraphs' run vectors) are kept for
// the next table's: a table's worth of most documents, not all of the
// longest table's, which stays freed.
constexpr size_t SpareCells = 4096;
constexpr size_t SpareRows = 1024;

QString made(QStringView text)
{
    return text.toString();
}

QString made(QLatin1String text)
{
    return QString(text);
}

// Most runs are one text: made to its size, not grown to it.
template <class Text>
void appendTo(QString& to, Text text)
{
    if (appendInRoom(to, text))
        return;
    if (to.isEmpty())
        to = made(text);
    else
        to.append(text);
}

QStringView view(std::u16string_view text)
{
    return QStringView(text.data(), qsizetype(text.size()));
}

void emptyKeepingRoom(QString& text)
{
    QString::DataPointer& d = text.data_ptr();
    if (d.needsDetach()) {
        text.resize(0);
        return;
    }
    d.size = 0;
    *d.data() = 0;
}

// Whether the format gives any class of characters formatting of its own.
// Asked of every text: its bytes are compared, which a struct without
// padding allows, where the members one by one took most of the time a
// short text took here.
bool givesClassesFormats(const rtf::CharFormat& format)
{
    static_assert(std::has_unique_object_representations_v<decltype(format.associated)>);
    static constexpr decltype(format.associated) none{};
    return std::memcmp(format.associated.data(), none.data(), sizeof none) != 0;
}

// Spare strings kept for the text of runs to come, and the longest kept:
// a table's cells hold a few words each.
constexpr size_t SpareTexts = 1024;
constexpr qsizetype LongestSpareText = 256;

// A paragraph longer than this goes to a writer that takes parts of it as
// it is read: a few megabytes held, where a file may have a gigabyte in one.
constexpr qsizetype LongestHeldParagraph = 1 << 20;

}  // namespace

DocumentBuilder::DocumentBuilder(DocumentWriter& writer)
    : m_writer(writer),
      m_characterFormats(writer.wantsCharacterFormats()),
      m_joinsRuns(!m_characterFormats),
      m_handsOverRows(writer.takesTableRows()),
      m_handsOverParts(writer.takesParagraphParts())
{
}

void DocumentBuilder::fontTable(std::span<const rtf::FontEntry> fonts)
{
    m_fonts.assign(fonts.begin(), fonts.end());
    m_fontFamilies.clear();
    m_fontFamilies.reserve(fonts.size());
    for (const auto& font : fonts)
        m_fontFamilies.push_back(fontFamilies(font));
    m_haveLast = false;
    m_formatCache.clear();
}

void DocumentBuilder::documentDefaults(const rtf::DocumentDefaults& defaults)
{
    // Tab stops past a paragraph's own fall on multiples of \deftab.
    m_writer.setTabStopDistance(twipsToPixels(defaults.defaultTabTwips));
    m_defaults = defaults;
}

const QTextCharFormat& DocumentBuilder::charFormatFor(const rtf::CharFormat& source, CjkRegion region)
{
    if (m_haveLast && region == m_lastSourceRegion && source == m_lastSource)
        return m_lastFormat;
    QByteArray key = formatKey(source, m_inLink ? m_link : QString());
    key.append(char(region));
    auto it = m_formatCache.find(key);
    if (it == m_formatCache.end()) {
        QTextCharFormat format = toCharFormat(source, m_fontFamilies);
        if (region != CjkRegion::None) {
            const bool known = source.font >= 0 && size_t(source.font) < m_fonts.size();
            format.setFontFamilies(eastAsianFontFamilies(known ? &m_fonts[size_t(source.font)] : nullptr, region));
        }
        if (m_inLink) {
            format.setAnchor(true);
            format.setAnchorHref(m_link);
            if (source.underline == rtf::Underline::None)
                format.setFontUnderline(true);
            if (source.foreground.isAutomatic())
                format.setForeground(QColor(0x05, 0x63, 0xC1));
        }
        it = m_formatCache.insert(key, format);
    }
    m_lastSource = source;
    m_lastSourceRegion = region;
    m_lastFormat = it.value();
    m_haveLast = true;
    return m_lastFormat;
}

void DocumentBuilder::text(std::u16string_view text, const rtf::CharFormat& format)
{
    if (text.empty())
        return;
    m_glyphSetUnits += qsizetype(text.size());
    // Where every class looks alike, as in most text, the text stays one
    // run: with any East-Asian text in it, its Latin letters take the named
    // font before the CJK face, as they would in the named font itself.
    // The text is read front to back first: it was written on the reader's
    // core, and a forward pass lets its lines stream in before passed()
    // looks at its end.
    const auto whole = [this, text](const rtf::CharFormat& shown) {
        const bool eastAsian = findDouble(text) < text.size();
        m_classes.passed(text);
        appendRun(view(text), shown, eastAsian ? regionOf(text, shown) : CjkRegion::None);
    };
    if (format.charClass == rtf::CharClass::Unmarked && !givesClassesFormats(format)) {
        whole(format);
        return;
    }
    const rtf::CharFormat own = format.forClass(rtf::CharClass::Unmarked);
    if (format.forClass(rtf::CharClass::Low) == own && format.forClass(rtf::CharClass::High) == own
        && format.forClass(rtf::CharClass::Double) == own
        && (format.forClass(rtf::CharClass::RightToLeft) == own || !m_classes.givesRightToLeft(text, format.charClass))) {
        whole(own);
        return;
    }
    m_classes.split(text, format.charClass, [&](std::u16string_view part, rtf::CharClass charClass) {
        const rtf::CharFormat shown = format.forClass(charClass);
        appendRun(view(part), shown, charClass == rtf::CharClass::Double ? regionOf(part, shown) : CjkRegion::None);
    });
}

void DocumentBuilder::asciiText(std::u16string_view text, const rtf::CharFormat& format)
{
    // No ASCII character is East-Asian: where every class looks alike, the
    // text is one run without a look for any.
    if (text.empty())
        return;
    if (format.charClass == rtf::CharClass::Unmarked && !givesClassesFormats(format)) {
        m_classes.passed(text);
        appendRun(view(text), format, CjkRegion::None);
        return;
    }
    this->text(text, format);
}

void DocumentBuilder::asciiBytes(std::string_view text, const rtf::CharFormat& format)
{
    if (text.empty())
        return;
    if (format.charClass == rtf::CharClass::Unmarked && !givesClassesFormats(format)) {
        // What passed() keeps of ASCII is whether a character above a
        // space came: the last one stands for the text.
        for (size_t i = text.size(); i > 0; --i) {
            if (static_cast<uint8_t>(text[i - 1]) > ' ') {
                const char16_t last = static_cast<uint8_t>(text[i - 1]);
                m_classes.passed(std::u16string_view(&last, 1));
                break;
            }
        }
        appendRun(QLatin1String(text.data(), qsizetype(text.size())), format, CjkRegion::None);
        return;
    }
    Sink::asciiBytes(text, format);
}

template <class Text>
void DocumentBuilder::appendRun(Text text, const rtf::CharFormat& format, CjkRegion region)
{
    const bool runOpen = m_runText.size() > m_runStart || m_runHandedOver;
    if (runOpen && !(region == m_runRegion && format == m_runSource))
        endRun();
    if (m_runText.size() == m_runStart && !m_runHandedOver) {
        m_runSource = format;
        m_runRegion = region;
        if (m_characterFormats)
            m_runFormat = charFormatFor(format, region);
        // Most runs are one piece of text: made to its size, not grown to
        // it. Joined runs go on in the string of those before them.
        if (m_joinsRuns)
            appendTo(m_runText, text);
        else
            m_runText = made(text);
    } else {
        appendTo(m_runText, text);
    }
    if (m_handsOverParts && !m_inNote && m_runsLength + m_runText.size() >= LongestHeldParagraph)
        handOverParagraphPart();
}

void DocumentBuilder::handOverParagraphPart()
{
    unjoinAll();
    pushJoined();
    m_writer.paragraphPart(m_runs, m_runText, m_runSource.listText, false);
    m_runs.clear();
    m_runsLength = 0;
    m_runText.clear();
    m_partsHandedOver = true;
    m_runHandedOver = true;
}

void DocumentBuilder::takeBackParagraphParts()
{
    if (!m_partsHandedOver)
        return;
    std::vector<Run> runs = m_writer.takeParagraphParts();
    m_glyphSetUnits = m_runsLength + m_runText.size();
    runs.insert(runs.end(), std::make_move_iterator(m_runs.begin()), std::make_move_iterator(m_runs.end()));
    m_runs = std::move(runs);
    m_partsHandedOver = false;
}

CjkRegion DocumentBuilder::regionOf(std::u16string_view text, const rtf::CharFormat& format)
{
    CjkRegion region = cjkRegionOfLanguage(format.eastAsianLanguage);
    if (region == CjkRegion::None)
        region = cjkRegionOfLanguage(format.language);
    if (region == CjkRegion::None && format.font >= 0 && size_t(format.font) < m_fonts.size())
        region = cjkRegionOfCodePage(m_fonts[size_t(format.font)].codePage);
    if (region == CjkRegion::None)
        region = cjkRegionOfText(text);
    if (region != CjkRegion::None)
        m_lastRegion = region;
    return m_lastRegion;
}

// A run's end, where the next run may be joined to it. Only while no cut
// can fall in the paragraph: where one falls depends on where its runs end
// (paragraphpieces.h), each weighing more at its start, and each unit at
// most MostUnitWeight, or MostUnitWeightBelowGlyphSets where it is the
// reader's ASCII (paragraphlimit.h). A paragraph that may
// reach its limit gets its joined runs back as they were; one kept aside in
// parts is past it.
void DocumentBuilder::endRun()
{
    if (m_joinsRuns && !m_runHandedOver && !m_partsHandedOver) {
        const qsizetype runs = qsizetype(m_runs.size() + m_joinedEnds.size()) + m_joinedAway + 1;
        const qsizetype units = m_runsLength + m_runText.size();
        const qsizetype most = units * MostUnitWeightBelowGlyphSets
            + std::min(m_glyphSetUnits, units) * (MostUnitWeight - MostUnitWeightBelowGlyphSets) + runs * RunCharacters;
        if (most >= LongestParagraph) {
            unjoinAll();
        } else if (m_runText.size() > m_runStart) {
            // The list's text stays a run of its own: a list may leave it out.
            if (m_runStart > 0 && m_runSource.listText != m_joinedListText)
                pushJoined();
            m_joinedListText = m_runSource.listText;
            m_runStart = m_runText.size();
            m_joinedEnds.push_back(m_runStart);
            return;
        }
    }
    pushJoined();
    pushRun();
}

void DocumentBuilder::unjoin()
{
    if (m_runStart == 0)
        return;
    qsizetype start = 0;
    for (const qsizetype end : m_joinedEnds) {
        m_runs.push_back(Run{m_runText.sliced(start, end - start), QTextCharFormat(), m_joinedListText});
        start = end;
    }
    m_runsLength += m_runStart;
    m_runText.remove(0, m_runStart);
    m_runStart = 0;
    m_joinedEnds.clear();
}

void DocumentBuilder::unjoinAll()
{
    unjoin();
    if (m_joinedRuns.empty())
        return;
    std::vector<Run> runs;
    runs.reserve(m_runs.size() + size_t(m_joinedAway));
    size_t next = 0;   // in m_joinedRuns
    for (size_t i = 0; i < m_runs.size(); ++i) {
        Run& run = m_runs[i];
        if (next >= m_joinedRuns.size() || size_t(m_joinedRuns[next]) != i) {
            runs.push_back(std::move(run));
            continue;
        }
        const qsizetype count = m_joinedRuns[next + 1];
        qsizetype start = 0;
        for (qsizetype k = 0; k < count; ++k) {
            const qsizetype end = m_joinedRuns[next + 2 + size_t(k)];
            runs.push_back(Run{run.text.sliced(start, end - start), QTextCharFormat(), run.listText});
            start = end;
        }
        next += 2 + size_t(count);
    }
    m_runs = std::move(runs);
    m_joinedRuns.clear();
    m_joinedAway = 0;
}

void DocumentBuilder::pushJoined()
{
    if (m_joinedEnds.size() > 1) {
        m_joinedRuns.push_back(qsizetype(m_runs.size()));
        m_joinedRuns.push_back(qsizetype(m_joinedEnds.size()));
        m_joinedRuns.insert(m_joinedRuns.end(), m_joinedEnds.begin(), m_joinedEnds.end());
        m_joinedAway += qsizetype(m_joinedEnds.size()) - 1;
    }
    m_joinedEnds.clear();
    if (m_runStart == 0)
        return;
    m_runsLength += m_runStart;
    if (m_runStart == m_runText.size()) {
        m_runs.push_back(Run{std::move(m_runText), QTextCharFormat(), m_joinedListText});
        m_runText = QString();
    } else {
        m_runs.push_back(Run{m_runText.first(m_runStart), QTextCharFormat(), m_joinedListText});
        m_runText.remove(0, m_runStart);
    }
    m_runStart = 0;
}

// Ends the run being gathered and puts what is joined into m_runs.
void DocumentBuilder::flushRun()
{
    endRun();
    pushJoined();
}

void DocumentBuilder::pushRun()
{
    if (m_runHandedOver) {
        m_writer.paragraphPart({}, m_runText, m_runSource.listText, true);
        m_runText.clear();
        m_runHandedOver = false;
        return;
    }
    if (m_runText.isEmpty())
        return;
    m_runsLength += m_runText.size();
    m_runs.push_back(Run{std::move(m_runText), m_runFormat, m_runSource.listText});
    m_runText = QString();
}

void DocumentBuilder::picture(const rtf::Picture& picture, const rtf::CharFormat& format)
{
    flushRun();
    QTextImageFormat image = m_writer.picture(picture);
    if (m_characterFormats)
        image.merge(charFormatFor(format, CjkRegion::None));
    m_runs.push_back(Run{QString(QChar::ObjectReplacementCharacter), image});
    ++m_runsLength;
    ++m_glyphSetUnits;
}

void DocumentBuilder::linkStart(std::u16string_view target)
{
    flushRun();
    m_link = QString::fromUtf16(target.data(), qsizetype(target.size())).trimmed();
    m_inLink = !m_link.isEmpty();
    m_haveLast = false;
}

void DocumentBuilder::linkEnd()
{
    flushRun();
    m_inLink = false;
    m_link.clear();
    m_haveLast = false;
}

Paragraph DocumentBuilder::takeParagraph(const rtf::ParaFormat& format)
{
    Paragraph paragraph;
    takeParagraph(format, paragraph);
    return paragraph;
}

// Into a paragraph made in its place: a cell's would otherwise be moved
// twice, and a QTextFormat has no move, only a copy.
void DocumentBuilder::takeParagraph(const rtf::ParaFormat& format, Paragraph& paragraph)
{
    flushRun();
    m_classes.startParagraph();
    if (!m_haveLastPara || !sameBlockSource(format, m_lastParaSource)) {
        // Documents of many short tables go round a few formats, their
        // cells' and those of the paragraphs between the tables: the last
        // few are kept too.
        const auto earlier = std::find_if(m_earlierParas.begin(), m_earlierParas.begin() + m_earlierParaCount,
                                          [&format](const EarlierPara& e) { return sameBlockSource(format, e.source); });
        if (earlier != m_earlierParas.begin() + m_earlierParaCount) {
            std::swap(m_lastParaSource, earlier->source);
            std::swap(m_lastBlockFormat, earlier->block);
        } else {
            if (m_haveLastPara) {
                size_t slot = m_earlierParaCount;
                if (slot < m_earlierParas.size()) {
                    ++m_earlierParaCount;
                } else {
                    slot = m_nextEarlierPara;
                    m_nextEarlierPara = (m_nextEarlierPara + 1) % m_earlierParas.size();
                }
                m_earlierParas[slot] = EarlierPara{m_lastParaSource, m_lastBlockFormat};
            }
            m_lastParaSource = format;
            m_lastBlockFormat = toBlockFormat(format);
        }
        m_haveLastPara = true;
    }
    if (m_joinsRuns && m_runText.isEmpty() && m_runText.capacity() == 0 && !m_spareTexts.empty()) {
        m_runText.swap(m_spareTexts.back());
        m_spareTexts.pop_back();
    }
    // The last format is the paragraph's own, its list's texts included.
    m_lastParaSource.list = format.list;
    paragraph.runs = std::move(m_runs);
    paragraph.format = m_lastBlockFormat;
    if (m_characterFormats)
        paragraph.mark = m_runFormat;
    m_runs.clear();
    m_joinedRuns.clear();
    m_joinedAway = 0;
    if (!m_spareRuns.empty()) {
        m_runs.swap(m_spareRuns.back());
        m_spareRuns.pop_back();
    }
    m_runsLength = 0;
    m_glyphSetUnits = m_runText.size();
    // The parts handed over go before these runs, in the writer's paragraph().
    if (!m_inNote)
        m_partsHandedOver = false;
    if (m_runsHoldMarks)
        paragraph.format.setProperty(HoldsNoteMarksProperty, true);
    // Without character formats every text run has the format a paragraph
    // is made with, as m_runFormat has: the mark is found only where runs
    // have formats of their own.
    if (m_characterFormats) {
        for (const Run& run : paragraph.runs) {
            if (!run.listText && !run.format.isImageFormat()
                && !(m_runsHoldMarks && run.format.hasProperty(NoteMarkProperty))) {
                paragraph.mark = run.format;
                break;
            }
        }
    }
    m_runsHoldMarks = false;
    const rtf::ListInfo& list = format.list;
    if (list.listId != 0 && list.style != rtf::ListStyle::None) {
        paragraph.list.id = list.listId;
        paragraph.list.level = list.level;
        paragraph.list.style = list.style;
        paragraph.list.startAt = list.startAt;
        // The reader's strings live only as long as the read; rows may be written after it.
        const QStringView prefix(list.prefix.data(), qsizetype(list.prefix.size()));
        const QStringView suffix(list.suffix.data(), qsizetype(list.suffix.size()));
        const bool hasFamilies = list.font >= 0 && size_t(list.font) < m_fontFamilies.size()
            && !m_fontFamilies[size_t(list.font)].isEmpty();
        const QStringList families = hasFamilies ? m_fontFamilies[size_t(list.font)] : QStringList();
        // A list's items repeat their texts: the last one's are shared.
        if (!m_lastListTexts || m_lastListTexts->prefix != prefix || m_lastListTexts->suffix != suffix
            || m_lastListTexts->bulletFamilies != families)
            m_lastListTexts = std::make_shared<const ListTexts>(ListTexts{prefix.toString(), suffix.toString(), families});
        paragraph.list.texts = m_lastListTexts;
    }
}

int DocumentBuilder::clampLevel(int level) const
{
    return std::clamp(level, 0, MaxTableLevel);
}

DocumentBuilder::Level& DocumentBuilder::level(int level)
{
    // Asked at every cell's end, nearly always of a level open already.
    if (size_t(level) <= m_levels.size())
        return m_levels[size_t(level) - 1];
    return openLevels(level);
}

DocumentBuilder::Level& DocumentBuilder::openLevels(int level)
{
    for (size_t l = m_levels.size(); l < size_t(level); ++l) {
        Level& opened = m_levels.emplace_back();
        opened.cells = spareCells();
        opened.current = spareCell();
    }
    return m_levels[size_t(level) - 1];
}

// A written table's rows, cells and run vectors are emptied, not freed: the
// next table's take them again, and a cell or a row costs no allocation.
void DocumentBuilder::keepStorage(Table& written)
{
    for (Row& row : written.rows)
        keepStorage(row);
    written.rows.clear();
}

// A kept row keeps its emptied list of cells: the next row's cells are
// gathered in it.
void DocumentBuilder::keepStorage(Row& written)
{
    if (m_spareRows.size() >= SpareRows) {
        keepStorage(written.cells);
        return;
    }
    for (Cell& cell : written.cells)
        keepStorage(cell);
    written.cells.clear();
    m_spareRows.push_back(std::move(written));
}

void DocumentBuilder::keepStorage(std::vector<Cell>& cells)
{
    for (Cell& cell : cells)
        keepStorage(cell);
    cells.clear();
    if (cells.capacity() > 0 && m_spareCellLists.size() < SpareRows)
        m_spareCellLists.push_back(std::move(cells));
}

void DocumentBuilder::keepStorage(Cell& cell)
{
    for (CellItem& item : cell.items) {
        std::vector<Run>& runs = item.paragraph.runs;
        if (m_joinsRuns)
            keepTexts(runs);
        if (runs.capacity() > 0 && m_spareRuns.size() < SpareCells) {
            runs.clear();
            m_spareRuns.push_back(std::move(runs));
        }
    }
    cell.items.clear();
    if (cell.items.capacity() > 0 && m_spareCells.size() < SpareCells)
        m_spareCells.push_back(std::move(cell));
}

// Joined runs gather their text in m_runText: a cell's text is gathered
// in the room of a written cell's, not in a string made for it.
void DocumentBuilder::keepTexts(std::vector<Run>& runs)
{
    for (Run& run : runs) {
        if (m_spareTexts.size() >= SpareTexts)
            return;
        QString& text = run.text;
        if (text.capacity() > 0 && text.capacity() <= LongestSpareText && text.isDetached()) {
            emptyKeepingRoom(text);
            m_spareTexts.push_back(std::move(text));
        }
    }
}

Cell DocumentBuilder::spareCell()
{
    if (m_spareCells.empty())
        return Cell{};
    Cell cell = std::move(m_spareCells.back());
    m_spareCells.pop_back();
    return cell;
}

std::vector<Cell> DocumentBuilder::spareCells()
{
    if (m_spareCellLists.empty())
        return {};
    std::vector<Cell> cells = std::move(m_spareCellLists.back());
    m_spareCellLists.pop_back();
    return cells;
}

void DocumentBuilder::takeSpareRow(Row& row)
{
    if (m_spareRows.empty())
        return;
    Row& spare = m_spareRows.back();
    row.format.cells.swap(spare.format.cells);
    row.cells.swap(spare.cells);
    m_spareRows.pop_back();
}

void DocumentBuilder::paragraphEnd(const rtf::ParaFormat& format)
{
    if (m_inNote) {
        endNoteParagraph(format);
        return;
    }
    const int depth = clampLevel(format.tableLevel);
    if (depth == 0) {
        Paragraph paragraph = takeParagraph(format);
        closeLevelsDeeperThan(depth);
        m_writer.paragraph(paragraph);
        reuseRuns(paragraph);
        return;
    }
    takeBackParagraphParts();
    closeLevelsDeeperThan(depth);
    takeCellParagraph(format, level(depth).current);
}

void DocumentBuilder::takeCellParagraph(const rtf::ParaFormat& format, Cell& cell)
{
    takeParagraph(format, cell.items.emplace_back().paragraph);
}

// A paragraph of the main flow is done with once written: the next one
// gathers its runs where it did, with no vector grown again run by run.
void DocumentBuilder::reuseRuns(Paragraph& written)
{
    // And joined runs gather their text where the last one's was.
    if (m_joinsRuns) {
        for (Run& run : written.runs) {
            if (m_runText.isEmpty() && run.text.capacity() > m_runText.capacity() && run.text.isDetached()) {
                m_runText.swap(run.text);
                emptyKeepingRoom(m_runText);
            }
        }
    }
    if (written.runs.capacity() == 0)
        return;
    written.runs.clear();
    if (m_runs.empty() && written.runs.capacity() > m_runs.capacity())
        m_runs.swap(written.runs);
    if (written.runs.capacity() > 0 && m_spareRuns.size() < SpareCells)
        m_spareRuns.push_back(std::move(written.runs));
}

void DocumentBuilder::cellEnd(const rtf::ParaFormat& format)
{
    if (m_inNote) {
        endNoteParagraph(format);
        return;
    }
    const int depth = std::max(1, clampLevel(format.tableLevel));
    takeBackParagraphParts();
    closeLevelsDeeperThan(depth);
    Level& open = level(depth);
    takeCellParagraph(format, open.current);
    endCell(open);
}

// The cell in progress joins its row, and the next one is gathered in the
// storage of a cell written before.
void DocumentBuilder::endCell(Level& open)
{
    open.cells.emplace_back().items.swap(open.current.items);
    if (!m_spareCells.empty()) {
        open.current.items.swap(m_spareCells.back().items);
        m_spareCells.pop_back();
    }
}

void DocumentBuilder::rowEnd(const rtf::RowFormat& format)
{
    if (m_inNote)
        return;
    const int depth = std::max(1, clampLevel(format.level));
    flushRun();
    takeBackParagraphParts();
    closeLevelsDeeperThan(depth);
    Level& open = level(depth);
    // Text between the last \cell and \row belongs to no cell in Word; keep it
    // in a cell of its own rather than lose it.
    if (!m_runs.empty())
        takeCellParagraph(m_lastParaSource, open.current);
    if (!open.current.items.empty())
        endCell(open);
    // The row is made where it is kept, in the storage of one written before.
    std::vector<Row>& rows = depth == 1 ? m_outerTable.rows : open.nested.rows;
    Row& row = rows.emplace_back();
    takeSpareRow(row);
    row.format = format;
    row.cells.swap(open.cells);
    if (open.cells.capacity() == 0)
        open.cells = spareCells();
    if (row.cells.empty())
        row.cells.emplace_back();
    if (depth == 1 && m_handsOverRows) {
        const size_t written = m_writer.tableRows(m_outerTable);
        m_rowsHandedOver = true;
        for (size_t r = 0; r < written; ++r)
            keepStorage(rows[r]);
        rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(written));
    }
}

void DocumentBuilder::sectionEnd()
{
    // The reader ends the paragraph a \sect closes before it: text not yet
    // ended here belongs to the paragraph after the break.
    closeLevelsDeeperThan(0);
}

void DocumentBuilder::closeLevelsDeeperThan(int depth)
{
    // Asked at every cell's end, which nearly always has none to close.
    if (depth > 0 && m_levels.size() <= size_t(depth))
        return;
    closeLevels(depth);
}

void DocumentBuilder::closeLevels(int depth)
{
    // A deeper level's rows become a table in the cell that holds them,
    // innermost first; a row left without its \row is kept as a row.
    for (int l = int(m_levels.size()); l > depth; --l) {
        Level& open = m_levels[size_t(l) - 1];
        if (!open.cells.empty() || !open.current.items.empty()) {
            Row row{std::move(open.cells), rtf::RowFormat{}};
            row.format.level = l;
            if (!open.current.items.empty())
                row.cells.push_back(std::move(open.current));
            open.cells.clear();
            open.current = Cell{};
            if (l == 1)
                m_outerTable.rows.push_back(std::move(row));
            else
                open.nested.rows.push_back(std::move(row));
        }
        if (l >= 2 && !open.nested.rows.empty()) {
            auto table = std::make_unique<Table>(std::move(open.nested));
            open.nested = Table{};
            m_levels[size_t(l) - 2].current.items.push_back(CellItem{Paragraph{}, std::move(table)});
        }
        keepStorage(open.current);
        keepStorage(open.cells);
    }
    if (m_levels.size() > size_t(depth))
        m_levels.resize(size_t(depth));
    if (depth == 0)
        closeOuterTable();
}

void DocumentBuilder::closeOuterTable()
{
    if (m_outerTable.rows.empty() && !m_rowsHandedOver)
        return;
    m_writer.table(m_outerTable);
    keepStorage(m_outerTable);
    m_rowsHandedOver = false;
}

void DocumentBuilder::finish()
{
    if (m_finished)
        return;
    noteEnd();
    flushRun();
    // A file cut short leaves its last paragraph, and perhaps a row, open: show them.
    if (!m_levels.empty())
        takeBackParagraphParts();
    if (!m_runs.empty() || m_partsHandedOver) {
        Paragraph last = takeParagraph(m_haveLastPara ? m_lastParaSource : rtf::ParaFormat{});
        if (m_levels.empty()) {
            m_writer.paragraph(last);
        } else {
            m_levels.back().current.items.push_back(CellItem{std::move(last), nullptr});
        }
    }
    closeLevelsDeeperThan(0);
    for (const rtf::NoteKind kind : {rtf::NoteKind::Footnote, rtf::NoteKind::Endnote}) {
        for (const Note& note : m_notes) {
            if (note.kind == kind)
                m_writer.note(note);
        }
    }
    m_writer.finish();
    m_finished = true;
}

namespace {

QTextListFormat::Style numberStyle(rtf::ListStyle style)
{
    switch (style) {
    case rtf::ListStyle::LowerAlpha: return QTextListFormat::ListLowerAlpha;
    case rtf::ListStyle::UpperAlpha: return QTextListFormat::ListUpperAlpha;
    case rtf::ListStyle::LowerRoman: return QTextListFormat::ListLowerRoman;
    case rtf::ListStyle::UpperRoman: return QTextListFormat::ListUpperRoman;
    default: return QTextListFormat::ListDecimal;
    }
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

QString DocumentBuilder::noteNumber(rtf::NoteKind kind)
{
    const size_t k = kind == rtf::NoteKind::Endnote ? 1 : 0;
    const rtf::NoteNumbering& numbering = k ? m_defaults.endnotes : m_defaults.footnotes;
    const int n = numbering.startAt + m_numbered[k]++;
    // No letter or numeral stands for 0.
    const QString number = listMarker(numberStyle(numbering.style), n, {}, {});
    return number.isEmpty() ? QString::number(n) : number;
}

Run DocumentBuilder::markRun(const QString& mark, QTextCharFormat format) const
{
    format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    format.setProperty(NoteMarkProperty, mark);
    format.setProperty(NoteOrdinalProperty, m_marks);
    return Run{QChar(NoteMarkLead) + mark, format};
}

void DocumentBuilder::noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& format)
{
    noteEnd();
    flushRun();
    // The body's runs wait aside for the note's end, joins and all undone.
    unjoinAll();
    m_open.note.kind = kind;
    m_open.note.mark = mark.empty() ? noteNumber(kind) : QString::fromUtf16(mark.data(), qsizetype(mark.size()));
    // The mark is raised here, once: the file raises it by \super or \up.
    rtf::CharFormat source = format;
    source.vertical = rtf::VerticalAlign::Baseline;
    source.raiseHalfPoints = 0;
    m_open.markFormat = charFormatFor(source, CjkRegion::None);
    m_runs.push_back(markRun(m_open.note.mark, m_open.markFormat));
    m_glyphSetUnits = m_runsLength + m_runText.size();
    ++m_marks;

    m_open.bodyRuns = std::move(m_runs);
    m_runs.clear();
    m_open.bodyRunsLength = m_runsLength + m_open.bodyRuns.back().text.size();
    m_runsLength = 0;
    m_open.bodyRunsHoldMarks = true;
    m_runsHoldMarks = false;
    m_open.bodyRunFormat = m_runFormat;
    m_open.link = std::move(m_link);
    m_link.clear();
    m_open.inLink = m_inLink;
    m_inLink = false;
    m_haveLast = false;
    m_open.lastParaSource = m_lastParaSource;
    m_open.lastBlockFormat = m_lastBlockFormat;
    m_open.haveLastPara = m_haveLastPara;
    m_inNote = true;
}

void DocumentBuilder::endNoteParagraph(const rtf::ParaFormat& format)
{
    Paragraph paragraph = takeParagraph(format);
    // A note's paragraphs share one line of text: an empty one adds nothing.
    if (paragraph.runs.empty())
        return;
    paragraph.list = ListMembership{};
    m_open.note.paragraphs.push_back(std::move(paragraph));
}

void DocumentBuilder::noteEnd()
{
    if (!m_inNote)
        return;
    flushRun();
    if (!m_runs.empty())
        endNoteParagraph(m_haveLastPara ? m_lastParaSource : rtf::ParaFormat{});
    finishNote();
    m_notes.push_back(std::move(m_open.note));
    m_joinedRuns.clear();
    m_joinedAway = 0;

    m_runs = std::move(m_open.bodyRuns);
    m_runsLength = m_open.bodyRunsLength;
    m_glyphSetUnits = m_runsLength + m_runText.size();
    m_runsHoldMarks = m_open.bodyRunsHoldMarks;
    m_runFormat = m_open.bodyRunFormat;
    m_link = std::move(m_open.link);
    m_inLink = m_open.inLink;
    m_haveLast = false;
    m_lastParaSource = m_open.lastParaSource;
    m_lastBlockFormat = m_open.lastBlockFormat;
    m_haveLastPara = m_open.haveLastPara;
    m_open = OpenNote{};
    m_inNote = false;
}

// The note's text begins with its mark and a space, whatever blanks the
// file put between them.
void DocumentBuilder::finishNote()
{
    std::vector<Paragraph>& paragraphs = m_open.note.paragraphs;
    if (paragraphs.empty())
        paragraphs.push_back(Paragraph{{}, toBlockFormat(rtf::ParaFormat{}), {}, m_open.markFormat});
    Paragraph& first = paragraphs.front();
    std::vector<Run>& runs = first.runs;
    while (!runs.empty() && !runs.front().format.isImageFormat()) {
        QString& text = runs.front().text;
        qsizetype blanks = 0;
        while (blanks < text.size() && isBlank(text[blanks]))
            ++blanks;
        if (blanks < text.size()) {
            text.remove(0, blanks);
            break;
        }
        runs.erase(runs.begin());
    }
    if (!runs.empty())
        runs.insert(runs.begin(), Run{QStringLiteral(" "), first.mark});
    runs.insert(runs.begin(), markRun(m_open.note.mark, first.mark));
    ++m_marks;
    first.format.setProperty(HoldsNoteMarksProperty, true);
}
