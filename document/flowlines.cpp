#include "document/flowlines.h"

#include "textmodel/enginelimits.h"

namespace {

// Whether paragraphs of this format, one after another, show exactly as the
// lines of one: nothing sets them apart.
bool showsAsLines(const QTextBlockFormat& format)
{
    return format.topMargin() == 0 && format.bottomMargin() == 0 && format.textIndent() == 0
        && !(format.alignment() & Qt::AlignJustify) && !format.hasProperty(QTextFormat::PageBreakPolicy);
}

qsizetype textLength(const std::vector<Run>& runs)
{
    qsizetype length = 0;
    for (const Run& run : runs)
        length += run.text.size();
    return length;
}

// Whether a paragraph's runs still fit fill, which then holds them too. A
// paragraph that may be joined is never one whose text a writer holds
// aside: that one is longer than any paragraph.
bool fitsWeighed(const Paragraph& paragraph, ParagraphFill& fill)
{
    for (const Run& run : paragraph.runs) {
        if (run.format.isImageFormat()) {
            fill.addMark();
            continue;
        }
        fill.startRun();
        if (fittingPrefix(run.text, fill) < run.text.size())
            return false;
    }
    return fill.weight() <= LongestParagraph;
}

}  // namespace

FlowLines::Place FlowLines::place(const Paragraph& paragraph, qsizetype heldAside)
{
    const qsizetype length = heldAside + textLength(paragraph.runs);
    if (!m_lastEmpty && paragraph.list.id == 0 && paragraph.format == m_format) {
        if (++m_sameFormatRun > JoinParagraphsAfter && showsAsLines(paragraph.format) && m_held < FullParagraph
            && m_held + 1 + length <= LongestParagraph) {
            // Lines of characters Qt must load glyphs for, or of many
            // runs, fill a paragraph long before its count of characters.
            ParagraphFill joined = m_fill;
            joined.addMark();
            if (fitsWeighed(paragraph, joined)) {
                m_fill = joined;
                m_held += 1 + length;
                return Place::Line;
            }
        }
    } else {
        m_sameFormatRun = 0;
    }
    const Place place = m_lastEmpty ? Place::EmptyBlock : Place::NewBlock;
    m_lastEmpty = false;
    m_format = paragraph.format;
    m_held = length;
    m_fill.clear();
    if (m_sameFormatRun >= JoinParagraphsAfter && showsAsLines(paragraph.format))
        fitsWeighed(paragraph, m_fill);
    return place;
}

void FlowLines::tableWritten(bool emptyBlockAfter)
{
    m_lastEmpty = emptyBlockAfter;
    m_sameFormatRun = 0;
}

void FlowLines::notesWritten()
{
    m_lastEmpty = false;
    m_sameFormatRun = 0;
    m_format = QTextBlockFormat();
}
