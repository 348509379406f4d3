#pragma once
// How a paragraph's runs are written into paragraphs of at most
// LongestParagraph characters (textmodel/enginelimits.h): an overlong one
// goes on in another, as if the first had wrapped there, cut where
// fittingPrefix says. A list item's own list text is left out here: where it
// goes is the list's decision (listnumbering.h). Both writers cut by this, so
// the text writer's paragraphs are the document's.

#include <QStringView>

#include "document/documentparts.h"
#include "document/paragraphlimit.h"

// Calls, in order: out.text(run, piece) with a piece of run.text (the whole
// of it when the sizes are equal), out.picture(run) for a picture's run, and
// out.continueParagraph() where the paragraph goes on in a new one.
template <class Out>
void writeParagraphPieces(const Paragraph& paragraph, Out& out)
{
    qsizetype held = 0;
    for (const Run& run : paragraph.runs) {
        if (run.listText && paragraph.list.id != 0)
            continue;
        if (run.format.isImageFormat()) {
            if (held >= LongestParagraph) {
                out.continueParagraph();
                held = 0;
            }
            out.picture(run);
            ++held;
            continue;
        }
        QStringView rest(run.text);
        for (;;) {
            const qsizetype fits = fittingPrefix(rest, held);
            if (fits == rest.size()) {
                out.text(run, rest);
                held += fits;
                break;
            }
            if (fits > 0)
                out.text(run, rest.first(fits));
            out.continueParagraph();
            held = 0;
            rest = rest.sliced(fits);
        }
    }
}
