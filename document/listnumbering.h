#pragma once
// How a list paragraph shows its number or bullet: drawn by a list of the
// document, which the view numbers, or written as text at the paragraph's
// start, where a drawn list would show something else than the file's writer
// did, or where the list is long enough to be handed over (MostDrawnListItems
// in textmodel/enginelimits.h). Both writers place every item by these
// decisions, in document order, so rtf2text prints the markers the view shows.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextListFormat>
#include <map>

#include "document/documentparts.h"

struct ListItemPlacement {
    enum class Kind {
        Drawn,         // the item joins drawn list number `list`
        NumberAsText,  // `marker` and a tab go before the text, in the paragraph mark's format
        FileText,      // the file's own list text runs go before the text, as they are
        BulletAsText,  // `marker` (a bullet) and a tab go before the text, in the mark's format
                       // with `families` as its font when they are given
    };
    Kind kind = Kind::FileText;
    int list = -1;             // Drawn: the drawn lists are numbered from 0 in the order they start
    bool startsList = false;   // Drawn: the item is the first of its list, which takes `format`
    QTextListFormat format;
    QString marker;
    QStringList families;
};

// The first-line indent of a drawn item's paragraph, in pixels: the list
// draws the marker just before the first line's text, which Word sets at the
// first tab stop after the number, the hanging indent's unless a stop of the
// paragraph's own comes first. That stop is where the first line starts; at
// least `markerRoom` of the page stays left of it for the marker.
qreal drawnItemTextIndent(const QTextBlockFormat& block, qreal markerRoom);

class ListNumbering {
public:
    // For a paragraph in a list (paragraph.list.id != 0), in document order.
    ListItemPlacement place(const Paragraph& paragraph);

private:
    // A numbering sequence: one list and level of the file.
    struct Sequence {
        int list = -1;    // the drawn list its items join; -1 until one starts
        int drawn = 0;    // items that list holds
        int items = 0;    // items numbered in the sequence, drawn or written as text
    };
    // By list, then level: an item closes the deeper levels of its list.
    QHash<int32_t, std::map<int32_t, Sequence>> m_sequences;
    int m_lists = 0;
};
