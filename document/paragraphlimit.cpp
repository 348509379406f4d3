#include "document/paragraphlimit.h"

#include <QChar>

#include <algorithm>

namespace {

// How far back from the limit a space is looked for: a split at a word
// boundary reads better, but a search for one must stay cheap.
constexpr qsizetype SpaceLookBack = 2'000;

// Below this every character is Latin or common to all scripts (spaces,
// digits, punctuation, marks), and left-to-right or neutral: after a Latin
// letter, none of them starts an item. A power of two, so that a block of
// them is recognised by or-ing it together.
constexpr char16_t LatinOnlyBelow = 0x200;
constexpr qsizetype LatinBlock = 16;

// Latin text passes in blocks of LatinBlock units: returns where such a
// stretch from `from` stops being sure to hold only characters below
// LatinOnlyBelow.
qsizetype skipLatin(const char16_t* text, qsizetype from, qsizetype end)
{
    while (end - from >= LatinBlock) {
        char16_t any = 0;
        for (qsizetype k = 0; k < LatinBlock; ++k)
            any |= text[from + k];
        if (any >= LatinOnlyBelow)
            break;
        from += LatinBlock;
    }
    while (from < end && text[from] < LatinOnlyBelow)
        ++from;
    return from;
}

bool isDigit(QChar::Direction direction)
{
    return direction == QChar::DirEN || direction == QChar::DirAN;
}

}  // namespace

qsizetype fittingPrefix(QStringView text, ParagraphFill& fill)
{
    const qsizetype room = std::max<qsizetype>(0, LongestParagraph - fill.m_weight);
    const auto* t = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype used = 0;
    int script = fill.m_script;
    bool rightToLeft = fill.m_rightToLeft;
    qsizetype cut = n;
    for (qsizetype i = 0; i < n;) {
        if (script == QChar::Script_Latin) {
            // Never past what fits: a long line is cut many times over.
            const qsizetype next = skipLatin(t, i, std::min(n, i + (room - used)));
            used += next - i;
            i = next;
            if (i == n)
                break;
            if (used == room) {
                cut = i;
                break;
            }
        }
        char32_t c = t[i];
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(t[i + 1])) {
            c = QChar::surrogateToUcs4(t[i], t[i + 1]);
            units = 2;
        }
        int key = ParagraphFill::NoScript;
        if (c < 0x80) {
            if ((c | 0x20) >= u'a' && (c | 0x20) <= u'z') {
                key = QChar::Script_Latin;
                rightToLeft = false;
            } else if (c >= u'0' && c <= u'9' && rightToLeft) {
                key = ParagraphFill::DigitsAfterRightToLeft;
            }
        } else if (c >= 0x4E00 && c <= 0x9FFF) {
            key = QChar::Script_Han;
            rightToLeft = false;
        } else {
            // A script's letters share its direction: it is looked up where the script changes.
            const QChar::Script s = QChar::script(c);
            if (s != QChar::Script_Common && s != QChar::Script_Inherited) {
                key = s;
                if (key != script) {
                    const QChar::Direction d = QChar::direction(c);
                    rightToLeft = d == QChar::DirR || d == QChar::DirAL;
                }
            } else if (rightToLeft && isDigit(QChar::direction(c))) {
                key = ParagraphFill::DigitsAfterRightToLeft;
            }
        }
        qsizetype w = units;
        // No font has a character of no script (unassigned, private use):
        // each one has Qt ask every fallback font for it.
        if (key == QChar::Script_Unknown)
            w += RunCharacters;
        if (key != ParagraphFill::NoScript) {
            if (script != ParagraphFill::NoScript && key != script)
                w += RunCharacters;
            script = key;
        }
        if (used + w > room) {
            cut = i;
            break;
        }
        used += w;
        i += units;
    }
    if (cut == n) {
        fill.m_weight += used;
        fill.m_script = script;
        fill.m_rightToLeft = rightToLeft;
        return n;
    }
    for (qsizetype i = cut; i > 0 && cut - i < SpaceLookBack; --i)
        if (text[i - 1].isSpace())
            return i;
    return cut;
}
