#pragma once
// How a paragraph's runs are written into paragraphs of at most
// LongestParagraph characters' worth (document/paragraphlimit.h): an overlong one
// goes on in another, as if the first had wrapped there, cut where
// fittingPrefix says. A list item's own list text is left out here: where it
// goes is the list's decision (listnumbering.h). Both writers cut by this, so
// the text writer's paragraphs are the document's.

#include <QString>
#include <QStringView>

#include "document/documentparts.h"
#include "document/paragraphlimit.h"

// Calls, in order: out.text(run, piece) with a piece of run.text (the whole
// of it when the sizes are equal), out.picture(run) for a picture's run, and
// out.continueParagraph() where the paragraph goes on in a new one.
template <class Out>
void writeParagraphPieces(const Paragraph& paragraph, Out& out)
{
    ParagraphFill fill;
    for (const Run& run : paragraph.runs) {
        if (run.listText && paragraph.list.id != 0)
            continue;
        if (run.format.isImageFormat()) {
            if (fill.weight() >= LongestParagraph) {
                out.continueParagraph();
                fill.clear();
            }
            out.picture(run);
            fill.addMark();
            continue;
        }
        fill.startRun();
        QStringView rest(run.text);
        for (;;) {
            const qsizetype fits = fittingPrefix(rest, fill);
            if (fits == rest.size()) {
                out.text(run, rest);
                break;
            }
            if (fits > 0)
                out.text(run, rest.first(fits));
            out.continueParagraph();
            fill.clear();
            rest = rest.sliced(fits);
        }
    }
}

// The same cuts for a paragraph whose runs come one at a time, a run's text
// perhaps in pieces: what writeParagraphPieces makes of the whole, with only
// the text not yet cut held, at most a paragraph's worth and a piece.
template <class Out>
class ParagraphPieceStream {
public:
    ParagraphPieceStream(const Paragraph& paragraph, Out& out) : m_inList(paragraph.list.id != 0), m_out(out) {}

    void run(const Run& run)
    {
        if (run.format.isImageFormat())
            picture(run);
        else
            text(run, run.text, true);
    }

    // The next piece of a text run's text; the run ends with it if ends.
    void text(const Run& run, QStringView piece, bool ends)
    {
        if (run.listText && m_inList)
            return;
        if (piece.isEmpty() && m_uncut.isEmpty() && !ends)
            return;
        QStringView rest = piece;
        if (!m_uncut.isEmpty()) {
            m_uncut.append(piece);
            rest = m_uncut;
        } else {
            m_uncutFrom = m_fill;
            m_uncutFrom.startRun();
        }
        for (;;) {
            // What is not cut yet is measured again from where it starts.
            ParagraphFill fill = m_uncutFrom;
            const qsizetype fits = fittingPrefix(rest, fill);
            if (fits == rest.size()) {
                // Where the run's text goes on, a cut may still fall in what fits so far.
                if (!ends) {
                    m_uncut = rest.toString();
                    return;
                }
                m_out.text(run, rest);
                m_fill = fill;
                m_uncut.clear();
                return;
            }
            if (fits > 0)
                m_out.text(run, rest.first(fits));
            m_out.continueParagraph();
            m_fill.clear();
            m_uncutFrom.clear();
            rest = rest.sliced(fits);
        }
    }

    void picture(const Run& run)
    {
        if (m_fill.weight() >= LongestParagraph) {
            m_out.continueParagraph();
            m_fill.clear();
        }
        m_out.picture(run);
        m_fill.addMark();
    }

private:
    const bool m_inList;
    Out& m_out;
    ParagraphFill m_fill;      // what the paragraph holds, m_uncut not counted
    ParagraphFill m_uncutFrom; // where m_uncut starts
    QString m_uncut;
};
