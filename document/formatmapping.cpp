#include "document/formatmapping.h"

#include <QFont>
#include <QPen>
#include <QTextOption>
#include <algorithm>

#include "textmodel/enginelimits.h"
#include "textmodel/paragraphborders.h"

QColor toQColor(rtf::Color color)
{
    return QColor::fromRgb(QRgb(color.rgb & 0xFFFFFFu));
}

QStringList fontFamilies(const rtf::FontEntry& font)
{
    QStringList families;
    if (!font.name.empty())
        families << QString::fromUtf16(font.name.data(), qsizetype(font.name.size()));
    if (!font.altName.empty())
        families << QString::fromUtf16(font.altName.data(), qsizetype(font.altName.size()));
    // A face the machine lacks should fall back to one of the same kind, not
    // to whatever the platform picks first.
    switch (font.family) {
    case rtf::FontFamily::Roman: families << QStringLiteral("serif"); break;
    case rtf::FontFamily::Swiss: families << QStringLiteral("sans-serif"); break;
    case rtf::FontFamily::Modern: families << QStringLiteral("monospace"); break;
    default: break;
    }
    return families;
}

namespace {

enum class FaceKind { Serif, Sans, Mono };

// Word writes East-Asian faces as \fnil or \fmodern as often as by their
// look (SimSun is \fnil, MS Mincho \fmodern); their names say it better.
FaceKind eastAsianFaceKind(const rtf::FontEntry& font)
{
    const QString name = QString::fromUtf16(font.name.data(), qsizetype(font.name.size()));
    static const char16_t* const sans[] = {u"sans", u"gothic", u"hei", u"gulim", u"dotum", u"meiryo", u"malgun",
                                           u"ゴシック", u"黑", u"黒", u"굴림", u"돋움", u"고딕"};
    static const char16_t* const serif[] = {u"serif", u"mincho", u"ming", u"song", u"sun", u"kai", u"batang",
                                            u"gungsuh", u"myungjo", u"明", u"宋", u"楷", u"바탕", u"명조", u"궁서"};
    for (const char16_t* hint : sans)
        if (name.contains(QStringView(hint), Qt::CaseInsensitive))
            return FaceKind::Sans;
    for (const char16_t* hint : serif)
        if (name.contains(QStringView(hint), Qt::CaseInsensitive))
            return FaceKind::Serif;
    switch (font.family) {
    case rtf::FontFamily::Roman: return FaceKind::Serif;
    case rtf::FontFamily::Modern: return FaceKind::Mono;
    default: return FaceKind::Sans;
    }
}

}  // namespace

QStringList eastAsianFontFamilies(const rtf::FontEntry* font, CjkRegion region)
{
    QStringList families;
    if (font) {
        if (!font->name.empty())
            families << QString::fromUtf16(font->name.data(), qsizetype(font->name.size()));
        if (!font->altName.empty())
            families << QString::fromUtf16(font->altName.data(), qsizetype(font->altName.size()));
    }
    const FaceKind kind = font ? eastAsianFaceKind(*font) : FaceKind::Sans;
    QString face = kind == FaceKind::Serif ? QStringLiteral("Noto Serif CJK ")
                   : kind == FaceKind::Mono ? QStringLiteral("Noto Sans Mono CJK ")
                                            : QStringLiteral("Noto Sans CJK ");
    switch (region) {
    case CjkRegion::TraditionalChinese: face += QLatin1String("TC"); break;
    case CjkRegion::HongKong: face += QLatin1String("HK"); break;
    case CjkRegion::Japanese: face += QLatin1String("JP"); break;
    case CjkRegion::Korean: face += QLatin1String("KR"); break;
    case CjkRegion::SimplifiedChinese:
    case CjkRegion::None: face += QLatin1String("SC"); break;
    }
    families << face;
    families << (kind == FaceKind::Serif ? QStringLiteral("serif")
                 : kind == FaceKind::Mono ? QStringLiteral("monospace")
                                          : QStringLiteral("sans-serif"));
    return families;
}

