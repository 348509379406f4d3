#include "document/listnumbering.h"

#include <QTextOption>
#include <algorithm>

#include "document/symbolfonts.h"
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

// A bullet as the file draws it: the glyph of the marker the writer of the
// file rendered (\listtext), or else of the level's text, in the font it
// was given, symbol fonts' codes turned into the characters they show.
struct Bullet {
    QString text;             // empty: the file names no bullet
    QStringList families;     // the font to show it in; empty: the paragraph mark's
};

Bullet bulletOf(const Paragraph& paragraph)
{
    auto firstGlyph = [](const QString& text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QString() : QString(trimmed.begin(), trimmed.front().isHighSurrogate() ? 2 : 1);
    };
    Bullet bullet;
    for (const Run& run : paragraph.runs) {
        if (run.listText && !(bullet.text = firstGlyph(run.text)).isEmpty()) {
            bullet.families = run.format.fontFamilies().toStringList();
            break;
        }
    }
    if (bullet.text.isEmpty()) {
        bullet.text = firstGlyph(paragraph.list.prefix());
        bullet.families = paragraph.list.bulletFamilies();
    }
    if (bullet.text.isEmpty())
        return bullet;
    const QString family = bullet.families.value(0);
    if (isSymbolFont(family)) {
        const char32_t shown = symbolFontCharacter(family, bullet.text.toUcs4().value(0));
        bullet.text = QString::fromUcs4(&shown, 1);
        bullet.families.clear();   // the character now stands for itself, in any font
    } else if (bullet.text == u"\u00B7" || bullet.text == u"\uF0B7") {
        // Word's own bullet is Symbol's 0xB7; under a face we do not know (a
        // renamed or substituted symbol font) the middle dot still means it.
        bullet.text = QStringLiteral("\u2022");
        bullet.families.clear();
    }
    return bullet;
}

// The list style that draws this bullet, if one does.
QTextListFormat::Style drawnBulletStyle(const QString& bullet)
{
    if (bullet == u"\u2022")
        return QTextListFormat::ListDisc;
    if (bullet == u"\u25E6")
        return QTextListFormat::ListCircle;
    if (bullet == u"\u25AA")
        return QTextListFormat::ListSquare;
    return QTextListFormat::ListStyleUndefined;
}

}  // namespace

qreal drawnItemTextIndent(const QTextBlockFormat& block, qreal markerRoom)
{
    const qreal hanging = -block.textIndent();
    if (hanging <= 0)
        return 0;
    // Tab positions count from the first line's start, in order.
    for (const QTextOption::Tab& tab : block.tabPositions()) {
        if (tab.position <= 0)
            continue;
        if (tab.position >= hanging)
            break;
        const qreal firstLine = block.leftMargin() - hanging + tab.position;
        return std::min(0.0, std::max(firstLine, markerRoom) - block.leftMargin());
    }
    return 0;
}

// A bullet is written as text, the bullet and a tab, where the list would
// draw it otherwise than the word processor: a glyph no list style shows,
// or a paragraph with a hanging indent, where the word processor sets the
// bullet at the first line's indent and the text at the tab to the indent,
// and a list would set the bullet just before the text.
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
        return listMarker(style, sequence.items + 1, membership.prefix(), membership.suffix());
    };
    const bool drawnAgrees = bullet || written.isEmpty() || (membership.startAt <= 1 && drawnMarker() == written);
    const Bullet shown = bullet ? bulletOf(paragraph) : Bullet{};
    const QTextListFormat::Style drawnBullet = drawnBulletStyle(shown.text);
    if (bullet && !shown.text.isEmpty()
        && (drawnBullet == QTextListFormat::ListStyleUndefined || paragraph.format.textIndent() < 0)) {
        ListItemPlacement placement;
        placement.kind = ListItemPlacement::Kind::BulletAsText;
        placement.marker = shown.text;
        placement.families = shown.families;
        return placement;
    }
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
        placement.format.setStyle(drawnBullet != QTextListFormat::ListStyleUndefined ? drawnBullet : style);
        placement.format.setIndent(0);
        if (!bullet) {
            placement.format.setNumberPrefix(membership.prefix());
            placement.format.setNumberSuffix(membership.suffix());
        }
    }
    placement.list = sequence.list;
    ++sequence.drawn;
    ++sequence.items;
    return placement;
}
