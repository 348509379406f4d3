#include "rtf/formatting.h"

#include <algorithm>

#include "rtf/bounds.h"

namespace rtf {

namespace {
inline bool toggleOn(bool hasParam, int32_t param) { return !hasParam || param != 0; }
// Word allows lines up to 75 twips wide; an inch is past anything drawn.
constexpr int32_t MaxBorderTwips = 1440;

void applyBorderWord(const FontsAndColors& tables, Border& b, Word word, int32_t param)
{
    switch (word) {
    case Word::Brdrs: b.line = BorderLine::Single; break;
    case Word::Brdrdb: b.line = BorderLine::Double; break;
    case Word::Brdrth: b.line = BorderLine::Thick; break;
    case Word::Brdrdot: b.line = BorderLine::Dotted; break;
    case Word::Brdrdash: b.line = BorderLine::Dashed; break;
    case Word::Brdrnone: b.line = BorderLine::None; break;
    case Word::Brdrw: b.widthTwips = std::clamp(param, 0, MaxBorderTwips); break;
    case Word::Brdrcf: b.color = tables.color(param); break;
    case Word::Brsp: b.spaceTwips = std::clamp(param, 0, MaxBorderTwips); break;
    default: break;
    }
}
inline Underline underlineOr(bool hasParam, int32_t param, Underline kind)
{
    return toggleOn(hasParam, param) ? kind : Underline::None;
}

// Associated words go to the class named last: after \rtlch they are
// right-to-left text's, as in Word's "\rtlch\fcs1 \af1\afs24 \ltrch\fcs0
// \f1\fs24" on every run. Before any class is named, and after \ltrch,
// they are no class's and are dropped.
AssociatedFormat* associatedOf(CharFormat& f)
{
    switch (f.charClass) {
    case CharClass::Low:
    case CharClass::High:
    case CharClass::Double:
    case CharClass::RightToLeft: return &f.associated[static_cast<size_t>(f.charClass) - 1];
    case CharClass::Unmarked: break;
    }
    return nullptr;
}

void setAssociatedUnderline(CharFormat& f, bool hasParam, int32_t param, Underline kind)
{
    if (AssociatedFormat* a = associatedOf(f)) {
        a->given |= AssociatedFormat::GivenUnderline;
        a->underline = underlineOr(hasParam, param, kind);
    }
}

// The font the class named last gets for a font index (-1: a number the
// table lacks). The run's font is a fair guess at Latin text's, not at
// East-Asian text's: that face is the sink's to choose.
int32_t classFont(const CharFormat& f, int32_t index)
{
    return index >= 0 || f.charClass != CharClass::Double ? index : AssociatedFormat::UndefinedFont;
}

// In RTF's grammar the text after \loch, \hich, \dbch or \rtlch is of that
// class, and the formatting words before it are that class's as much as the
// run's: Word writes "\loch\af0\hich\af0\dbch\f17" before Japanese text,
// OpenOffice "\dbch\f1\fs32", old writers "\rtlch\f2" before Hebrew. Where
// no class is named (after \ltrch, in Word's "\rtlch\af4 \ltrch\f4"), they
// are the single-byte classes': those take the run's own again. East-Asian
// and right-to-left text keep what they were given.
void giveToClass(CharFormat& f, Word word)
{
    const auto give = [&f, word](AssociatedFormat& a) {
        switch (word) {
        case Word::F: a.font = classFont(f, f.font); break;
        case Word::Fs: a.halfPoints = f.halfPoints; break;
        case Word::B:
            a.given |= AssociatedFormat::GivenBold;
            a.bold = f.bold;
            break;
        case Word::I:
            a.given |= AssociatedFormat::GivenItalic;
            a.italic = f.italic;
            break;
        default:
            a.given |= AssociatedFormat::GivenUnderline;
            a.underline = f.underline;
            break;
        }
    };
    const auto takeRuns = [word](AssociatedFormat& a) {
        switch (word) {
        case Word::F: a.font = -1; break;
        case Word::Fs: a.halfPoints = 0; break;
        case Word::B: a.given &= uint8_t(~AssociatedFormat::GivenBold); break;
        case Word::I: a.given &= uint8_t(~AssociatedFormat::GivenItalic); break;
        default: a.given &= uint8_t(~AssociatedFormat::GivenUnderline); break;
        }
    };
    if (AssociatedFormat* a = associatedOf(f)) {
        give(*a);
    } else if (f.charClass == CharClass::Unmarked) {
        takeRuns(f.associated[static_cast<size_t>(CharClass::Low) - 1]);
        takeRuns(f.associated[static_cast<size_t>(CharClass::High) - 1]);
    }
}

// Chinese (primary language 0x04), Japanese (0x11) and Korean (0x12) ids
// are kept: they choose the East-Asian face. Other languages would only
// split runs that look the same.
uint16_t eastAsianOnly(int32_t lcid)
{
    if (lcid <= 0 || lcid > 0xFFFF)
        return 0;
    const int32_t primary = lcid & 0x3FF;
    return primary == 0x04 || primary == 0x11 || primary == 0x12 ? static_cast<uint16_t>(lcid) : 0;
}
}  // namespace

void applyCharWord(const FontsAndColors& tables, CharFormat& f, Word word, bool hasParam, int32_t param)
{
    switch (word) {
    case Word::Plain: f = CharFormat{}; break;
    case Word::F: f.font = tables.fontIndex(param); break;
    case Word::Fs:
        // \fs0 and negative sizes are no size at all: the default applies.
        if (param <= 0)
            f.halfPoints = bounds::DefaultHalfPoints;
        else
            f.halfPoints = std::clamp(param, bounds::MinHalfPoints, bounds::MaxHalfPoints);
        break;
    case Word::B: f.bold = toggleOn(hasParam, param); break;
    case Word::I: f.italic = toggleOn(hasParam, param); break;
    case Word::Ul: f.underline = underlineOr(hasParam, param, Underline::Single); break;
    case Word::Uld: f.underline = underlineOr(hasParam, param, Underline::Dotted); break;
    case Word::Uldash: f.underline = underlineOr(hasParam, param, Underline::Dashed); break;
    case Word::Uldb: f.underline = underlineOr(hasParam, param, Underline::Double); break;
    case Word::Ulw: f.underline = underlineOr(hasParam, param, Underline::Words); break;
    case Word::Ulwave: f.underline = underlineOr(hasParam, param, Underline::Wave); break;
    case Word::Ulth: f.underline = underlineOr(hasParam, param, Underline::Thick); break;
    case Word::Ulnone: f.underline = Underline::None; break;
    case Word::Strike: f.strike = toggleOn(hasParam, param); break;
    case Word::Striked: f.doubleStrike = toggleOn(hasParam, param); break;
    case Word::Cf: f.foreground = tables.color(param); break;
    case Word::Cb:
    case Word::Highlight:
    case Word::Chcbpat: f.background = tables.color(param); break;
    case Word::Super: f.vertical = VerticalAlign::Superscript; break;
    case Word::Sub: f.vertical = VerticalAlign::Subscript; break;
    case Word::Nosupersub: f.vertical = VerticalAlign::Baseline; break;
    case Word::Up: f.raiseHalfPoints = std::clamp(param, 0, bounds::MaxHalfPoints); break;
    case Word::Dn: f.raiseHalfPoints = -std::clamp(param, 0, bounds::MaxHalfPoints); break;
    case Word::Caps: f.caps = toggleOn(hasParam, param); break;
    case Word::Scaps: f.smallCaps = toggleOn(hasParam, param); break;
    case Word::Outl: f.outline = toggleOn(hasParam, param); break;
    case Word::Shad: f.shadow = toggleOn(hasParam, param); break;
    case Word::Expnd: f.spacingTwips = bounds::clampTwips(int64_t(param) * 5); break;  // quarter points
    case Word::Expndtw: f.spacingTwips = bounds::clampTwips(param); break;
    case Word::Loch: f.charClass = CharClass::Low; break;
    case Word::Hich: f.charClass = CharClass::High; break;
    case Word::Dbch: f.charClass = CharClass::Double; break;
    case Word::Rtlch: f.charClass = CharClass::RightToLeft; break;
    case Word::Ltrch:
        if (f.charClass == CharClass::RightToLeft)
            f.charClass = CharClass::Unmarked;
        break;
    case Word::Af:
        if (AssociatedFormat* a = associatedOf(f))
            a->font = classFont(f, tables.fontIndex(param));
        break;
    case Word::Afs:
        if (AssociatedFormat* a = associatedOf(f))
            a->halfPoints = param <= 0 ? 0 : std::clamp(param, bounds::MinHalfPoints, bounds::MaxHalfPoints);
        break;
    case Word::Ab:
        if (AssociatedFormat* a = associatedOf(f)) {
            a->given |= AssociatedFormat::GivenBold;
            a->bold = toggleOn(hasParam, param);
        }
        break;
    case Word::Ai:
        if (AssociatedFormat* a = associatedOf(f)) {
            a->given |= AssociatedFormat::GivenItalic;
            a->italic = toggleOn(hasParam, param);
        }
        break;
    case Word::Aul: setAssociatedUnderline(f, hasParam, param, Underline::Single); break;
    case Word::Auld: setAssociatedUnderline(f, hasParam, param, Underline::Dotted); break;
    case Word::Auldb: setAssociatedUnderline(f, hasParam, param, Underline::Double); break;
    case Word::Aulw: setAssociatedUnderline(f, hasParam, param, Underline::Words); break;
    case Word::Aulnone: setAssociatedUnderline(f, true, 0, Underline::None); break;
    case Word::Lang: f.language = eastAsianOnly(param); break;
    case Word::Langfe: f.eastAsianLanguage = eastAsianOnly(param); break;
    default: break;
    }
    if (word >= Word::F && word <= Word::Ulnone)
        giveToClass(f, word);
}

void applyParaWord(const FontsAndColors& tables, ParaState& p, Word word, bool hasParam, int32_t param)
{
    ParaFormat& f = p.format;
    switch (word) {
    case Word::Pard: {
        // Copied from a constant: built in place each time, the defaults of
        // a paragraph's 32 tab stops and four borders cost twice as much.
        static constexpr ParaState defaults{};
        p = defaults;
        break;
    }
    case Word::Ql: f.alignment = Alignment::Left; break;
    case Word::Qc: f.alignment = Alignment::Center; break;
    case Word::Qr: f.alignment = Alignment::Right; break;
    case Word::Qj: f.alignment = Alignment::Justify; break;
    case Word::Qd: f.alignment = Alignment::Distribute; break;
    case Word::Li: f.leftIndentTwips = bounds::clampTwips(param); break;
    case Word::Ri: f.rightIndentTwips = bounds::clampTwips(param); break;
    case Word::Fi: f.firstIndentTwips = bounds::clampTwips(param); break;
    case Word::Sb: f.spaceBeforeTwips = bounds::clampTwips(param); break;
    case Word::Sa: f.spaceAfterTwips = bounds::clampTwips(param); break;
    case Word::Sl: f.lineSpacing = bounds::clampTwips(param); break;
    case Word::Slmult: f.lineMultiple = hasParam && param != 0; break;
    case Word::Tx:
    case Word::Tb:
        if (f.tabCount < ParaFormat::MaxTabs) {
            TabStop& t = f.tabs[f.tabCount++];
            t.positionTwips = std::clamp(param, 0, bounds::MaxTwips);
            t.kind = word == Word::Tb ? TabKind::Bar : p.nextTabKind;
            t.leader = p.nextTabLeader;
        }
        p.nextTabKind = TabKind::Left;
        p.nextTabLeader = TabLeader::None;
        break;
    case Word::Tqr: p.nextTabKind = TabKind::Right; break;
    case Word::Tqc: p.nextTabKind = TabKind::Center; break;
    case Word::Tqdec: p.nextTabKind = TabKind::Decimal; break;
    case Word::Tldot: p.nextTabLeader = TabLeader::Dot; break;
    case Word::Tlhyph: p.nextTabLeader = TabLeader::Hyphen; break;
    case Word::Tlul: p.nextTabLeader = TabLeader::Underline; break;
    case Word::Tlth: p.nextTabLeader = TabLeader::Thick; break;
    case Word::Tleq: p.nextTabLeader = TabLeader::Equal; break;
    case Word::Pagebb: f.pageBreakBefore = toggleOn(hasParam, param); break;
    case Word::Rtlpar: f.rightToLeft = true; break;
    case Word::Ltrpar: f.rightToLeft = false; break;
    case Word::Cbpat: f.shading = tables.color(param); break;
    case Word::Keep: f.keepTogether = toggleOn(hasParam, param); break;
    case Word::Keepn: f.keepWithNext = toggleOn(hasParam, param); break;
    case Word::Intbl:
        if (f.tableLevel < 1)
            f.tableLevel = 1;
        break;
    case Word::Itap: f.tableLevel = std::clamp(param, 0, bounds::MaxTableLevel); break;
    case Word::Ls: p.listOverride = param; break;
    case Word::Ilvl: p.listLevel = std::clamp(param, 0, bounds::MaxListLevel); break;
    case Word::Brdrt: p.borderSides = 1 << BorderTop; break;
    case Word::Brdrl: p.borderSides = 1 << BorderLeft; break;
    case Word::Brdrb: p.borderSides = 1 << BorderBottom; break;
    case Word::Brdrr: p.borderSides = 1 << BorderRight; break;
    case Word::Box: p.borderSides = 0xF; break;
    case Word::Brdrs:
    case Word::Brdrdb:
    case Word::Brdrth:
    case Word::Brdrdot:
    case Word::Brdrdash:
    case Word::Brdrnone:
    case Word::Brdrw:
    case Word::Brdrcf:
    case Word::Brsp:
        // The line words describe the sides chosen last; after a cell's or a
        // row's border word none are chosen, and they are not the paragraph's.
        if (p.borderSides == 0)
            break;
        for (size_t side = 0; side < f.borders.size(); ++side)
            if (p.borderSides & (1u << side))
                applyBorderWord(tables, f.borders[side], word, param);
        break;
    default: break;
    }
}

}  // namespace rtf