QTextCharFormat toCharFormat(const rtf::CharFormat& f, std::span<const QStringList> families)
{
    QTextCharFormat out;
    if (f.font >= 0 && size_t(f.font) < families.size() && !families[size_t(f.font)].isEmpty())
        out.setFontFamilies(families[size_t(f.font)]);
    const qreal points = std::min(f.halfPoints / 2.0, LargestFontPoints);
    out.setFontPointSize(points);
    if (f.bold)
        out.setFontWeight(QFont::Bold);
    if (f.italic)
        out.setFontItalic(true);
    switch (f.underline) {
    case rtf::Underline::None: break;
    case rtf::Underline::Dotted: out.setUnderlineStyle(QTextCharFormat::DotLine); break;
    case rtf::Underline::Dashed: out.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
    case rtf::Underline::Wave: out.setUnderlineStyle(QTextCharFormat::WaveUnderline); break;
    default: out.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
    }
    if (f.strike || f.doubleStrike)
        out.setFontStrikeOut(true);
    if (f.caps)
        out.setFontCapitalization(QFont::AllUppercase);
    else if (f.smallCaps)
        out.setFontCapitalization(QFont::SmallCaps);
    if (f.outline)
        out.setTextOutline(QPen(Qt::black, 0));
    switch (f.vertical) {
    case rtf::VerticalAlign::Superscript: out.setVerticalAlignment(QTextCharFormat::AlignSuperScript); break;
    case rtf::VerticalAlign::Subscript: out.setVerticalAlignment(QTextCharFormat::AlignSubScript); break;
    case rtf::VerticalAlign::Baseline: break;
    }
    if (f.raiseHalfPoints != 0 && f.halfPoints > 0) {
        // Qt takes the raise as a percentage of the font's height; a size cut
        // to the largest keeps its raise in proportion.
        const qreal percent = std::clamp(100.0 * f.raiseHalfPoints / f.halfPoints, -MostBaselineOffsetPercent,
                                         MostBaselineOffsetPercent);
        out.setBaselineOffset(percent);
    }
    if (f.spacingTwips != 0) {
        const qreal mostCondensed = MostCondensedEm * points * 96.0 / 72.0;
        out.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        out.setFontLetterSpacing(
            std::clamp(twipsToPixels(f.spacingTwips), -mostCondensed, twipsToPixels(MostExpandedTwips)));
    }
    if (!f.foreground.isAutomatic())
        out.setForeground(toQColor(f.foreground));
    if (!f.background.isAutomatic())
        out.setBackground(toQColor(f.background));
    return out;
}

static Qt::Alignment toQtAlignment(rtf::Alignment alignment)
{
    switch (alignment) {
    case rtf::Alignment::Center: return Qt::AlignHCenter;
    case rtf::Alignment::Right: return Qt::AlignRight;
    case rtf::Alignment::Justify:
    case rtf::Alignment::Distribute: return Qt::AlignJustify;
    case rtf::Alignment::Left: break;
    }
    return Qt::AlignLeft;
}

static qint64 tabPositionTwips(const rtf::TabStop& tab)
{
    return std::clamp<qint64>(tab.positionTwips, 0, FarthestTabTwips);
}

// Word measures a tab stop from the page's left margin, Qt from where the
// paragraph's first line starts.
static QTextOption::Tab toQtTab(const rtf::TabStop& tab, qint64 firstLineTwips)
{
    QTextOption::Tab out;
    out.position = twipsToPixels(tabPositionTwips(tab) - firstLineTwips);
    switch (tab.kind) {
    case rtf::TabKind::Center: out.type = QTextOption::CenterTab; break;
    case rtf::TabKind::Right: out.type = QTextOption::RightTab; break;
    case rtf::TabKind::Decimal:
        out.type = QTextOption::DelimiterTab;
        out.delimiter = QLatin1Char('.');
        break;
    default: out.type = QTextOption::LeftTab; break;
    }
    return out;
}

namespace {

ParagraphBorderLine borderLine(rtf::BorderLine line)
{
    switch (line) {
    case rtf::BorderLine::Single: return ParagraphBorderLine::Single;
    case rtf::BorderLine::Double: return ParagraphBorderLine::Double;
    case rtf::BorderLine::Thick: return ParagraphBorderLine::Thick;
    case rtf::BorderLine::Dotted: return ParagraphBorderLine::Dotted;
    case rtf::BorderLine::Dashed: return ParagraphBorderLine::Dashed;
    case rtf::BorderLine::None: break;
    }
    return ParagraphBorderLine::None;
}

struct Indents {
    qint64 left = 0, right = 0, first = 0;   // twips; first is relative to left
};

Indents indentsInRange(const rtf::ParaFormat& p)
{
    Indents in;
    in.left = std::max<qint64>(p.leftIndentTwips, 0);
    in.right = std::max<qint64>(p.rightIndentTwips, 0);
    if (in.left + in.right > MostIndentsTogetherTwips) {
        in.left = in.left * MostIndentsTogetherTwips / (in.left + in.right);
        in.right = MostIndentsTogetherTwips - in.left;
    }
    in.first = std::clamp<qint64>(p.firstIndentTwips, -in.left, MostIndentsTogetherTwips - in.left - in.right);
    return in;
}

void setLineSpacing(QTextBlockFormat& out, const rtf::ParaFormat& p)
{
    const qint64 sl = p.lineSpacing;
    if (sl == 0)
        return;
    // A negative \sl is exact even under \slmult.
    if (p.lineMultiple && sl > 0)
        out.setLineHeight(qreal(std::min(sl, MostLineSpacingLines * 240)) * 100.0 / 240.0,
                          QTextBlockFormat::ProportionalHeight);
    else if (sl > 0)
        out.setLineHeight(twipsToPixels(std::min(sl, TallestLineTwips)), QTextBlockFormat::MinimumHeight);
    else
        out.setLineHeight(twipsToPixels(std::min(-sl, TallestLineTwips)), QTextBlockFormat::FixedHeight);
}

}  // namespace

