#include "document/listnumbering.h"

#include "textmodel/enginelimits.h"
#include "textmodel/listmarker.h"

namespace {

QTextListFormat::Style qtListStyle(rtf::ListStyle style, int level)
{
    switch (style) {
    case rtf::ListStyle::Bullet:
        return level % 3 == 0 ? QTextListFormat::ListDisc : level % 3 == 1 ? QTextListFormat::ListCircle
                                                                          : QTextListFormat::ListSquare;
    case rtf::ListStyle::Decimal: return QTextListFormat::ListDecimal;
    case rtf::ListStyle::LowerAlpha: return QTextListFormat::ListLowerAlpha;
    case rtf::ListStyle::UpperAlpha: return QTextListFormat::ListUpperAlpha;
    case rtf::ListStyle::LowerRoman: return QTextListFormat::ListLowerRoman;
    case rtf::ListStyle::UpperRoman: return QTextListFormat::ListUpperRoman;
    case rtf::ListStyle::None: break;
    }
    return QTextListFormat::ListStyleUndefined;
}

}  // namespace

ListItemPlacement ListNumbering::place(const Paragraph& paragraph)
{
    const ListMembership& membership = paragraph.list;
    // An item closes the deeper levels of its list: their numbering restarts
    // under the next item, as in the word processor.
    std::map<int32_t, Sequence>& levels = m_sequences[membership.id];
    levels.erase(levels.upper_bound(membership.level), levels.end());
    Sequence& sequence = levels[membership.level];

    QString written;
    for (const Run& run : paragraph.runs)
        if (run.listText)
            written += run.text;
    written = written.trimmed();

    // The list draws the marker itself where it would show what the writer
    // showed; otherwise the writer's own number stays as the item's text.
    const bool bullet = membership.style == rtf::ListStyle::Bullet;
    const QTextListFormat::Style style = qtListStyle(membership.style, membership.level);
    // What the list would draw for this item.
    const auto drawnMarker = [&] {
        return listMarker(style, sequence.items + 1, membership.prefix, membership.suffix);
    };
    const bool drawnAgrees = bullet || written.isEmpty() || (membership.startAt <= 1 && drawnMarker() == written);
    const bool full = sequence.list >= 0 && sequence.drawn >= MostDrawnListItems;
    if (full && bullet)
        sequence.list = -1;

    ListItemPlacement placement;
    if (!drawnAgrees || (full && !bullet)) {
        if (drawnAgrees && written.isEmpty()) {
            placement.kind = ListItemPlacement::Kind::NumberAsText;
            placement.marker = drawnMarker();
        }
        if (drawnAgrees)
            ++sequence.items;
        return placement;
    }

    placement.kind = ListItemPlacement::Kind::Drawn;
    if (sequence.list < 0) {
        sequence.list = m_lists++;
        sequence.drawn = 0;
        placement.startsList = true;
        placement.format.setStyle(style);
        placement.format.setIndent(0);
        if (!bullet) {
            placement.format.setNumberPrefix(membership.prefix);
            placement.format.setNumberSuffix(membership.suffix);
        }
    }
    placement.list = sequence.list;
    ++sequence.drawn;
    ++sequence.items;
    return placement;
}
