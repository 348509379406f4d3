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

}  // namespace

FlowLines::Place FlowLines::place(const Paragraph& paragraph, qsizetype heldAside)
{
    const qsizetype length = heldAside + textLength(paragraph.runs);
    if (!m_lastEmpty && paragraph.list.id == 0 && paragraph.format == m_format) {
        if (++m_sameFormatRun > JoinParagraphsAfter && showsAsLines(paragraph.format) && m_held < FullParagraph
            && m_held + 1 + length <= LongestParagraph) {
            m_held += 1 + length;
            return Place::Line;
        }
    } else {
        m_sameFormatRun = 0;
    }
    const Place place = m_lastEmpty ? Place::EmptyBlock : Place::NewBlock;
    m_lastEmpty = false;
    m_format = paragraph.format;
    m_held = length;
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