QTextBlockFormat toBlockFormat(const rtf::ParaFormat& p)
{
    QTextBlockFormat out;
    // \ql and \qr name the page's sides in right-to-left text too, as
    // LibreOffice reads them; Qt would swap them in a paragraph it lays out
    // right to left, by \rtlpar or by the Arabic or Hebrew it starts with.
    const Qt::Alignment alignment = toQtAlignment(p.alignment);
    out.setAlignment(alignment == Qt::AlignLeft || alignment == Qt::AlignRight ? alignment | Qt::AlignAbsolute
                                                                               : alignment);
    if (p.rightToLeft)
        out.setLayoutDirection(Qt::RightToLeft);
    const Indents indents = indentsInRange(p);
    if (indents.left)
        out.setLeftMargin(twipsToPixels(indents.left));
    if (indents.right)
        out.setRightMargin(twipsToPixels(indents.right));
    if (indents.first)
        out.setTextIndent(twipsToPixels(indents.first));
    auto spacing = [](qint64 twips) { return twipsToPixels(std::clamp<qint64>(twips, 0, MostParagraphSpacingTwips)); };
    if (p.spaceBeforeTwips > 0)
        out.setTopMargin(spacing(p.spaceBeforeTwips));
    if (p.spaceAfterTwips > 0)
        out.setBottomMargin(spacing(p.spaceAfterTwips));
    setLineSpacing(out, p);
    // A hanging indent is a tab stop in Word: the tab after a list number
    // ends at the text's indent, unless a tab of the paragraph's own comes
    // first.
    const qint64 left = indents.left;
    const qint64 firstLine = left + indents.first;
    bool hangingTab = indents.first < 0;
    const size_t n = std::min<size_t>(p.tabCount, p.tabs.size());
    for (size_t i = 0; i < n && hangingTab; ++i)
        if (tabPositionTwips(p.tabs[i]) > firstLine && tabPositionTwips(p.tabs[i]) <= left)
            hangingTab = false;
    if (n > 0 || hangingTab) {
        QList<QTextOption::Tab> tabs;
        tabs.reserve(qsizetype(n) + 1);
        for (size_t i = 0; i < n; ++i)
            if (tabPositionTwips(p.tabs[i]) > firstLine)   // a stop left of the line's start is never reached
                tabs.append(toQtTab(p.tabs[i], firstLine));
        if (hangingTab) {
            const QTextOption::Tab hanging(twipsToPixels(left - firstLine), QTextOption::LeftTab);
            tabs.insert(std::lower_bound(tabs.begin(), tabs.end(), hanging,
                                         [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
                                             return a.position < b.position;
                                         }),
                        hanging);
        }
        out.setTabPositions(tabs);
    }
    if (p.pageBreakBefore)
        out.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    if (p.keepWithNext || p.keepTogether)
        out.setNonBreakableLines(p.keepTogether);
    if (!p.shading.isAutomatic())
        out.setBackground(toQColor(p.shading));
    for (size_t side = 0; side < p.borders.size(); ++side) {
        const rtf::Border& border = p.borders[side];
        if (border.line == rtf::BorderLine::None)
            continue;
        ParagraphBorder drawn;
        drawn.line = borderLine(border.line);
        // Word draws its thinnest line, a hairline, a pixel wide on screen.
        drawn.width = std::max(1.0, twipsToPixels(border.widthTwips));
        drawn.space = twipsToPixels(border.spaceTwips);
        if (!border.color.isAutomatic())
            drawn.color = toQColor(border.color);
        setParagraphBorder(out, ParagraphBorderSide(int(side)), drawn);
        // A line and its distance from the text take room above or below the
        // paragraph, as in Word, so that it never crosses the text beside it;
        // a side with no line takes none. Left and right, the line stands
        // in the margin.
        const qreal room = drawn.space + borderThickness(drawn);
        if (side == rtf::BorderTop)
            out.setTopMargin(out.topMargin() + room);
        else if (side == rtf::BorderBottom)
            out.setBottomMargin(out.bottomMargin() + room);
    }
    return out;
}
